/*
 * Runs ManualRetryUploader with a real Uploader and store against a scripted HTTP server.
 * watchWith stores files for a watch and registers its RetryUploader; retryUploadsNow then sends
 * the files, and the tests follow the progress percentages, the failure count carried by finished,
 * the log and the server's request count. Watches and their files have to be in place before the
 * retry starts, because it counts its files then. Outcomes from the server arrive through the
 * event loop, so those tests wait, while a retry that makes no request ends inside the call.
 */
#include "ManualRetryUploader.h"
#include "QueuedUploader.h"
#include "RetryTestSupport.h"
#include "RetryUploader.h"
#include "TestPrinters.h"
#include "TestWait.h"
#include "UploadTestSupport.h"
#include "Uploader.h"
#include "WatchData.h"

#include <QSignalSpy>
#include <QtTest>

using TestSupport::RecordedRequest;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;
using Key = PendingUploadsStore::Key;

namespace {

class ManualRetryUploaderTest : public UploadTest
{
protected:
    ManualRetryUploaderTest()
        : uploader(new Uploader(uploads))
        , manual(145)
    {
        // The second workout of each watch fails.
        server.script("/upload", { Step::respond([](const RecordedRequest &request) {
            // The check for no parts comes first because last() must not be called on an empty
            // list. Both outcomes travel in a reply with status 200; the body alone tells them
            // apart.
            const bool fails = !request.parts.isEmpty() && request.parts.last().name == "file-00910002";
            return Reply(200, UploadReplies::finished(fails ? "PERMANENT_FAILURE" : "SUCCESS"));
        }) });
    }

    // A retry uploader of a configured watch holding `workouts` stored workouts.
    QSharedPointer<RetryUploader> watchWith(const QString &muid, int workouts)
    {
        // With deleteLater as the deleter, dropping the last reference leaves the deletion to the
        // event loop instead of destroying the object on the spot.
        QSharedPointer<RetryUploader> retry(
            new RetryUploader(uploads, uploader, muid, {}, QSharedPointer<TestTimer>(new TestTimer)), &QObject::deleteLater);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(retry->setDevice(*configuredWatch(muid)));
        // One digit is appended to the id, so `workouts` must stay below 10: a tenth file would
        // get 0x009100010, with nine hex digits.
        for (int i = 1; i <= workouts; ++i)
            store(QStringLiteral("0x0091000%1").arg(i), "workout", muid);
        manual.addExporter(retry);
        return retry;
    }

    QSharedPointer<Uploader> uploader;
    // Made for type 145, which is 0x91, the type in the ids 0x0091000x that watchWith stores.
    ManualRetryUploader manual;
};

TEST_F(ManualRetryUploaderTest, outcomesOfEveryWatchAreCountedIntoProgressAndErrors)
{
    const QSharedPointer<RetryUploader> first = watchWith("W1", 3);
    const QSharedPointer<RetryUploader> second = watchWith("W2", 2);
    QList<int> progress;
    // Reads the value inside the signal, so the list shows what a listener would see at each step
    // and not just the final figure.
    QObject::connect(&manual, &ManualRetryUploader::progressCountChanged, [&] { progress.append(manual.getProgress()); });
    QSignalSpy finished(&manual, &ManualRetryUploader::finished);
    EXPECT_EQ(manual.getProgress(), 0);

    ASSERT_TRUE(manual.retryUploadsNow(QString()));
    EXPECT_TRUE(log.linesOf("ManualRetryUploader::retryUploadsNow").contains("Information|Retrying files: 5"));
    ASSERT_TRUE(finished.wait(TestSupport::waitBound()));
    // Five files make 20 percent each, failures included. Both watches hold a file 0x00910002,
    // which the server refuses, hence the 2 that finished carries.
    EXPECT_EQ(progress, (QList<int> { 20, 40, 60, 80, 100 }));
    EXPECT_EQ(finished.first(), QList<QVariant> { 2 });
    EXPECT_EQ(server.requestCount("/upload"), 5);
    EXPECT_EQ(manual.getProgress(), 100);

    // Only one watch's files, the failed one still stored once the parsers are done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads->getKeys().size() == 2; }, TestSupport::waitBound()));
    // Emptied so that the request count at the end covers the second retry alone.
    server.clearRequests();
    progress.clear();
    ASSERT_TRUE(manual.retryUploadsNow("W2"));
    EXPECT_TRUE(log.linesOf("ManualRetryUploader::retryUploadsNow").contains("Information|Retrying files: 1"));
    ASSERT_TRUE(finished.wait(TestSupport::waitBound()));
    EXPECT_EQ(finished.last(), QList<QVariant> { 1 });
    // W2 has just its refused file left. It is one of one, so a single failed outcome takes
    // progress straight to 100.
    EXPECT_EQ(progress, QList<int> { 100 });
    ASSERT_EQ(server.requestCount("/upload"), 1);
}

TEST_F(ManualRetryUploaderTest, aRetryWithoutFilesEndsBeforeReturning)
{
    const QSharedPointer<RetryUploader> first = watchWith("W1", 1);
    QSignalSpy finished(&manual, &ManualRetryUploader::finished);
    EXPECT_TRUE(manual.retryUploadsNow("NOBODY"));
    // There is no wait in between: finished has come before retryUploadsNow returns, so a caller
    // must connect to it first.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first(), QList<QVariant> { 0 });
    EXPECT_EQ(manual.getProgress(), 0);
    EXPECT_TRUE(log.linesOf("ManualRetryUploader::retryUploadsNow").contains("Information|No files to retry"));
    EXPECT_EQ(server.requestCount("/upload"), 0);
}

TEST_F(ManualRetryUploaderTest, aSecondRetryIsRefusedWhileOneRunsAndAcceptedAfter)
{
    const QSharedPointer<RetryUploader> first = watchWith("W1", 1);
    QSignalSpy finished(&manual, &ManualRetryUploader::finished);
    ASSERT_TRUE(manual.retryUploadsNow(QString()));
    // The event loop has not run since the first call, so its outcome cannot have arrived and the
    // retry is still under way.
    EXPECT_FALSE(manual.retryUploadsNow(QString()));
    EXPECT_TRUE(log.linesOf("ManualRetryUploader::retryUploadsNow").contains("Error|Retry already in progress"));
    ASSERT_TRUE(finished.wait(TestSupport::waitBound()));
    EXPECT_EQ(finished.count(), 1);
    // The file leaves the store after finished, so the next retry must wait for that or it would
    // find the file again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploads->getKeys().isEmpty(); }, TestSupport::waitBound()));
    EXPECT_TRUE(manual.retryUploadsNow(QString()));
    // Nothing is stored any more, so the accepted retry ends within the call and the count is
    // already 2.
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(ManualRetryUploaderTest, anOutcomeWhileTheKeysAreCollectedStillEndsTheRetry)
{
    const QSharedPointer<RetryUploader> first = watchWith("W1", 1);
    const Key key = uploads->getKeys().first();
    // The watch's own queue is sending the file, so the retry cannot make a request for it.
    server.script("/upload", { Step::hang() });
    QueuedUploader syncing(uploader, configuredWatch("W1"));
    syncing.add(key);
    // The request has to be at the server before the retry starts; otherwise the retry might be
    // the first to send the file.
    ASSERT_TRUE(server.waitForRequests("/upload", 1));

    QSignalSpy finished(&manual, &ManualRetryUploader::finished);
    QSignalSpy progress(&manual, &ManualRetryUploader::progressCountChanged);
    ASSERT_TRUE(manual.retryUploadsNow("W1"));
    ASSERT_EQ(finished.count(), 1);
    // The file that could not be requested counts as a failed outcome. As the only one it brings
    // progress to 100 and ends the retry within the call.
    EXPECT_EQ(finished.first(), QList<QVariant> { 1 });
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(manual.getProgress(), 100);
    server.releaseHolds();
}

// The user's retry from Settings covers step counts too: a step file whose timed retries are
// used up would otherwise never be sent again.
TEST_F(ManualRetryUploaderTest, aRetryOfSeveralTypesSendsTheStoredFilesOfEach)
{
    // 145 is 0x91 and 177 is 0xb1, the types in the ids stored below. One workout and two step
    // files give the 3 in the log.
    ManualRetryUploader both({ 145, 177 });
    QSharedPointer<RetryUploader> retry(
        new RetryUploader(uploads, uploader, "W1", {}, QSharedPointer<TestTimer>(new TestTimer)), &QObject::deleteLater);
    ASSERT_TRUE(retry->setDevice(*configuredWatch("W1")));
    store("0x00910001", "workout", "W1");
    store("0x00b10001", "steps", "W1");
    store("0x00b10002", "more steps", "W1");
    both.addExporter(retry);
    QSignalSpy finished(&both, &ManualRetryUploader::finished);

    ASSERT_TRUE(both.retryUploadsNow("W1"));
    EXPECT_TRUE(log.linesOf("ManualRetryUploader::retryUploadsNow").contains("Information|Retrying files: 3"));
    ASSERT_TRUE(finished.wait(TestSupport::waitBound()));
    // The server refuses 0x00910002 only, so 0x00b10002 goes through and no failure is counted.
    EXPECT_EQ(finished.first(), QList<QVariant> { 0 });
    EXPECT_EQ(server.requestCount("/upload"), 3);
}

} // namespace
