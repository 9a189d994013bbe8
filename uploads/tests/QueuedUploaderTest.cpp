/*
 * Runs queues that send stored upload files one at a time through a shared uploader, against a
 * scripted HTTP server. The tests store files to get keys, add the keys to a queue, and turn the
 * event loop until the expected results have arrived. A key stays queued until its upload is
 * answered, while a pending answer is still polled for its outcome, so starts are ordered but
 * results need not be. A key that yields no request reports through the same result signal.
 */
#include "QueuedUploader.h"
#include "TestPrinters.h"
#include "TestWait.h"
#include "UploadTestSupport.h"
#include "Uploader.h"
#include "WatchData.h"

#include <QSignalSpy>
#include <algorithm>
#include <QtTest>

using TestSupport::RecordedRequest;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;
using Key = PendingUploadsStore::Key;

namespace {

class QueuedUploaderTest : public UploadTest
{
protected:
    QueuedUploaderTest()
        : uploader(new Uploader(uploads))
    {
    }

    // Every result of the queue, in order.
    void record(QueuedUploader &queue)
    {
        // The context object ends this connection when it is destroyed. It is declared after the
        // results list, so it goes first and no late signal can append to a dead list.
        QObject::connect(&queue, &QueuedUploader::uploadResult, &context,
            [this](const QueuedUploader::Result &result) { results.append(result); });
    }

    // The stored file id of each upload the server got, in arrival order.
    QStringList uploadedIds() const
    {
        QStringList ids;
        // Reads the name of the last part of each multipart request, which carries the id in the
        // form file-00b10001, without the 0x.
        for (const RecordedRequest &request : server.requests("/upload"))
            ids.append(QString::fromLatin1(request.parts.last().name));
        return ids;
    }

    // Shared, so that two queues in one test can work on the same uploader.
    QSharedPointer<Uploader> uploader;
    QList<QueuedUploader::Result> results;
    QObject context;
};

// Held uploads answer once released; each answers PENDING, and the poll ends in SUCCESS.
const Step kHeldPending = Step::answer(Reply(200, UploadReplies::pending("P"))).delayed(60000);

TEST_F(QueuedUploaderTest, eachKeyStartsOnceThePreviousRequestHasStarted)
{
    server.script("/upload", { kHeldPending });
    server.answer("/upload/P", 200, UploadReplies::finished("SUCCESS"));
    const QSharedPointer<WatchData> watch = configuredWatch();
    QueuedUploader queue(uploader, watch);
    record(queue);
    const QList<Key> keys { store("0x00b10001", "a"), store("0x00b10002", "b"), store("0x00b10003", "c") };
    for (const Key key : keys)
        queue.add(key);
    // The add line counts the queue before the key joins it (0). The start line still counts the
    // key being started (1), because it leaves only once its upload has been answered. The second
    // and third add start nothing, hence the single start line.
    EXPECT_EQ(log.linesOf("QueuedUploader::add").first(), "Information|FileKey: 1 (0 queued)");
    EXPECT_EQ(log.linesOf("QueuedUploader::startNextUpload"), QStringList { "Information|START UPLOAD: 1 (1 still queued)" });

    for (int i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(server.waitForRequests("/upload", i + 1));
        // With i = 0, exactly one request has arrived although three keys were added; a queue that
        // sent them side by side would show more.
        EXPECT_EQ(server.requestCount("/upload"), i + 1);
        EXPECT_TRUE(queue.isQueued(keys[i]));
        // The next waits for this one's start, not for its result.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Released on every pass of the wait, so a hold that begins after one release is
                // let go by a later one.
                server.releaseHolds();
                return !queue.isQueued(keys[i]);
            },
            TestSupport::waitBound()));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 3; }, TestSupport::waitBound()));
    EXPECT_EQ(uploadedIds(), (QStringList { "file-00b10001", "file-00b10002", "file-00b10003" }));
    // Their processing is polled side by side, so the results may come in any order.
    std::sort(results.begin(), results.end(),
        [](const QueuedUploader::Result &a, const QueuedUploader::Result &b) { return a.key < b.key; });
    for (int i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(results[i].key, keys[i]);
        EXPECT_EQ(results[i].errorType, 0);
        EXPECT_EQ(results[i].fileId, QStringLiteral("0x00b1000%1").arg(i + 1));
        EXPECT_EQ(results[i].response, QString::fromUtf8(UploadReplies::finished("SUCCESS")));
    }
    // The first result came only after the second upload had started.
    EXPECT_LT(server.requests("/upload")[1].received, server.requests("/upload/P")[0].received);
}

// A 503 with Retry-After on the first file: no upload reaches the host before that time, then
// the files that waited go one at a time in queue order, each once, none failed.
TEST_F(QueuedUploaderTest, filesWaitingBehindAServiceUnavailableAnswerAreEachSentOnceAfterIt)
{
    const Step success = Step::answer(Reply(200, UploadReplies::finished("SUCCESS")));
    // Four answers for three files: the first file uses up the 503 and then one success. These
    // successes are final and need no polling, so the results arrive in queue order and are not
    // sorted below.
    server.script("/upload", { Step::answer(Reply(503, "busy").header("Retry-After", "2")), success, success, success });
    const QSharedPointer<WatchData> watch = configuredWatch();
    QueuedUploader queue(uploader, watch);
    record(queue);
    const QList<Key> keys { store("0x00b10001", "a"), store("0x00b10002", "b"), store("0x00b10003", "c") };
    for (const Key key : keys)
        queue.add(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 3; }, TestSupport::waitBound()));

    EXPECT_EQ(uploadedIds(), (QStringList { "file-00b10001", "file-00b10001", "file-00b10002", "file-00b10003" }));
    const QList<RecordedRequest> sent = server.requests("/upload");
    // Starts at 1 because sent[0] is the request that got the 503; the 2 seconds of Retry-After
    // are measured from it.
    for (int i = 1; i < sent.size(); ++i)
        EXPECT_GE(sent[i].msecsSince(sent[0]), 2000) << i;
    for (int i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(results[i].key, keys[i]);
        EXPECT_EQ(results[i].errorType, 0) << results[i].response.toStdString();
        PendingUploadsStore::File left;
        // After a successful upload the store no longer holds the file.
        EXPECT_FALSE(uploads->getFile(keys[i], left)) << i;
    }
}

TEST_F(QueuedUploaderTest, keysWithoutARequestGiveErrorOneInQueueOrder)
{
    server.script("/upload", { kHeldPending });
    server.answer("/upload/P", 200, UploadReplies::finished("SUCCESS"));
    const QSharedPointer<WatchData> watch = configuredWatch();
    QueuedUploader queue(uploader, watch);
    record(queue);

    // Alone in the queue, a missing key reports before add returns.
    queue.add(41);
    // No event loop has run since the add, so the result was delivered inside that call.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].fileId, "NO-FILE");
    EXPECT_EQ(results[0].key, 41u);
    EXPECT_EQ(results[0].errorType, 1);
    EXPECT_EQ(results[0].response, "MUID-1: Failed to create upload request for file NO-FILE");
    EXPECT_FALSE(queue.isQueued(41));

    // Behind a key being sent: the same key again (still in its request) and a missing one.
    const Key key = store(kStepId, "s");
    queue.add(key);
    // Queued a second time, this key gets its turn while the first request is still being polled.
    // The uploader then makes no second request for it, which gives error 1.
    queue.add(key);
    queue.add(42);
    // Both failures are certain by now, but they wait for their turn behind the upload in progress
    // instead of being reported from add.
    EXPECT_EQ(results.size(), 1);
    ASSERT_TRUE(server.waitForRequests("/upload", 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            server.releaseHolds();
            return results.size() == 3;
        },
        TestSupport::waitBound()));
    EXPECT_EQ(results[1].fileId, kStepId);
    EXPECT_EQ(results[1].key, key);
    EXPECT_EQ(results[1].errorType, 1);
    EXPECT_EQ(results[1].response, "MUID-1: Failed to create upload request for file 0x00b10001");
    EXPECT_EQ(results[2].fileId, "NO-FILE");
    EXPECT_EQ(results[2].key, 42u);
    EXPECT_FALSE(queue.isQueued(key));
    // The success of the first add comes last, since it has to wait for the poll of P, while the
    // two errors need no answer from the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return results.size() == 4; }, TestSupport::waitBound()));
    EXPECT_EQ(results[3].key, key);
    EXPECT_EQ(results[3].errorType, 0);
    // Two adds of one key led to one upload.
    EXPECT_EQ(server.requestCount("/upload"), 1);
    EXPECT_TRUE(log.linesOf("QueuedUploader::startNextUpload")
                    .contains("Error|MUID-1: Failed to create upload request for file NO-FILE => Start next in queue (0)"));
}

TEST_F(QueuedUploaderTest, unconfiguredWatchDataDropsTheKeysSilently)
{
    const Key key = store(kStepId, "s");
    // This watch data has only its id and none of the configuration that the other tests use.
    QueuedUploader queue(uploader, QSharedPointer<WatchData>(new WatchData(kMuid)));
    record(queue);
    queue.add(key);
    EXPECT_FALSE(queue.isQueued(key));
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(log.linesOf("QueuedUploader::startNextUpload"), QStringList { "Error|Watch data object null or not configured." });
    // Dropping the key touches only the queue: the file stays in the store and can be added again
    // later.
    EXPECT_TRUE(uploads->exists(key));
}

TEST_F(QueuedUploaderTest, twoQueuesOnOneUploaderNeverSendOneFileTwiceAtOnce)
{
    server.script("/upload", { kHeldPending });
    server.answer("/upload/P", 200, UploadReplies::finished("SUCCESS"));
    QueuedUploader first(uploader, configuredWatch());
    QueuedUploader second(uploader, configuredWatch());
    QList<QueuedUploader::Result> secondResults;
    QObject::connect(&second, &QueuedUploader::uploadResult, &context,
        [&](const QueuedUploader::Result &result) { secondResults.append(result); });
    record(first);
    const Key key = store(kWorkoutId, "w");
    first.add(key);
    ASSERT_TRUE(server.waitForRequests("/upload", 1));
    // The second queue is empty and knows nothing of the first one's keys, so the refusal has to
    // come from what they share. It arrives before add returns, as for a missing key.
    second.add(key);
    ASSERT_EQ(secondResults.size(), 1);
    EXPECT_EQ(secondResults[0].errorType, 1);
    EXPECT_EQ(secondResults[0].fileId, kWorkoutId);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            server.releaseHolds();
            return results.size() == 1;
        },
        TestSupport::waitBound()));
    EXPECT_EQ(results[0].errorType, 0);
    // The refused add sent nothing, and the first queue's upload still ended in success.
    EXPECT_EQ(server.requestCount("/upload"), 1);
}

} // namespace
