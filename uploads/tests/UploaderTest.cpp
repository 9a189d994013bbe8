/*
 * Runs the uploader against a local server and checks it from several sides: the requests the
 * server recorded, what is left in the store, and the signals and log lines. A typical test sets
 * the server's answers, configures a watch, stores files, starts requests and then runs the event
 * loop until they end. The uploader owns its requests and deletes each after its result, so a test
 * has to connect to a request before it waits, and cannot use the plain pointer afterwards. A
 * restart is played by dropping the uploader and the store and building new ones over the same
 * folder.
 */
#include "Uploader.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "QueuedUploader.h"
#include "RequestFailure.h"
#include "SessionMetaTypes.h"
#include "TestPrinters.h"
#include "TestWait.h"
#include "Time.h"
#include "UploadTestSupport.h"
#include "WatchData.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using TestSupport::RecordedRequest;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;
using Key = PendingUploadsStore::Key;

namespace {

constexpr int MB = 1048576;

class UploaderTest : public UploadTest
{
protected:
    // The base fixture is built first, so the store already exists when the uploader takes its
    // share of it. QSignalSpy keeps signal arguments as variants, which needs their types known to
    // the meta-object system.
    UploaderTest()
        : uploader(new Uploader(uploads))
    {
        registerSessionMetaTypes();
    }

    // Waits for the result of every request.
    static bool waitAll(const QVector<UploadFilesRequest *> &requests)
    {
        // A QPointer turns null when its object is deleted, so the deletion itself marks the end
        // of a request. A null entry counts as ended from the start, so a caller that passes a
        // fresh uploadPendingFile result needs another check that something was sent.
        QList<QPointer<UploadFilesRequest>> alive;
        for (UploadFilesRequest *request : requests)
            alive.append(request);
        // The uploader deletes each request after its result.
        return QTest::qWaitFor(
            [&] { return std::all_of(alive.cbegin(), alive.cend(), [](const auto &r) { return r.isNull(); }); }, TestSupport::waitBound());
    }

    // The file part sizes of every upload the server got, in arrival order.
    QList<QList<int>> uploadedSizes() const
    {
        QList<QList<int>> sizes;
        for (const RecordedRequest &request : server.requests("/upload")) {
            QList<int> group;
            for (const auto &part : request.parts) {
                // Parts with other names are form fields and do not count as files.
                if (part.name.startsWith("file-"))
                    group.append(part.content.size());
            }
            sizes.append(group);
        }
        // Requests may arrive in any order, so the groups are sorted by value to make the
        // comparison stable: { 100000 } comes before { 600000, 400000 }. Within a group the sizes
        // keep the order of the parts.
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }

    // Tests reset this to destroy the uploader early. Otherwise it goes before the server and the
    // store pointer, which belong to the base class.
    QSharedPointer<Uploader> uploader;
};

TEST_F(UploaderTest, groupsCloseOnlyWhenTheNextFileWouldPassTheLimit)
{
    // With a limit of 10 MB, 6 + 4 just fits and the next 1 MB opens a new group. A file above the
    // limit is still sent, in a group of its own. A group that holds no bytes yet is not closed,
    // so { 0, 0, 11 MB } stays together, while the empty file after it finds 11 MB already past
    // the limit and starts another. A limit that is missing, empty, zero, negative, not a number
    // or not a JSON string means no limit.
    const struct
    {
        QByteArray limit;
        QList<int> sizes;
        QList<QList<int>> groups;
    } cases[] = {
        { R"("10")", { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB }, { 1 * MB } } },
        { R"("10")", { 1 * MB, 15 * MB, 1 * MB }, { { 1 * MB }, { 15 * MB }, { 1 * MB } } },
        { R"("10")", { 0, 0, 11 * MB, 0 }, { { 0, 0, 11 * MB }, { 0 } } },
        { {}, { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB, 1 * MB } } },
        { R"("")", { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB, 1 * MB } } },
        { R"("0")", { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB, 1 * MB } } },
        { R"("ten")", { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB, 1 * MB } } },
        { "10", { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB, 1 * MB } } },
        { R"("-10")", { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB, 1 * MB } } },
        // More megabytes than an int holds in bytes: a limit of INT_MAX.
        { R"("4096")", { 6 * MB, 4 * MB, 1 * MB }, { { 6 * MB, 4 * MB, 1 * MB } } },
    };
    int watchNo = 0;
    for (const auto &entry : cases) {
        // A null limit leaves the member out of the document, which differs from the case whose
        // text is a pair of quotes, an empty JSON string. Each case gets a MUID of its own, W1, W2
        // and so on.
        const QSharedPointer<WatchData> watch = configuredWatch(QStringLiteral("W%1").arg(++watchNo),
            entry.limit.isNull() ? QByteArray() : "\"upload_request_limit_mb\": " + entry.limit);
        // These files and keys are made up and are not in the store: createGroups works from its
        // arguments alone. The name hides the fixture's store for the rest of the loop body.
        UploadFilesRequest::Files uploads;
        QList<Key> keys;
        for (int i = 0; i < entry.sizes.size(); ++i) {
            uploads.append(qMakePair(QStringLiteral("0x00b1000%1").arg(i), QByteArray(entry.sizes[i], 'a')));
            keys.append(Key(i + 1));
        }
        const QVector<Uploader::UploadGroup> groups
            = uploader->createGroups(uploads, keys, *watch->getConfigService().toStrongRef());
        QList<QList<int>> sizes;
        // Runs on across the groups, so the keys have to be split at the same places as the files
        // and in the same order. A shifted key would settle the wrong file after an upload.
        int next = 0;
        for (const Uploader::UploadGroup &group : groups) {
            QList<int> groupSizes;
            for (const auto &file : group.files) {
                groupSizes.append(file.second.size());
                EXPECT_EQ(group.keys.at(groupSizes.size() - 1), keys.at(next++));
            }
            sizes.append(groupSizes);
        }
        EXPECT_EQ(sizes, entry.groups) << entry.limit.constData();
    }
    EXPECT_TRUE(log.linesOf("Uploader::createGroups").contains("Information|Group 0. 2 files. Size 10485760"));
    EXPECT_TRUE(log.linesOf("Uploader::createGroups").contains("Warning|upload_request_limit_mb is negative (-10) => 0"));
}

TEST_F(UploaderTest, eachGroupGoesInARequestOfItsOwn)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    const QSharedPointer<WatchData> watch = configuredWatch(kMuid, R"("upload_request_limit_mb": "1")");
    QList<Key> keys;
    QVector<PendingUploadsStore::File> files;
    // One MB is 1048576 bytes: 600000 + 400000 = 1000000 fits, and another 100000 would make
    // 1100000, so the third file goes into a second request.
    for (const int size : { 600000, 400000, 100000 }) {
        files.append(PendingUploadsStore::File(kMuid, QStringLiteral("0x00b1000%1").arg(files.size()), QByteArray(size, 's')));
        keys.append(uploads->addFile(files.last()));
    }
    QSignalSpy results(uploader.data(), &Uploader::uploaderResult);
    const QVector<UploadFilesRequest *> requests = uploader->startUpload(keys, files, watch);
    ASSERT_EQ(requests.size(), 2);
    ASSERT_TRUE(waitAll(requests));
    EXPECT_EQ(uploadedSizes(), (QList<QList<int>> { { 100000 }, { 600000, 400000 } }));
    // 177 is 0xb1, the upper half of the step ids used here; all three steps have left the store.
    EXPECT_TRUE(uploads->getKeysByType(kMuid, 177).isEmpty());
    // One result comes for each request, not for each file.
    EXPECT_EQ(results.count(), 2);
    EXPECT_TRUE(log.linesOf("Uploader::startUpload").contains("Information|MUID-1: 2 requests created for 3 files"));
}

TEST_F(UploaderTest, filesAreCutToTheTruncationSizeWhileTheStoreKeepsThemWhole)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    const QSharedPointer<WatchData> watch = configuredWatch(kMuid, R"("upload_file_truncation_mb": "2")");
    // The first size is cut from 3145728 to 2097152 bytes. The second is exactly at the limit and
    // passes untouched, which is why the log holds a single line after both rounds.
    for (const int size : { 3 * MB, 2 * MB }) {
        server.clearRequests();
        const QByteArray bytes(size, 'w');
        // A workout uploaded by its key stays in the store after success, so its stored bytes can
        // still be compared; a step would be gone. That is also why the round ends by removing it
        // by hand.
        const Key key = store(kWorkoutId, bytes);
        ASSERT_TRUE(waitAll({ uploader->uploadPendingFile(key, watch) }));
        const QList<RecordedRequest> requests = server.requests("/upload");
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests.first().parts.last().content, bytes.left(2 * MB));
        // The size sent along is that of the cut content, not of the stored file. The part is
        // found by its position, so a new part ahead of it shifts this index.
        EXPECT_EQ(requests.first().parts.at(10).content, "2097152");
        PendingUploadsStore::File kept;
        ASSERT_TRUE(uploads->getFile(key, kept));
        EXPECT_EQ(kept.bytes.size(), size);
        ASSERT_TRUE(uploads->removeFile(key));
    }
    EXPECT_EQ(log.linesOf("Uploader::truncateFile"), QStringList { "Information|Truncate file: 3145728 => 2097152 bytes" });
}

TEST_F(UploaderTest, theStoreIsSettledBeforeAQueueHearsOfTheResult)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    const QSharedPointer<WatchData> watch = configuredWatch();
    QueuedUploader queue(uploader, watch);
    const Key step = store(kStepId, "steps");
    const Key workout = store(kWorkoutId, "workout");

    QList<bool> storedInSlot;
    // The slot asks the store at the very moment the queue reports. The step has to be gone by
    // then and the workout still there; if the queue heard first, the step would show up as
    // stored.
    QObject::connect(&queue, &QueuedUploader::uploadResult, [&](const QueuedUploader::Result &result) {
        EXPECT_EQ(result.errorType, 0);
        storedInSlot.append(uploads->exists(result.key));
    });
    queue.add(step);
    queue.add(workout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedInSlot.size() == 2; }, TestSupport::waitBound()));
    EXPECT_EQ(storedInSlot, (QList<bool> { false, true }));
    EXPECT_TRUE(log.linesOf("Uploader::onUploadFilesRequestResult").contains("Information|Leave workout in store: 0x00910001"));
}

TEST_F(UploaderTest, aFailedGroupCountsOneAttemptForEachFileAndReportsOnce)
{
    server.answer("/upload", 200, UploadReplies::finished("PERMANENT_FAILURE"));
    const QSharedPointer<WatchData> watch = configuredWatch();
    const QList<Key> keys { store("0x00910001", "a"), store("0x00910002", "b"), store("0x00910003", "c") };
    store(kStepId, "not a workout");
    // The clock moves on after the files are stored, so a time of kNow + 60 on a file shows that
    // the failed attempt wrote it.
    Util::Time::setTestTimeNow(Util::Time(kNow + 60));
    QSignalSpy reports(&ErrorSignaller::instance(), &ErrorSignaller::errorReport);
    QList<QPair<SessionID, Uploader::Result>> results;
    QObject::connect(uploader.data(), &Uploader::uploaderResult,
        [&](const SessionID &id, const Uploader::Result &result) { results.append(qMakePair(id, result)); });

    // 145 is 0x91, the upper half of the three workout ids, so the step stored above stays out of
    // the request.
    const QVector<UploadFilesRequest *> requests = uploader->uploadPendingFiles(145, watch);
    ASSERT_EQ(requests.size(), 1);
    QList<int> attemptsInSlot;
    int reportsInSlot = -1;
    // Direct connections are called in the order they were made. The uploader connected when it
    // created the request, so this slot runs after it and sees the attempts counted and the report
    // already sent.
    QObject::connect(requests.first(), &UploadFilesRequest::uploadRequestResult, [&] {
        for (const Key key : keys) {
            PendingUploadsStore::File file;
            EXPECT_TRUE(uploads->getFile(key, file));
            attemptsInSlot.append(file.attempts);
            EXPECT_EQ(file.timeSecs, kNow + 60);
        }
        reportsInSlot = reports.count();
    });
    ASSERT_TRUE(waitAll(requests));
    EXPECT_EQ(attemptsInSlot, (QList<int> { 1, 1, 1 }));
    EXPECT_EQ(reportsInSlot, 1);
    // Three files failed together, yet there is one report: attempts are counted for each file,
    // reports for each request.
    ASSERT_EQ(reports.count(), 1);
    // The service's whole answer for the log; for a page, that it could not process the files.
    EXPECT_EQ(reports.first().mid(0, 3),
        (QList<QVariant> { kMuid, 18, QString::fromUtf8(UploadReplies::finished("PERMANENT_FAILURE")) }));
    EXPECT_EQ(qvariant_cast<RequestFailure>(reports.first().at(3)), RequestFailure::notProcessed());
    ASSERT_EQ(results.count(), 1);
    const Uploader::Result &result = results.first().second;
    // The keys come back in the order in which the files were stored, so a listener can match them
    // to its own list.
    EXPECT_EQ(result.keys, keys);
    EXPECT_EQ(result.errorType, 18);
    EXPECT_EQ(result.files.size(), 3);
    EXPECT_EQ(results.first().first.text(), kMuid);
}

TEST_F(UploaderTest, aSuccessfulGroupRemovesEveryFileWorkoutsToo)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    const QSharedPointer<WatchData> watch = configuredWatch();
    store("0x00910001", "a");
    store("0x00910002", "b");
    QSignalSpy progress(uploader.data(), &Uploader::uploaderProgress);
    // A group started by type removes its workouts as well, unlike a workout uploaded by its key,
    // which stays in the store.
    ASSERT_TRUE(waitAll(uploader->uploadPendingFiles(145, watch)));
    EXPECT_TRUE(uploads->getKeys().isEmpty());
    // Progress is reported once for the whole request, under the id of its first file.
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.first().at(1).toString(), "0x00910001");
}

// The record of uploaded files lets the upload states know a copy the watch still holds.
TEST_F(UploaderTest, aStepLeavingTheStoreAfterItsUploadIsNotedAsUploadedAFailedOneIsNot)
{
    const QSharedPointer<WatchData> watch = configuredWatch();
    const struct
    {
        const char *name;
        QByteArray status;
        bool uploaded;
    } cases[] = {
        { "uploaded", "SUCCESS", true },
        { "failed", "PERMANENT_FAILURE", false },
    };
    // The successful case comes first and takes its step out of the store, which frees the id for
    // the failing case.
    for (const auto &entry : cases) {
        server.answer("/upload", 200, UploadReplies::finished(entry.status));
        const QByteArray bytes = "steps " + QByteArray(entry.name);
        const Key key = store(kStepId, bytes);
        ASSERT_TRUE(waitAll({ uploader->uploadPendingFile(key, watch) })) << entry.name;
        EXPECT_EQ(uploads->exists(key), !entry.uploaded) << entry.name;
        EXPECT_EQ(uploads->wasUploaded(kMuid, kStepId, bytes), entry.uploaded) << entry.name;
        // Even after a successful upload, the same id with other bytes is not taken for the
        // uploaded file.
        EXPECT_FALSE(uploads->wasUploaded(kMuid, kStepId, "steps of another day")) << entry.name;
    }
}

TEST_F(UploaderTest, nothingIsStartedWithoutConfiguredDataStoredFileOrStore)
{
    const Key key = store(kWorkoutId, "w");
    // This watch data has fetched no configuration, so it is refused just like the null pointer in
    // the next call, with the same log line.
    const QSharedPointer<WatchData> unconfigured(new WatchData(kMuid));
    EXPECT_EQ(uploader->uploadPendingFile(key, unconfigured), nullptr);
    EXPECT_EQ(uploader->uploadPendingFile(key, {}), nullptr);
    EXPECT_EQ(log.linesOf("Uploader::startUpload"),
        (QStringList { "Error|Watch data object null or not configured.", "Error|Watch data object null or not configured." }));

    const QSharedPointer<WatchData> watch = configuredWatch();
    // The store's first key is 1, so key + 1 is the 2 named in the log line and belongs to no
    // file.
    EXPECT_EQ(uploader->uploadPendingFile(key + 1, watch), nullptr);
    EXPECT_TRUE(log.linesOf("Uploader::uploadPendingFile").contains("Information|MUID-1 FileKey 2 not found"));

    // An uploader built without a store logs the error once at construction; its calls then return
    // null, an empty list or false instead of touching the missing store.
    Uploader storeless({});
    EXPECT_TRUE(log.linesOf("Uploader::Uploader").contains("Error|Shared pointer is NULL."));
    EXPECT_EQ(storeless.uploadPendingFile(key, watch), nullptr);
    EXPECT_TRUE(storeless.uploadPendingFiles(145, watch).isEmpty());
    PendingUploadsStore::File file;
    EXPECT_FALSE(storeless.getFile(key, file));
    // Holds for the whole test; the configuration was fetched from another path and does not count
    // here.
    EXPECT_EQ(server.requestCount("/upload"), 0);
}

TEST_F(UploaderTest, destroyingTheUploaderEndsItsRunningRequests)
{
    // The held answer keeps the request in flight until the uploader is destroyed.
    server.script("/upload", { Step::hang() });
    const QSharedPointer<WatchData> watch = configuredWatch();
    const Key key = store(kWorkoutId, "w");
    QPointer<UploadFilesRequest> request = uploader->uploadPendingFile(key, watch);
    ASSERT_TRUE(request);
    UploadEvents events(request);
    ASSERT_TRUE(server.waitForRequests("/upload", 1));
    // Drops the last reference, so the destructor runs here and takes the request along at once.
    // No result is signalled, and the file stays in the store for a later attempt.
    uploader.reset();
    EXPECT_TRUE(request.isNull());
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_TRUE(uploads->exists(key));
    server.releaseHolds();
}

TEST_F(UploaderTest, aRequestDeletedByOthersLeavesTheTableAndFreesItsKeys)
{
    // The first upload is held so that its key stays busy; the second gets its answer straight
    // away.
    server.script("/upload", { Step::hang(), Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
    const QSharedPointer<WatchData> watch = configuredWatch();
    const Key key = store(kStepId, "s");
    UploadFilesRequest *first = uploader->uploadPendingFile(key, watch);
    ASSERT_TRUE(first);
    ASSERT_TRUE(server.waitForRequests("/upload", 1));
    // A key whose request is still running is not started a second time.
    EXPECT_EQ(uploader->uploadPendingFile(key, watch), nullptr);
    // The uploader has to notice this deletion by itself. If the entry stayed in its table, the
    // key would count as busy and the next call would return null.
    delete first;
    ASSERT_TRUE(waitAll({ uploader->uploadPendingFile(key, watch) }));
    // Proves that a second upload really ran, since waitAll accepts a null request as ended.
    EXPECT_FALSE(uploads->exists(key));
    server.releaseHolds();
}

// A run ends (killed, shut down, crashed) after the service took a file in as an activity and
// before that activity was polled to its end: the next run polls it and sends the bytes again
// only when the service does not know the activity, or failed it.
TEST_F(UploaderTest, aFileTheServiceTookInIsPolledAfterARestartNotSentAgain)
{
    // posts counts the uploads of both runs together: 1 means the second run polled and sent
    // nothing, 2 that it sent the bytes again. The 404 case ends with result 0 because the second
    // upload succeeds.
    const struct
    {
        const char *name;
        QList<Step> polls;
        int result;
        int posts;
    } cases[] = {
        { "still processing",
            { Step::answer(Reply(200, UploadReplies::pending("act-1"))),
                Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) },
            0, 1 },
        { "unknown to the service", { Step::answer(Reply(404, "no such activity")) }, 0, 2 },
        { "failed by the service", { Step::answer(Reply(200, UploadReplies::finished("PERMANENT_FAILURE"))) }, 18, 1 },
    };
    describeWatch(kMuid);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        // The first upload becomes act-1. A further one, after a 404 or after a failure, becomes
        // act-2, whose poll succeeds.
        server.script("/upload", { Step::answer(Reply(200, UploadReplies::pending("act-1"))),
                                     Step::answer(Reply(200, UploadReplies::pending("act-2"))) });
        // The held poll stops the first run between the upload's acceptance and its outcome.
        server.script("/upload/act-1", { Step::hang() });
        server.script("/upload/act-2", { Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
        const QByteArray bytes = "steps " + QByteArray(c.name);
        {
            const Key key = store(kStepId, bytes);
            ASSERT_TRUE(uploader->uploadPendingFile(key, configuredWatch()));
            // Polled: the service's answer has been taken in.
            ASSERT_TRUE(server.waitForRequests("/upload/act-1", 1));
            // The uploader shares the store, so both pointers have to go before the old store is
            // destroyed and a new one can stand for the next run.
            uploader.reset();
            uploads.reset();
        }
        server.releaseHolds();
        server.script("/upload/act-1", c.polls);

        uploads.reset(new PendingUploadsStore(root));
        uploads->reload(kMuid);
        uploader.reset(new Uploader(uploads));
        // The key of the first run belonged to the old store, so the file is looked up again by
        // its id; 0 would mean it was not found.
        const Key key = uploads->getKeyById(kMuid, kStepId);
        ASSERT_NE(key, 0u);
        const QSharedPointer<WatchData> watch = configuredWatch();
        UploadFilesRequest *resumed = uploader->uploadPendingFile(key, watch);
        ASSERT_TRUE(resumed);
        UploadEvents events(resumed);
        ASSERT_TRUE(events.waitResult());
        EXPECT_EQ(events.resultCode, c.result);
        EXPECT_EQ(server.requestCount("/upload"), c.posts);
        // One poll came from the first run and at least one from the second; "still processing"
        // needs two there and so reaches three.
        EXPECT_GE(server.requestCount("/upload/act-1"), 2);
        EXPECT_EQ(uploads->exists(key), c.result != 0);
        // Success took the file out of the store, so nothing is left to retry.
        if (c.result == 0)
            continue;
        // The service's verdict came: the next attempt is a new upload.
        UploadFilesRequest *retried = uploader->uploadPendingFile(key, watch);
        ASSERT_TRUE(retried);
        UploadEvents again(retried);
        ASSERT_TRUE(again.waitResult());
        EXPECT_EQ(again.resultCode, 0);
        // In the failed case that is 1 + 1 = 2 uploads: the failure ended act-1, so the retry
        // sends the bytes and does not poll the old activity again.
        EXPECT_EQ(server.requestCount("/upload"), c.posts + 1);
        EXPECT_FALSE(uploads->exists(key));
    }
}

// A record that gives one activity to every waiting file (a tampered one): its poll settles
// the file it was noted for, and the others are sent.
TEST_F(UploaderTest, aRecordGivingOneActivityToEveryFileMarksDoneOnlyTheFileItBelongsTo)
{
    describeWatch(kMuid);
    QByteArray record;
    for (int i = 1; i <= 3; ++i) {
        const QString fileId = QStringLiteral("0x00b1000%1").arg(i);
        const QByteArray bytes = "steps " + QByteArray::number(i);
        ASSERT_NE(store(fileId, bytes), 0u);
        // An entry is the id, the SHA-256 of the bytes in hex and the activity id, separated by
        // spaces. The hashes are right for each file, so only the shared activity is out of order.
        record += fileId.toLatin1() + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + " act-1\n";
    }
    put(kMuid + "/.accepted", record);
    // The new store reads the record written by hand; the old one was built before it existed.
    uploads.reset(new PendingUploadsStore(root));
    uploads->reload(kMuid);
    uploader.reset(new Uploader(uploads));
    server.script("/upload/act-1", { Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));

    const QSharedPointer<WatchData> watch = configuredWatch();
    // The requests run one after another, so act-1 is already used up by the file it settles when
    // the next file is started.
    for (const Key key : uploads->getKeys()) {
        UploadFilesRequest *request = uploader->uploadPendingFile(key, watch);
        ASSERT_TRUE(request);
        UploadEvents events(request);
        ASSERT_TRUE(events.waitResult());
        EXPECT_EQ(events.resultCode, 0);
    }
    // One poll in all: the other two files name act-1 in the record too, but are uploaded without
    // asking for it.
    EXPECT_EQ(server.requestCount("/upload/act-1"), 1);
    QStringList sent;
    for (const RecordedRequest &request : server.requests("/upload"))
        sent += partNames(request).filter("file-");
    sent.sort();
    // A file part is named "file-" and the id without its "0x". 00b10001 is missing because its
    // poll settled it; the list is sorted so that the order of the keys does not matter.
    EXPECT_EQ(sent, QStringList({ "file-00b10002", "file-00b10003" }));
    EXPECT_TRUE(uploads->getKeys().isEmpty());
}

} // namespace
