/*
 * Follows an upload over HTTP from its multipart post through the polls for its processing to the
 * one result it reports. Each test scripts the answers of a local server, makes a request and lets
 * UploadEvents record the signals; then it compares the events with what the server received and
 * when. run() does this for one upload, while tests that need two requests, a signal of their own
 * or an early deletion use send(). Requests begin in the event loop, so signals connected right
 * after send() miss nothing. Time-outs, retry counts, poll gaps and service holds are static
 * settings of UploadFilesRequest, which apply to every request and not to a single one.
 */
#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "INetworkRequest.h"
#include "DownloadRequest.h"
#include "Preferences.h"
#include "QNetworkReplyWrapper.h"
#include "ServiceBusy.h"
#include "TestPrinters.h"
#include "TestWait.h"
#include "UploadTestSupport.h"
#include "WatchData.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using TestSupport::HttpServer;
using TestSupport::RecordedRequest;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;

namespace {

// In the order in which they are sent, as the test compares the whole list of names and not just
// its members.
const QStringList kDeviceParts { "preferencesFile", "muid", "hardwareRevision", "productId", "softwareVersion",
    "appSoftwareVersion", "appTimeZone", "recovery", "firstUse", "populateExporters" };

class UploadFilesRequestTest : public UploadTest
{
protected:
    // A request for `files` on the watch's own service; the test deletes it.
    std::unique_ptr<UploadFilesRequest> send(const UploadFilesRequest::Files &files, const QSharedPointer<WatchData> &watch)
    {
        // The request gets a bare pointer, and this strong reference ends on return. The caller
        // therefore has to keep the watch, which holds the service, for as long as the request
        // lives.
        const QSharedPointer<ConfigService> service = watch->getConfigService().toStrongRef();
        return std::make_unique<UploadFilesRequest>(files, service.data(), deviceInfo(watch->getMUID()), preferences(watch->getMUID()));
    }

    // One file upload against the server's "/upload" answered by `steps`; its events.
    UploadEvents run(const QList<Step> &steps, const UploadFilesRequest::Files &files = { { "0x00910001", "bytes" } })
    {
        // The last step answers all further requests to the path, so a single step is enough for
        // tests that expect resends.
        server.script("/upload", steps);
        // A test that needs another address sets m_watch before calling; otherwise one watch
        // serves all runs of the test.
        if (!m_watch)
            m_watch = configuredWatch();
        std::unique_ptr<UploadFilesRequest> request = send(files, m_watch);
        // Attached before the event loop runs, so that "started" is recorded too.
        UploadEvents events(request.get());
        EXPECT_TRUE(events.waitResult());
        // The request is deleted on return. Only what was recorded can be looked at afterwards,
        // not the request itself.
        return events;
    }

    static QByteArray partHeader(const TestSupport::RecordedPart &part, const QByteArray &name)
    {
        // Header names are compared without regard to case, as HTTP treats them; a missing header
        // gives an empty value.
        for (const auto &header : part.headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return header.second;
        }
        return {};
    }

    static QByteArray part(const RecordedRequest &request, const QString &name)
    {
        for (const TestSupport::RecordedPart &part : request.parts) {
            if (part.name == name.toLatin1())
                return part.content;
        }
        // Not an empty value, so that a part that was left out cannot pass for one sent empty.
        return "<missing>";
    }

    QSharedPointer<WatchData> m_watch;
};

TEST_F(UploadFilesRequestTest, oneFileCarriesItsSizeAndDigestBeforeItsPartTwoFilesNeither)
{
    const QByteArray reply = UploadReplies::finished("SUCCESS");
    // Nine bytes with a zero among them. The length is passed explicitly, and the expected
    // actualSize of 9 shows that the content is not cut off at the zero.
    const UploadFilesRequest::Files one { { "0x00910001", QByteArray("\x20one\0file", 9) } };
    const UploadFilesRequest::Files two { { "0x00910001", "first" }, { "0x00b1000a", "second" } };
    for (const UploadFilesRequest::Files &files : { one, two }) {
        // The server keeps its requests over both rounds; without this the second round would find
        // two.
        server.clearRequests();
        const UploadEvents events = run({ Step::answer(Reply(200, reply)) }, files);
        EXPECT_EQ(events.events, (QStringList { "started", "result(0)" }));
        EXPECT_EQ(events.resultText, QString::fromUtf8(reply));
        EXPECT_EQ(events.resultFiles, files);
        EXPECT_EQ(events.startedFiles, files);

        const QList<RecordedRequest> requests = server.requests("/upload");
        ASSERT_EQ(requests.size(), 1);
        const RecordedRequest &request = requests.first();
        EXPECT_EQ(request.method, "POST");
        EXPECT_TRUE(request.query.isEmpty());
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QStringList expected = kDeviceParts;
        // Size and digest describe one file, so a group of two goes without them. They stand
        // before the file part, which the order of this list checks.
        if (files.size() == 1)
            expected << "actualSize" << "md5";
        // The part is named after the id without its 0x: 0x00910001 becomes file-00910001.
        for (const auto &file : files)
            expected << "file-" + file.first.mid(2);
        EXPECT_EQ(partNames(request), expected);
        EXPECT_EQ(part(request, "populateExporters"), "0");
        EXPECT_EQ(part(request, "muid"), kMuid.toLatin1());
        for (const TestSupport::RecordedPart &recorded : request.parts) {
            const bool isFile = recorded.name.startsWith("file-");
            EXPECT_EQ(partHeader(recorded, "Content-Disposition"), "form-data; name=\"" + recorded.name + "\"");
            if (isFile || recorded.name == "preferencesFile") {
                EXPECT_EQ(recorded.contentType, "application/octet-stream") << recorded.name.constData();
            }
        }
        for (const auto &file : files)
            EXPECT_EQ(part(request, "file-" + file.first.mid(2)), file.second);
        if (files.size() == 1) {
            EXPECT_EQ(part(request, "actualSize"), "9");
            // Taken over the raw bytes, zero byte included, and written as hex.
            EXPECT_EQ(part(request, "md5"), QCryptographicHash::hash(files.first().second, QCryptographicHash::Md5).toHex());
        }
    }
    EXPECT_TRUE(log.linesOf("UploadFilesRequest::sendFiles")
                    .contains("Information|MUID-1: Will send file-00b1000a (6 bytes)"));
}

TEST_F(UploadFilesRequestTest, anEmptyMuidAsksWithTheMuidErrorQuery)
{
    server.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    const QSharedPointer<WatchData> watch = configuredWatch();
    const QSharedPointer<ConfigService> service = watch->getConfigService().toStrongRef();
    // Only the device info lacks its MUID; the preferences still carry one. The empty MUID in the
    // device info is enough to add the query.
    UploadFilesRequest request({ { "0x00910001", "x" } }, service.data(), deviceInfo(QString()), preferences(kMuid));
    UploadEvents events(&request);
    ASSERT_TRUE(events.waitResult());
    EXPECT_EQ(events.resultCode, 0);
    const QList<RecordedRequest> requests = server.requests("/upload");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().target, "/upload?muidError=cmuid");
}

TEST_F(UploadFilesRequestTest, anEmptyGroupEndsAtOnceAndSendsNothing)
{
    // The scripted success is there to be noticed: had anything been sent, its text would appear
    // as the result.
    const UploadEvents events = run({ Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) }, {});
    EXPECT_EQ(events.events, (QStringList { "started", "result(0)" }));
    EXPECT_EQ(events.resultText, QString());
    // The result comes from the request itself, with code 0 and no text.
    EXPECT_EQ(server.requestCount("/upload"), 0);
}

TEST_F(UploadFilesRequestTest, pollsWaitTheirGapsAndTheLastGapRepeats)
{
    // Three polls with two gaps: the waits are 1 s, 2 s and again 2 s, because the last gap serves
    // every later poll.
    UploadFilesRequest::setPollGaps({ 1, 2 });
    server.script("/upload/A1", { Step::answer(Reply(200, UploadReplies::pending("A1"))),
                                    Step::answer(Reply(200, UploadReplies::pending("A1"))),
                                    Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
    const UploadEvents events = run({ Step::answer(Reply(200, UploadReplies::pending("A1"))) });
    // The number in polling() counts from 0, while the log line for the same poll counts from 1.
    EXPECT_EQ(events.events, (QStringList { "started", "polling(0)", "polling(1)", "polling(2)", "result(0)" }));

    const RecordedRequest upload = server.requests("/upload").first();
    const QList<RecordedRequest> polls = server.requests("/upload/A1");
    ASSERT_EQ(polls.size(), 3);
    for (const RecordedRequest &poll : polls) {
        EXPECT_EQ(poll.method, "GET");
        EXPECT_EQ(poll.target, "/upload/A1");
        EXPECT_FALSE(poll.hasHeader("Authorization"));
    }
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(polls[0].msecsSince(upload), 950);
    // With the same 5 % allowance a gap of 2 s gives 1900 ms, here for the second entry and below
    // for its repetition.
    EXPECT_GE(polls[1].msecsSince(polls[0]), 1900);
    EXPECT_GE(polls[2].msecsSince(polls[1]), 1900);
    EXPECT_EQ(log.linesOf("UploadFilesRequest::processReply").filter("State="),
        (QStringList { "Information|MUID-1: State=PENDING (poll 1 in 1 secs)",
            "Information|MUID-1: State=PENDING (poll 2 in 2 secs)",
            "Information|MUID-1: State=PENDING (poll 3 in 2 secs)" }));
}

TEST_F(UploadFilesRequestTest, withoutGapsOrWithANegativeGapAPollWaitsFiveSeconds)
{
    // An empty list has no gap to repeat and -3 cannot be waited for; both fall back to 5 s.
    for (const QVector<int> &gaps : { QVector<int> {}, QVector<int> { -3 } }) {
        UploadFilesRequest::setPollGaps(gaps);
        server.clearRequests();
        server.script("/upload/B", { Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
        const UploadEvents events = run({ Step::answer(Reply(200, UploadReplies::pending("B"))) });
        EXPECT_EQ(events.resultCode, 0);
        ASSERT_EQ(server.requestCount("/upload/B"), 1);
        // 5000 ms less the 5 % by which a coarse timer may be early.
        EXPECT_GE(server.requests("/upload/B").first().msecsSince(server.requests("/upload").first()), 4750);
    }
}

TEST_F(UploadFilesRequestTest, theActivityIdIsOnePathSegment)
{
    // The path is the decoded form under which the server is scripted, the target is what went
    // over the wire. In the first case /, ? and # must arrive as %2F, %3F and %23, or the id would
    // split into folders, a query and a fragment. An id that is absent or null polls the bare
    // "/upload/".
    const struct
    {
        QByteArray reply;
        QString path;
        QByteArray target;
    } cases[] = {
        { UploadReplies::pending("a/b?c#d"), "/upload/a/b?c#d", "/upload/a%2Fb%3Fc%23d" },
        { R"({"activityProcessingState": "PENDING"})", "/upload/", "/upload/" },
        { R"({"activityProcessingState": "PENDING", "activityId": null})", "/upload/", "/upload/" },
    };
    for (const auto &entry : cases) {
        server.clearRequests();
        server.script(entry.path, { Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
        const UploadEvents events = run({ Step::answer(Reply(200, entry.reply)) });
        EXPECT_EQ(events.resultCode, 0) << entry.reply.constData();
        const QList<RecordedRequest> polls = server.requests(entry.path);
        ASSERT_EQ(polls.size(), 1) << entry.reply.constData();
        EXPECT_EQ(polls.first().target, entry.target);
        // An unescaped question mark in the id would have shown up here.
        EXPECT_TRUE(polls.first().query.isEmpty());
    }
}

TEST_F(UploadFilesRequestTest, recoverableFailuresResendTheWholeUploadUntilTheyAreUsedUp)
{
    // The single step answers every post, so the failure never goes away: one upload and three
    // resends make four, and then the last answer becomes the result 18.
    const UploadEvents events = run({ Step::answer(Reply(200, UploadReplies::finished("RECOVERABLE_FAILURE"))) });
    EXPECT_EQ(events.events, (QStringList { "started", "result(18)" }));
    EXPECT_EQ(events.resultText, QString::fromUtf8(UploadReplies::finished("RECOVERABLE_FAILURE")));
    const QList<RecordedRequest> uploads = server.requests("/upload");
    ASSERT_EQ(uploads.size(), 4);
    // A resend has to build the full form again, so the first part, the preferences, and the last,
    // the file, are both compared with those of the first post.
    for (const RecordedRequest &upload : uploads) {
        EXPECT_EQ(partNames(upload), partNames(uploads.first()));
        EXPECT_EQ(upload.parts.last().content, "bytes");
        EXPECT_EQ(upload.parts.first().content, uploads.first().parts.first().content);
    }
    EXPECT_EQ(log.linesOf("UploadFilesRequest::processReply").filter("RETRY").size(), 3);
}

TEST_F(UploadFilesRequestTest, pollsAfterAResendGoOnAlongTheGapList)
{
    // A resend does not go back to the start of the gap list. The first poll waits 1 s and is told
    // to send again; the second post is pending too, and its poll is the second overall and waits
    // 2 s.
    UploadFilesRequest::setPollGaps({ 1, 2 });
    server.script("/upload/R", { Step::answer(Reply(200, UploadReplies::finished("RECOVERABLE_FAILURE"))),
                                   Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
    const UploadEvents events = run({ Step::answer(Reply(200, UploadReplies::pending("R"))) });
    EXPECT_EQ(events.events, (QStringList { "started", "polling(0)", "polling(1)", "result(0)" }));
    EXPECT_EQ(server.requestCount("/upload"), 2);
    const QList<RecordedRequest> polls = server.requests("/upload/R");
    ASSERT_EQ(polls.size(), 2);
    // Measured from the resend, not from the first poll, since the gap begins with the answer to
    // the second post.
    EXPECT_GE(polls[1].msecsSince(server.requests("/upload").last()), 1900);
    EXPECT_EQ(log.linesOf("UploadFilesRequest::processReply").filter("State=").last(),
        "Information|MUID-1: State=PENDING (poll 2 in 2 secs)");
}

// The activity each send's first pending answer names is told once, before its poll is due:
// what a restart needs to poll instead of sending again. A resend names a new one.
TEST_F(UploadFilesRequestTest, eachSendsFirstPendingAnswerNamesItsActivityOnce)
{
    // The course is: post, pending as A1; a poll that is still pending, which tells nothing new; a
    // poll that asks for a resend; post, pending as B2; a poll that succeeds. Two posts thus give
    // two reports.
    server.script("/upload", { Step::answer(Reply(200, UploadReplies::pending("A1"))),
                                 Step::answer(Reply(200, UploadReplies::pending("B2"))) });
    server.script("/upload/A1", { Step::answer(Reply(200, UploadReplies::pending("A1"))),
                                    Step::answer(Reply(200, UploadReplies::finished("RECOVERABLE_FAILURE"))) });
    server.script("/upload/B2", { Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
    const QSharedPointer<WatchData> watch = configuredWatch();
    std::unique_ptr<UploadFilesRequest> request = send({ { "0x00b10001", "bytes" } }, watch);
    QStringList told;
    QObject::connect(request.get(), &UploadFilesRequest::uploadRequestAccepted, request.get(),
        [&](const UploadFilesRequest::Files &files, const QString &id) {
            // The polls counted at this moment show the order: 0 means the activity was told
            // before the first poll for it reached the server.
            told << QStringLiteral("%1 as %2, %3 polls so far").arg(files.value(0).first, id).arg(server.requestCount("/upload/" + id));
        });
    UploadEvents events(request.get());
    ASSERT_TRUE(events.waitResult());
    EXPECT_EQ(events.resultCode, 0);
    EXPECT_EQ(told, (QStringList { "0x00b10001 as A1, 0 polls so far", "0x00b10001 as B2, 0 polls so far" }));
}

// An activity taken in by an earlier run is polled, nothing sent, unless the service does not
// know it: then the files go after all, and the activity that takes them in is told.
TEST_F(UploadFilesRequestTest, aResumedActivityIsPolledAndTheFilesSentOnlyWhenTheServiceDoesNotKnowIt)
{
    // Only 404 and 410 say that the activity is unknown, and then one post follows, whose activity
    // N1 is told. A 500 says nothing about the activity, so the upload ends with an error and the
    // files are not sent a second time.
    const struct
    {
        const char *name;
        Reply poll;
        int posts;
        QStringList told;
    } cases[] = {
        { "known", Reply(200, UploadReplies::finished("SUCCESS")), 0, {} },
        { "not found", Reply(404, "no such activity"), 1, { "N1" } },
        { "gone", Reply(410, "gone"), 1, { "N1" } },
        { "service down", Reply(500, "down"), 0, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        server.script("/upload", { Step::answer(Reply(200, UploadReplies::pending("N1"))) });
        server.script("/upload/K1", { Step::answer(c.poll) });
        server.script("/upload/N1", { Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
        const QSharedPointer<WatchData> watch = configuredWatch();
        std::unique_ptr<UploadFilesRequest> request = send({ { "0x00b10001", "bytes" } }, watch);
        // Has to be called before the event loop starts the request, otherwise the files would be
        // posted first.
        request->resumePolling("K1");
        QStringList told;
        QObject::connect(request.get(), &UploadFilesRequest::uploadRequestAccepted, request.get(),
            [&](const UploadFilesRequest::Files &, const QString &id) { told << id; });
        UploadEvents events(request.get());
        ASSERT_TRUE(events.waitResult());
        // 15 stands for the failed poll; the other cases end in success, after a new post or
        // without one.
        EXPECT_EQ(events.resultCode, c.poll.status == 500 ? 15 : 0);
        EXPECT_EQ(events.events.first(), "started");
        // At least one, as a failing poll may be asked again; the posts are counted exactly.
        EXPECT_GE(server.requestCount("/upload/K1"), 1);
        EXPECT_EQ(server.requestCount("/upload"), c.posts);
        EXPECT_EQ(told, c.told);
    }
}

TEST_F(UploadFilesRequestTest, everyReplyIsReadToItsResult)
{
    // Code 6 is for answers that cannot be read: no JSON, JSON that is not an object, a field of a
    // type that has no text, or an activity id of one or two dots, which as a path segment would
    // lead elsewhere. Code 18 is for answers that are read but bring no success. JSON null counts
    // as an empty object and true as the text "true", so both end with 18, and states are compared
    // with their case. Anything after a zero byte is ignored.
    const struct
    {
        QByteArray reply;
        int code;
        QString text;
    } cases[] = {
        { "not json", 6, "Invalid JSON reply (not json)" },
        { "{} trailing", 6, "Invalid JSON reply ({} trailing)" },
        { "5", 6, "Parse Exception in Json::Value::operator[](char const*)const: requires objectValue or nullValue (5)" },
        { "\"text\"", 6, "Parse Exception in Json::Value::operator[](char const*)const: requires objectValue or nullValue (\"text\")" },
        { "[]", 6, "Parse Exception in Json::Value::operator[](char const*)const: requires objectValue or nullValue ([])" },
        { R"({"activityProcessingState": 7})", 6,
            R"(Parse Exception Type is not convertible to string ({"activityProcessingState": 7}))" },
        { R"({"activityProcessingState": "FINISHED", "activityProcessingStatus": ["SUCCESS"]})", 6,
            R"(Parse Exception Type is not convertible to string ({"activityProcessingState": "FINISHED", "activityProcessingStatus": ["SUCCESS"]}))" },
        { R"({"activityProcessingState": "PENDING", "activityId": {}})", 6,
            R"(Parse Exception Type is not convertible to string ({"activityProcessingState": "PENDING", "activityId": {}}))" },
        { "{}", 18, "Unexpected upload state:  ({})" },
        { "null", 18, "Unexpected upload state:  (null)" },
        { R"({"activityProcessingState": true})", 18, R"(Unexpected upload state: true ({"activityProcessingState": true}))" },
        { R"({"activityProcessingState": "finished"})", 18, R"(Unexpected upload state: finished ({"activityProcessingState": "finished"}))" },
        { UploadReplies::finished("PERMANENT_FAILURE"), 18, QString::fromUtf8(UploadReplies::finished("PERMANENT_FAILURE")) },
        { UploadReplies::finished("MAYBE"), 18, QString::fromUtf8(UploadReplies::finished("MAYBE")) },
        { R"({"activityProcessingState": "FINISHED"})", 18, R"({"activityProcessingState": "FINISHED"})" },
        { UploadReplies::finished("SUCCESS") + QByteArray("\0{garbage", 9), 0, QString::fromUtf8(UploadReplies::finished("SUCCESS")) },
        { UploadReplies::pending(".."), 6, "Invalid activity id .. (" + QString::fromUtf8(UploadReplies::pending("..")) + ")" },
        { UploadReplies::pending("."), 6, "Invalid activity id . (" + QString::fromUtf8(UploadReplies::pending(".")) + ")" },
    };
    for (const auto &entry : cases) {
        const UploadEvents events = run({ Step::answer(Reply(200, entry.reply)) });
        // "started" comes before the result even when the answer is unreadable, and none of these
        // answers leads to a poll or resend event.
        EXPECT_EQ(events.events, (QStringList { "started", QStringLiteral("result(%1)").arg(entry.code) })) << entry.reply.constData();
        EXPECT_EQ(events.resultText, entry.text);
    }
    // An unknown status fails like a permanent failure; the log line is what sets it apart.
    EXPECT_TRUE(log.linesOf("UploadFilesRequest::processReply").contains("Error|MUID-1: Unknown status MAYBE (" + QString::fromUtf8(UploadReplies::finished("MAYBE")) + ")"));
    EXPECT_TRUE(log.linesOf("UploadFilesRequest::reportError").contains("Error|MUID-1: Error 6 (Invalid JSON reply (not json))"));
}

// A connection that fails before any answer is tried again by the request layer, then 15; an
// answer of the service, a 503 that names no wait too, ends the upload at once.
TEST_F(UploadFilesRequestTest, networkFailuresEndAfterTheRequestLayersAttempts)
{
    // Switches off the resends of the reply wrapper, so they add nothing to the four posts counted
    // below: the first one and three repeats. The setting is shared by the process and set to 3 as
    // soon as the run is over.
    QNetworkReplyWrapper::setResendCount(0);
    // Closes the connection before a single byte of the answer was sent.
    const UploadEvents closed = run({ Step::truncateAndClose(Reply(200, "never"), 0) });
    QNetworkReplyWrapper::setResendCount(3);
    EXPECT_EQ(closed.events, (QStringList { "started", "result(15)" }));
    EXPECT_TRUE(closed.resultText.startsWith("Reply error = Error 2 ")) << closed.resultText.toStdString();
    EXPECT_EQ(server.requestCount("/upload"), 4);

    server.clearRequests();
    const UploadEvents failed = run({ Step::answer(Reply(500, "no")) });
    EXPECT_EQ(failed.events, (QStringList { "started", "result(15)" }));
    EXPECT_TRUE(failed.resultText.startsWith("Reply error = Error ")) << failed.resultText.toStdString();
    EXPECT_TRUE(failed.resultText.contains("(HTTP=500)")) << failed.resultText.toStdString();
    // The service did answer, so repeating the post is not tried, unlike after the broken
    // connection above.
    EXPECT_EQ(server.requestCount("/upload"), 1);

    server.clearRequests();
    // Without a Retry-After there is no time to wait for, and the 503 is treated like the 500.
    const UploadEvents unavailable = run({ Step::answer(Reply(503, "busy")) });
    EXPECT_EQ(unavailable.resultCode, 15);
    EXPECT_TRUE(unavailable.resultText.contains("(HTTP=503)")) << unavailable.resultText.toStdString();
    EXPECT_EQ(server.requestCount("/upload"), 1);
}

// A 503 with Retry-After, in seconds or as a date after the answer's own: nothing goes to the
// host before that time, then the same bytes are sent once more and the upload succeeds.
TEST_F(UploadFilesRequestTest, aServiceUnavailableAnswerIsSentAgainOnlyOnceItsRetryAfterIsOver)
{
    const QByteArray success = UploadReplies::finished("SUCCESS");
    // Taken once, before both cases. The first case takes at least 2 s, so by the second this date
    // already lies in the past; the wait is still 2 s because it is the difference between the
    // Retry-After and the Date of the same answer, and does not depend on the local clock.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct
    {
        const char *name;
        Reply unavailable;
    } cases[] = {
        { "seconds", Reply(503, "busy").header("Retry-After", "2") },
        { "date", Reply(503, "busy").date(now).header("Retry-After", TestSupport::httpDate(now.addSecs(2))) },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        server.clearRequests();
        // Both cases log the same line, so the one from the first must not count for the second.
        log.clear();
        const UploadEvents events = run({ Step::answer(each.unavailable), Step::answer(Reply(200, success)) });
        EXPECT_EQ(events.events, (QStringList { "started", "result(0)" }));
        const QList<RecordedRequest> uploads = server.requests("/upload");
        ASSERT_EQ(uploads.size(), 2);
        // The full 2000 ms without the 5 % allowed for poll gaps: coming back before the time the
        // service gave would be wrong.
        EXPECT_GE(uploads[1].msecsSince(uploads[0]), 2000);
        EXPECT_EQ(partNames(uploads[1]), partNames(uploads[0]));
        // The form is sent complete again after the wait, with the file as its last part.
        EXPECT_EQ(uploads[1].parts.last().content, "bytes");
        EXPECT_TRUE(log.linesOf("UploadFilesRequest::waitsForService")
                        .contains("Information|MUID-1: Service unavailable => RETRY in 2 secs"));
    }
}

// The wait draws on the retry budget: a service that stays unavailable ends the upload with
// its 503 once the budget is spent.
TEST_F(UploadFilesRequestTest, aServiceThatStaysUnavailableSpendsTheRetryBudgetOnItsWaits)
{
    // With a budget of 1 the first 503 is waited out for a second and the next one ends the
    // upload. The success scripted third must not be reached.
    UploadFilesRequest::setRetryCount(1);
    const Step busy = Step::answer(Reply(503, "busy").header("Retry-After", "1"));
    const UploadEvents events = run({ busy, busy, Step::answer(Reply(200, UploadReplies::finished("SUCCESS"))) });
    EXPECT_EQ(events.events, (QStringList { "started", "result(15)" }));
    EXPECT_TRUE(events.resultText.contains("(HTTP=503)")) << events.resultText.toStdString();
    const QList<RecordedRequest> uploads = server.requests("/upload");
    ASSERT_EQ(uploads.size(), 2);
    // The one wait that the budget paid for was kept to in full.
    EXPECT_GE(uploads[1].msecsSince(uploads[0]), 1000);
}

// A wait past the longest is not waited for: the upload fails at once (the file waits in the
// store), and so does every other upload to that host until the time it gave.
TEST_F(UploadFilesRequestTest, aWaitPastTheLongestFailsAtOnceAndHoldsTheHost)
{
    const QByteArray success = UploadReplies::finished("SUCCESS");
    // One minute more than the longest wait that is accepted.
    const QByteArray longer = QByteArray::number(UploadFilesRequest::kLongestServiceWaitSecs + 60);
    // The success scripted second has to stay unused until the hold is lifted: getting it earlier
    // would mean that a request slipped through to the host.
    const UploadEvents first = run({ Step::answer(Reply(503, "busy").header("Retry-After", longer)), Step::answer(Reply(200, success)) });
    EXPECT_EQ(first.events, (QStringList { "started", "result(15)" }));
    EXPECT_TRUE(first.resultText.contains("(HTTP=503)")) << first.resultText.toStdString();
    EXPECT_EQ(server.requestCount("/upload"), 1);

    // Another file, but the same watch and so the same host; run() has set m_watch.
    std::unique_ptr<UploadFilesRequest> other = send({ { "0x00b10001", "steps" } }, m_watch);
    UploadEvents events(other.get());
    ASSERT_TRUE(events.waitResult());
    EXPECT_EQ(events.events, (QStringList { "started", "result(15)" }));
    EXPECT_TRUE(events.resultText.startsWith("Reply error = Service unavailable for ")) << events.resultText.toStdString();
    // Still the one post: this upload was turned down without asking the server, and its text
    // names the hold and not an HTTP status.
    EXPECT_EQ(server.requestCount("/upload"), 1);

    // Once the hold is over the host is asked again.
    UploadFilesRequest::releaseServiceHolds();
    ServiceBusy::forgetAll();
    // A new request is needed, since the two before have already reported their result. It
    // receives the success that was left over.
    std::unique_ptr<UploadFilesRequest> later = send({ { "0x00b10001", "steps" } }, m_watch);
    UploadEvents after(later.get());
    ASSERT_TRUE(after.waitResult());
    EXPECT_EQ(after.events, (QStringList { "started", "result(0)" }));
    EXPECT_EQ(server.requestCount("/upload"), 2);
}

// The hold is the host's: an upload begun during another's wait sends nothing before its end,
// and a poll answered 503 is asked again after the wait.
TEST_F(UploadFilesRequestTest, everyUploadAndPollToAHeldHostWaitsForTheHold)
{
    const QByteArray success = UploadReplies::finished("SUCCESS");
    // The first post gets the 503 with 2 s. Then both uploads post, in either order: one is told
    // to poll P and the other succeeds at once. The poll is put off for another second before it
    // succeeds.
    server.script("/upload", { Step::answer(Reply(503, "busy").header("Retry-After", "2")), Step::answer(Reply(200, UploadReplies::pending("P"))),
                                 Step::answer(Reply(200, success)) });
    server.script("/upload/P", { Step::answer(Reply(503, "busy").header("Retry-After", "1")), Step::answer(Reply(200, success)) });
    m_watch = configuredWatch();
    std::unique_ptr<UploadFilesRequest> first = send({ { "0x00910001", "workout" } }, m_watch);
    UploadEvents firstEvents(first.get());
    ASSERT_TRUE(server.waitForRequests("/upload", 1));
    // The server having seen the post is not enough. The log line shows that the client has read
    // the 503, so the hold is in force before the second upload is made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesOf("UploadFilesRequest::waitsForService").isEmpty(); },
        TestSupport::waitBound()));
    // "Come back later" is no answer yet: the request has not started.
    EXPECT_TRUE(firstEvents.events.isEmpty());
    std::unique_ptr<UploadFilesRequest> second = send({ { "0x00b10001", "steps" } }, m_watch);
    UploadEvents secondEvents(second.get());
    ASSERT_TRUE(firstEvents.waitResult());
    ASSERT_TRUE(secondEvents.waitResult());
    // Either may be the one whose processing is polled.
    EXPECT_EQ(secondEvents.events.last(), "result(0)");

    const QList<RecordedRequest> uploads = server.requests("/upload");
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_GE(uploads[1].msecsSince(uploads[0]), 2000);
    // Both later posts are measured from the first: the repeated one and that of the second
    // upload, which got no 503 itself.
    EXPECT_GE(uploads[2].msecsSince(uploads[0]), 2000);
    const QList<RecordedRequest> polls = server.requests("/upload/P");
    ASSERT_EQ(polls.size(), 2);
    // A poll that was put off waits for the second its own 503 named, and the upload does not
    // start over.
    EXPECT_GE(polls[1].msecsSince(polls[0]), 1000);
    EXPECT_EQ(firstEvents.events.last(), "result(0)");
}

TEST_F(UploadFilesRequestTest, anUntrustedServerGivesTheTlsFailure)
{
    // No repeats, so the first failed handshake is the result.
    UploadFilesRequest::setRetryCount(0);
    HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    untrusted.answer("/upload", 200, UploadReplies::finished("SUCCESS"));
    // Set before run(), which then keeps this watch and its address instead of making the usual
    // one.
    m_watch = configuredWatch(kMuid, {}, untrusted.url("/upload").toString());
    // The empty script goes to the fixture's own server, which is not asked here.
    const UploadEvents events = run({});
    EXPECT_EQ(events.events, (QStringList { "started", "result(24)" }));
    EXPECT_TRUE(events.resultText.startsWith("Reply error = ")) << events.resultText.toStdString();
}

TEST_F(UploadFilesRequestTest, aSilentServerTimesOutAfterTheStart)
{
    // One second for each attempt and one repeat: a case ends after two attempts.
    UploadFilesRequest::setTimeoutSeconds(1);
    UploadFilesRequest::setRetryCount(1);
    const struct
    {
        const char *name;
        Step step;
    } cases[] = {
        { "never answers", Step::hang() },
        { "stalls after its headers", Step::stall(Reply(200, UploadReplies::finished("SUCCESS")), 0) },
    };
    // The time-out has to cover both kinds of silence: no answer at all, and headers that arrive
    // with no body after them. Both give result 33 with the same text.
    for (const auto &entry : cases) {
        server.clearRequests();
        const UploadEvents events = run({ entry.step });
        EXPECT_EQ(events.events, (QStringList { "started", "result(33)" })) << entry.name;
        EXPECT_EQ(events.resultText, "Request timedout");
        EXPECT_EQ(server.requestCount("/upload"), 2) << entry.name;
        // Lets go of the connections the server is still holding before the next case begins.
        server.releaseHolds();
    }
}

TEST_F(UploadFilesRequestTest, aReplyCutOffMidwayIsSentAgainWhole)
{
    const QByteArray success = UploadReplies::finished("SUCCESS");
    // The status 200 has arrived, but the body ends after 10 bytes. These must not be read as the
    // answer, which would give an unreadable reply; the upload is sent again and the second answer
    // counts.
    const UploadEvents events = run({ Step::truncateAndClose(Reply(200, success), 10), Step::answer(Reply(200, success)) });
    EXPECT_EQ(events.events, (QStringList { "started", "result(0)" }));
    const QList<RecordedRequest> uploads = server.requests("/upload");
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(partNames(uploads[1]), partNames(uploads[0]));
    // Equal size besides equal part names: the repeat is the whole form and not the rest of it.
    EXPECT_EQ(uploads[1].body.size(), uploads[0].body.size());
    EXPECT_EQ(uploads[1].parts.last().content, "bytes");
}

TEST_F(UploadFilesRequestTest, deletingARunningRequestClosesItsConnectionSilently)
{
    // A bare listener accepts the connection and never answers, which keeps the request running
    // for as long as the test wants. With no port given, the system picks a free one.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    m_watch = configuredWatch(kMuid, {}, QStringLiteral("http://127.0.0.1:%1/upload").arg(listener.serverPort()));
    std::unique_ptr<UploadFilesRequest> request = send({ { "0x00910001", "bytes" } }, m_watch);
    UploadEvents events(request.get());
    // The request starts from the event loop, which a blocking wait would not run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, TestSupport::waitBound()));
    QTcpSocket *connection = listener.nextPendingConnection();
    ASSERT_TRUE(connection);
    // Made before the request is deleted, as a disconnect that comes before the spy would be lost.
    QSignalSpy closed(connection, &QTcpSocket::disconnected);
    // Waits until data arrives, so that the deletion hits an upload that is really being sent and
    // not just an open connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->bytesAvailable() > 0; }, TestSupport::waitBound()));

    request.reset();
    // The count is looked at first because wait() only notices a signal emitted from then on.
    ASSERT_TRUE(closed.count() > 0 || closed.wait(TestSupport::waitBound()));
    // Deleting reports nothing, neither a result nor an error, so nobody may wait for an event
    // from a deleted request.
    EXPECT_TRUE(events.events.isEmpty());
}

TEST_F(UploadFilesRequestTest, aReplyOfAnotherRequestIsIgnored)
{
    // Keeps the upload's own answer back, so that the only reply to arrive is the foreign one.
    server.script("/upload", { Step::hang() });
    server.answer("/foreign", 200, UploadReplies::finished("SUCCESS"));
    m_watch = configuredWatch();
    std::unique_ptr<UploadFilesRequest> request = send({ { "0x00910001", "bytes" } }, m_watch);
    UploadEvents events(request.get());
    ASSERT_TRUE(server.waitForRequests("/upload", 1));

    // Held until the end of the test because the foreign request works with the bare pointer.
    const QSharedPointer<ConfigService> service = m_watch->getConfigService().toStrongRef();
    DownloadRequest foreign(service.data(), server.url("/foreign").toString(), 0, 5, QString(), QString(), false);
    // The slot is wired by hand to a request it did not make. The foreign reply carries a valid
    // success, which would end the upload if the slot did not check whose reply it is.
    QObject::connect(&foreign, &INetworkRequest::reply, request.get(), &UploadFilesRequest::onResponse);
    // Connected after the slot, and slots run in the order of their connection: once the spy has
    // counted the reply, onResponse has been called with it.
    QSignalSpy replied(&foreign, &INetworkRequest::reply);
    ASSERT_TRUE(replied.wait(TestSupport::waitBound()));
    EXPECT_EQ(events.events, QStringList { "started" });
    EXPECT_TRUE(log.linesOf("UploadFilesRequest::onResponse").contains("Error|MUID-1: Unknown response received"));
    // Ends the held answer, so that the server is not left with an open connection when the test
    // is taken down.
    server.releaseHolds();
}

TEST_F(UploadFilesRequestTest, settersRefuseWhatWouldBreakEveryUpload)
{
    UploadFilesRequest::setTimeoutSeconds(1);
    // A time-out of 0 is refused and the 1 stays. The two counts act differently: a negative
    // number is not refused but becomes 0, which means no repeats.
    UploadFilesRequest::setTimeoutSeconds(0);
    EXPECT_EQ(UploadFilesRequest::timeoutSeconds(), 1);
    UploadFilesRequest::setRetryCount(-2);
    EXPECT_EQ(UploadFilesRequest::retryCount(), 0);
    UploadFilesRequest::setNumRecoverRetries(-1);
    EXPECT_EQ(UploadFilesRequest::numRecoverRetries(), 0);
    // Exactly one line, so the valid time-out set first was accepted without a warning.
    EXPECT_EQ(log.linesOf("UploadFilesRequest::setTimeoutSeconds"), QStringList { "Warning|Refused time-out of 0 s, keeping 1 s" });
}

} // namespace
