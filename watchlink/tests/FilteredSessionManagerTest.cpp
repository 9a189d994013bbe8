/*
 * Tests that a view bound to one serial passes on only its own watch's signals and requests while
 * several views share one session manager. The fixture builds the manager and two views, and a
 * recorder turns each view's signals into short texts whose content and order can be compared.
 * Tests drive a view through its slots, or play the part of a session by calling the manager's
 * reporting methods or emitting its signals. The last test follows the whole path, from adding a
 * simulated watch to reading its file.
 */
#include "FilteredSessionManager.h"

#include "ReportingSession.h"
#include "SessionManager.h"
#include "SessionMetaTypes.h"
#include "SessionSignalRecorder.h"
#include "TempDir.h"
#include "TestPrinters.h"
#include "WatchFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>

#include <thread>

namespace {

const std::wstring kWatchA = L"WATCH-A";
const std::wstring kWatchB = L"WATCH-B";

// The other fields keep their defaults; the tests using this tell watches apart by serial alone.
DeviceDetails device(const std::wstring& serial)
{
    DeviceDetails details;
    details.serialNumber = serial;
    return details;
}

// Records the signals a view emits, as short texts.
struct ViewRecorder
{
    // The lambdas capture this and are connected without a context object, so the connections last
    // until the view is destroyed, not until the recorder is. The view must not emit once its
    // recorder is gone. The lambdas also run in whichever thread emits.
    explicit ViewRecorder(IFilteredSessionManager& view)
    {
        QObject::connect(&view, &IFilteredSessionManager::sessionCreated, [this] { events << "created"; });
        QObject::connect(&view, &IFilteredSessionManager::sessionConnected, [this] { events << "connected"; });
        QObject::connect(&view, &IFilteredSessionManager::sessionFinishedJobs,
            [this](size_t total) { events << QStringLiteral("finished %1").arg(total); });
        QObject::connect(&view, &IFilteredSessionManager::sessionFileReady,
            [this](const QString& file, const QByteArray& bytes) { events << "ready " + file + " " + bytes; });
        QObject::connect(&view, &IFilteredSessionManager::sessionStartedJobs,
            [this](size_t total) { events << QStringLiteral("started %1").arg(total); });
        QObject::connect(&view, &IFilteredSessionManager::sessionFilesListed,
            [this](const QFitnessFileMap& files) { events << "listed " + QStringList(files.keys()).join(','); });
        QObject::connect(&view, &IFilteredSessionManager::sessionError, [this](const SessionError& e) {
            // The last three values go into one arg call, so a percent sign inside one of them is
            // not taken for a place marker. An error without a file ends in "|".
            events << QStringLiteral("error %1 %2 %3|%4")
                          .arg(e.mType)
                          .arg(QString::fromStdWString(e.mSessionId.getUniqueWString()), e.mInfo, e.mFile);
        });
    }
    QStringList take()
    {
        // Swapping with an empty list clears the record, so the next take shows only what came
        // after this one.
        QStringList out;
        out.swap(events);
        return out;
    }
    QStringList events;
};

class FilteredSessionManagerTest : public ::testing::Test
{
protected:
    FilteredSessionManagerTest()
    {
        // Registration comes before the views connect, because Qt can deliver a queued signal only
        // when it knows the signal's argument types.
        registerSessionMetaTypes();
        manager.reset(new SessionManager(nullptr));
        viewA.reset(new FilteredSessionManager(manager, SessionID(kWatchA), nullptr));
        viewB.reset(new FilteredSessionManager(manager, SessionID(kWatchB), nullptr));
        recorderA.reset(new ViewRecorder(*viewA));
        recorderB.reset(new ViewRecorder(*viewB));
    }
    ~FilteredSessionManagerTest() override
    {
        // The views go first, while their recorders still exist, since members are destroyed only
        // after this body. The manager's last reference follows. Objects waiting in deleteLater
        // are then destroyed here instead of staying on for a later test.
        viewA.reset();
        viewB.reset();
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QSharedPointer<SessionManager> manager;
    QScopedPointer<FilteredSessionManager> viewA;
    QScopedPointer<FilteredSessionManager> viewB;
    QScopedPointer<ViewRecorder> recorderA;
    QScopedPointer<ViewRecorder> recorderB;
};

} // namespace

TEST_F(FilteredSessionManagerTest, readOfOneWatchReachesOnlyItsView)
{
    viewA->onDeviceAdded(device(kWatchA));
    viewB->onDeviceAdded(device(kWatchB));
    ReportingSession sessionA(kWatchA);
    WatchFile listed;
    // 0x10000 is the file the view asks for as "0x00010000", and size 4 matches the bytes "abcd"
    // reported below.
    listed.mNumber = 0x10000;
    listed.mSize = 4;
    manager->SessionFilesListed(&sessionA, {listed});
    viewA->onReadFile(QStringLiteral("0x00010000"));
    recorderA->take();
    recorderB->take();
    WatchFile read;
    read.mData = "abcd";
    // Results arrive on the session's thread and reach the views queued.
    std::thread reporter([&] { manager->SessionFileRead(&sessionA, "0x00010000", read); });
    reporter.join();
    const QString ready = QStringLiteral("ready 0x00010000 abcd");
    // The reporting call has returned, but this thread has not processed events since, so the text
    // must still be missing. A direct delivery from the session's thread would fail here.
    EXPECT_FALSE(recorderA->events.contains(ready));
    ASSERT_TRUE(waitUntil([&] { return recorderA->events.contains(ready); }));
    EXPECT_FALSE(recorderB->take().contains(ready));
}

TEST_F(FilteredSessionManagerTest, errorsOfAnotherWatchNeverShow)
{
    viewA->onDeviceAdded(device(kWatchA));
    viewB->onDeviceAdded(device(kWatchB));
    recorderA->take();
    recorderB->take();
    ReportingSession sessionB(kWatchB);
    // Reported from the test's own thread, so the errors have arrived when the call returns and no
    // wait is needed.
    manager->SessionErrorOccurred(&sessionB, 22, L"minor", "0x1");
    manager->SessionErrorOccurred(&sessionB, 3, L"major", "");
    EXPECT_TRUE(recorderA->take().isEmpty());
    EXPECT_EQ(recorderB->take(), (QStringList{"error 22 WATCH-B minor|0x1", "error 3 WATCH-B major|"}));
}

TEST_F(FilteredSessionManagerTest, requestWithoutSessionFailsBeforeItReturns)
{
    viewA->onReadFile(QStringLiteral("0x00010000"));
    // No device was added, so there is no session, and the error is emitted before the slot
    // returns. It names both the request and its file.
    EXPECT_EQ(recorderA->take(), QStringList{"error 24 WATCH-A ReadFile|0x00010000"});
    EXPECT_TRUE(recorderB->take().isEmpty());
    viewA->onCheckEphemeris();
    // The ephemeris check differs from a read: without a session it gives no error.
    EXPECT_TRUE(recorderA->take().isEmpty());
}

TEST_F(FilteredSessionManagerTest, deviceSlotsServeOnlyTheViewsOwnSerial)
{
    // Serials are compared with case, so "watch-a" is not WATCH-A.
    viewA->onDeviceAdded(device(L"watch-a"));
    viewA->onDeviceAdded(device(kWatchB));
    EXPECT_TRUE(recorderA->take().isEmpty());
    EXPECT_TRUE(recorderB->take().isEmpty());
    viewA->onDeviceAdded(device(kWatchA));
    EXPECT_EQ(recorderA->take(), QStringList{"created"});
    viewA->onDeviceRemoved(device(kWatchB));
    EXPECT_TRUE(recorderB->take().isEmpty());
}

TEST_F(FilteredSessionManagerTest, requestsCarryTheViewsWatch)
{
    viewA->onDeviceAdded(device(kWatchA));
    recorderA->take();
    viewA->onUpdateEphemeris(true);
    EXPECT_EQ(recorderA->take(), QStringList{"started 5000"});
    EXPECT_EQ(viewA->getFitnessFiles().keys(), QStringList{"EphUpdateAtv"});
    // Both views ask the same manager, yet the entry made for watch A does not show up for B.
    EXPECT_TRUE(viewB->getFitnessFiles().isEmpty());
    EXPECT_EQ(viewB->getEphemerisTimeout(), 61);
}

TEST_F(FilteredSessionManagerTest, managerOutlivesItsLastView)
{
    // QPointer does not own the manager; it only turns null when the manager is deleted. With
    // viewB and the fixture's pointer gone, viewA holds the last reference, so the manager must
    // live until viewA is reset and be deleted right then.
    QPointer<SessionManager> guard(manager.data());
    viewB.reset();
    manager.reset();
    EXPECT_FALSE(guard.isNull());
    recorderA.reset();
    viewA.reset();
    EXPECT_TRUE(guard.isNull());
}

namespace {

// One row of the relay table: the view's signal as the text that QSignalSpy takes, and a function
// that emits the manager's matching signal for a given watch.
struct RelayCase
{
    const char* viewSignal;
    // A plain function pointer, so the table's lambdas must not capture anything.
    void (*emitFor)(SessionManager&, const SessionID&);
};

class FilteredSessionManagerRelay : public FilteredSessionManagerTest,
                                    public ::testing::WithParamInterface<RelayCase>
{
};

} // namespace

TEST_P(FilteredSessionManagerRelay, everyManagerSignalReachesOnlyItsWatchsView)
{
    QSignalSpy spyA(viewA.data(), GetParam().viewSignal);
    QSignalSpy spyB(viewB.data(), GetParam().viewSignal);
    // A signature that matches no signal gives an invalid spy; this tells a misspelt row apart
    // from a signal that was not relayed.
    ASSERT_TRUE(spyA.isValid());
    GetParam().emitFor(*manager, SessionID(kWatchA));
    EXPECT_EQ(spyA.count(), 1);
    EXPECT_EQ(spyB.count(), 0);
}

// SIGNAL compares signatures as text, so types such as size_t must be spelled as the view declares
// them. The manager's signals take the SessionID as an extra first argument that the view's lack,
// except sessionError, which carries the id inside the SessionError. A new signal in the view
// needs its own row here.
INSTANTIATE_TEST_SUITE_P(Signals, FilteredSessionManagerRelay,
    ::testing::Values(
        RelayCase{SIGNAL(sessionCreated()), [](SessionManager& m, const SessionID& id) { emit m.sessionCreated(id); }},
        RelayCase{SIGNAL(sessionConnected()), [](SessionManager& m, const SessionID& id) { emit m.sessionConnected(id); }},
        RelayCase{SIGNAL(sessionDeviceInfo(FitnessDeviceInfo)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionDeviceInfo(id, FitnessDeviceInfo()); }},
        RelayCase{SIGNAL(sessionFilesListed(QFitnessFileMap)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionFilesListed(id, QFitnessFileMap()); }},
        RelayCase{SIGNAL(sessionDisconnected()), [](SessionManager& m, const SessionID& id) { emit m.sessionDisconnected(id); }},
        RelayCase{SIGNAL(sessionFileReady(QString, QByteArray)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionFileReady(id, "f", "b"); }},
        RelayCase{SIGNAL(sessionFilesRead()), [](SessionManager& m, const SessionID& id) { emit m.sessionFilesRead(id); }},
        RelayCase{SIGNAL(sessionStartedJobs(size_t)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionStartedJobs(id, 1); }},
        RelayCase{SIGNAL(sessionFinishedJobs(size_t)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionFinishedJobs(id, 1); }},
        RelayCase{SIGNAL(sessionJobsProgress(size_t, size_t)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionJobsProgress(id, 1, 2); }},
        RelayCase{SIGNAL(sessionWroteFile(QString)), [](SessionManager& m, const SessionID& id) { emit m.sessionWroteFile(id, "f"); }},
        RelayCase{SIGNAL(sessionRestResponse(QString, QByteArray)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionRestResponse(id, "u", "b"); }},
        RelayCase{SIGNAL(sessionDeletedFile(QString)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionDeletedFile(id, "f"); }},
        RelayCase{SIGNAL(sessionFormatted()), [](SessionManager& m, const SessionID& id) { emit m.sessionFormatted(id); }},
        RelayCase{SIGNAL(sessionHardwareReset()), [](SessionManager& m, const SessionID& id) { emit m.sessionHardwareReset(id); }},
        RelayCase{SIGNAL(sessionEphemerisUpdated()),
            [](SessionManager& m, const SessionID& id) { emit m.sessionEphemerisUpdated(id); }},
        RelayCase{SIGNAL(sessionGotSettings(SessionSettings)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionGotSettings(id, SessionSettings()); }},
        RelayCase{SIGNAL(sessionError(SessionError)),
            [](SessionManager& m, const SessionID& id) { emit m.sessionError(SessionError(22, id, "", "")); }}));

TEST(FilteredSessionManagerSimulated, simulatedWatchIsListedAndReadThroughItsView)
{
    registerSessionMetaTypes();
    TestSupport::TempDir root;
    root.write("SYSTEST-1/devinfo", R"({"swVer": "1.3.251"})");
    root.write("SYSTEST-1/0x00910003", "workout");
    QSharedPointer<SessionManager> manager(new SessionManager(nullptr));
    // The folder is set before the device is added, so the session can find SYSTEST-1 under it.
    // The subfolder's name is the watch's serial.
    manager->onSystemTestDir(root.path().toStdString());
    FilteredSessionManager view(manager, SessionID(L"SYSTEST-1"), nullptr);
    // Created before the device is added, or "created" would be missed.
    ViewRecorder recorder(view);
    DeviceDetails watch;
    watch.serialNumber = L"SYSTEST-1";
    watch.connectionKind = 0;

    view.onDeviceAdded(watch);
    ASSERT_TRUE(waitUntil([&] { return recorder.events.contains("connected"); }));
    EXPECT_EQ(recorder.take(), (QStringList{"created", "connected"}));

    view.onReadFiles();
    ASSERT_TRUE(waitUntil([&] { return !recorder.events.isEmpty() && recorder.events.last().startsWith("listed"); }));
    // EphUpdateAtv is listed although the folder holds no such file.
    EXPECT_EQ(recorder.take(), (QStringList{"started 0", "listed 0x00910003,EphUpdateAtv"}));
    // 7 is the length of "workout".
    EXPECT_EQ(view.getFitnessFiles().value("0x00910003").mSize, 7u);

    view.onReadFile(QStringLiteral("0x00910003"));
    // "started 7" is already there when the slot returns. It is read without take, so it stays in
    // the list and counts as the first of the three events awaited next.
    EXPECT_EQ(recorder.events, QStringList{"started 7"});
    ASSERT_TRUE(waitUntil([&] { return recorder.events.size() >= 3; }));
    EXPECT_EQ(recorder.take(), (QStringList{"started 7", "finished 7", "ready 0x00910003 workout"}));
}
