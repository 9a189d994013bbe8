#include "UpdateTestSupport.h"

#include "ErrorSignaller.h"
#include "OrvaneUpdateChecker.h"
#include "ServiceBusy.h"
#include "TestCertificates.h"
#include "TestWait.h"

#include <QNetworkReply>

namespace {

using TestSupport::HttpServer;
using TestSupport::Reply;

// What one check emitted, in order: "uploadError(<text>)", "report(<muid>,<type>,<text>)"
// and "check", with the reported info.
struct CheckEvents
{
    explicit CheckEvents(OrvaneUpdateChecker &checker)
    {
        QObject::connect(&checker, &OrvaneUpdateChecker::uploadError, &context,
            [this](const QString &text) { events << QStringLiteral("uploadError(%1)").arg(text); });
        QObject::connect(&ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
            [this](const QString &muid, int type, const QString &text) {
                events << QStringLiteral("report(%1,%2,%3)").arg(muid).arg(type).arg(text);
            });
        QObject::connect(&checker, &OrvaneUpdateChecker::orvaneUpdateCheck, &context, [this](const OrvaneUpdateInfo &info) {
            events << QStringLiteral("check");
            infos << info;
        });
    }

    bool waitReport(int timeoutMs = TestSupport::waitBound())
    {
        return QTest::qWaitFor([this] { return !infos.isEmpty(); }, timeoutMs);
    }

    QStringList events;
    QList<OrvaneUpdateInfo> infos;
    QObject context;
};

using UpdateCheck = UpdateTest;

TEST_F(UpdateCheck, theDescriptionNamedByTheServiceIsReadWithItsFolderAsBase)
{
    server.answer("/app/update.xml",
        Reply(200, description({ "version=\"3.4.0\" url=\"installers/app.run\" fileSize=\"77\" sha256=\"ab\"" })));
    auto cfg = service(server.url("/app/update.xml").toString());
    OrvaneUpdateChecker checker;
    CheckEvents events(checker);
    checker.checkOrvaneUpdate(cfg.data());
    EXPECT_TRUE(checker.isChecking());
    ASSERT_TRUE(events.waitReport());
    EXPECT_FALSE(checker.isChecking());
    EXPECT_EQ(events.events, QStringList { "check" });
    const OrvaneUpdateInfo &info = events.infos.first();
    EXPECT_TRUE(info.valid);
    EXPECT_TRUE(info.isUpdate);
    EXPECT_EQ(info.currentVersion, "3.3.9");
    EXPECT_EQ(info.url, server.url("/app/installers/app.run").toString());
    EXPECT_EQ(info.fileSize, 77);
    const QList<TestSupport::RecordedRequest> requests = server.requests("/app/update.xml");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests.first().hasHeader("Authorization"));
    EXPECT_TRUE(log.linesOf("OrvaneUpdateChecker::checkOrvaneUpdate").contains("Information|Current version 3.3.9"));
    EXPECT_TRUE(log.linesOf("OrvaneUpdateChecker::doCheck")
                    .contains("Information|Request update config: " + server.url("/app/update.xml").toString()));
}

TEST_F(UpdateCheck, aBodyInNeitherFormIsAnInvalidReportWithoutUploadError)
{
    const struct
    {
        const char *name;
        QByteArray body;
        bool valid;
        QString version;
    } cases[] = {
        { "legacy form", "<r><latestVersion><Major>3</Major><Minor>4</Minor><Build>1</Build>"
                         "<LINUXURL>http://h/app.run</LINUXURL></latestVersion></r>",
            true, "3.4.1" },
        { "new form for another platform", "<KivaloAppSWVersion><installerInfo platform=\"mac\" version=\"4\"/></KivaloAppSWVersion>",
            false, "" },
        { "not XML", "{\"json\": true}", false, "" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        server.answer("/update.xml", Reply(200, each.body));
        auto cfg = service(server.url("/update.xml").toString());
        OrvaneUpdateChecker checker;
        CheckEvents events(checker);
        checker.checkOrvaneUpdate(cfg.data());
        ASSERT_TRUE(events.waitReport());
        EXPECT_EQ(events.events, QStringList { "check" });
        EXPECT_EQ(events.infos.first().valid, each.valid);
        EXPECT_EQ(events.infos.first().version, each.version);
        EXPECT_EQ(events.infos.first().currentVersion, "3.3.9");
    }
}

TEST_F(UpdateCheck, aFailedFetchGivesOneReportAfterItsUploadError)
{
    HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    untrusted.answer("/update.xml", Reply(200, description({ "version=\"3.4.0\"" })));
    server.script("/stalled.xml", { HttpServer::Step::hang() });
    server.answer("/broken.xml", Reply(500, "down"));
    server.script("/busy.xml", { HttpServer::Step::answer(Reply(503).header("Retry-After", "120")) });

    const struct
    {
        const char *name;
        QUrl url;
        // Requests the server saw (a failed handshake brings none; an answer is not asked again).
        int attempts;
        QStringList before;
    } cases[] = {
        { "stalled", server.url("/stalled.xml"), 2, { "uploadError(Request timedout)", "report(WATCH-7,35,)" } },
        { "HTTP 500", server.url("/broken.xml"), 1,
            { "report(WATCH-7,17,Error 401 (HTTP=500), Error transferring " + server.url("/broken.xml").toString()
                    + " - server replied: Internal Server Error)",
                "uploadError(Upload error = 401)" } },
        { "503 with Retry-After", server.url("/busy.xml"), 1,
            { "report(WATCH-7,17,Error 403 (HTTP=503), Error transferring " + server.url("/busy.xml").toString()
                    + " - server replied: Service Unavailable)",
                "uploadError(Upload error = 403)" } },
        { "untrusted TLS", untrusted.url("/update.xml"), 0,
            { "report(WATCH-7,26,SSL errors:11 The issuer certificate of a locally looked up certificate could not be "
              "found:12 No certificates could be verified)",
                "uploadError(Upload error = 6)" } },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        auto cfg = service(each.url.toString(), QString(), L"WATCH-7");
        OrvaneUpdateChecker checker;
        CheckEvents events(checker);
        checker.checkOrvaneUpdate(cfg.data());
        ASSERT_TRUE(events.waitReport());
        EXPECT_EQ(events.events, each.before + QStringList { "check" });
        EXPECT_FALSE(events.infos.first().valid);
        EXPECT_EQ(events.infos.first().currentVersion, "3.3.9");
        const HttpServer &at = each.url.port() == server.port() ? server : untrusted;
        EXPECT_EQ(at.requestCount(each.url.path()), each.attempts);
        server.releaseHolds();
        // The next case's configuration comes from the same server.
        ServiceBusy::forgetAll();
    }
}

TEST_F(UpdateCheck, aSecondCheckWhileOneRunsIsRefused)
{
    server.script("/update.xml",
        { HttpServer::Step::answer(Reply(200, description({ "version=\"3.4.0\" url=\"http://h/a\"" }))).delayed(300) });
    auto cfg = service(server.url("/update.xml").toString());
    OrvaneUpdateChecker checker;
    CheckEvents events(checker);
    checker.checkOrvaneUpdate(cfg.data());
    checker.checkOrvaneUpdate(cfg.data());
    EXPECT_TRUE(log.linesOf("OrvaneUpdateChecker::checkOrvaneUpdate").contains("Information|Update check already in progress"));
    ASSERT_TRUE(events.waitReport());
    EXPECT_TRUE(events.infos.first().valid);
    EXPECT_EQ(server.requestCount("/update.xml"), 1);
    EXPECT_EQ(events.infos.size(), 1);
}

TEST_F(UpdateCheck, aCheckerDestroyedMidFetchReportsNothing)
{
    server.script("/update.xml", { HttpServer::Step::hang() });
    auto cfg = service(server.url("/update.xml").toString());
    QStringList events;
    {
        OrvaneUpdateChecker checker;
        QObject::connect(&checker, &OrvaneUpdateChecker::orvaneUpdateCheck, [&events] { events << "check"; });
        checker.checkOrvaneUpdate(cfg.data());
        ASSERT_TRUE(server.waitForRequests("/update.xml", 1));
    }
    server.releaseHolds();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
}

} // namespace
