/*
 * Checks that online changes pass from the NetworkNotifier through the InternetDetector only
 * between start and stop, and that the detector's settings are logged. The fixture puts one spy on
 * each of the two signals, so a change lost on the way can be placed. Separate tests cover the
 * detector's destruction and ForwardEvent.
 */
#include "InternetDetector.h"

#include "LogCapture.h"
#include "NetworkNotifier.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A spy keeps each emission as a list of its arguments; this takes the first of each, in the order
// sent.
QList<bool> states(const QSignalSpy &spy)
{
    QList<bool> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.at(0).toBool());
    return result;
}

// Qt's online state cannot be switched here: the tests drive the notifier's slot as Qt would.
class OnlineState : public ::testing::Test
{
protected:
    TestSupport::LogCapture log;
    // Members are built in the order declared: the log must exist before the detector to catch its
    // constructor's line, and the detector before the spies that attach to it.
    InternetDetector detector { nullptr, "10.0.0.1", 5, 30 };
    QSignalSpy fromNotifier { detector.notifier(), &NetworkNotifier::onlineStateChanged };
    QSignalSpy fromDetector { &detector, &InternetDetector::onlineStateChanged };

    void change(bool online) { detector.notifier()->onOnlineStateChanged(online); }
};

TEST_F(OnlineState, changesBeforeStartAreDropped)
{
    // A notifier begins stopped, so without StartDetection the change ends there and reaches
    // neither spy.
    change(false);
    EXPECT_EQ(fromNotifier.count(), 0);
    EXPECT_EQ(fromDetector.count(), 0);
}

TEST_F(OnlineState, changesAfterStartReachNotifierAndDetector)
{
    detector.StartDetection(42);
    change(false);
    change(true);
    EXPECT_EQ(states(fromNotifier), QList<bool>({ false, true }));
    EXPECT_EQ(states(fromDetector), QList<bool>({ false, true }));
}

// Stopping is not final, and the change dropped meanwhile is not made up for: after the restart
// only the new one arrives.
TEST_F(OnlineState, changesAfterStopAreDroppedUntilTheNextStart)
{
    detector.StartDetection(1);
    detector.StopDetection();
    change(false);
    EXPECT_EQ(fromDetector.count(), 0);
    detector.StartDetection(1);
    change(true);
    EXPECT_EQ(states(fromDetector), QList<bool>({ true }));
}

TEST_F(OnlineState, settingsAndWindowIdAreLogged)
{
    // The fixture's own detector has already logged its settings; without clearing, that line
    // would spoil the exact comparison below.
    log.clear();
    InternetDetector other(nullptr, "192.168.1.1", 10, 2000);
    other.StartDetection(77);
    EXPECT_EQ(log.linesOf("InternetDetector::InternetDetector"),
        QStringList({ "Information|IP 192.168.1.1 ping 10 timeout 2000" }));
    EXPECT_EQ(log.linesOf("InternetDetector::StartDetection"), QStringList({ "Information|aWinId=77" }));
}

TEST(InternetDetector, destructionStopsTheNotifierAtOnce)
{
    auto detector = std::make_unique<InternetDetector>(nullptr, "", 0, 0);
    detector->StartDetection(1);
    QPointer<NetworkNotifier> notifier = detector->notifier();
    // The spy watches the notifier, since the detector will be gone when the change comes.
    QSignalSpy spy(notifier.data(), &NetworkNotifier::onlineStateChanged);
    detector.reset();

    // The detector only schedules the deletion, so the notifier still exists here and can be
    // driven; it has to stay silent because it was stopped.
    ASSERT_FALSE(notifier.isNull());
    notifier->onOnlineStateChanged(true);
    EXPECT_EQ(spy.count(), 0);
    // No event loop runs in this test, so the pending deletion is carried out by hand; the
    // QPointer then turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(notifier.isNull());
}

TEST(InternetDetector, forwardEventHandlesNothing)
{
    InternetDetector detector(nullptr, "", 0, 0);
    EXPECT_FALSE(detector.ForwardEvent(nullptr));
}

} // namespace
