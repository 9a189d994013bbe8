/*
 * Runs real uploads against a local HTTP server and checks the name, the bytes sent, the signals
 * and the failure reports. The fixture fixes the batch number, serves a configuration document and
 * records the process-wide error signals; Outcome records what one request emits. A typical case
 * scripts the server, builds a request, attaches an Outcome before upload() and waits in the event
 * loop. Waiting ends at the first event, so cases that must show there is no second one let the
 * reply finish or deliver posted events before they count.
 */
#include "AnonymousUploadRequest.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "LogCapture.h"
#include "ServedConfigService.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "TestPrinters.h"
#include "PostedEvents.h"
#include "TestWait.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// Twelve characters, as long as the mask that can replace it; its last three, "123", also end the
// batch id.
constexpr const char *kMuid = "0000AB12C123";
// The default device's name for the file id "0x1", unmasked.
const QString kPath = "/anon/0_00001001_0000000B_0000AB12C123_0108042_00000001_123456789123_1500000000_LINUX_030309.00";
// The length is explicit because the data starts with a NUL, which would end a plain C string at
// once. NUL, 0xFF and the line end also show that the body is sent as raw bytes.
const QByteArray kBytes("\x00\x01zipped\xff\r\n", 11);

// Nine digits, more than the six the batch id pads to, so the number appears whole in the expected
// names.
quint32 fixedNumber(quint32)
{
    return 123456789;
}

// Shorter than six digits, so the padding with "-" becomes visible.
quint32 fourDigits(quint32)
{
    return 4711;
}

// Gives the fields "00001001", "0000000B" and "0108042" of the expected names; a case changes only
// the value it is about.
FitnessDeviceInfo device(const std::string &swVersion = "1.8.42")
{
    FitnessDeviceInfo info(QString::fromLatin1(kMuid).toStdWString());
    info.setProductId("1001");
    info.setHwRevision("0x0b");
    info.setSwVersion(swVersion);
    info.setConnectTime(1500000000);
    return info;
}

// Every request of a case against the local server: a configuration service whose document
// names the server's "/anon/" path (with or without a query) and the environment given;
// failures raised on the process-wide signaller recorded; the tunables put back afterwards.
class AnonymousUploadTest : public ::testing::Test
{
protected:
    AnonymousUploadTest()
    {
        // Must be set before a request is constructed, since the constructor draws the batch
        // number.
        AnonymousUploadRequest::setBatchNumberGenerator(&fixedNumber);
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
    }
    ~AnonymousUploadTest() override
    {
        AnonymousUploadRequest::setBatchNumberGenerator(nullptr);
        // The generator, the time-out and the folders are process-wide, so leaving them changed
        // would leak into later tests.
        INetworkRequest::setTimeoutSecsDefault(m_timeoutDefault);
        SystemConfig::SetDesktopFolders(QString(), QString());
    }

    QSharedPointer<ConfigService> service(const QString &env = QStringLiteral("prod"), const QString &uploadUrl = QString())
    {
        // The counter gives each service its own document path, so a case that builds several does
        // not overwrite an earlier document.
        const QString path = QStringLiteral("/config/%1.json").arg(++m_configs);
        const QString url = uploadUrl.isEmpty() ? server.url("/anon/").toString() : uploadUrl;
        const QString document = QStringLiteral("{\"service:anon_file_upload\": \"%1\", \"env\": \"%2\"}").arg(url, env);
        return TestSupport::servedConfigService(server, path, document.toUtf8());
    }

    // The failures raised, as "type|details".
    QStringList reports() const
    {
        QStringList texts;
        for (const QList<QVariant> &report : m_reports) {
            // Each recorded report has to name the watch, so this is checked here for every case
            // that reads the reports.
            EXPECT_EQ(report[0].toString(), kMuid);
            texts << QStringLiteral("%1|%2").arg(report[1].toString(), report[2].toString());
        }
        return texts;
    }

    // The request's outcome: "done <url>" or "failed <url>: <error>", in order.
    struct Outcome
    {
        explicit Outcome(AnonymousUploadRequest &request)
        {
            // The lambdas write into this object. context is declared after events and so
            // destroyed before it, which ends the connections while the list still exists.
            QObject::connect(&request, &AnonymousUploadRequest::anonymousUploadDone, &context,
                [this](const QString &url) { events << "done " + url; });
            QObject::connect(&request, &AnonymousUploadRequest::anonymousUploadFailed, &context,
                [this](const QString &error, const QString &url) { events << "failed " + url + ": " + error; });
        }
        // Returns as soon as enough events have arrived and does not prove that no more follow;
        // callers check the size themselves.
        bool wait(int count = 1) { return QTest::qWaitFor([&] { return events.size() >= count; }, TestSupport::waitBound()); }

        QStringList events;
        QObject context;
    };

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    HttpServer server;

private:
    int m_configs = 0;
    // Read while the fixture is built, before a test body can change the default, so the
    // destructor restores the right value.
    int m_timeoutDefault = INetworkRequest::getTimeoutSecsDefault();
    QSignalSpy m_reports { &ErrorSignaller::instance(), &ErrorSignaller::errorReport };
};

} // namespace

TEST_F(AnonymousUploadTest, exampleNameIsPostedWithTheExactBytesAsOctetStreamWithoutTokens)
{
    // The default service says "prod" and masking is asked for, hence the X characters. The id
    // "0x00a80000" becomes "00A80000", whose third and fourth characters give the ending "A8".
    const QString name = "0_00001001_0000000B_XXXXXXXXXXXX_0108042_00A80000_123456789123_1500000000_LINUX_030309.A8";
    server.answer("/anon/" + name, 200, "stored");
    AnonymousUploadRequest request(service(), device(), "0x00a80000", kBytes, true);
    Outcome outcome(request);
    EXPECT_TRUE(request.getUrl().isEmpty());
    request.upload();
    ASSERT_TRUE(outcome.wait());

    const QString url = server.url("/anon/" + name).toString();
    EXPECT_EQ(request.getUrl(), url);
    EXPECT_EQ(outcome.events, QStringList { "done " + url });
    const auto posted = server.requests("/anon/" + name);
    // A fatal assertion, since the lines below index the first request.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].body, kBytes);
    EXPECT_EQ(posted[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(posted[0].header("Content-Length"), QByteArray::number(kBytes.size()));
    EXPECT_FALSE(posted[0].hasHeader("Authorization"));
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_TRUE(log.lines().contains("|10|Information|AnonymousUploadRequest::upload|URL=" + url));
}

TEST_F(AnonymousUploadTest, nameGoesBeforeTheFirstQueryOfTheUploadUrl)
{
    // The environment is "test", so the MUID stays readable although masking is asked for. "1f"
    // becomes "0000001F", and its third and fourth characters give "00".
    const QString name = "0_00001001_0000000B_0000AB12C123_0108042_0000001F_123456789123_1500000000_LINUX_030309.00";
    server.answer("/anon/" + name, 200, "stored");
    AnonymousUploadRequest request(service("test", server.url("/anon/?key=a&b=c").toString()), device(), "1f", kBytes, true);
    Outcome outcome(request);
    request.upload();
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.events, QStringList { "done " + server.url("/anon/" + name + "?key=a&b=c").toString() });
    const auto posted = server.requests("/anon/" + name);
    ASSERT_EQ(posted.size(), 1);
    // The raw target shows the name ahead of the "?" and the query unchanged after it.
    EXPECT_EQ(posted[0].target, ("/anon/" + name + "?key=a&b=c").toLatin1());
}

// Covers padding, the prefix "0x" in both cases, ids over eight characters, missing and empty
// version parts and recovery mode, first through the static functions and then through the joined
// prefix.
TEST_F(AnonymousUploadTest, fieldsOfTheName)
{
    struct Case
    {
        const char *id;
        const char *swVersion;
        bool recovery;
        const char *product;
        const char *software;
    } cases[] = {
        { "1f", "1.8.42", false, "0000001F", "0108042" },
        { "0xabcdef0123", "1.8.42", false, "ABCDEF0123", "0108042" },
        { "0X1", "10.12.345", false, "00000001", "1012345" },
        { "", "1.8", false, "00000000", "0000000" },
        { "1001", "1.8.", false, "00001001", "0108000" },
        { "0x0b", "1.8.42", true, "0000000B", "XXXXXXX" },
    };
    EXPECT_EQ(AnonymousUploadRequest::formatId("1f"), "0000001F");
    EXPECT_EQ(AnonymousUploadRequest::formatId("0x00a80000"), "00A80000");
    EXPECT_EQ(AnonymousUploadRequest::formatId("0xabcdef0123"), "ABCDEF0123");
    EXPECT_EQ(AnonymousUploadRequest::formatAppVersion("3.3.9"), "030309");
    EXPECT_EQ(AnonymousUploadRequest::formatAppVersion("10.11.12.13"), "101112");
    EXPECT_EQ(AnonymousUploadRequest::formatAppVersion("3.3"), "000000");
    // A part over two characters keeps its end: "123" gives "23", followed by "04" and "05".
    EXPECT_EQ(AnonymousUploadRequest::formatAppVersion("123.4.5"), "230405");
    EXPECT_EQ(AnonymousUploadRequest::formatOSVersion("LINUX"), "LINUX");
    EXPECT_EQ(AnonymousUploadRequest::formatOSVersion("Ubuntu LINUX"), "LINUX");

    for (const Case &c : cases) {
        FitnessDeviceInfo info = device();
        info.setProductId(c.id);
        info.setInRecoveryMode(c.recovery);
        info.setSwVersion(c.swVersion);
        EXPECT_EQ(AnonymousUploadRequest::getProductId(info), c.product) << c.id;
        EXPECT_EQ(AnonymousUploadRequest::getSoftwareVersion(info), c.software) << c.id;
        // A null service is allowed here: the application version falls back to zeros and the MUID
        // is never masked.
        AnonymousUploadRequest request(nullptr, info, "0x00a80000", kBytes, false);
        EXPECT_EQ(request.makeDevInfoPrefixString(),
            QStringLiteral("%1_%2_0000000B_%3_%4").arg(c.recovery ? "1" : "0", c.product, kMuid, c.software))
            << c.id;
    }
    FitnessDeviceInfo info = device();
    // Exactly eight characters without a prefix pass through unchanged.
    info.setHwRevision("12345678");
    EXPECT_EQ(AnonymousUploadRequest::getHardwareId(info), "12345678");
}

// The table pins how environment names are matched: "prodx" counts as production but "preprod"
// does not, and of the two names ending in "-prod" only the beta one lifts the mask.
TEST_F(AnonymousUploadTest, watchIdIsMaskedOnlyWhenAskedInProductionOutsideBeta)
{
    struct Case
    {
        const char *env;
        bool mask;
        bool masked;
    } cases[] = {
        { "prod", true, true },
        { "prodx", true, true },
        { "prod", false, false },
        { "beta-prod", true, false },
        { "alpha-prod", true, true },
        { "test", true, false },
        { "preprod", true, false },
    };
    for (const Case &c : cases) {
        AnonymousUploadRequest request(service(c.env), device(), "0x00a80000", kBytes, c.mask);
        const QString watchId = c.masked ? "XXXXXXXXXXXX" : kMuid;
        EXPECT_EQ(request.makeDevInfoPrefixString(), "0_00001001_0000000B_" + watchId + "_0108042") << c.env << c.mask;
    }
}

TEST_F(AnonymousUploadTest, batchIdIsOnePerConnection)
{
    // The real generator is needed here, since the fixed one ignores its seed and would give every
    // connection the same number.
    AnonymousUploadRequest::setBatchNumberGenerator(nullptr);
    FitnessDeviceInfo first = device();
    FitnessDeviceInfo again = device();
    FitnessDeviceInfo later = device();
    later.setConnectTime(1500000001);
    const QString batch = AnonymousUploadRequest(nullptr, first, "0x1", kBytes, false).makeBatchId();
    EXPECT_EQ(AnonymousUploadRequest(nullptr, again, "0x2", kBytes, false).makeBatchId(), batch);
    // One second later the seed is higher by 1, which moves the draw by 48271: from 1941357748 to
    // 1941406019.
    EXPECT_NE(AnonymousUploadRequest(nullptr, later, "0x1", kBytes, false).makeBatchId(), batch);
    EXPECT_TRUE(batch.endsWith("123"));
    bool isNumber = false;
    // Without the three MUID characters only the number is left. It has ten digits, so there is no
    // "-" to spoil the conversion, and it has to stay below 2 to the power of 31.
    EXPECT_LT(batch.chopped(3).toLongLong(&isNumber), 2147483648LL);
    EXPECT_TRUE(isNumber) << batch.toStdString();

    // The connect time's low 32 bits seed it.
    FitnessDeviceInfo wrapped = device();
    // Adding 2 to the power of 32 leaves the low 32 bits at 1500000000, so the seed and the batch
    // id are the same as before.
    wrapped.setConnectTime(1500000000L + (1L << 32));
    EXPECT_EQ(AnonymousUploadRequest(nullptr, wrapped, "0x1", kBytes, false).makeBatchId(), batch);

    AnonymousUploadRequest::setBatchNumberGenerator(&fourDigits);
    FitnessDeviceInfo shortMuid = device();
    shortMuid.setMUID(L"7");
    EXPECT_EQ(AnonymousUploadRequest(nullptr, first, "0x1", kBytes, false).makeBatchId(), "4711--123");
    // The MUID "7" is filled at its end to "700", after "4711" has been padded to six characters.
    EXPECT_EQ(AnonymousUploadRequest(nullptr, shortMuid, "0x1", kBytes, false).makeBatchId(), "4711--700");
}

TEST_F(AnonymousUploadTest, slashInAVersionStaysInOneSegment)
{
    FitnessDeviceInfo info = device("1.8.4/2");
    // Holds the characters that would split a path, start a query or start a fragment. In the
    // version, "4/2" already has three characters and is not padded.
    info.setMUID(L"AB/?#12C123");
    AnonymousUploadRequest request(service("test"), info, "0x00a80000", kBytes, true);
    Outcome outcome(request);
    // No answer is scripted for this name, so either outcome will do; the case only needs the
    // request to have arrived.
    request.upload();
    ASSERT_TRUE(outcome.wait());
    QList<TestSupport::RecordedRequest> uploads;
    for (const auto &recorded : server.requests()) {
        // Leaves out requests for other paths, so the count below covers uploads alone.
        if (recorded.target.startsWith("/anon/"))
            uploads << recorded;
    }
    ASSERT_EQ(uploads.size(), 1);
    // "/", "?" and "#" arrive as %2F, %3F and %23, so the server sees one segment.
    EXPECT_EQ(uploads[0].target,
        "/anon/0_00001001_0000000B_AB%2F%3F%2312C123_01084%2F2_00A80000_123456789123_1500000000_LINUX_030309.A8");
    EXPECT_EQ(uploads[0].body, kBytes);
}

TEST_F(AnonymousUploadTest, serverErrorIsReportedOnceAsType8)
{
    server.answer(kPath, 500, "broken");
    AnonymousUploadRequest request(service("test"), device(), "0x1", kBytes, false);
    Outcome outcome(request);
    request.upload();
    ASSERT_TRUE(outcome.wait());
    // The failure is reported by onReplyError, before the reply finishes. Waiting for the log line
    // of onUploadDone lets the finish pass too, so a second report would show in the counts below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesOf("AnonymousUploadRequest::onUploadDone").isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(server.requestCount(kPath), 1);
    ASSERT_EQ(outcome.events.size(), 1);
    EXPECT_TRUE(outcome.events[0].startsWith("failed " + server.url(kPath).toString() + ": ")) << outcome.events[0].toStdString();
    const QStringList raised = reports();
    ASSERT_EQ(raised.size(), 1);
    EXPECT_TRUE(raised[0].startsWith("8|")) << raised[0].toStdString();
    EXPECT_TRUE(raised[0].contains("HTTP=500")) << raised[0].toStdString();
    // 401 is Qt's error code for an internal server error, not the HTTP status; the report above
    // carries the 500.
    EXPECT_EQ(log.linesOf("AnonymousUploadRequest::onUploadDone"), QStringList { "Information|Error: 401" });
}

TEST_F(AnonymousUploadTest, untrustedServerGivesTheTlsReportOnly)
{
    HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    AnonymousUploadRequest request(service("test", untrusted.url("/anon/").toString()), device(), "0x1", kBytes, false);
    Outcome outcome(request);
    request.upload();
    ASSERT_TRUE(outcome.wait());
    // The reply's own end comes after the TLS report; nothing more is reported with it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.linesOf("AnonymousUploadRequest::onUploadDone").isEmpty(); }, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    const QStringList raised = reports();
    ASSERT_EQ(raised.size(), 1) << raised.join('\n').toStdString();
    EXPECT_TRUE(raised[0].startsWith("19|")) << raised[0].toStdString();
    // mid(3) removes "19|", which leaves the text that the failed signal must carry as well.
    EXPECT_EQ(outcome.events, QStringList { "failed " + request.getUrl() + ": " + raised[0].mid(3) });
    // The handshake error that follows is passed by without a log line, because the TLS errors
    // were already reported.
    EXPECT_EQ(log.linesOf("AnonymousUploadRequest::onReplyError"), QStringList());
    // The connection fails in the handshake, so the HTTP request never reaches the server.
    EXPECT_EQ(untrusted.requestCount(kPath), 0);
}

TEST_F(AnonymousUploadTest, stalledServerFailsAsType8AfterTheTimeOut)
{
    // Set before upload(), which reads the default when it starts the timer.
    INetworkRequest::setTimeoutSecsDefault(1);
    server.script(kPath, { HttpServer::Step::hang() });
    AnonymousUploadRequest request(service("test"), device(), "0x1", kBytes, false);
    Outcome outcome(request);
    request.upload();
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.events.size(), 1);
    const QStringList raised = reports();
    ASSERT_EQ(raised.size(), 1);
    // 4 is Qt's time-out error, and the 1000 ms are divided back to 1 s.
    EXPECT_EQ(raised[0], "8|Error 4 (HTTP=0), No answer within 1 s");
    // Lets the held answer go after the time-out, so a reply that was still connected would show
    // up as another event.
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(outcome.events.size(), 1) << "the aborted reply reports nothing more";
}

TEST_F(AnonymousUploadTest, deletingARunningRequestAbortsItSilently)
{
    server.script(kPath, { HttpServer::Step::hang() });
    auto request = std::make_unique<AnonymousUploadRequest>(service("test"), device(), "0x1", kBytes, false);
    Outcome outcome(*request);
    request->upload();
    // Waits until the server has the POST, so the deletion meets a running reply and not one that
    // is yet to be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount(kPath) == 1; }, TestSupport::waitBound()));
    request.reset();
    server.releaseHolds();
    EXPECT_EQ(log.linesOf("AnonymousUploadRequest::~AnonymousUploadRequest"), QStringList { "Information|Aborting request" });
    TestSupport::deliverPostedEvents();
    // Checked after posted events have been delivered, so a signal queued by the abort would have
    // been seen.
    EXPECT_TRUE(outcome.events.isEmpty());
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(AnonymousUploadTest, withoutAnUploadUrlTheRequestFailsOnTheNextTurn)
{
    AnonymousUploadRequest request(nullptr, device(), "0x1", kBytes, false);
    Outcome outcome(request);
    request.upload();
    // Nothing may arrive inside upload() itself: an owner gets this failure from the event loop,
    // like one from the network.
    EXPECT_TRUE(outcome.events.isEmpty());
    ASSERT_TRUE(outcome.wait());
    // The gap between "failed" and the colon is the empty address, since no URL was built.
    EXPECT_EQ(outcome.events, QStringList { "failed : No anonymous upload URL configured" });
    EXPECT_EQ(reports(), QStringList { "8|No anonymous upload URL configured" });
}
