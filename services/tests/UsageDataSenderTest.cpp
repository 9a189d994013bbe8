/*
 * Runs UsageDataSender::Send against a local HTTP server and reads the outcome from the dataSent
 * signal, whose argument is 0 on success and a QNetworkReply error code otherwise. The fixture
 * supplies the watch, preferences, configuration, sender and spy, and the tests compare the signal
 * with the recorded requests, the log and the failure reports. Retry count and time-out are static
 * settings of the sender, so whatever a test changes must be put back.
 */
#include "UsageDataSender.h"

#include "Preferences.h"
#include "SupportTestSupport.h"
#include "TestWait.h"

#include <QNetworkReply>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

constexpr const char *kMuid = "00A1B2C3D4E5";

// A document that cannot be written.
class UnserialisableSender : public UsageDataSender
{
protected:
    // With false from here Send gives up before it posts anything.
    bool serialise(const Preferences &, QByteArray &) const override { return false; }
};

class UsageDataSenderTest : public SupportTest
{
protected:
    UsageDataSenderTest()
    {
        // Without retries one scripted failure leads straight to one outcome.
        UsageDataSender::setRetryCount(0);
        watch.setProductId("0x0b000000");
        watch.setSwVersion("1.8.42");
        preferences.SetWatchName("Trail watch");
    }
    // Both settings outlive the fixture, so they are set again here; the time-out is the one that
    // failuresAreReportedByKind changes.
    ~UsageDataSenderTest() override
    {
        UsageDataSender::setRetryCount(3);
        UsageDataSender::setTimeoutSecs(40);
    }

    QList<int> codes() const
    {
        QList<int> list;
        for (const QList<QVariant> &signal : sent)
            list << signal[0].toInt();
        return list;
    }
    // Looks at what has been collected, so it also succeeds when the signal came before the call;
    // QSignalSpy::wait would wait for a further one.
    bool waitSent() { return QTest::qWaitFor([&] { return !sent.isEmpty(); }, TestSupport::waitBound()); }

    // The order of these members matters: configuration takes the address of watch, and the spy
    // needs a finished sender.
    FitnessDeviceInfo watch { QString::fromLatin1(kMuid).toStdWString() };
    Preferences preferences { kMuid };
    QSharedPointer<ConfigService> configuration = service(nullptr, "prod", &watch);
    UsageDataSender sender;
    QSignalSpy sent { &sender, &UsageDataSender::dataSent };
};

} // namespace

TEST_F(UsageDataSenderTest, successPostsTheTenPartsWithoutTokensAndSendsZero)
{
    server.answer("/activity/", 200, "ok");
    sender.Send(configuration.data(), "3.3.9", preferences, watch, false);
    ASSERT_TRUE(waitSent());
    EXPECT_EQ(codes(), QList<int> { 0 });
    EXPECT_TRUE(reports().isEmpty());
    const auto posted = server.requests("/activity/");
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_FALSE(posted[0].hasHeader("Authorization"));
    // The query stays empty because this watch has a MUID; compare the next test.
    EXPECT_TRUE(posted[0].query.isEmpty());
    QStringList names;
    for (const auto &part : posted[0].parts)
        names << part.name;
    EXPECT_EQ(names,
        QStringList({ "preferencesFile", "muid", "hardwareRevision", "productId", "softwareVersion",
            "appSoftwareVersion", "appTimeZone", "recovery", "firstUse", "populateExporters" }));
    // Guards the fixed indexes below: 9 is populateExporters, "0" for the false passed to Send,
    // and 1 is the MUID.
    ASSERT_EQ(posted[0].parts.size(), 10);
    EXPECT_EQ(posted[0].parts[9].content, "0");
    EXPECT_EQ(posted[0].parts[1].content, kMuid);
    EXPECT_TRUE(posted[0].parts[0].content.contains("<watchName>Trail watch</watchName>"));
    EXPECT_TRUE(log.linesOf("UsageDataSender::Send").contains("Information|Send data to: " + server.url("/activity/").toString()));
}

TEST_F(UsageDataSenderTest, anEmptyMuidAddsTheErrorSuffix)
{
    server.answer("/activity/", 200, "ok");
    // A default device has an empty MUID. The suffix follows this device, although the preferences
    // still carry kMuid.
    FitnessDeviceInfo nameless;
    sender.Send(configuration.data(), "3.3.9", preferences, nameless, true);
    ASSERT_TRUE(waitSent());
    EXPECT_EQ(codes(), QList<int> { 0 });
    const auto posted = server.requests("/activity/");
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].target, "/activity/?muidError=cmuid");
    // value gives an empty part when the list is shorter, so no size check is needed first.
    EXPECT_EQ(posted[0].parts.value(9).content, "1");
}

TEST_F(UsageDataSenderTest, aSecondSendMakesTheFirstReplyUnknown)
{
    server.answer("/activity/", 200, "ok");
    sender.Send(configuration.data(), "3.3.9", preferences, watch, false);
    sender.Send(configuration.data(), "3.3.9", preferences, watch, false);
    // Waits for both outcomes, since either reply may come first. The reply to the first request
    // is no longer the one the sender expects, so it ends in the log and not in a second dataSent.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !sent.isEmpty() && !log.linesOf("UsageDataSender::onSentUsageData").isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(server.requestCount("/activity/"), 2);
    EXPECT_EQ(codes(), QList<int> { 0 });
    EXPECT_EQ(log.linesOf("UsageDataSender::onSentUsageData"), QStringList { "Error|Unknown response received" });
}

TEST_F(UsageDataSenderTest, failuresAreReportedByKind)
{
    // Its answer would be a 200, so the failure in that case can come only from the certificate.
    HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    struct Case
    {
        const char *name;
        HttpServer::Step step;
        bool tls;
        // The number that follows the MUID in the failure report; code is the one carried by
        // dataSent.
        int type;
        int code;
    } cases[] = {
        { "server error", HttpServer::Step::answer(Reply(500, "broken")), false, 16, QNetworkReply::InternalServerError },
        { "untrusted", HttpServer::Step::answer(Reply(200, "ok")), true, 25, QNetworkReply::SslHandshakeFailedError },
        { "silence", HttpServer::Step::hang(), false, 34, QNetworkReply::TimeoutError },
    };
    for (const Case &c : cases) {
        // Short only where nothing answers: an answer must never race the time-out.
        UsageDataSender::setTimeoutSecs(c.step.kind == HttpServer::Step::Kind::Hang ? 1 : 40);
        // Both servers get the step, and the configuration built below decides which of them is
        // asked.
        server.script("/activity/", { c.step });
        untrusted.script("/activity/", { c.step });
        const auto at = service(c.tls ? &untrusted : nullptr, "prod", &watch);
        UsageDataSender one;
        QSignalSpy oneSent(&one, &UsageDataSender::dataSent);
        // Reports pile up over the cases, so the check looks only at those added after this point.
        const int before = reports().size();
        one.Send(at.data(), "3.3.9", preferences, watch, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !oneSent.isEmpty(); }, TestSupport::waitBound())) << c.name;
        EXPECT_EQ(oneSent.count(), 1) << c.name;
        EXPECT_EQ(oneSent[0][0].toInt(), c.code) << c.name;
        EXPECT_EQ(reports().mid(before), QStringList { QStringLiteral("%1|%2").arg(kMuid).arg(c.type) }) << c.name;
        // Lets go of the request that the silence case left hanging.
        server.releaseHolds();
    }
}

TEST_F(UsageDataSenderTest, aDocumentThatCannotBeWrittenEndsWithoutARequest)
{
    UnserialisableSender failing;
    QSignalSpy failingSent(&failing, &UsageDataSender::dataSent);
    // The outcome comes on a later turn of the event loop, not inside Send. That is why wait can
    // be used below: it returns true only for a signal that arrives after it has started.
    failing.Send(configuration.data(), "3.3.9", preferences, watch, false);
    EXPECT_TRUE(failingSent.isEmpty()) << "on the next turn";
    ASSERT_TRUE(failingSent.wait(TestSupport::waitBound()));
    EXPECT_EQ(failingSent[0][0].toInt(), int(QNetworkReply::UnknownContentError));
    EXPECT_EQ(log.linesOf("UsageDataSender::Send").last(), QStringLiteral("Error|Failed to serialise date for: %1").arg(kMuid));
    EXPECT_EQ(server.requestCount("/activity/"), 0);
    // A document that cannot be written is logged but not reported, unlike the network failures
    // above.
    EXPECT_TRUE(reports().isEmpty());
}
