/*
 * Drives the manifest exchange engine against a local HTTP server whose answers are scripted
 * beforehand, and checks the requests it sends, the signals it emits and the lines it logs. A test
 * usually scripts one answer to the upload and a list of answers to the polls that follow, starts
 * a recording engine, waits for the exchange to end and then compares what was recorded. Answers
 * have to be in place before the engine starts, and held ones must be released before the exchange
 * can finish. Table tests share one server and one log between their rows, so they clear requests,
 * clear the log or remember the number of reports before a row starts.
 */
#include "ManifestServiceManager.h"

#include "FitnessDeviceInfo.h"
#include "ManifestDownloadCache.h"
#include "ManifestTestSupport.h"
#include "PostedEvents.h"
#include "ProgressGroup.h"

#include <QTimer>

#include <climits>
#include <memory>

using TestSupport::HttpServer;
using TestSupport::Reply;
using Upload = ManifestServiceManager::UploadInfo;
using Uploads = ManifestServiceManager::UploadRequests;

namespace {

// These strings select log lines by the function that wrote them, so each must equal the name
// under which the engine logs. After a rename, a check that expects a line would fail, while a
// search of the log for unwanted lines would find nothing and pass. Through messagesOf the bare
// text is compared; through log.linesOf the level comes first, as in "Information|Manifest
// processing COMPLETE: OK".
constexpr const char* kProcess = "ManifestServiceManager::processFiles";
constexpr const char* kReply = "ManifestServiceManager::onManifestReply";
constexpr const char* kComplete = "ManifestServiceManager::checkComplete";
constexpr const char* kDownload = "ManifestServiceManager::downloadFile";
constexpr const char* kDownloadReply = "ManifestServiceManager::onDownloadReply";

class ManifestServiceManagerTest : public ManifestTest
{
protected:
    // Built anew for each test, since the test framework creates a fresh fixture object per test.
    // Rows of a table within one test share it.
    QSharedPointer<ConfigService> configuration = manifestService();
};

// Keeps the order in which the parts were sent and any duplicates, so comparing the result with a
// list also checks the sequence of the form.
QStringList partNames(const TestSupport::RecordedRequest& request)
{
    QStringList names;
    for (const auto& part : request.parts)
        names << part.name;
    return names;
}

// Covers the four shapes of the upload form. A manifest that has bytes goes up with the reset flag
// as given. An empty one turns into a request for a global update: its rows pass false for the
// reset and still expect "true" in the form, with the watch's identity added only when a watch is
// known.
TEST_F(ManifestServiceManagerTest, theManifestGoesUpAsFormPartsWithoutABlankInTheirDisposition)
{
    auto watch = QSharedPointer<FitnessDeviceInfo>::create(device("0xd4070a1b"));
    watch->setSwVersion("1.8.42");
    struct Case
    {
        const char* name;
        // The first row states a length of 4 because its third byte is zero. Built from the
        // literal alone, the array would stop after two bytes, and the row could no longer show
        // that binary content goes up whole.
        QByteArray manifest;
        bool globalReset;
        QSharedPointer<const FitnessDeviceInfo> info;
        QStringList parts;
        // Runs parallel to the part names: the content at index i belongs to the name at index i.
        QList<QByteArray> contents;
        const char* line;
    } cases[] = {
        { "a manifest", QByteArray("\x01\x02\x00\x03", 4), false, watch, { "manifest", "connectivity", "global_reset" },
            { QByteArray("\x01\x02\x00\x03", 4), "usb2", "false" }, "Upload manifest (4 bytes)" },
        { "a manifest with a reset", "MANI", true, nullptr, { "manifest", "connectivity", "global_reset" },
            { "MANI", "usb2", "true" }, "Upload manifest (4 bytes)" },
        { "empty, with the watch", "", false, watch, { "pid", "firmware", "muidPrefix", "global_reset" },
            { "D4070A1B", "1.8.42", "00", "true" }, "pid=D4070A1B, firmware=1.8.42, muidPrefix=00" },
        { "empty, without the watch", "", false, nullptr, { "global_reset" }, { "true" },
            "Empty manifest => global update" },
    };
    for (const Case& c : cases) {
        // Without this the upload of the row before would still be counted, and the check for
        // exactly one request would fail from the second row on.
        server.clearRequests();
        script(reply({}));
        RecordingManifestEngine engine;
        engine.start(configuration, c.manifest, c.globalReset, {}, c.info);
        ASSERT_TRUE(engine.waitProcessed()) << c.name;
        EXPECT_TRUE(engine.ok()) << c.name;
        const auto sent = server.requests("/manifest");
        ASSERT_EQ(sent.size(), 1) << c.name;
        EXPECT_EQ(sent[0].method, "PUT") << c.name;
        EXPECT_TRUE(sent[0].header("Content-Type").startsWith("multipart/form-data; boundary=")) << c.name;
        EXPECT_EQ(partNames(sent[0]), c.parts) << c.name;
        // A mismatch in the names above doesn't stop the test, so there may be more parts here
        // than expected contents. Reading with value(i) yields an empty array past the end, which
        // shows up as a failed comparison instead of an access out of range.
        for (int i = 0; i < sent[0].parts.size(); ++i) {
            const auto& part = sent[0].parts[i];
            EXPECT_EQ(part.content, c.contents.value(i)) << c.name << " " << part.name.toStdString();
            EXPECT_EQ(part.contentType, "application/octet-stream") << c.name;
            // The header name is compared in lower case because HTTP header names ignore case, but
            // the value has to match byte for byte. For the manifest part it is
            // form-data;name="manifest", with nothing between the semicolon and the name.
            QByteArray disposition;
            for (const auto& header : part.headers) {
                if (header.first.toLower() == "content-disposition")
                    disposition = header.second;
            }
            EXPECT_EQ(disposition, "form-data;name=\"" + part.name + '"') << c.name;
        }
        EXPECT_TRUE(messagesOf("ManifestServiceManager::onSendManifest").contains(c.line)) << c.name;
    }
}

// The POLL entry in the upload's reply forces a second request, so one exchange shows both sides:
// the PUT carries an Authorization header, the GET for the same manifest doesn't.
TEST_F(ManifestServiceManagerTest, tokensGoWithTheUploadAndNeverWithThePolls)
{
    script(reply({ entry(1, "POLL") }), { json(reply({})) });
    RecordingManifestEngine engine;
    engine.start(configuration, "MANI", false, {}, {}, "token", "secret");
    ASSERT_TRUE(engine.waitProcessed());
    const auto upload = server.requests("/manifest");
    const auto polls = server.requests("/manifest/m1");
    ASSERT_EQ(upload.size(), 1);
    ASSERT_EQ(polls.size(), 1);
    EXPECT_TRUE(upload[0].hasHeader("Authorization"));
    EXPECT_EQ(polls[0].method, "GET");
    EXPECT_FALSE(polls[0].hasHeader("Authorization"));
}

// Sends three replies in a row, one to the upload and two to polls. File 1 asks for a poll in the
// first two and is absent from the third, which gives two polls and then the end. File 2 is
// fetched twice because its URL changes in the third reply. File 3 is deleted once and file 4
// uploaded once, although their options differ in the later replies: a changed option alone is no
// reason to act again.
TEST_F(ManifestServiceManagerTest, anEntryIsCarriedOutAgainOnlyWhenItsActionOrUrlChanges)
{
    const QString first = serveFile("first copy");
    const QString second = serveFile("second copy");
    const QList<QByteArray> once = { entry(1, "POLL"), entry(2, "DOWNLOAD", first), entry(3, "DELETE", {}, ", \"ignoreMissing\": true"),
        entry(4, "UPLOAD", CSKey::activity_upload, ", \"delete\": true") };
    const QList<QByteArray> twice = { entry(1, "POLL"), entry(2, "DOWNLOAD", first), entry(3, "DELETE"),
        entry(4, "UPLOAD", CSKey::activity_upload) };
    const QList<QByteArray> thrice = { entry(2, "DOWNLOAD", second), entry(3, "DELETE"), entry(4, "RETAIN") };
    script(reply(once), { json(reply(twice)), json(reply(thrice)) });

    RecordingManifestEngine engine;
    engine.start(configuration, "MANI");
    ASSERT_TRUE(engine.waitProcessed());
    EXPECT_TRUE(engine.ok());
    EXPECT_EQ(server.requestCount("/manifest/m1"), 2);
    ASSERT_EQ(engine.downloaded.size(), 2);
    EXPECT_EQ(engine.downloaded[0], qMakePair(QStringLiteral("0x00000002"), QByteArray("first copy")));
    EXPECT_EQ(engine.downloaded[1], qMakePair(QStringLiteral("0x00000002"), QByteArray("second copy")));
    // The word after the id reflects the ignoreMissing option: "may" when it is set, "must" when
    // it is absent. The later DELETE entries lack the option, so a repeated deletion would add
    // "0x00000003 must" to this list.
    EXPECT_EQ(engine.deleted, QStringList { "0x00000003 may" });
    // The two flags are the entry's delete and ignoreMissing options, in that order. They stay
    // those of the first reply, since the second UPLOAD entry, which has no delete option, isn't
    // carried out.
    EXPECT_EQ(engine.uploads(), Uploads({ Upload { "0x00000004", true, false } }));

    // Decision lines start with two dots, and each entry produces one. The replies hold 4, 4 and 3
    // entries, which makes the 11 lines below, in the order in which the entries were read.
    const QStringList decisions = messagesOf(kProcess).filter(QStringLiteral(".."));
    EXPECT_EQ(decisions,
        QStringList({ "..First process of file => do POLL", "..First process of file => do DOWNLOAD",
            "..First process of file => do DELETE", "..First process of file => do UPLOAD", "..Always do POLLING",
            "..Nothing to do for file", "..Nothing to do for file", "..Nothing to do for file",
            "..Url has changed from previous", "..Nothing to do for file", "..Prev was UPLOAD => do RETAIN" }));
    EXPECT_EQ(messagesOf(kProcess).first(), "files[0] = 0x00000001 action POLL");
}

// Every row of the decision on an entry seen before: the second reply's entry for the same
// file, against what the first one did.
TEST_F(ManifestServiceManagerTest, theDecisionOnARepeatedEntryWalksEveryRow)
{
    const QString activity = QLatin1String(CSKey::activity_upload);
    struct Case
    {
        const char* firstAction;
        QString firstUrl;
        const char* secondAction;
        // A URL counts as changed only if both entries give one and the two differ. The UPLOAD
        // rows that have a URL on just one side expect no repeat, whichever side it is; the row
        // going from "service:other" to the activity service does.
        QString secondUrl;
        const char* line;
        bool carriedOut;
    } cases[] = {
        { "DELETE", {}, "DELETE", {}, "..Nothing to do for file", false },
        { "POLL", {}, "POLL", {}, "..Always do POLLING", true },
        { "DELETE", {}, "UPLOAD", activity, "..Prev was DELETE => do UPLOAD", true },
        { "UPLOAD", activity, "UPLOAD", activity, "..Nothing to do for file", false },
        { "UPLOAD", activity, "UPLOAD", {}, "..Nothing to do for file", false },
        { "UPLOAD", {}, "UPLOAD", activity, "..Nothing to do for file", false },
        { "UPLOAD", "service:other", "UPLOAD", activity, "..Url has changed from previous", true },
        { "RETAIN", {}, "RETAIN", {}, "..Nothing to do for file", false },
        { "RETAIN", {}, "DELETE", {}, "..Prev was RETAIN => do DELETE", true },
        { "SHRED", {}, "SHRED", {}, "..Nothing to do for file", false },
    };
    int index = 0;
    // Each row uses its own manifest id, m1 to m10, and so its own poll path. A row whose second
    // action isn't POLL leaves its last scripted answer unused, and with a separate path the next
    // row's poll can't pick that answer up.
    for (const Case& c : cases) {
        const QString name = QStringLiteral("%1 then %2").arg(c.firstAction, c.secondAction);
        const QByteArray id = "m" + QByteArray::number(++index);
        server.clearRequests();
        // The poll after a carried-out POLL gets a reply without entries.
        script(reply({ entry(7, c.firstAction, c.firstUrl), entry(1, "POLL") }, 0, id),
            { json(reply({ entry(7, c.secondAction, c.secondUrl) }, 0, id)), json(reply({}, 0, id)) }, id);
        // What was done for a file is remembered by the engine, so a new one per row makes the
        // first reply's entry count as never seen.
        RecordingManifestEngine engine;
        log.clear();
        engine.start(configuration, "MANI");
        ASSERT_TRUE(engine.waitProcessed()) << name.toStdString();
        const QStringList messages = messagesOf(kProcess);
        // File 7 comes first in both replies, so when both actions are the same this line is
        // logged twice and the last one belongs to the second reply. Index 0 is the first reply's
        // own line; a result of 0 means the second reply was never processed, hence the check for
        // more than 0. The decision is the message that directly follows.
        const int second = messages.lastIndexOf(QStringLiteral("files[0] = 0x00000007 action %1").arg(c.secondAction));
        ASSERT_GT(second, 0) << name.toStdString();
        EXPECT_EQ(messages.value(second + 1), c.line) << name.toStdString();

        // What each action leaves behind, counted over both replies.
        auto effects = [&](const char* action, const QString& url) {
            const QString kind = QLatin1String(action);
            if (kind == QLatin1String("POLL") || kind == QLatin1String("RETAIN"))
                return 0;
            if (kind == QLatin1String("DELETE"))
                return 1;
            // An UPLOAD leaves a recorded request only if it names the activity service. Other
            // URLs and the unknown action SHRED leave nothing.
            return kind == QLatin1String("UPLOAD") && url == activity ? 1 : 0;
        };
        // The second action adds its effect only if the row expects it to be carried out. DELETE
        // then UPLOAD gives 1 + 1 = 2, RETAIN then DELETE gives 0 + 1 = 1, and a repeated DELETE
        // stays at 1.
        const int expected = effects(c.firstAction, c.firstUrl) + (c.carriedOut ? effects(c.secondAction, c.secondUrl) : 0);
        EXPECT_EQ(engine.deleted.size() + engine.uploads().size(), expected) << name.toStdString();
        // This line is expected for an UPLOAD that is carried out even if its URL is then refused.
        // The row from "service:other" to the activity service therefore has two such lines but
        // only one recorded upload.
        const int willUpload = messagesOf("ManifestServiceManager::requestUploadFile").filter("Will upload").size();
        EXPECT_EQ(willUpload,
            (QLatin1String(c.firstAction) == QLatin1String("UPLOAD") ? 1 : 0)
                + (c.carriedOut && QLatin1String(c.secondAction) == QLatin1String("UPLOAD") ? 1 : 0))
            << name.toStdString();
        // The first reply always contains a POLL entry for file 1, which accounts for one poll. A
        // second follows only if the second reply asks for it again.
        EXPECT_EQ(server.requestCount(pollPath(id)), QLatin1String(c.secondAction) == QLatin1String("POLL") ? 2 : 1)
            << name.toStdString();
    }
}

// Replies whose content the engine takes apart, each the first one of an exchange: its error
// text (empty for none), the outcome and what its entries did.
TEST_F(ManifestServiceManagerTest, aReplyIsReadIntoItsEntriesOrOneErrorText)
{
    const QString activity = QLatin1String(CSKey::activity_upload);
    // 300 opening brackets that are never closed. The row expects the ordinary error for
    // unreadable JSON, with all 300 characters quoted and nothing cut off.
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += '[';
    struct Case
    {
        const char* name;
        // The row with a zero byte gives a length of 25: 20 characters of JSON, the zero and the
        // four letters of "tail". The logged response ends before the zero, so what follows it is
        // neither parsed nor reported as an error.
        QByteArray body;
        QString error;
        bool ok;
        // Deletions carried out before an error stay in force. With a malformed id in the second
        // of three entries, file 3 is deleted and file 5 is never reached. An id that is merely
        // out of range skips its own entry only: a missing id, 0, 4294967296 and a null entry give
        // four logged errors, while 4294967295, the largest 32-bit value, is still accepted as
        // 0xffffffff.
        QStringList deleted;
        Uploads uploads;
        QStringList lines;
    } cases[] = {
        { "no files", "{\"manifestId\": \"m1\"}", {}, true, {}, {}, { "Information|Manifest processing COMPLETE: OK" } },
        { "files that are no list", "{\"manifestId\": \"m1\", \"files\": {\"fileIdentifier\": 3}}", {}, true, {}, {}, {} },
        { "a zero byte ends the text", QByteArray("{\"manifestId\": \"m1\"}\0tail", 25), {}, true, {}, {},
            { "Information|Response: {\"manifestId\": \"m1\"}" } },
        { "not JSON", "<html>", "Invalid JSON reply: <html>", false, {}, {}, {} },
        { "nested past the limit", deep, "Invalid JSON reply: " + QString::fromLatin1(deep), false, {}, {}, {} },
        { "no id", "{\"files\": []}", "No manifestId. reply: {\"files\": []}", false, {}, {}, {} },
        { "an id that is a number", "{\"manifestId\": 5}", "No manifestId. reply: {\"manifestId\": 5}", false, {}, {}, {} },
        { "an id that is a dot segment", "{\"manifestId\": \"..\"}", "No manifestId. reply: {\"manifestId\": \"..\"}", false,
            {}, {}, {} },
        { "an empty id, whose poll would name the collection",
            "{\"manifestId\": \"\", \"etaSeconds\": 0, \"files\": [" + entry(1, "POLL") + "]}",
            "No manifestId. reply: {\"manifestId\": \"\", \"etaSeconds\": 0, \"files\": [" + QString::fromUtf8(entry(1, "POLL")) + "]}",
            false, {}, {}, {} },
        { "a reply that is no object", "[1]", "Parse Exception in Json::Value::find(begin, end): requires objectValue or nullValue", false, {}, {}, {} },
        { "a delay that is text", "{\"manifestId\": \"m1\", \"etaSeconds\": \"soon\"}",
            "Parse Exception Value is not convertible to Int64.", false, {}, {}, {} },
        { "uploads only to the activity service, matched exactly",
            reply({ entry(4, "UPLOAD", activity, ", \"delete\": true, \"ignoreMissing\": true"),
                entry(5, "UPLOAD", "service:anon_file_upload"), entry(6, "UPLOAD", "Service:activity_upload"),
                entry(7, "UPLOAD", activity) }),
            {}, true, {}, Uploads({ Upload { "0x00000004", true, true }, Upload { "0x00000007", false, false } }),
            { "Error|Upload to url not supported: service:anon_file_upload",
                "Error|Upload to url not supported: Service:activity_upload" } },
        { "ids that name no file",
            "{\"manifestId\": \"m1\", \"files\": [{\"action\": \"DELETE\"}, {\"fileIdentifier\": 0, \"action\": \"DELETE\"},"
            " {\"fileIdentifier\": 4294967296, \"action\": \"DELETE\"}, null, {\"fileIdentifier\": 4294967295, \"action\": \"DELETE\"}]}",
            {}, true, { "0xffffffff must" }, {},
            { "Error|Missing/Invalid fileIdentifier", "Error|Missing/Invalid fileIdentifier",
                "Error|Missing/Invalid fileIdentifier", "Error|Missing/Invalid fileIdentifier" } },
        { "an unknown action is only logged", reply({ entry(9, "SHRED"), entry(10, "RETAIN") }), {}, true, {}, {},
            { "Error|Unknown action SHRED" } },
        { "a wrong type after entries carried out",
            reply({ entry(3, "DELETE"), "{\"fileIdentifier\": \"four\", \"action\": \"DELETE\"}", entry(5, "DELETE") }),
            "Parse Exception Value is not convertible to UInt64.", false, { "0x00000003 must" }, {}, {} },
        { "an entry that is no object", reply({ entry(3, "DELETE"), "7" }),
            "Parse Exception in Json::Value::find(begin, end): requires objectValue or nullValue", false,
            { "0x00000003 must" }, {}, {} },
    };
    // The engine and the log start fresh for every row, so both the recorded signals and the
    // counted error lines belong to this row's single reply.
    for (const Case& c : cases) {
        server.clearRequests();
        script(c.body);
        RecordingManifestEngine engine;
        log.clear();
        engine.start(configuration, "MANI");
        ASSERT_TRUE(engine.waitProcessed()) << c.name;
        EXPECT_EQ(engine.ok(), c.ok) << c.name;
        EXPECT_EQ(RecordingManifestEngine::texts(engine.uploadErrors), c.error.isEmpty() ? QStringList() : QStringList { c.error })
            << c.name;
        EXPECT_EQ(engine.deleted, c.deleted) << c.name;
        EXPECT_EQ(engine.uploads(), c.uploads) << c.name;
        const QStringList lines = log.linesOf(kProcess) + log.linesOf(kReply) + log.linesOf(kComplete)
            + log.linesOf("ManifestServiceManager::requestUploadFile");
        for (const QString& line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << c.name << ": " << line.toStdString();
        // Compares the number of error lines as well, because the loop above would not notice one
        // that the row doesn't list.
        EXPECT_EQ(lines.filter("Error|").size(), c.lines.filter("Error|").size()) << c.name;
        // A reply that can't be used ends the exchange here because no download is running: the
        // wait is for 0 downloads, and completion follows at once with an error.
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(lines.contains("Information|" + c.error)) << c.name;
            EXPECT_TRUE(lines.contains("Information|Manifest sending failed: Waiting for 0 downloads")) << c.name;
            EXPECT_TRUE(lines.contains("Information|Manifest processing COMPLETE: ERROR")) << c.name;
        }
        // Counts requests to every path. Rows such as the one with an empty id include a POLL
        // entry, so a poll sent in spite of the error would raise the number above 1.
        EXPECT_EQ(server.requests().size(), 1) << c.name << ": no poll, no download";
    }
}

TEST_F(ManifestServiceManagerTest, pollsFollowTheDelayOfTheLatestReplyThatGivesOne)
{
    // One second instead of the normal gap, so that polls with a negative delay come within the
    // waiting time of the test.
    ManifestServiceManager::setPollGapSeconds(1);
    // Keeping this download unanswered keeps the exchange open. Without it, the reply with the
    // wrong manifest id would end the exchange, since an error with nothing left to wait for is
    // final.
    const QString held = serveHeldFile("slow file");
    script(reply({ entry(1, "POLL"), entry(2, "DOWNLOAD", held) }, 0),
        { json(reply({ entry(3, "DELETE"), entry(1, "POLL") }, 1, "m2")), json(reply({ entry(1, "POLL") }, -1)),
            json(reply({ entry(1, "POLL") }, -7)), json(reply({}, -1)) });
    RecordingManifestEngine engine;
    engine.start(configuration, "MANI");
    ASSERT_TRUE(server.waitForRequests("/manifest/m1", 4, TestSupport::waitBound()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.progressed.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_TRUE(engine.processed.isEmpty()) << "the download still runs";
    EXPECT_EQ(RecordingManifestEngine::texts(engine.uploadErrors),
        QStringList { "Wrong manifestId. Expected m1. reply: " + QString::fromUtf8(reply({ entry(3, "DELETE"), entry(1, "POLL") }, 1, "m2")) });
    EXPECT_TRUE(engine.deleted.isEmpty()) << "a reply of another manifest runs no entry";
    // The four lines belong to the upload's reply and the first three poll replies. The fourth
    // poll's reply has no POLL entry and adds none. The reply of the other manifest is rejected
    // but still leads to the next poll, because a download is running.
    EXPECT_EQ(messagesOf(kReply).filter("Polling"),
        QStringList({ "Polling => GET manifest in 0 seconds", "Polling => GET manifest in 1 seconds",
            "Polling => GET manifest in 1 seconds", "Polling => GET manifest in 1 seconds" }))
        << "no delay keeps the last one, a negative one is the poll gap";
    EXPECT_TRUE(messagesOf(kReply).contains("Manifest sending failed: Waiting for 1 downloads"));

    // The request has to be at the server before the hold is released, so that the release meets
    // it.
    ASSERT_TRUE(server.waitForRequests(filePath("slow file"), 1, TestSupport::waitBound()));
    server.releaseHolds();
    ASSERT_TRUE(engine.waitProcessed());
    // The exchange ends well although an upload error was reported on the way: the polls after the
    // wrong reply succeeded and the download arrived.
    EXPECT_TRUE(engine.ok());
    EXPECT_EQ(engine.downloaded.size(), 1);
}

TEST_F(ManifestServiceManagerTest, theManifestIdIsOnePathSegmentOfThePoll)
{
    // The id contains a slash, a blank and a question mark, characters that would split or end the
    // path if they were put into the URL unchanged.
    server.script("/manifest", { json("{\"manifestId\": \"a/b c?d\", \"etaSeconds\": 0, \"files\": [" + entry(1, "POLL") + "]}") });
    server.script("/manifest/a/b c?d", { json("{\"manifestId\": \"a/b c?d\"}") });
    RecordingManifestEngine engine;
    engine.start(configuration, "MANI");
    ASSERT_TRUE(engine.waitProcessed());
    const auto polls = server.requests("/manifest/a/b c?d");
    ASSERT_EQ(polls.size(), 1);
    // The answers and requests are looked up by the decoded path, in which an encoded slash looks
    // like a real one. Only the raw target shows that the id stayed a single segment: %2F, %20 and
    // %3F.
    EXPECT_EQ(polls[0].target, "/manifest/a%2Fb%20c%3Fd");
    EXPECT_TRUE(engine.ok());
}

TEST_F(ManifestServiceManagerTest, aDelayTooLongForTheTimerIsClamped)
{
    // 3000000 seconds are 3000000000 milliseconds, more than the 2147483647 that fit into the
    // timer's int. The log keeps the delay as it was received, while the interval stops at
    // INT_MAX. The test ends with the timer still running and never waits for the exchange.
    script(reply({ entry(1, "POLL") }, 3000000));
    RecordingManifestEngine engine;
    engine.start(configuration, "MANI");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messagesOf(kReply).filter("Polling").size() == 1; }, TestSupport::waitBound()));
    EXPECT_EQ(messagesOf(kReply).filter("Polling"), QStringList { "Polling => GET manifest in 3000000 seconds" });
    auto* timer = engine.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), INT_MAX);
}

// Follows six downloads through five slots. The sixth is queued, starts once a slot becomes free
// and is held by the server in its turn, which is why the holds are released twice.
TEST_F(ManifestServiceManagerTest, sixDownloadsRunFiveAtATimeAndCountDown)
{
    QList<QByteArray> entries;
    QList<QByteArray> contents;
    for (quint32 id = 1; id <= 6; ++id) {
        contents << "file number " + QByteArray::number(id);
        entries << entry(0x00930000 + id, "DOWNLOAD", serveHeldFile(contents.last()));
    }
    script(reply(entries));
    auto group = QSharedPointer<ProgressGroup>::create(100);
    RecordingManifestEngine engine;
    engine.start(configuration, "MANI", false, group);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRequests() == 5 && !engine.progressed.isEmpty(); }, TestSupport::waitBound()));
    // Gives a sixth request that was started by mistake the chance to show up before the count is
    // checked again.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(fileRequests(), 5);
    // The number reported is that of the files still to come, the queued one included, so it
    // starts at 6 and not at 5.
    EXPECT_EQ(engine.progress(), QList<int> { 6 });
    EXPECT_TRUE(messagesOf(kDownload).contains("Queue download (1)"));
    EXPECT_EQ(messagesOf(kDownload).filter("active downloads").last(), "5 active downloads");
    // A download joins the progress group when it starts, not when it is queued: five children
    // here, six at the end.
    EXPECT_EQ(group->children().size(), 5);

    server.releaseHolds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileRequests() == 6; }, TestSupport::waitBound()));
    EXPECT_TRUE(messagesOf(kDownloadReply).contains("Started queued download (1 queued)"));
    server.releaseHolds();
    ASSERT_TRUE(engine.waitProcessed());
    EXPECT_TRUE(engine.ok());
    // Counts down to 1 and never reports 0; the end of the last download is told by the processed
    // signal instead.
    EXPECT_EQ(engine.progress(), QList<int>({ 6, 5, 4, 3, 2, 1 }));
    ASSERT_EQ(engine.downloaded.size(), 6);
    // Downloads that run at the same time may finish in any order, so each file is looked up by
    // its id and content, not by position.
    for (quint32 id = 1; id <= 6; ++id) {
        const QString fileId = QStringLiteral("0x0093000%1").arg(id);
        bool found = false;
        for (const auto& file : engine.downloaded)
            found |= file.first == fileId && file.second == contents[int(id) - 1];
        EXPECT_TRUE(found) << fileId.toStdString();
    }
    EXPECT_EQ(group->children().size(), 6);
    EXPECT_EQ(group->progressPercent(), 100u);
}

// One download that fails among good ones: the good files and the upload requests still
// arrive, and the exchange ends in an error. The failed count is told when a good download
// ends the exchange; a failure that ends it is an error by itself.
TEST_F(ManifestServiceManagerTest, aFailedDownloadEndsTheExchangeInAnErrorAfterTheGoodOnes)
{
    const QByteArray good = "good file";
    const QByteArray bad = "bad file";
    // The last part of a file's URL is the MD5 sum its bytes must have. Here the bytes are the
    // right ones but the sum is in capitals, and the comparison is expected to treat that as a
    // mismatch.
    const QString upperCase = server.url(QStringLiteral("/files/") + md5(bad).toUpper()).toString();
    server.answer(QStringLiteral("/files/") + md5(bad).toUpper(), 200, bad);
    // This URL names the sum of "expected" while the server answers with other bytes, so the
    // transfer succeeds and only the check of the sum fails.
    const QString wrongBytes = server.url(filePath("expected")).toString();
    server.answer(filePath("expected"), 200, bad);
    const QString missing = server.url(QStringLiteral("/files/") + md5("never served")).toString();
    // 203 is Qt's network error code for content that wasn't found; the HTTP status is given
    // separately in the brackets.
    const QString notFound = QStringLiteral("Error 203 (HTTP=404), Error transferring %1 - server replied: Not Found").arg(missing);
    const QString silent = serveFile("silent", HttpServer::Step::hang());
    struct Case
    {
        const char* name;
        QString url;
        QString downloadError;
        QStringList lines;
        // Requests that the bad URL causes at the server. The file: address is refused before
        // anything is sent, so that row expects 0 and, with the good file, 1 in total.
        int requests;
        QStringList reports;
        bool failsLast = false;
    } cases[] = {
        { "an upper-case sum", upperCase, "Download of 0x00000003 MD5 sum incorrect",
            { "MD5 ERROR: " + md5(bad).toUpper() + " != " + md5(bad) }, 1, {} },
        { "other bytes", wrongBytes, "Download of 0x00000003 MD5 sum incorrect", { "MD5 ERROR: " + md5("expected") + " != " + md5(bad) },
            1, {} },
        { "not found", missing, "Download 0x00000003. Failed " + notFound, {}, 1,
            { QStringLiteral("%1|14|%2").arg(kMuid, notFound) } },
        { "no answer", silent, "Request timeout", {}, 1, {}, true },
        { "not a web address", "file:///etc/passwd", "Download 0x00000003. Failed Unsupported URL", {}, 0, {} },
    };
    // Held until the bad one has failed, or answered at once.
    const QString heldGood = serveHeldFile(good);
    const QString quickGood = serveFile("quick " + good);
    for (const Case& c : cases) {
        server.clearRequests();
        const QByteArray goodBytes = c.failsLast ? "quick " + good : good;
        script(reply({ entry(2, "DOWNLOAD", c.failsLast ? quickGood : heldGood), entry(3, "DOWNLOAD", c.url),
            entry(4, "UPLOAD", CSKey::activity_upload) }));
        // The row without an answer needs a short timeout to fail soon. That would also cut off a
        // held good file, so this row uses the one answered at once; the other rows get 300
        // seconds, long enough for their good file to stay held.
        ManifestServiceManager::setTimeoutSeconds(c.failsLast ? 1 : 300);
        RecordingManifestEngine engine;
        log.clear();
        // Reports pile up over all rows. Remembering their number lets the last check look at
        // those of this row alone.
        const int reportsBefore = reports().size();
        engine.start(configuration, "MANI");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine.downloadErrors.isEmpty(); }, TestSupport::waitBound())) << c.name;
        // Releasing the good file only after the error was recorded makes the good download the
        // one that ends the exchange.
        if (!c.failsLast) {
            ASSERT_TRUE(server.waitForRequests(filePath(good), 1, TestSupport::waitBound())) << c.name;
            server.releaseHolds();
        }
        ASSERT_TRUE(engine.waitProcessed()) << c.name;
        EXPECT_FALSE(engine.ok()) << c.name;
        EXPECT_EQ(engine.downloaded, (QList<QPair<QString, QByteArray>> { { "0x00000002", goodBytes } })) << c.name;
        EXPECT_EQ(engine.uploads(), Uploads({ Upload { "0x00000004", false, false } })) << c.name;
        EXPECT_EQ(RecordingManifestEngine::texts(engine.downloadErrors), QStringList { c.downloadError }) << c.name;
        const QStringList messages = messagesOf(kDownloadReply) + messagesOf(kDownload);
        for (const QString& line : c.lines)
            EXPECT_TRUE(messages.contains(line)) << c.name << ": " << line.toStdString();
        EXPECT_EQ(messages.filter("Download => FAILED").size(), 1) << c.name;
        EXPECT_EQ(messagesOf(kComplete).contains("1 downloads failed => ERROR"), !c.failsLast) << c.name;
        EXPECT_EQ(messagesOf(kComplete).last(), "Manifest processing COMPLETE: ERROR") << c.name;
        EXPECT_EQ(fileRequests(), 1 + c.requests) << c.name;
        EXPECT_EQ(reports().mid(reportsBefore), c.reports) << c.name;
    }
}

// The cache is filled with one good copy and one whose bytes don't match the sum in its URL. The
// good copy is delivered without a request. The other is fetched again, and the fetched bytes take
// its place in the cache.
TEST_F(ManifestServiceManagerTest, theCacheServesOnlyBytesThatMatchTheirSum)
{
    TestSupport::TempDir folder;
    ManifestDownloadCache cache(folder.path());
    const QByteArray cached = "cached file";
    const QByteArray fresh = "fresh file";
    const QString cachedUrl = serveFile(cached);
    const QString freshUrl = serveFile(fresh);
    ASSERT_TRUE(cache.put(cachedUrl, cached));
    ASSERT_TRUE(cache.put(freshUrl, "changed on disk"));
    script(reply({ entry(1, "DOWNLOAD", cachedUrl), entry(2, "DOWNLOAD", freshUrl) }));
    RecordingManifestEngine engine(&cache);
    engine.start(configuration, "MANI");
    ASSERT_TRUE(engine.waitProcessed());
    EXPECT_TRUE(engine.ok());
    EXPECT_EQ(engine.downloaded,
        (QList<QPair<QString, QByteArray>> { { "0x00000001", cached }, { "0x00000002", fresh } }));
    EXPECT_EQ(server.requestCount(filePath(cached)), 0);
    EXPECT_EQ(server.requestCount(filePath(fresh)), 1);
    QByteArray stored;
    EXPECT_TRUE(cache.get(freshUrl, stored));
    EXPECT_EQ(stored, fresh) << "the good download replaces the bad copy";
}

// With one slot, a queued file found in the cache takes no slot: the next queued one starts
// at once instead of waiting for a reply that never comes.
TEST_F(ManifestServiceManagerTest, aQueuedFileFromTheCacheLetsTheNextOneStart)
{
    ManifestServiceManager::setMaxActiveDownloads(1);
    TestSupport::TempDir folder;
    ManifestDownloadCache cache(folder.path());
    const QString first = serveHeldFile("first");
    const QString cachedUrl = serveFile("cached");
    const QString last = serveFile("last");
    script(reply({ entry(1, "DOWNLOAD", first), entry(2, "DOWNLOAD", cachedUrl), entry(3, "DOWNLOAD", last) }));
    RecordingManifestEngine engine(&cache);
    engine.start(configuration, "MANI");
    ASSERT_TRUE(server.waitForRequests(filePath("first"), 1, TestSupport::waitBound()));
    // Stored only after the first request has arrived. Had it been there from the start, file 2
    // would have been served while the reply was read and would never have entered the queue.
    ASSERT_TRUE(cache.put(cachedUrl, "cached"));
    server.releaseHolds();
    ASSERT_TRUE(engine.waitProcessed());
    EXPECT_TRUE(engine.ok());
    EXPECT_EQ(engine.downloaded.size(), 3);
    EXPECT_EQ(server.requestCount(filePath("cached")), 0);
    // The number in brackets includes the download being started: 2 when the cached file is taken,
    // 1 when the last one follows. All of this hangs on the single release of the first file.
    EXPECT_EQ(messagesOf(kDownloadReply).filter("Started queued download"),
        QStringList({ "Started queued download (2 queued)", "Started queued download (1 queued)" }));
}

TEST_F(ManifestServiceManagerTest, aFailedPollWaitsForRunningDownloadsAndEndsWithoutThem)
{
    const QString held = serveHeldFile("slow file");
    struct Case
    {
        const char* name;
        QByteArray id;
        QList<QByteArray> entries;
        // Stands for the downloads running when the poll fails, and also for the polls that follow
        // the failed one: with 1 the poll is repeated, 1 + 1 = 2 in all, with 0 the failure is
        // final and the count stays at 1.
        int downloads;
        bool ok;
    } cases[] = {
        { "a download runs", "m1", { entry(1, "POLL"), entry(2, "DOWNLOAD", held) }, 1, true },
        { "nothing runs", "m2", { entry(1, "POLL") }, 0, false },
    };
    for (const Case& c : cases) {
        server.clearRequests();
        script(reply(c.entries, 0, c.id), { HttpServer::Step::answer(Reply(500, "broken")), json(reply({}, 0, c.id)) }, c.id);
        RecordingManifestEngine engine;
        log.clear();
        const int reportsBefore = reports().size();
        engine.start(configuration, "MANI");
        if (c.downloads > 0) {
            // Waiting for the second poll proves that the first one failed while the download was
            // still held. Released earlier, the download could finish before the failure, and the
            // row would turn into the one below.
            ASSERT_TRUE(server.waitForRequests(pollPath(c.id), 2, TestSupport::waitBound())) << c.name;
            ASSERT_TRUE(server.waitForRequests(filePath("slow file"), 1, TestSupport::waitBound())) << c.name;
            server.releaseHolds();
        }
        ASSERT_TRUE(engine.waitProcessed()) << c.name;
        EXPECT_EQ(engine.ok(), c.ok) << c.name;
        EXPECT_EQ(server.requestCount(pollPath(c.id)), 1 + c.downloads) << c.name;
        EXPECT_TRUE(messagesOf(kReply).contains(QStringLiteral("Manifest sending failed: Waiting for %1 downloads").arg(c.downloads)))
            << c.name;
        const QStringList errors = RecordingManifestEngine::texts(engine.uploadErrors);
        ASSERT_EQ(errors.size(), 1) << c.name;
        // 401 is Qt's code for an internal server error, not the HTTP status, which is 500 here.
        EXPECT_TRUE(errors[0].startsWith("Error 401 (HTTP=")) << c.name;
        EXPECT_TRUE(errors[0].endsWith(pollPath(c.id) + " - server replied: Internal Server Error")) << c.name;
        EXPECT_EQ(reports().mid(reportsBefore), QStringList { QStringLiteral("%1|14|").arg(kMuid) }) << c.name;
    }
}

// An upload that times out leaves no manifest id to ask about, so the exchange ends. A poll that
// times out is repeated even with no download running, unlike a poll answered with status 500.
// Both rows report the same single error text, and only the outcome and the number of polls tell
// them apart.
TEST_F(ManifestServiceManagerTest, aTimedOutUploadEndsInAnErrorAndATimedOutPollIsRepeated)
{
    ManifestServiceManager::setTimeoutSeconds(1);
    struct Case
    {
        const char* name;
        QList<HttpServer::Step> upload;
        QList<HttpServer::Step> polls;
        bool ok;
        int polled;
    } cases[] = {
        { "the upload", { HttpServer::Step::hang() }, {}, false, 0 },
        { "a poll", { json(reply({ entry(1, "POLL") }, 0, "m2")) }, { HttpServer::Step::hang(), json(reply({}, 0, "m2")) }, true, 2 },
    };
    for (const Case& c : cases) {
        server.clearRequests();
        server.script("/manifest", c.upload);
        if (!c.polls.isEmpty())
            server.script(pollPath("m2"), c.polls);
        RecordingManifestEngine engine;
        const int reportsBefore = reports().size();
        engine.start(configuration, "MANI");
        ASSERT_TRUE(engine.waitProcessed()) << c.name;
        EXPECT_EQ(engine.ok(), c.ok) << c.name;
        EXPECT_EQ(RecordingManifestEngine::texts(engine.uploadErrors), QStringList { "Request timedout" }) << c.name;
        EXPECT_EQ(reports().mid(reportsBefore), QStringList { QStringLiteral("%1|32|").arg(kMuid) }) << c.name;
        EXPECT_EQ(server.requestCount(pollPath("m2")), c.polled) << c.name;
        server.releaseHolds();
    }
}

TEST_F(ManifestServiceManagerTest, aCompletionCheckAfterTheEndSendsNothing)
{
    script(reply({}));
    RecordingManifestEngine engine;
    engine.start(configuration, "MANI");
    ASSERT_TRUE(engine.waitProcessed());
    EXPECT_FALSE(engine.isUploadActive());
    // Asking again after the end still returns true, but the signal count stays at 1: a listener
    // hears about the end of an exchange once.
    EXPECT_TRUE(engine.checkComplete(true));
    EXPECT_EQ(messagesOf(kComplete).last(), "Already sent manifestProcessed");
    EXPECT_EQ(engine.processed.count(), 1);
    EXPECT_TRUE(engine.progressed.isEmpty());
}

TEST_F(ManifestServiceManagerTest, anExchangeWithoutAConfigurationServiceEndsInAnError)
{
    RecordingManifestEngine engine;
    engine.start(nullptr, "MANI");
    // Checked without waiting, because the exchange has to end within start itself when there is
    // no service to send to.
    ASSERT_EQ(engine.processed.count(), 1);
    EXPECT_FALSE(engine.ok());
    EXPECT_EQ(RecordingManifestEngine::texts(engine.uploadErrors), QStringList { "No ConfigService" });
    EXPECT_EQ(log.linesOf("ManifestServiceManager::onSendManifest"), QStringList { "Error|No ConfigService" });
    EXPECT_FALSE(engine.isUploadActive());
    EXPECT_TRUE(server.requests("/manifest").isEmpty());
}

TEST_F(ManifestServiceManagerTest, destroyingTheEngineEndsItsRequestsSilently)
{
    const QString held = serveHeldFile("slow file");
    script(reply({ entry(1, "POLL"), entry(2, "DOWNLOAD", held) }, 1), { json(reply({ entry(1, "POLL") })) });
    // Held by pointer so that the engine can be destroyed in the middle of the test, while a poll
    // is scheduled and a download is unanswered.
    auto engine = std::make_unique<RecordingManifestEngine>();
    engine->start(configuration, "MANI");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messagesOf(kReply).filter("Polling").size() == 1; }, TestSupport::waitBound()));
    ASSERT_TRUE(server.waitForRequests(filePath("slow file"), 1, TestSupport::waitBound()));
    // This pointer turns null when the timer is deleted, which shows that the timer went away
    // together with the engine and can't fire afterwards.
    const QPointer<QTimer> pollTimer = engine->findChild<QTimer*>();
    ASSERT_TRUE(pollTimer && pollTimer->isActive());
    const int reportsBefore = reports().size();
    engine.reset();
    // Cleared after the destruction, so only lines written later are searched. The release and the
    // event delivery that follow let late answers arrive, and none of them may reach engine code.
    log.clear();
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(pollTimer.isNull()) << "no poll can follow";
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("ManifestServiceManager")) << line.toStdString();
    EXPECT_EQ(reports().size(), reportsBefore);
}

} // namespace

namespace {

// The engine object survives here, unlike in the test of its destruction: its timer is stopped but
// still exists, and no signal announces the end.
TEST_F(ManifestServiceManagerTest, anAbandonedExchangeEndsSilentlyAndTheEngineCanStartAgain)
{
    const QString held = serveHeldFile("slow file");
    script(reply({ entry(1, "POLL"), entry(2, "DOWNLOAD", held) }, 1), { json(reply({})) });
    RecordingManifestEngine engine;
    engine.start(configuration, "MANI");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messagesOf(kReply).filter("Polling").size() == 1; }, TestSupport::waitBound()));
    ASSERT_TRUE(server.waitForRequests(filePath("slow file"), 1, TestSupport::waitBound()));
    engine.abandon();
    EXPECT_FALSE(engine.isUploadActive());
    EXPECT_FALSE(engine.findChild<QTimer*>()->isActive());
    server.releaseHolds();
    // Lets anything left over from the released download come through before the checks that
    // nothing was recorded and no poll was sent.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(engine.processed.isEmpty());
    EXPECT_TRUE(engine.downloaded.isEmpty());
    EXPECT_EQ(server.requestCount("/manifest/m1"), 0);

    // The new reply lists no files. If the old download were still tied to the engine, its file
    // would appear in the second exchange, which the last check rules out.
    script(reply({}));
    engine.start(configuration, "MANI");
    ASSERT_TRUE(engine.waitProcessed());
    EXPECT_TRUE(engine.ok());
    EXPECT_TRUE(engine.downloaded.isEmpty()) << "the abandoned download never arrives";
}

} // namespace
