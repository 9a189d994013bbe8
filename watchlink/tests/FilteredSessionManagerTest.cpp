#include "FilteredSessionManager.h"

#include "ReportingSession.h"
#include "SessionManager.h"
#include "SessionMetaTypes.h"
#include "SessionSignalRecorder.h"
#include "TestPrinters.h"
#include "WatchFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>

#include <thread>

namespace {

const std::wstring kWatchA = L"WATCH-A";
const std::wstring kWatchB = L"WATCH-B";

DeviceDetails device(const std::wstring& serial)
{
    DeviceDetails details;
    details.serialNumber = serial;
    return details;
}

// Records the signals a view emits, as short texts.
struct ViewRecorder
{
    explicit ViewRecorder(IFilteredSessionManager& view)
    {
        QObject::connect(&view, &IFilteredSessionManager::sessionCreated, [this] { events << "created"; });
        QObject::connect(&view, &IFilteredSessionManager::sessionFileReady,
            [this](const QString& file, const QByteArray& bytes) { events << "ready " + file + " " + bytes; });
        QObject::connect(&view, &IFilteredSessionManager::sessionStartedJobs,
            [this](size_t total) { events << QStringLiteral("started %1").arg(total); });
        QObject::connect(&view, &IFilteredSessionManager::sessionFilesListed,
            [this](const QFitnessFileMap& files) { events << "listed " + QStringList(files.keys()).join(','); });
        QObject::connect(&view, &IFilteredSessionManager::sessionError, [this](const SessionError& e) {
            events << QStringLiteral("error %1 %2 %3|%4")
                          .arg(e.mType)
                          .arg(QString::fromStdWString(e.mSessionId.getUniqueWString()), e.mInfo, e.mFile);
        });
    }
    QStringList take()
    {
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
        registerSessionMetaTypes();
        manager.reset(new SessionManager(nullptr));
        viewA.reset(new FilteredSessionManager(manager, SessionID(kWatchA), nullptr));
        viewB.reset(new FilteredSessionManager(manager, SessionID(kWatchB), nullptr));
        recorderA.reset(new ViewRecorder(*viewA));
        recorderB.reset(new ViewRecorder(*viewB));
    }
    ~FilteredSessionManagerTest() override
    {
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
    EXPECT_TRUE(recorderA->events.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !recorderA->events.isEmpty(); }));
    EXPECT_EQ(recorderA->take(), QStringList{"ready 0x00010000 abcd"});
    EXPECT_TRUE(recorderB->take().isEmpty());
}

TEST_F(FilteredSessionManagerTest, errorsOfAnotherWatchNeverShow)
{
    viewA->onDeviceAdded(device(kWatchA));
    viewB->onDeviceAdded(device(kWatchB));
    recorderA->take();
    recorderB->take();
    ReportingSession sessionB(kWatchB);
    manager->SessionErrorOccurred(&sessionB, 22, L"minor", "0x1");
    manager->SessionErrorOccurred(&sessionB, 3, L"major", "");
    EXPECT_TRUE(recorderA->take().isEmpty());
    EXPECT_EQ(recorderB->take(), (QStringList{"error 22 WATCH-B minor|0x1", "error 3 WATCH-B major|"}));
}

TEST_F(FilteredSessionManagerTest, requestWithoutSessionFailsBeforeItReturns)
{
    viewA->onReadFile(QStringLiteral("0x00010000"));
    EXPECT_EQ(recorderA->take(), QStringList{"error 24 WATCH-A ReadFile|0x00010000"});
    EXPECT_TRUE(recorderB->take().isEmpty());
    viewA->onCheckEphemeris();
    EXPECT_TRUE(recorderA->take().isEmpty());
}

TEST_F(FilteredSessionManagerTest, deviceSlotsServeOnlyTheViewsOwnSerial)
{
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
    EXPECT_TRUE(viewB->getFitnessFiles().isEmpty());
    EXPECT_EQ(viewB->getEphemerisTimeout(), 61);
}

TEST_F(FilteredSessionManagerTest, managerOutlivesItsLastView)
{
    QPointer<SessionManager> guard(manager.data());
    viewB.reset();
    manager.reset();
    EXPECT_FALSE(guard.isNull());
    recorderA.reset();
    viewA.reset();
    EXPECT_TRUE(guard.isNull());
}
