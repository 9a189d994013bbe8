#include "WatchConnectionFactory.h"

#include "ConnectionManager.h"
#include "CorvelUSBConnection.h"
#include "FakeHidBus.h"
#include "FakeWatch.h"
#include "SessionTestSupport.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using FakeHid::FakeHidBus;

// The threads on which Qt delivers events to connection managers and timers, in any thread.
class ManagerEventThreads
{
public:
    ManagerEventThreads()
    {
        sCurrent = this;
        QInternal::registerCallback(QInternal::EventNotifyCallback, &ManagerEventThreads::notify);
    }
    ~ManagerEventThreads()
    {
        QInternal::unregisterCallback(QInternal::EventNotifyCallback, &ManagerEventThreads::notify);
        sCurrent = nullptr;
    }

    // Each manager that got an event, with the threads it got them on.
    std::map<const QObject *, std::set<QThread *>> managers() const
    {
        QMutexLocker locker(&mLock);
        return mManagers;
    }

    // The timers deleted on `thread`.
    int timersDeletedOn(QThread *thread) const
    {
        QMutexLocker locker(&mLock);
        return int(mTimersDeleted.count(thread));
    }

private:
    static bool notify(void **data)
    {
        auto *receiver = static_cast<QObject *>(data[0]);
        const auto *event = static_cast<const QEvent *>(data[1]);
        if (ManagerEventThreads *self = sCurrent) {
            QMutexLocker locker(&self->mLock);
            // A move is announced on the thread the object leaves.
            if (qobject_cast<ConnectionManager *>(receiver) && event->type() != QEvent::ThreadChange)
                self->mManagers[receiver].insert(QThread::currentThread());
            else if (qobject_cast<QTimer *>(receiver) && event->type() == QEvent::DeferredDelete)
                self->mTimersDeleted.insert(QThread::currentThread());
        }
        return false; // the event goes on as usual
    }

    static std::atomic<ManagerEventThreads *> sCurrent;
    mutable QMutex mLock;
    std::map<const QObject *, std::set<QThread *>> mManagers;
    std::multiset<QThread *> mTimersDeleted;
};

std::atomic<ManagerEventThreads *> ManagerEventThreads::sCurrent {nullptr};

// Every hid_open() of the test, by serial number, in the order they began.
class OpenLog
{
public:
    void opened(const std::wstring &serial)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSerials.push_back(serial);
        mChanged.notify_all();
    }

    // Waits until `count` opens of `serial` have begun, at most `bound`.
    bool waitFor(const std::wstring &serial, size_t count, std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, bound, [&] { return countLocked(serial) >= count; });
    }

    size_t count(const std::wstring &serial) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return countLocked(serial);
    }

    std::vector<std::wstring> serials() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSerials;
    }

private:
    size_t countLocked(const std::wstring &serial) const
    {
        return size_t(std::count(mSerials.begin(), mSerials.end(), serial));
    }

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::wstring> mSerials;
};

class WatchConnectionFactoryTest : public testing::Test
{
protected:
    WatchConnectionFactoryTest()
    {
        FakeHidBus::reset();
        CorvelUSBConnection::sOpenRoundPauseMs = 50;
    }

    ~WatchConnectionFactoryTest() override
    {
        endFactory(factory);
        FakeHidBus::reset();
        CorvelUSBConnection::sOpenRoundPauseMs = 1000;
    }

    static std::shared_ptr<FakeHid::FakeWatch> plug(const std::wstring &serial)
    {
        FakeHid::FakeHidIdentity identity;
        identity.productId = 0x7474;
        identity.serialNumber = serial;
        return FakeHidBus::plug(identity);
    }

    // Set before the factory's thread starts and removed after it has ended, so that no
    // event is delivered while the hook changes.
    ManagerEventThreads events;
    std::unique_ptr<WatchConnectionFactory> factory = std::make_unique<WatchConnectionFactory>();
};

} // namespace

TEST_F(WatchConnectionFactoryTest, twoWatchesOpenedAtOnceOpenInTurnAndShareTheConnectManagerThread)
{
    const std::wstring first = L"WATCH000A";
    const std::wstring second = L"WATCH000B";
    plug(second);
    OpenLog log;
    FakeHidBus::setOpenHook([&](unsigned short, const wchar_t *serial) {
        log.opened(serial);
        if (serial != first)
            return;
        const size_t opens = log.count(first);
        // The first watch's search holds still long enough for the second's to begin beside it.
        if (opens == 1)
            log.waitFor(second, 1, std::chrono::milliseconds(300));
        // The first watch appears only for the second round, so its search spans a pause.
        if (opens == 9)
            plug(first);
    });

    std::unique_ptr<IWatchConnection> a, b;
    std::thread openFirst([&] { a.reset(factory->createConnection(usbWatch(first), nullptr)); });
    EXPECT_TRUE(log.waitFor(first, 1, std::chrono::milliseconds(TestSupport::waitBound())));
    std::thread openSecond([&] { b.reset(factory->createConnection(usbWatch(second), nullptr)); });
    openFirst.join();
    openSecond.join();
    FakeHidBus::setOpenHook(nullptr);

    // Eight failed product ids, the pause, the first id again; only then the other watch.
    std::vector<std::wstring> expected(9, first);
    expected.push_back(second);
    EXPECT_EQ(log.serials(), expected);
    ASSERT_TRUE(a && a->isConnected());
    ASSERT_TRUE(b && b->isConnected());

    // Deleting the connections deletes their managers and timers on the watchdog thread.
    a.reset();
    b.reset();
    QThread *watchdog = factory->watchdogThread();
    EXPECT_EQ(watchdog->objectName(), "ConnectManager");
    EXPECT_TRUE(spinUntil([&] { return events.timersDeletedOn(watchdog) == 2; }, TestSupport::waitBound()));
    const auto managers = events.managers();
    EXPECT_EQ(managers.size(), 2u);
    for (const auto &manager : managers)
        EXPECT_EQ(manager.second, std::set<QThread *> {watchdog});
}

// Nothing of the factory outlives it, with no event loop turning after it, as at exit: its
// thread has ended, with the deferred deletes of the last connection's manager and timer run.
TEST_F(WatchConnectionFactoryTest, itsThreadEndsAndIsDeletedWithIt)
{
    const std::wstring serial = L"WATCH000C";
    plug(serial);
    std::unique_ptr<IWatchConnection> connection(factory->createConnection(usbWatch(serial), nullptr));
    ASSERT_TRUE(connection && connection->isConnected());
    QThread *watchdog = factory->watchdogThread();
    QPointer<QThread> thread = watchdog;
    connection.reset();
    factory.reset();
    EXPECT_TRUE(thread.isNull());
    EXPECT_EQ(events.timersDeletedOn(watchdog), 1);
}
