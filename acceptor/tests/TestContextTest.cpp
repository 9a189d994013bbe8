#include "TestContext.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

// What the test context answers from its own records, before any application exists.
namespace {

TEST(TestContext, twoPageWaitsAfterOnePageGiveTrueThenFalse)
{
    TestContext context;
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/register?watch=SYSTEST0001")));
    EXPECT_TRUE(context.waitForWebPageToBeOpened(1));
    EXPECT_FALSE(context.waitForWebPageToBeOpened(1));
    // The second wait checks timeoutSecs times: a 2 s wait takes one slice of 1000 ms.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(context.waitForWebPageToBeOpened(2));
    EXPECT_GE(timer.elapsed(), 1000);
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/again")));
    EXPECT_TRUE(context.waitForWebPageToBeOpened(1));
}

TEST(TestContext, registerWatchLooksOnlyAtTheLastPage)
{
    TestContext context;
    EXPECT_FALSE(context.registerWatch(QStringLiteral("SYSTEST0001"), QStringLiteral("u"), QStringLiteral("p")));
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/register?watch=SYSTEST0001")));
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/terms")));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(context.registerWatch(QStringLiteral("SYSTEST0001"), QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_LT(timer.elapsed(), 1000);
}

TEST(TestContext, anIdWithoutARecordAnswersTheFailureValues)
{
    TestContext context;
    QString lastState = QStringLiteral("unchanged");
    EXPECT_FALSE(context.waitForWatchToReachState(QStringLiteral("SYSTEST9"), QStringLiteral("CONNECTED"), 0, lastState));
    EXPECT_EQ(lastState, QStringLiteral("unchanged"));
    EXPECT_EQ(context.getUploadStat(QStringLiteral("SYSTEST9"), QStringLiteral("Step"), true), -1);
    EXPECT_EQ(context.getWatchErrorType(QStringLiteral("SYSTEST9")), QString());
    EXPECT_FALSE(context.isWatchConnected(QStringLiteral("SYSTEST9")));
    context.stopRecordWatch(QStringLiteral("SYSTEST9"));
    EXPECT_FALSE(context.waitForWatchWindow(QStringLiteral("SYSTEST9"), 0));
}

TEST(TestContext, eventSliceRunsItsFullLengthAndDeliversDeferredDeletes)
{
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    QElapsedTimer timer;
    timer.start();
    TestContext::eventSlice(100);
    EXPECT_GE(timer.elapsed(), 100);
    EXPECT_TRUE(doomed.isNull());
}

} // namespace
