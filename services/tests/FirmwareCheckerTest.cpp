/*
 * Runs the firmware checker against a local HTTP server and checks the signals, reports, log lines
 * and requests that come of it. A test serves a configuration document naming the description's
 * URL, passes the resulting service and a described watch to the checker, and spins the event loop
 * until a result is recorded. The recorder has to be connected before the check starts, as it sees
 * only later emissions. A table of cases covers how a description is read; the single tests cover
 * folder joining, overlapping and chained checks, failed fetches, destruction in mid-fetch,
 * logging and caching.
 */
#include "FirmwareChecker.h"

#include "ErrandsTestSupport.h"
#include "ErrorSignaller.h"
#include "FirmwareDescription.h"
#include "FirmwareUpdateInfoTesting.h"
#include "FitnessDeviceInfo.h"
#include "HttpServer.h"
#include "PostedEvents.h"
#include "ServedConfigService.h"
#include "TestCertificates.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <optional>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// What one checker emitted, in order: "uploadError(<text>)", "report(<muid>,<type>,<details>)"
// and "check", with each reported info.
struct CheckEvents
{
    // Three sources feed one list, so the order between a report, an upload error and the result
    // can be compared. The signaller is shared, so a report raised elsewhere during the recorder's
    // life would be listed too.
    explicit CheckEvents(FirmwareChecker& checker)
    {
        QObject::connect(&checker, &FirmwareChecker::uploadError, &context,
            [this](const QString& text) { events << QStringLiteral("uploadError(%1)").arg(text); });
        QObject::connect(&ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
            [this](const QString& muid, int type, const QString& details) {
                events << QStringLiteral("report(%1,%2,%3)").arg(muid).arg(type).arg(details);
            });
        // The text goes in before the info. waitChecks() looks at infos, so once it returns, the
        // matching "check" is in events as well.
        QObject::connect(&checker, &FirmwareChecker::firmwareCheck, &context, [this](const FirmwareUpdateInfo& info) {
            events << QStringLiteral("check");
            infos << info;
        });
    }

    // Returns false when the bound passes first. Callers assert on it, since infos.first() on an
    // empty list is undefined. More results than asked for also satisfy it; a test that wants an
    // exact number compares the size itself.
    bool waitChecks(int count = 1)
    {
        return QTest::qWaitFor([&] { return infos.size() >= count; }, TestSupport::waitBound());
    }

    // Receiver of the connections above: when it is destroyed, Qt drops them, and with them the
    // lambdas that hold this object's address. Being a QObject it also makes the struct
    // uncopyable, so that address stays right.
    QObject context;
    QStringList events;
    QList<FirmwareUpdateInfo> infos;
};

// The muid set here is the one that expected reports carry. BLE version 0 and no recovery mode are
// the defaults, so a case spells out just what it varies.
FitnessDeviceInfo watch(const char* version, unsigned int ble = 0, bool recovery = false)
{
    FitnessDeviceInfo info(L"SYSTEST-1");
    info.setSwVersion(version);
    info.setBLEVersion(ble);
    info.setInRecoveryMode(recovery);
    return info;
}

// Supplies the single root element that XML demands, so fragments can be joined freely inside it.
QByteArray description(const QByteArray& inner)
{
    return "<?xml version=\"1.0\"?>\n<FirmwareInfo>" + inner + "</FirmwareInfo>";
}

// Read as 1.2.3: a watch on 1.2.2 has an update, one on 1.2.3 has none.
const QByteArray kVersion = "<Major>1</Major><Minor>2</Minor><Build>3</Build>";

class FirmwareCheckerTest : public ErrandsTest
{
protected:
    // Time-out and retry count are static in the checker, so a test's change would reach the tests
    // after it. The destructor also runs when an assertion has left the test early.
    ~FirmwareCheckerTest() override
    {
        FirmwareChecker::setTimeoutSeconds(mTimeout);
        FirmwareChecker::setNumNetworkRetries(mRetries);
    }

    // A watch's configuration service whose firmware service is `url`.
    QSharedPointer<ConfigService> service(const QString& url)
    {
        // A new path per call (/config/1.json, then /config/2.json) keeps an earlier document,
        // served or cached, from answering for this one.
        const QString path = QStringLiteral("/config/%1.json").arg(++mConfigs);
        // The URL goes in without JSON escaping, so it must hold no quote or backslash.
        const QString document = QStringLiteral("{\"service:firmware\": \"%1\"}").arg(url);
        return TestSupport::servedConfigService(server, path, document.toUtf8(),
            ConfigService::Params(QStringLiteral("3.3.9"), FitnessDeviceInfo(L"SYSTEST-1"), QStringLiteral("en_GB"), 3));
    }

    QString url(const QString& path) const { return server.url(path).toString(); }

    HttpServer server;

private:
    int mConfigs = 0;
    // Read while the fixture is built, before a test body can set another value.
    int mTimeout = FirmwareChecker::getTimeoutSeconds();
    int mRetries = FirmwareChecker::getNumNetworkRetries();
};

// Rows are written by position. Four booleans stand side by side, so swapping two of them still
// compiles and changes what the row expects.
struct ParseCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    FitnessDeviceInfo device;
    // Elements are found at whatever depth they stand. In the nested row Major occurs as 2 and
    // later as 9, and the first one counts, giving 2.0.10; the URLs are gathered in document
    // order.
    QByteArray body;
    // False for text that is not well-formed, for a missing version part and for a list without
    // URLs. In the last case the versions are filled in all the same.
    bool valid;
    // Follows from the version comparison alone: the row without URLs expects true here although
    // valid is false, so a reader of the record has to look at valid first.
    bool updateAvailable;
    // The comparison is case-sensitive: "yes" sets it, "YES" does not, and a missing element
    // leaves it false.
    bool critical;
    // A difference decides, not a newer number: watch 9 against file 8 needs the update, 9 against
    // 9 does not. A BLE element without a version counts as needed for a watch reporting 7, but
    // not for one reporting 0.
    bool bleUpdateRequired;
    // A watch in recovery mode counts as 0.0.0 whatever it reports, so one with 7.0.0 is still
    // offered 1.2.3.
    QString currentVersion;
    QString latestVersion;
    // Relative to the folder "/fw/".
    QStringList urls;
    // Without a value the reported BLE URL must be empty; with one it is the folder followed by
    // that value.
    std::optional<QString> bleUrl;
    // Nothing, or the type 4 report of a bad description.
    bool badDescription;
};

class FirmwareCheckerParse : public FirmwareCheckerTest, public ::testing::WithParamInterface<ParseCase>
{
};

} // namespace

TEST_P(FirmwareCheckerParse, readsTheDescriptionAgainstTheWatch)
{
    const ParseCase& c = GetParam();
    // Malformed bodies are served with status 200 too, so a row can fail through its content and
    // not through the fetch.
    server.answer("/fw/latest.xml", Reply(200, c.body).contentType("application/xml"));
    const QString folder = url("/fw/");
    FirmwareChecker checker;
    CheckEvents events(checker);
    checker.checkFirmwareConfig(service(url("/fw/latest.xml")), c.device);
    // The call returns with the fetch still open; the state goes back to idle by the time the
    // result has been recorded.
    EXPECT_TRUE(checker.isChecking());
    ASSERT_TRUE(events.waitChecks());
    EXPECT_FALSE(checker.isChecking());

    // Compared as a whole list, so a stray upload error or second report fails the row too. A bad
    // description is reported first, with the complete body as details, and the check result
    // follows it.
    QStringList expected;
    if (c.badDescription)
        expected << QStringLiteral("report(SYSTEST-1,4,%1)").arg(QString::fromUtf8(c.body));
    expected << "check";
    EXPECT_EQ(events.events, expected);

    FirmwareUpdateInfo wanted;
    wanted.valid = c.valid;
    wanted.updateAvailable = c.updateAvailable;
    wanted.critical = c.critical;
    wanted.bleUpdateRequired = c.bleUpdateRequired;
    wanted.currentVersion = c.currentVersion;
    wanted.latestVersion = c.latestVersion;
    for (const QString& path : c.urls)
        wanted.urls << folder + path;
    wanted.bleUrl = c.bleUrl ? folder + *c.bleUrl : QString();
    EXPECT_EQ(events.infos.first(), wanted);

    // The firmware files are public: no account token goes with the request.
    const QList<TestSupport::RecordedRequest> requests = server.requests("/fw/latest.xml");
    // Asserted, not just expected, because first() below needs an element.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests.first().hasHeader("Authorization"));
}

// The last row cuts three characters off the root's closing tag. Its version and URL were complete
// by then, yet the expected record is empty: what was read before a parse error is thrown away.
INSTANTIATE_TEST_SUITE_P(Descriptions, FirmwareCheckerParse,
    ::testing::Values(
        ParseCase { "recoveryIsComparedAsZero", watch("7.0.0", 0, true), description(kVersion + "<URL>0x000000f0</URL>"),
            true, true, false, false, "0.0.0", "1.2.3", { "0x000000f0" }, std::nullopt, false },
        ParseCase { "olderWatchHasAnUpdate", watch("1.2.2"), description(kVersion + "<URL>0x000000f0</URL>"), true, true,
            false, false, "1.2.2", "1.2.3", { "0x000000f0" }, std::nullopt, false },
        ParseCase { "equalVersionsAreUpToDate", watch("1.2.3"), description(kVersion + "<URL>0x000000f0</URL>"), true,
            false, false, false, "1.2.3", "1.2.3", { "0x000000f0" }, std::nullopt, false },
        ParseCase { "missingBuildIsMalformed", watch("1.2.3"),
            description("<Major>1</Major><Minor>2</Minor><URL>0x000000f0</URL>"), false, false, false, false, "", "", {},
            std::nullopt, true },
        ParseCase { "lowerCaseYesIsCritical", watch("1.0.0"),
            description(kVersion + "<isCritical>yes</isCritical><URL>a</URL>"), true, true, true, false, "1.0.0", "1.2.3",
            { "a" }, std::nullopt, false },
        ParseCase { "upperCaseYesIsNotCritical", watch("1.0.0"),
            description(kVersion + "<isCritical>YES</isCritical><URL>a</URL>"), true, true, false, false, "1.0.0", "1.2.3",
            { "a" }, std::nullopt, false },
        ParseCase { "bleWithoutVersionNeedsAnUpdate", watch("1.2.3", 7),
            description(kVersion + "<BLE URL=\"0x00000012\"/><URL>a</URL>"), true, false, false, true, "1.2.3", "1.2.3",
            { "a" }, QString("0x00000012"), false },
        ParseCase { "bleWithoutVersionOnAWatchReportingZero", watch("1.2.3", 0),
            description(kVersion + "<BLE URL=\"0x00000012\"/><URL>a</URL>"), true, false, false, false, "1.2.3", "1.2.3",
            { "a" }, QString("0x00000012"), false },
        ParseCase { "olderBleCountsAsWell", watch("1.2.3", 9),
            description(kVersion + "<BLE version=\"8\" URL=\"ble/0x00000012\"/><URL>a</URL>"), true, false, false, true,
            "1.2.3", "1.2.3", { "a" }, QString("ble/0x00000012"), false },
        ParseCase { "sameBleIsUpToDateAndAMissingUrlIsTheFolder", watch("1.2.3", 9),
            description(kVersion + "<BLE version=\"9\"/><URL>a</URL>"), true, false, false, false, "1.2.3", "1.2.3",
            { "a" }, QString(""), false },
        ParseCase { "nestedElementsAtAnyDepth", watch("1.0.0"),
            "<root><files><set><URL>sub/0x000000f0</URL></set><URL></URL></files>"
            "<v><w><Major>2</Major></w><Minor>0</Minor><Build>10</Build><Major>9</Major></v>"
            "<more><URL>0x00850000</URL></more></root>",
            true, true, false, false, "1.0.0", "2.0.10", { "sub/0x000000f0", "", "0x00850000" }, std::nullopt, false },
        ParseCase { "noUrlFailsWithTheVersionsKept", watch("1.0.0"), description(kVersion), false, true, false, false,
            "1.0.0", "1.2.3", {}, std::nullopt, true },
        ParseCase { "notXml", watch("1.0.0"), "{\"Major\": 1}", false, false, false, false, "", "", {}, std::nullopt,
            true },
        ParseCase { "brokenAfterItsEntries", watch("1.0.0"), description(kVersion + "<URL>a</URL>").chopped(3), false,
            false, false, false, "", "", {}, std::nullopt, true }),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(FirmwareDescription, theFolderIsTakenFromTheUrlsPath)
{
    // Query and fragment are dropped before the last slash is looked for, so "?dir=a/b#c/d" adds
    // nothing to the folder. Results end in a slash, added where the path has none, which lets a
    // relative path be appended as plain text.
    const struct
    {
        const char* url;
        const char* folder;
    } cases[] = {
        { "https://fw.example/fw/latest.xml", "https://fw.example/fw/" },
        { "https://fw.example/fw/", "https://fw.example/fw/" },
        { "https://fw.example", "https://fw.example/" },
        { "https://fw.example?dir=a/b", "https://fw.example/" },
        { "https://fw.example/fw/latest.xml?dir=a/b#c/d", "https://fw.example/fw/" },
        { "latest.xml", "latest.xml/" },
        { "fw/latest.xml", "fw/" },
    };
    for (const auto& each : cases)
        EXPECT_EQ(FirmwareDescription::folderOf(QString::fromLatin1(each.url)), QString::fromLatin1(each.folder)) << each.url;
}

TEST_F(FirmwareCheckerTest, relativePathsJoinTheFolderOfTheServedUrl)
{
    const QByteArray body = description(kVersion + "<BLE version=\"1\" URL=\"0x00000012\"/><URL>fw/0x000000f0</URL>");
    // A URL that is just a host is requested as "/", so the description has to be there as well.
    server.answer("/", Reply(200, body));
    server.answer("/fw/latest.xml", Reply(200, body));
    const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const struct
    {
        QString url;
        QString folder;
    } cases[] = {
        { host + "/fw/latest.xml", host + "/fw/" },
        { host, host + "/" },
        { host + "/fw/latest.xml?dir=a/b", host + "/fw/" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.url.toStdString());
        FirmwareChecker checker;
        CheckEvents events(checker);
        checker.checkFirmwareConfig(service(each.url), watch("1.0.0"));
        ASSERT_TRUE(events.waitChecks());
        const FirmwareUpdateInfo& info = events.infos.first();
        EXPECT_TRUE(info.valid);
        // Plain joining: "fw/0x000000f0" under the folder "/fw/" gives "/fw/fw/0x000000f0", with
        // the repeated part kept.
        EXPECT_EQ(QStringList(info.urls), QStringList { each.folder + "fw/0x000000f0" });
        EXPECT_EQ(info.bleUrl, each.folder + "0x00000012");
    }
    // The first and third case both count here, since the query is not part of the path the server
    // counts by.
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 2);
    EXPECT_EQ(server.requestCount("/"), 1);
}

TEST_F(FirmwareCheckerTest, aSecondCheckDuringOneEmitsNothing)
{
    // The delay of 300 ms keeps the first check open well past the second call.
    server.script("/fw/latest.xml",
        { HttpServer::Step::answer(Reply(200, description(kVersion + "<URL>a</URL>"))).delayed(300) });
    auto cfg = service(url("/fw/latest.xml"));
    FirmwareChecker checker;
    CheckEvents events(checker);
    checker.checkFirmwareConfig(cfg, watch("1.0.0"));
    // The differing version tells the two calls apart: a result with 1.0.0 belongs to the first,
    // so the refused call did not replace the running check's watch.
    checker.checkFirmwareConfig(cfg, watch("2.0.0"));
    EXPECT_TRUE(log.linesOf("FirmwareChecker::checkFirmwareConfig").contains("Information|Firmware check already in progress"));
    ASSERT_TRUE(events.waitChecks());
    // Gives a queued second result the chance to arrive before the results are counted.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(events.infos.size(), 1);
    EXPECT_EQ(events.infos.first().currentVersion, "1.0.0");
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 1);
}

TEST_F(FirmwareCheckerTest, aReceiverMayStartTheNextCheckAtOnce)
{
    server.answer("/fw/latest.xml", Reply(200, description(kVersion + "<URL>a</URL>")));
    auto cfg = service(url("/fw/latest.xml"));
    FirmwareChecker checker;
    CheckEvents events(checker);
    // Connected after the recorder, and Qt calls slots in connection order, so infos already holds
    // the current result here. Size 1 means the first result and starts the second check; at size
    // 2 the chain ends. Were the checker still busy while emitting, the nested call would be
    // refused and the wait for two would fail.
    QObject::connect(&checker, &FirmwareChecker::firmwareCheck, &events.context, [&](const FirmwareUpdateInfo&) {
        EXPECT_FALSE(checker.isChecking());
        if (events.infos.size() == 1)
            checker.checkFirmwareConfig(cfg, watch("1.2.3"));
    });
    checker.checkFirmwareConfig(cfg, watch("1.0.0"));
    ASSERT_TRUE(events.waitChecks(2));
    EXPECT_TRUE(events.infos.at(0).updateAvailable);
    EXPECT_TRUE(events.infos.at(1).valid);
    EXPECT_FALSE(events.infos.at(1).updateAvailable);
}

TEST_F(FirmwareCheckerTest, aFailedFetchReportsBeforeItsInvalidCheck)
{
    // Its answer is a good description, so it is the certificate that makes this check invalid.
    HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    untrusted.answer("/fw/latest.xml", Reply(200, description(kVersion + "<URL>a</URL>")));
    server.answer("/fw/broken.xml", Reply(500, "down"));
    server.script("/fw/stalled.xml", { HttpServer::Step::hang() });
    // One failed attempt then ends the check, without waiting for repeats.
    FirmwareChecker::setNumNetworkRetries(0);

    const struct
    {
        const char* name;
        QString url;
        QString type;
        QString uploadError;
    } cases[] = {
        { "untrusted TLS leaf", untrusted.url("/fw/latest.xml").toString(), "21", "Upload error = 6" },
        { "HTTP 500", url("/fw/broken.xml"), "11", "Upload error = 401" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        FirmwareChecker checker;
        CheckEvents events(checker);
        checker.checkFirmwareConfig(service(each.url), watch("1.0.0"));
        ASSERT_TRUE(events.waitChecks());
        ASSERT_EQ(events.events.size(), 3) << events.events.join('\n').toStdString();
        EXPECT_TRUE(events.events.at(0).startsWith("report(SYSTEST-1," + each.type + ","))
            << events.events.at(0).toStdString();
        // Both types have two digits, so a longer entry than this bare frame proves that the
        // details are not empty.
        EXPECT_GT(events.events.at(0).size(), QString("report(SYSTEST-1,21,)").size());
        EXPECT_EQ(events.events.at(1), "uploadError(" + each.uploadError + ")");
        EXPECT_EQ(events.events.at(2), "check");
        EXPECT_FALSE(events.infos.first().valid);
    }

    // A time-out of the code under test: its own 1 s bound, set only here, where nothing
    // answers, so that no answer above races it.
    FirmwareChecker::setTimeoutSeconds(1);
    FirmwareChecker checker;
    CheckEvents events(checker);
    checker.checkFirmwareConfig(service(url("/fw/stalled.xml")), watch("1.0.0"));
    ASSERT_TRUE(events.waitChecks());
    // The order differs from the cases above: on a time-out the upload error comes before the
    // report, and the report has no details.
    EXPECT_EQ(events.events,
        (QStringList { "uploadError(Request timedout)", "report(SYSTEST-1,29,)", "check" }));
    EXPECT_FALSE(events.infos.first().valid);
    EXPECT_TRUE(log.linesOf("FirmwareChecker::onFirmwareConfigReply").contains("Information|Request timedout"));
    server.releaseHolds();
}

TEST_F(FirmwareCheckerTest, aCheckerDestroyedMidFetchEmitsNothing)
{
    server.script("/fw/latest.xml", { HttpServer::Step::hang() });
    auto cfg = service(url("/fw/latest.xml"));
    QStringList events;
    {
        FirmwareChecker checker;
        QObject::connect(&checker, &FirmwareChecker::firmwareCheck, [&events] { events << "check"; });
        checker.checkFirmwareConfig(cfg, watch("1.0.0"));
        // Makes sure the request is really under way, so that leaving the block destroys the
        // checker in mid-fetch.
        ASSERT_TRUE(server.waitForRequests("/fw/latest.xml", 1, TestSupport::waitBound()));
    }
    // The reply is let go only after the checker is gone, which is when a leftover handler would
    // run.
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(FirmwareCheckerTest, theLogNamesEachStep)
{
    server.answer("/fw/latest.xml",
        Reply(200, description(kVersion + "<BLE version=\"4\" URL=\"0x00000012\"/><URL>0x000000f0</URL>")));
    FirmwareChecker checker;
    CheckEvents events(checker);
    checker.checkFirmwareConfig(service(url("/fw/latest.xml")), watch("1.0.0", 3));
    ASSERT_TRUE(events.waitChecks());
    EXPECT_TRUE(log.linesOf("FirmwareChecker::doCheck").contains("Information|Request firmware config: " + url("/fw/latest.xml")));
    // The whole list is compared, so an added or reordered log line in this method fails the test.
    // "(NEED)" comes from BLE version 3 on the watch against 4 in the description.
    EXPECT_EQ(log.linesOf("FirmwareChecker::parseFirmwareConfig"),
        (QStringList { "Information|Watch FW: 1.0.0 Latest FW: 1.2.3", "Information|Firmware update available",
            "Information|BLE url: " + url("/fw/0x00000012") + " (NEED)", "Information|1 firmware urls" }));
    EXPECT_EQ(log.linesOf("FirmwareChecker::isBLEUpdateRequired"),
        (QStringList { "Information|Current BLE ver = 3", "Information|Latest BLE ver = 4" }));
}

TEST_F(FirmwareCheckerTest, aRepeatedCheckReadsTheDescriptionFromTheCache)
{
    // Stale at once: only a preference for the cache keeps it from going to the server again.
    server.answer("/fw/latest.xml",
        Reply(200, description(kVersion + "<URL>a</URL>")).header("Cache-Control", "max-age=0"));
    auto cfg = service(url("/fw/latest.xml"));
    FirmwareChecker checker;
    CheckEvents events(checker);
    checker.checkFirmwareConfig(cfg, watch("1.0.0"));
    ASSERT_TRUE(events.waitChecks());
    checker.checkFirmwareConfig(cfg, watch("1.0.0"));
    ASSERT_TRUE(events.waitChecks(2));
    // The cached body is parsed again, so the second result is as complete as the first, while the
    // server still counts one request.
    EXPECT_TRUE(events.infos.at(1).valid);
    EXPECT_EQ(events.infos.at(1).latestVersion, "1.2.3");
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 1);
}
