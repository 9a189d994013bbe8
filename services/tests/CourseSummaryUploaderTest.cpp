/*
 * Runs the course summary uploader against a local server that plays the golf course service. Each
 * test scripts the manifest reply, calls upload() and waits for manifestProcessed, then checks the
 * emitted payload lists, the log lines and the requests the server recorded. The cases cover
 * downloads, a delete without any file, and a failed exchange with a second start during it.
 */
#include "CourseSummaryUploader.h"

#include "ManifestDownloadCache.h"
#include "ManifestTestSupport.h"
#include "PostedEvents.h"

namespace {

constexpr const char* kUpload = "CourseSummaryUploader::onUploadCourseSummary";

class CourseSummaryUploaderTest : public ManifestTest
{
protected:
    // The golf course service at "/manifest", as the shared helpers serve it.
    QSharedPointer<ConfigService> golfService()
    {
        const QString document
            = QStringLiteral("{\"service:golf_course_index\": \"%1\"}").arg(server.url("/manifest").toString());
        return TestSupport::servedConfigService(
            server, "/config.json", document.toUtf8(), ConfigService::Params("3.3.9", device(), "en_GB", 3));
    }
    // Passes a null progress group; the token pair is a placeholder, as the tests check only the
    // summary and the global flag.
    void upload(const QByteArray& summary, bool global = false)
    {
        uploader.onUploadCourseSummary(configuration, "token", "secret", global, summary,
            QSharedPointer<ProgressGroup>(), QSharedPointer<const FitnessDeviceInfo>(new FitnessDeviceInfo(device())));
    }
    // Looks at the count first, because QSignalSpy::wait() only notices emissions made after it is
    // called and would time out on one already recorded.
    bool waitProcessed() { return processed.count() > 0 || processed.wait(TestSupport::waitBound()); }

    QSharedPointer<ConfigService> configuration = golfService();
    // Members are built in this order and destroyed in reverse: the uploader holds a pointer to
    // the cache, and the spies need the uploader, so each must come after what it uses.
    ManifestDownloadCache cache { dir.path() };
    CourseSummaryUploader uploader { &cache, nullptr };
    QSignalSpy payloads { &uploader, &CourseSummaryUploader::golfMapPayloads };
    QSignalSpy processed { &uploader, &ManifestServiceManager::manifestProcessed };
};

TEST_F(CourseSummaryUploaderTest, theDownloadedCoursesGoOutAsOnePayloadListBeforeAnyOtherReceiverHearsTheEnd)
{
    const QByteArray courseA("course A");
    const QByteArray courseB(300, 'b');
    // Two downloads and one upload entry: only the downloads may show up in the payload list,
    // hence the 2 expected below.
    script(reply({ entry(0x00b00001, "DOWNLOAD", serveFile(courseA)), entry(0x00b00002, "DOWNLOAD", serveFile(courseB)),
        entry(0x00910003, "UPLOAD", CSKey::activity_upload) }));
    // Starts at -1 to tell a receiver that never ran from one that ran before any payload. The
    // lambda samples the count while manifestProcessed is being delivered, so 1 proves the list
    // was already out.
    int payloadsAtEnd = -1;
    QObject::connect(&uploader, &ManifestServiceManager::manifestProcessed, [&] { payloadsAtEnd = payloads.count(); });
    upload("summary");
    ASSERT_TRUE(waitProcessed());

    EXPECT_TRUE(processed[0][0].toBool());
    EXPECT_EQ(payloadsAtEnd, 1);
    ASSERT_EQ(payloads.count(), 1);
    const GolfMapFiles files = payloads[0][0].value<GolfMapFiles>();
    ASSERT_EQ(files.size(), 2);
    // Compared by id, so the test does not depend on the order in which the downloads finish.
    QMap<QString, QByteArray> byId;
    for (const GolfMapFile& file : files)
        byId.insert(file.fileId, file.bytes);
    EXPECT_EQ(byId.value("0x00b00001"), courseA);
    EXPECT_EQ(byId.value("0x00b00002"), courseB);
    EXPECT_EQ(messagesOf("CourseSummaryUploader::onCourseSummaryProcessed"),
        QStringList { "Processed OK => emit 2 payloads" });
    EXPECT_EQ(messagesOf("CourseSummaryUploader::onDownloadedFile").size(), 2);
    // "course A" is 8 bytes long. Only the number of lines and this one are checked, again leaving
    // the order open.
    EXPECT_TRUE(messagesOf("CourseSummaryUploader::onDownloadedFile").contains("Store golf file 0x00b00001 (8 bytes)"));
    EXPECT_EQ(messagesOf(kUpload), QStringList { "Uploading 7 bytes (UPDATE)" });

    const auto sent = server.requests("/manifest");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "PUT");
    ASSERT_EQ(sent[0].parts.size(), 3);
    EXPECT_EQ(sent[0].parts[0].name, "manifest");
    EXPECT_EQ(sent[0].parts[0].content, "summary");
    // The third part carries the global flag, "false" here to match the "(UPDATE)" log line; the
    // next test sends "true" and logs "(GLOBAL)".
    EXPECT_EQ(sent[0].parts[2].content, "false");
    // Every exchange's files are named in the log, and in the cache for the next run.
    QByteArray cached;
    // The cache is looked up by the file's full URL, not by its id.
    EXPECT_TRUE(cache.get(server.url(filePath(courseA)).toString(), cached));
}

// A delete entry yields an error line and no payload. The list is still emitted once, empty, so
// receivers can tell a finished exchange without files from a failed one, which emits none.
TEST_F(CourseSummaryUploaderTest, aDeleteIsOnlyLoggedAndAnExchangeWithoutFilesGivesAnEmptyList)
{
    script(reply({ entry(0x00b00003, "DELETE", QString(), ", \"ignoreMissing\": true") }));
    upload(QByteArray(), true);
    ASSERT_TRUE(waitProcessed());

    EXPECT_EQ(messagesOf("CourseSummaryUploader::onDeleteFile"), QStringList { "ERROR! Got DELETE for file 0x00b00003" });
    ASSERT_EQ(payloads.count(), 1);
    EXPECT_TRUE(payloads[0][0].value<GolfMapFiles>().isEmpty());
    EXPECT_EQ(messagesOf(kUpload), QStringList { "Uploading 0 bytes (GLOBAL)" });
    // The empty summary asks for a global update in the engine's own form.
    const auto sent = server.requests("/manifest");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].parts.last().name, "global_reset");
    EXPECT_EQ(sent[0].parts.last().content, "true");
}

TEST_F(CourseSummaryUploaderTest, aFailedExchangeHandsOnNothingAndASecondStartIsRefused)
{
    server.script("/manifest", { TestSupport::HttpServer::Step::answer(TestSupport::Reply(500, "broken")) });
    upload("summary");
    // No event loop runs between the two calls, so the first exchange is still open and the
    // refusal is logged at once, before any waiting.
    upload("again");
    EXPECT_EQ(messagesOf(kUpload).filter("already"), QStringList { "Course Summary processing already in progress" });
    ASSERT_TRUE(waitProcessed());
    // Delivers what is still queued, so that a late payload signal would be counted before the
    // check for none.
    TestSupport::deliverPostedEvents();

    EXPECT_FALSE(processed[0][0].toBool());
    EXPECT_EQ(payloads.count(), 0);
    // One request in all: the refused start sent nothing, and the 500 reply was not followed by a
    // re-send.
    EXPECT_EQ(server.requests("/manifest").size(), 1);
}

} // namespace
