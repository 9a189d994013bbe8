/*
 * Tests a timer used through the IProxyTimer interface: its state around start and stop, its
 * settings, and its timeouts in single-shot and repeating mode. Timeouts come from the event loop,
 * so the tests run the loop, within a bound, until a signal or condition arrives, and a little
 * longer where no further timeout may follow. The last tests delete the timer while it runs and
 * hand it to a client as the interface type.
 */
#include "ProxyTimerClient.h"
#include "QProxyTimer.h"
#include "TestWait.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using Util::IProxyTimer;
using Util::QProxyTimer;

namespace {

// Runs the event loop until a reference timer of `msec` has fired.
void runEventsFor(int msec)
{
    // A plain QTimer measures the time, independent of the class under test. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    QTimer reference;
    reference.setSingleShot(true);
    QSignalSpy fired(&reference, &QTimer::timeout);
    reference.start(msec);
    ASSERT_TRUE(fired.wait(TestSupport::waitBound()));
}

} // namespace

TEST(ProxyTimer, activeFromStartUntilStop)
{
    // With no timer running, both the id and the remaining time are -1, as with QTimer.
    QProxyTimer timer;
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(timer.timerId(), -1);
    EXPECT_EQ(timer.remainingTime(), -1);

    timer.start(1000);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);
    EXPECT_GT(timer.timerId(), 0);
    EXPECT_GE(timer.remainingTime(), 0);

    timer.stop();
    EXPECT_FALSE(timer.isActive());

    timer.start(500);
    EXPECT_EQ(timer.interval(), 500);
}

TEST(ProxyTimer, settersReachTheTimer)
{
    QProxyTimer timer;
    EXPECT_FALSE(timer.isSingleShot());
    timer.setSingleShot(true);
    EXPECT_TRUE(timer.isSingleShot());
    // Setting the interval alone must not start the timer.
    timer.setInterval(250);
    EXPECT_EQ(timer.interval(), 250);
    EXPECT_FALSE(timer.isActive());
    timer.setTimerType(Qt::PreciseTimer);
    EXPECT_EQ(timer.timerType(), Qt::PreciseTimer);

    // start() keeps the interval set before.
    timer.start();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 250);
}

TEST(ProxyTimer, singleShotTimesOutOnceAndEnds)
{
    QProxyTimer timer;
    QSignalSpy timeouts(&timer, &IProxyTimer::timeout);
    timer.setSingleShot(true);
    timer.start(1);
    ASSERT_TRUE(timeouts.wait(TestSupport::waitBound()));
    EXPECT_FALSE(timer.isActive());
    // Twenty times the interval, so a timer that still repeated would show a second timeout.
    runEventsFor(20);
    EXPECT_EQ(timeouts.count(), 1);
}

TEST(ProxyTimer, repeatingTimerRelaysEveryTimeout)
{
    QProxyTimer timer;
    QSignalSpy timeouts(&timer, &IProxyTimer::timeout);
    timer.start(1);
    // At least three, since more than one may arrive between two checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timeouts.count() >= 3; }, TestSupport::waitBound()));
    EXPECT_TRUE(timer.isActive());
}

TEST(ProxyTimer, deletedWhileActiveTimesOutNoMore)
{
    // Shared and released by deferred delete, as the handler factory keeps it.
    QSharedPointer<IProxyTimer> timer(new QProxyTimer, &QObject::deleteLater);
    QObject receiver;
    int timeouts = 0;
    QObject::connect(timer.data(), &IProxyTimer::timeout, &receiver, [&] { ++timeouts; });
    timer->start(1);
    // Turns null when the object is destroyed, which shows that the deferred delete has run.
    QPointer<IProxyTimer> watched = timer.data();

    timer.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, TestSupport::waitBound()));
    // Timeouts before the deferred delete are allowed, so the count is taken only now.
    const int before = timeouts;
    runEventsFor(30);
    EXPECT_EQ(timeouts, before);

    auto *direct = new QProxyTimer;
    QObject::connect(direct, &IProxyTimer::timeout, &receiver, [&] { ++timeouts; });
    direct->start(1);
    // Deleted before the event loop has run again, so not even one timeout may be counted.
    delete direct;
    runEventsFor(30);
    EXPECT_EQ(timeouts, before);
}

TEST(ProxyTimer, anotherLibraryDrivesItThroughTheInterface)
{
    QSharedPointer<IProxyTimer> timer(new QProxyTimer, &QObject::deleteLater);
    ProxyTimerClient client(timer);
    ASSERT_TRUE(client.isConnected());
    EXPECT_FALSE(client.isWaiting());

    QSignalSpy done(&client, &ProxyTimerClient::done);
    client.waitFor(5);
    EXPECT_TRUE(client.isWaiting());
    EXPECT_EQ(client.interval(), 5);
    ASSERT_TRUE(done.wait(TestSupport::waitBound()));
    EXPECT_EQ(client.timeouts(), 1);
    EXPECT_FALSE(client.isWaiting());
}
