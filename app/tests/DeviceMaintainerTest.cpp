/*
 * These tests run DeviceMaintainer with real detectors and a real store, but with handlers that
 * merely write to a journal. The maintainer's signals go into the same journal, so one list shows
 * the order of signals and handler calls. Events emitted by a detector arrive queued and need
 * waitForJournal(), whereas direct calls to the maintainer's slots can be checked at once. A test
 * prepares the store, the factory or the detectors as it needs and then calls make().
 */
#include "DeviceDetector.h"
#include "DeviceHandlers.h"
#include "DeviceMaintainer.h"
#include "IDeviceHandler.h"
#include "IDeviceHandlerFactory.h"
#include "LogCapture.h"
#include "MassStorageDetector.h"
#include "PendingUploadsStore.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

using TestSupport::waitBound;

namespace {

// Everything the handlers and the maintainer's signals do, in one list: "signal:added X",
// "X:added" ...
using Journal = QSharedPointer<QStringList>;

class JournalHandler : public IDeviceHandler
{
public:
    JournalHandler(const QString &muid, const Journal &journal)
        : m_muid(muid)
        , m_journal(journal)
    {
    }

    QWeakPointer<const WatchStatus> getWatchStatus() const override { return {}; }
    bool isRebooting() const override { return false; }
    bool isConnected() const override { return m_connected; }
    void onDeviceAdded(const DeviceDetails &) override { m_connected = true; note("added"); }
    void onDeviceRemoved(const DeviceDetails &) override { m_connected = false; note("removed"); }
    void onStorageAdded(const MassStorageInfo &info) override { note("disk " + info.mountPath); }
    void onStorageRemoved(const MassStorageInfo &info) override { note("diskgone " + info.mountPath); }
    // Left out of the journal, so that the entry counts the tests wait for depend on devices and
    // disks alone.
    void onInformationResponse(QJsonObject) override { }
    void onRetryUploads() override { }

private:
    void note(const QString &what) { m_journal->append(m_muid + ':' + what); }

    QString m_muid;
    Journal m_journal;
    bool m_connected = false;
};

class JournalFactory : public IDeviceHandlerFactory
{
public:
    explicit JournalFactory(const Journal &journal)
        : m_journal(journal)
    {
    }

    QSharedPointer<IDeviceHandler> createHandler(const QString &muid) const override
    {
        // Counted before the nested loop, so a second creation started from inside that loop would
        // show up as 2.
        ++created;
        // As the real handler's construction does: a nested loop until its machine starts.
        if (nestedLoopMs > 0) {
            QEventLoop loop;
            QTimer::singleShot(nestedLoopMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // With deleteLater() as the deleter, destruction waits for the event loop. A handler whose
        // last reference goes away during one of its own calls is not destroyed under that call.
        return QSharedPointer<IDeviceHandler>(new JournalHandler(muid, m_journal), &QObject::deleteLater);
    }

    mutable int created = 0;
    int nestedLoopMs = 0;

private:
    Journal m_journal;
};

DeviceDetails watch(const QString &muid)
{
    DeviceDetails details;
    details.serialNumber = SystemConfig::QStringToWString(muid);
    details.connectionKind = 0;
    return details;
}

MassStorageInfo disk(const QString &muid)
{
    // The id fills the first two fields and is part of the path: disk("W1") is mounted at
    // "/media/W1/".
    return MassStorageInfo { muid, muid, "/media/" + muid + "/" };
}

class DeviceMaintainerTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared: journal has to stay above factory, which
    // copies the pointer, and storeDir above store, which takes its path. The maintainer stays
    // null until make().
    DeviceMaintainerTest()
        : journal(new QStringList)
        , detector(new DeviceDetector)
        , diskDetector(new MassStorageDetector)
        , factory(new JournalFactory(journal))
        , store(new PendingUploadsStore(storeDir.path()))
    {
    }

    // Kept apart from the constructor so that a test can first drop the detectors or set
    // nestedLoopMs. The lambdas use the fixture's journal; the maintainer is declared last and so
    // destroyed first, while the journal still exists.
    void make()
    {
        maintainer.reset(new DeviceMaintainer(detector, diskDetector, store, factory));
        QObject::connect(maintainer.data(), &DeviceMaintainer::deviceAdded,
            [this](const QString &muid) { journal->append("signal:added " + muid); });
        QObject::connect(maintainer.data(), &DeviceMaintainer::deviceRemoved,
            [this](const QString &muid) { journal->append("signal:removed " + muid); });
    }

    // The detectors' signals reach the maintainer queued: wait until the journal has `count`.
    void waitForJournal(int count)
    {
        // Stops as soon as enough entries are there. It accepts more than `count`, since one pass
        // may deliver several events; the tests compare the contents afterwards. On a timeout the
        // whole journal is printed.
        const QDeadlineTimer deadline(waitBound());
        while (journal->size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_GE(journal->size(), count) << journal->join('\n').toStdString();
    }

    // Finds the timer by type among the maintainer's children, so make() must have run. An active
    // timer means that a disk is still waiting for its handler.
    QTimer *diskTimer() const { return maintainer->findChild<QTimer *>(); }

    TestSupport::LogCapture log;
    TestSupport::TempDir storeDir;
    Journal journal;
    QSharedPointer<DeviceDetector> detector;
    QSharedPointer<MassStorageDetector> diskDetector;
    QSharedPointer<JournalFactory> factory;
    QSharedPointer<PendingUploadsStore> store;
    QSharedPointer<DeviceMaintainer> maintainer;
};

} // namespace

TEST_F(DeviceMaintainerTest, firstPlugLogsMakesTheHandlerThenSignalsThenTellsTheHandler)
{
    make();
    emit detector->deviceAdded(watch("W1"));
    EXPECT_TRUE(journal->isEmpty()) << "detector events arrive queued";
    waitForJournal(2);

    EXPECT_EQ(*journal, QStringList({ "signal:added W1", "W1:added" }));
    EXPECT_EQ(factory->created, 1);
    // Keeps the lines of the two classes under test and drops what other parts log. The expected
    // order shows that the plug is logged before the handler is made.
    const QStringList lines = log.lines().filter(QRegExp("DeviceMaintainer::|DeviceHandlers::"));
    EXPECT_EQ(lines, QStringList({ "|10|Information|DeviceMaintainer::onDeviceAdded|Device Added: W1",
                         "|10|Information|DeviceHandlers::getOrCreateHandler|W1: Create new handler",
                         "|10|Information|DeviceHandlers::createHandler|W1" }))
        << lines.join('\n').toStdString();
}

TEST_F(DeviceMaintainerTest, replugReusesTheHandlerAndUnplugSignalsBeforeTellingIt)
{
    make();
    emit detector->deviceAdded(watch("W1"));
    waitForJournal(2);
    // The strong reference keeps the first handler alive, so its address cannot be reused and the
    // comparison below really proves that it is the same object.
    const QSharedPointer<IDeviceHandler> first = maintainer->getHandlerForId("W1").toStrongRef();
    log.clear();

    emit detector->deviceRemoved(watch("W1"));
    emit detector->deviceAdded(watch("W1"));
    // The first plug left two entries; the unplug and the replug add two each, which makes 6.
    // mid(2) then skips the first pair.
    waitForJournal(6);
    EXPECT_EQ(journal->mid(2),
        QStringList({ "signal:removed W1", "W1:removed", "signal:added W1", "W1:added" }));
    EXPECT_EQ(factory->created, 1);
    EXPECT_EQ(maintainer->getHandlerForId("W1").toStrongRef(), first);
    // The log was cleared after the first plug, so a line here could come only from the replug.
    EXPECT_TRUE(log.linesOf("DeviceHandlers::getOrCreateHandler").isEmpty());
}

TEST_F(DeviceMaintainerTest, unplugOfAnUnknownWatchOnlyLogs)
{
    make();
    QSignalSpy removed(maintainer.data(), &DeviceMaintainer::deviceRemoved);
    // A direct call, so there is nothing to wait for: no signal has gone out and no handler was
    // made for the unknown id.
    maintainer->onDeviceRemoved(watch("NEVER"));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(maintainer->listHandlerIds().isEmpty());
    EXPECT_EQ(log.linesOf("DeviceMaintainer::onDeviceRemoved"), QStringList({ "Information|Device Removed: NEVER" }));
}

TEST_F(DeviceMaintainerTest, diskBeforeItsWatchWaitsForTheNextPass)
{
    make();
    maintainer->onStorageAdded(disk("W1"));
    // There is no handler for W1 yet, so the disk is kept and the timer runs. Plugging the watch
    // does not hand the disk over by itself: the journal still has two entries below, and the
    // third comes with the timer's pass.
    ASSERT_TRUE(diskTimer()->isActive());
    maintainer->onDeviceAdded(watch("W1"));
    EXPECT_EQ(*journal, QStringList({ "signal:added W1", "W1:added" }));

    waitForJournal(3);
    EXPECT_EQ(journal->at(2), "W1:disk /media/W1/");
    EXPECT_FALSE(diskTimer()->isActive());
}

TEST_F(DeviceMaintainerTest, diskAfterItsWatchIsHandedOverAtOnceWithNoTimerLeft)
{
    make();
    maintainer->onDeviceAdded(watch("W1"));
    maintainer->onStorageAdded(disk("W1"));
    EXPECT_EQ(journal->last(), "W1:disk /media/W1/");
    EXPECT_FALSE(diskTimer()->isActive());

    maintainer->onStorageRemoved(disk("W1"));
    // W2 has no handler, so this removal leaves no entry and the last one is still W1's.
    maintainer->onStorageRemoved(disk("W2"));
    EXPECT_EQ(journal->last(), "W1:diskgone /media/W1/");
    EXPECT_EQ(log.linesOf("DeviceMaintainer::onStorageAdded"), QStringList({ "Information|Storage: W1, /media/W1/" }));
}

TEST_F(DeviceMaintainerTest, ofTwoWaitingDisksOnlyTheOneWithAHandlerLeaves)
{
    make();
    maintainer->onStorageAdded(disk("W1"));
    maintainer->onStorageAdded(disk("W2"));
    maintainer->onDeviceAdded(watch("W2"));
    journal->clear();

    // One pass run by hand instead of waiting for the timer. W2's disk is handed over; W1's stays
    // in the list and keeps the timer going.
    maintainer->onAddStorageToHandler();
    EXPECT_EQ(*journal, QStringList({ "W2:disk /media/W2/" }));
    EXPECT_TRUE(diskTimer()->isActive()) << "W1 is still retried";

    maintainer->onDeviceAdded(watch("W1"));
    // Counted from the clear() above: W2's disk, the signal for W1, W1's "added" and finally W1's
    // disk make 4.
    waitForJournal(4);
    EXPECT_EQ(journal->last(), "W1:disk /media/W1/");
    EXPECT_FALSE(diskTimer()->isActive());
}

TEST_F(DeviceMaintainerTest, watchWithStoredFilesHasAHandlerBeforeItIsPlugged)
{
    // The file has to be in the store before setUp(), where the handlers for stored ids are made.
    // The id returned for it must not be 0.
    ASSERT_NE(store->addFile(PendingUploadsStore::File("STORED1", "0x00910003", "workout")), 0u);
    // Both detectors are null from here on, so the maintainer has to cope without them.
    detector.reset();
    diskDetector.reset();
    make();
    QSignalSpy added(maintainer.data(), &DeviceMaintainer::deviceAdded);

    maintainer->setUp(QString());
    EXPECT_EQ(maintainer->listHandlerIds(), QList<QString>({ "STORED1" }));
    // Having a handler does not count as being plugged: no signal goes out, and the handler has
    // not been told of a device.
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(journal->isEmpty());
    // setUpTest() was not called, so there are no simulated watches and adding one is refused.
    EXPECT_TRUE(maintainer->listTestWatchIds().isEmpty());
    EXPECT_FALSE(maintainer->addTestWatch("SYSTEST1"));
}

TEST_F(DeviceMaintainerTest, handlerIdsAreListedInAscendingOrder)
{
    make();
    // Plugged out of order, so the sorted result cannot come from the order of insertion.
    for (const char *muid : { "W3", "W1", "W2" })
        maintainer->onDeviceAdded(watch(muid));
    EXPECT_EQ(maintainer->listHandlerIds(), QList<QString>({ "W1", "W2", "W3" }));
}

TEST_F(DeviceMaintainerTest, eventsQueuedWhileAHandlerIsBuiltRunOnceItIsInTheTable)
{
    // Long enough for the three later events to fall due while the first one is still building the
    // handler. Handled inside that loop, they would find no handler in the table and could make a
    // second one or be lost.
    factory->nestedLoopMs = 200;
    make();
    emit detector->deviceAdded(watch("W1"));
    emit detector->deviceRemoved(watch("W1"));
    emit detector->deviceAdded(watch("W1"));
    emit diskDetector->storageAdded(disk("W1"));
    // Two entries for each of the three plug events and one for the disk make 7.
    waitForJournal(7);

    EXPECT_EQ(factory->created, 1);
    EXPECT_EQ(*journal,
        QStringList({ "signal:added W1", "W1:added", "signal:removed W1", "W1:removed", "signal:added W1",
            "W1:added", "W1:disk /media/W1/" }))
        << journal->join('\n').toStdString();
}

TEST_F(DeviceMaintainerTest, simulatedWatchesReachTheHandlersThroughTheQueue)
{
    TestSupport::TempDir watches;
    // The folder's name is the watch's id. The autostart file and the MassStorage folder must
    // exist before setUpTest(), which yields both the plug and the disk.
    watches.write("SYSTEST1/autostart", QByteArray());
    QDir().mkpath(watches.filePath("SYSTEST1/MassStorage"));
    make();
    maintainer->setUpTest(watches.path());
    waitForJournal(3);
    EXPECT_EQ(*journal,
        QStringList({ "signal:added SYSTEST1", "SYSTEST1:added",
            "SYSTEST1:disk " + QDir::cleanPath(watches.path()) + "/SYSTEST1/MassStorage/" }));
    EXPECT_EQ(maintainer->listTestWatchIds(), QStringList({ "SYSTEST1" }));

    EXPECT_TRUE(maintainer->removeTestWatch("SYSTEST1"));
    // Removal brings the journal from 3 to at least 6 entries. What is fixed here is that the
    // maintainer's signal comes first, at index 3.
    waitForJournal(6);
    EXPECT_EQ(journal->at(3), "signal:removed SYSTEST1");
    EXPECT_TRUE(maintainer->listTestWatchIds().isEmpty());
}
