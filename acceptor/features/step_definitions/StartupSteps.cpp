// Start-up, compatibility, watches, windows, pages, registration, uploads and errors.
#include "StepRegistry.h"
#include "SystemConfig.h"
#include "TestContext.h"

#include <QFile>

#include <gtest/gtest.h>

WIRE_STEP("^I am using KivaloConnect")
{
    // Leaves an existing, empty legal flag file behind: opening for writing creates it, truncation
    // drops old content, and the QFile destructor closes it.
    QFile marker(SystemConfig::GetLegalFlagFile());
    marker.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

WIRE_STEP("^First time using KivaloConnect")
{
    // A file that is already absent is fine, as the result is not used.
    QFile::remove(SystemConfig::GetLegalFlagFile());
}

WIRE_STEP("^KivaloConnect is compatible")
{
    ASSERT_TRUE(gTestContext.waitForApplicationCompatible(5));
}

WIRE_STEP("^connect watch '([^']*)'")
{
    const QString watchId = args.get<QString>(0);
    // Also makes this the current watch for later steps that name none. The wait that follows has
    // the default limit of 5 seconds.
    gTestContext.addWatch(watchId);
    ASSERT_TRUE(gTestContext.waitForWatchConnected(watchId));
}

WIRE_STEP("the watch reboots")
{
    // The disconnection must be seen first: a watch that has not gone down yet would satisfy the
    // second wait at once. Each half has its own 5 seconds.
    ASSERT_TRUE(gTestContext.waitForWatchDisconnected(gTestContext.currentWatchId()));
    ASSERT_TRUE(gTestContext.waitForWatchConnected(gTestContext.currentWatchId()));
}

WIRE_STEP("^disconnect watch '([^']*)'")
{
    const QString watchId = args.get<QString>(0);
    gTestContext.removeWatch(watchId);
    ASSERT_TRUE(gTestContext.waitForWatchDisconnected(watchId));
}

WIRE_STEP("watch '([^']*)' reaches state '([^']*)' within ([0-9]*) seconds")
{
    const QString watchId = args.get<QString>(0);
    const QString stateName = args.get<QString>(1);
    const int timeoutSecs = args.get<int>(2);
    QString lastState;
    // A state reached before this step counts too, because the wait searches the recorded history.
    const bool stateReached = gTestContext.waitForWatchToReachState(watchId, stateName, timeoutSecs, lastState);
    ASSERT_TRUE(stateReached) << QStringLiteral("Last state: %1").arg(lastState).toStdString();
}

WIRE_STEP("watch '([^']*)' does not reach state '([^']*)' within ([0-9]*) seconds")
{
    const QString watchId = args.get<QString>(0);
    const QString stateName = args.get<QString>(1);
    const int timeoutSecs = args.get<int>(2);
    QString lastState;
    // Uses the full time when the state stays away. It fails as soon as the state is found, even
    // if the watch passed through it before this step.
    const bool stateReached = gTestContext.waitForWatchToReachState(watchId, stateName, timeoutSecs, lastState);
    ASSERT_FALSE(stateReached) << QStringLiteral("Last state: %1").arg(lastState).toStdString();
}

WIRE_STEP("the window for watch '([^']*)' appears within ([0-9]*) seconds")
{
    const QString watchId = args.get<QString>(0);
    const int timeoutSecs = args.get<int>(1);
    ASSERT_TRUE(gTestContext.waitForWatchWindow(watchId, timeoutSecs));
}

WIRE_STEP("application window disappears within ([0-9]*) seconds")
{
    int timeoutSecs = args.get<int>(0);
    // A timeout of 0 asks only whether the window exists and is active now, so an inactive window
    // counts as gone. For 3 seconds, up to three slices run between the questions.
    while (gTestContext.waitForWatchWindow(TestContext::kApplicationHandlerId, 0) && timeoutSecs > 0) {
        TestContext::eventSlice(1000);
        --timeoutSecs;
    }
    // Asks once more, because the loop also ends when the time is used up.
    ASSERT_FALSE(gTestContext.waitForWatchWindow(TestContext::kApplicationHandlerId, 0));
}

WIRE_STEP("application window does not appear within ([0-9]*) seconds")
{
    const int timeoutSecs = args.get<int>(0);
    // The whole time runs first and the window is looked for once at the end, so only its state at
    // that moment decides.
    TestContext::eventSlice(timeoutSecs * 1000);
    ASSERT_FALSE(gTestContext.waitForWatchWindow(TestContext::kApplicationHandlerId, 0));
}

// The application moves only inside steps: a client-side wait runs it in these slices.
WIRE_STEP("^the application runs for ([0-9]*) milliseconds")
{
    TestContext::eventSlice(args.get<int>(0));
}

WIRE_STEP("application window reaches state '([^']*)' within ([0-9]*) seconds")
{
    const QString stateName = args.get<QString>(0);
    const int timeoutSecs = args.get<int>(1);
    QString lastState;
    // The application's display states are recorded in the same map as those of the watches, which
    // lets the same wait serve both.
    const bool stateReached = gTestContext.waitForWatchToReachState(TestContext::kApplicationHandlerId, stateName, timeoutSecs, lastState);
    ASSERT_TRUE(stateReached) << QStringLiteral("Last state: %1").arg(lastState).toStdString();
}

WIRE_STEP("application window appears within ([0-9]*) seconds")
{
    const int timeoutSecs = args.get<int>(0);
    ASSERT_TRUE(gTestContext.waitForWatchWindow(TestContext::kApplicationHandlerId, timeoutSecs));
}

WIRE_STEP("application window is compatible")
{
    ASSERT_TRUE(gTestContext.waitForApplicationCompatible(5));
}

WIRE_STEP("click the item '([^']*)' for watch '([^']*)'")
{
    const QString itemName = args.get<QString>(0);
    const QString watchId = args.get<QString>(1);
    ASSERT_TRUE(gTestContext.clickItem(watchId, itemName));
}

WIRE_STEP("a web page is opened")
{
    // A page opened by an earlier step counts if no such step has claimed it yet. Otherwise the
    // wait runs up to four slices of a second.
    ASSERT_TRUE(gTestContext.waitForWebPageToBeOpened(5));
}

WIRE_STEP("I register the watch '([^']*)' to user '([^']*)' with password '([^']*)'")
{
    const QString watchId = args.get<QString>(0);
    const QString user = args.get<QString>(1);
    const QString password = args.get<QString>(2);
    // Relies on the last captured web page being the one for this watch, so a step that makes the
    // application open it has to come first.
    ASSERT_TRUE(gTestContext.registerWatch(watchId, user, password));
}

WIRE_STEP("the watch '([^']*)' has (successfully uploaded|failed to upload) ([0-9]*) (Step|Workout) (file|files)")
{
    const QString watchId = args.get<QString>(0);
    const QString outcome = args.get<QString>(1);
    const int count = args.get<int>(2);
    const QString type = args.get<QString>(3);
    // The pattern allows two outcomes, and only "successfully uploaded" contains this word;
    // "failed to upload" selects the failure counters.
    const bool successful = outcome.contains(QLatin1String("successfully"));
    // Read once without waiting, so the uploads must be finished by now. Missing statistics give
    // -1, which no count written in digits equals.
    ASSERT_EQ(count, gTestContext.getUploadStat(watchId, type, successful));
}

WIRE_STEP("the watch '([^']*)' has error '([^']*)' within ([0-9]*) seconds")
{
    const QString watchId = args.get<QString>(0);
    const QString error = args.get<QString>(1);
    const int timeoutSecs = args.get<int>(2);
    QString lastState;
    // The error type is only available in ERROR_STATE, so that state is awaited first.
    const bool stateReached = gTestContext.waitForWatchToReachState(watchId, QStringLiteral("ERROR_STATE"), timeoutSecs, lastState);
    ASSERT_TRUE(stateReached) << QStringLiteral("Last state: %1").arg(lastState).toStdString();
    // Reads the current status, not the history: a watch that has left ERROR_STATE again yields an
    // empty name, and the comparison fails.
    ASSERT_EQ(error, gTestContext.getWatchErrorType(watchId));
}
