#include "AnonymousUploadRequest.h"
#include "BuildPaths.h"
#include "AppMachine.h"
#include "AutoStart.h"
#include "CheckLegalState.h"
#include "ConfigService.h"
#include "CrashReportUploader.h"
#include "CrashReporterState.h"
#include "CrashReporterUploadState.h"
#include "EnglishLocales.h"
#include "ErrorState.h"
#include "GetAppConfigState.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "LogCapture.h"
#include "MinidumpUploader.h"
#include "QNetworkReplyWrapper.h"
#include "Locales.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "Time.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTranslator>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <future>

using TestSupport::HttpServer;
using TestSupport::TempDir;

namespace {

std::string text(const QStringList &lines)
{
    return lines.join('\n').toStdString();
}

// The terms state between INITIAL and a stand-in for the configuration state, with the
// handler's acceptLegal() wired to it, in a user-data folder of its own.
class CheckLegal : public ::testing::Test
{
protected:
    CheckLegal()
    {
        QFile::remove(AutoStart::entryPath());
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
        app.edge(legal, legal, SIGNAL(AcceptLegal()), next);
        QObject::connect(&app.commands, &AppCommands::acceptLegal, legal, &CheckLegalState::onAcceptLegal);
        // Whether each AcceptLegal() came while the state was still inside its entry.
        QObject::connect(legal, &CheckLegalState::AcceptLegal, legal,
            [this] { acceptedDuringEntry.append(legalEntered.isEmpty()); });
    }
    ~CheckLegal() override
    {
        SystemConfig::SetDesktopFolders(QString(), QString());
        QFile::remove(AutoStart::entryPath());
    }

    std::string waitingLine() const { return text(log.linesOf("CheckLegalState::onEntry")); }
    std::string acceptLines() const { return text(log.linesOf("CheckLegalState::onAcceptLegal")); }

    TempDir dir;
    TestSupport::LogCapture log;
    AppMachine app;
    CheckLegalState *legal = app.add(new CheckLegalState, AppTag::CHECKLEGAL);
    HandlerState *next = app.add(new HandlerState(0), AppTag::GETAPPCONFIG);
    QSignalSpy legalEntered { legal, &QState::entered };
    QSignalSpy waiting { legal, &CheckLegalState::Waiting };
    QList<bool> acceptedDuringEntry;
};

} // namespace

TEST_F(CheckLegal, acceptedTermsPassDuringTheEntry)
{
    dir.write("LegalTermsFile1", QByteArray());
    ASSERT_EQ(legal->getProgress(), 0);

    ASSERT_TRUE(app.startInto(legal));
    EXPECT_EQ(acceptedDuringEntry, QList<bool>({ true }));
    EXPECT_EQ(waiting.count(), 0);
    EXPECT_EQ(waitingLine(), "");
    EXPECT_EQ(app.entries, AppTags({ AppTag::INITIAL, AppTag::CHECKLEGAL, AppTag::GETAPPCONFIG }));
    EXPECT_FALSE(QFileInfo::exists(AutoStart::entryPath()));
}

TEST_F(CheckLegal, withoutTheFlagFileItWaitsAndAcceptingRecordsIt)
{
    const QString flag = SystemConfig::GetLegalFlagFile();
    ASSERT_EQ(flag, dir.filePath("LegalTermsFile1"));

    ASSERT_TRUE(app.startInto(legal));
    EXPECT_EQ(waiting.count(), 1);
    EXPECT_EQ(waitingLine(), "Information|Waiting on accepting terms & conditions");
    EXPECT_TRUE(AutoStart::isLaunchAtStartup()) << "a first start launches at log-in";
    EXPECT_TRUE(acceptedDuringEntry.isEmpty());
    EXPECT_EQ(app.tag(), AppTag::CHECKLEGAL);

    emit app.commands.acceptLegal();
    EXPECT_EQ(app.tag(), AppTag::GETAPPCONFIG);
    EXPECT_EQ(acceptedDuringEntry, QList<bool>({ false }));
    ASSERT_TRUE(QFileInfo::exists(flag));
    EXPECT_EQ(QFileInfo(flag).size(), 0);
    EXPECT_EQ(acceptLines(), text({ "Information|" + flag + " CREATE" }));

    // Accepted again: the file made anew and the signal again, but the machine stays.
    dir.write("LegalTermsFile1", "left over");
    emit app.commands.acceptLegal();
    EXPECT_EQ(acceptedDuringEntry, QList<bool>({ false, false }));
    EXPECT_EQ(QFileInfo(flag).size(), 0);
    EXPECT_EQ(app.entries, AppTags({ AppTag::INITIAL, AppTag::CHECKLEGAL, AppTag::GETAPPCONFIG }));
    EXPECT_EQ(waiting.count(), 1);
}

TEST_F(CheckLegal, aFlagFileThatCannotBeWrittenStillAccepts)
{
    // A user-data "folder" that is a plain file: nothing can be created in it, even as root.
    const QString notAFolder = dir.write("not-a-folder", "x");
    SystemConfig::SetDesktopFolders(notAFolder, dir.path());
    const QString flag = SystemConfig::GetLegalFlagFile();

    ASSERT_TRUE(app.startInto(legal));
    EXPECT_EQ(waiting.count(), 1);

    emit app.commands.acceptLegal();
    EXPECT_EQ(acceptLines(), text({ "Information|" + flag + " ERROR" }));
    EXPECT_EQ(acceptedDuringEntry, QList<bool>({ false }));
    EXPECT_EQ(app.tag(), AppTag::GETAPPCONFIG);
    EXPECT_FALSE(QFileInfo::exists(flag));
}

namespace {

const QDate day(2024, 6, 14);

void initLocales()
{
    static const bool done = [] {
        TestLocales::chooseEnglish();
        return true;
    }();
    (void)done;
}

// The configuration state with the edges of the application's machine that touch it: on to a
// stand-in for the crash-report state, or to one of three error pages, each of which goes
// back on continueFromError(). A test-only edge leave() goes to WAITING. The service is real,
// one attempt per fetch, against the local server.
class ConfigMachine
{
public:
    ConfigMachine()
    {
        app.edge(config, config, SIGNAL(ConfigOK()), crashReport);
        app.edge(config, config, SIGNAL(ConfigFail()), networkError);
        app.edge(networkError, &app.commands, SIGNAL(continueFromError()), config);
        app.edge(config, config, SIGNAL(ConfigUnavailable()), unavailable);
        app.edge(unavailable, &app.commands, SIGNAL(continueFromError()), config);
        app.edge(config, config, SIGNAL(ConfigUnavailableTime(QString)), unavailableUntil);
        app.edge(unavailableUntil, &app.commands, SIGNAL(continueFromError()), config);
        app.edge(config, &app.commands, SIGNAL(leave()), waiting);

        record(&GetAppConfigState::ConfigOK, "ConfigOK");
        record(&GetAppConfigState::ConfigUnavailable, "ConfigUnavailable");
        record(&GetAppConfigState::ConfigFail, "ConfigFail");
        QObject::connect(config, &GetAppConfigState::ConfigUnavailableTime, config,
            [this](const QString &retryAt) { outcomes.append("ConfigUnavailableTime(" + retryAt + ")"); });
    }

    // Waits for the service's next reply; the state's outcomes are reported within it.
    bool waitForReply()
    {
        if (!QTest::qWaitFor([&] { return replies.count() > repliesSeen; }, TestSupport::waitBound()))
            return false;
        repliesSeen = replies.count();
        return true;
    }

    bool isIn(QAbstractState *state) const { return app.machine.configuration().contains(state); }

    QString url(const char *path) const { return server.url(QLatin1String(path)).toString(); }

    std::string entryLines() const { return text(log.linesOf("GetAppConfigState::onEntry")); }

    // Set up before the service is made, which reads prefs.ini.
    struct Settings
    {
        Settings()
        {
            initLocales();
            SystemConfig::SetTestPath(QString());
            SystemConfig::SetDesktopFolders(dir.path(), dir.path());
            ConfigService::setNumNetworkRetries(1);
            Locales::instance().setLocale(QStringLiteral("en_GB"));
            Util::Time::setTestTimeNow(
                Util::Time(static_cast<long>(QDateTime(day, QTime(12, 0)).toSecsSinceEpoch()), 0));
        }
        ~Settings()
        {
            Util::Time::clearTestTime();
            ConfigService::setNumNetworkRetries(5);
            SystemConfig::SetDesktopFolders(QString(), QString());
        }
        TempDir dir;
    } settings;
    HttpServer server;
    TestSupport::LogCapture log;
    // One service for the whole machine, as the handler has.
    QSharedPointer<ConfigService> service { new ConfigService(
        ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr) };
    QSignalSpy replies { service.data(), &ConfigService::configServiceReply };
    int repliesSeen = 0;
    QString configUrl = url("/config.json");
    AppMachine app;
    GetAppConfigState *config = app.add(new GetAppConfigState(service, configUrl), AppTag::GETAPPCONFIG);
    HandlerState *crashReport = app.add(new HandlerState(-1), AppTag::CRASHREPORT);
    HandlerState *networkError = app.add(new HandlerState(0), AppTag::ERRORSTATE);
    HandlerState *unavailable = app.add(new HandlerState(0), AppTag::ERRORSTATE);
    HandlerState *unavailableUntil = app.add(new HandlerState(0), AppTag::ERRORSTATE);
    HandlerState *waiting = app.add(new HandlerState(0), AppTag::WAITING);
    QStringList outcomes;

private:
    void record(void (GetAppConfigState::*signal)(), const char *name)
    {
        QObject::connect(config, signal, config, [this, name] { outcomes.append(name); });
    }
};

void answerOk(HttpServer &server, const char *path)
{
    server.answer(path, TestSupport::Reply(200, R"({"env": "prod"})").contentType("application/json"));
}

} // namespace

TEST(GetAppConfigState, eachReplyGivesItsOutcomeAndTakesItsEdge)
{
    struct Case
    {
        const char *name;
        std::function<void(HttpServer &)> script;
        // The configuration URL is the built-in default one.
        bool isDefault;
        QString outcome;
        HandlerState *ConfigMachine::*target;
    };
    // 12:00 plus the 7200 s asked for: a time of the same day, the time alone.
    const QString retryAt = QLocale(QStringLiteral("en_GB")).toString(QTime(14, 0), QLocale::ShortFormat);
    const Case cases[] = {
        { "ok", [](HttpServer &s) { answerOk(s, "/config.json"); }, false, "ConfigOK", &ConfigMachine::crashReport },
        { "failure on the default URL", [](HttpServer &s) { s.answer("/config.json", 500, "broken"); }, true,
            "ConfigFail", &ConfigMachine::networkError },
        { "failure on another URL", [](HttpServer &s) { s.answer("/config.json", 404, "gone"); }, false,
            "ConfigFail", &ConfigMachine::networkError },
        { "unavailable until", [](HttpServer &s) { s.unavailable("/config.json", "7200"); }, false,
            "ConfigUnavailableTime(" + retryAt + ")", &ConfigMachine::unavailableUntil },
        { "unavailable", [](HttpServer &s) { s.unavailable("/config.json"); }, false, "ConfigUnavailable",
            &ConfigMachine::unavailable },
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigMachine m;
        c.script(m.server);
        SystemConfig::SetPalloURL(c.isDefault ? m.configUrl : QStringLiteral("prod"));
        ASSERT_EQ(SystemConfig::GetDefaultConfigUrl() == m.configUrl, c.isDefault);

        ASSERT_TRUE(m.app.startInto(m.config));
        EXPECT_EQ(m.entryLines(), "Information|Get ConfigService. URL: " + m.configUrl.toStdString());
        ASSERT_TRUE(m.waitForReply());
        EXPECT_EQ(text(m.outcomes), c.outcome.toStdString());
        EXPECT_TRUE(m.isIn(m.*c.target));
        EXPECT_EQ(m.server.requestCount("/config.json"), 1);
    }
}

TEST(GetAppConfigState, reenteredAfterAnErrorItAsksAgainAndRepliesOnce)
{
    ConfigMachine m;
    m.server.failFirst("/config.json", 2, TestSupport::Reply(500, "broken"),
        TestSupport::Reply(200, R"({"env": "prod"})").contentType("application/json"));
    QSignalSpy fail(m.config, &GetAppConfigState::ConfigFail);
    QSignalSpy ok(m.config, &GetAppConfigState::ConfigOK);

    ASSERT_TRUE(m.app.startInto(m.config));
    ASSERT_TRUE(m.waitForReply());
    EXPECT_EQ(fail.count(), 1);
    ASSERT_TRUE(m.isIn(m.networkError));

    // Each visit connects anew: a doubled connection would report a reply twice.
    emit m.app.commands.continueFromError();
    ASSERT_TRUE(m.isIn(m.config));
    ASSERT_TRUE(m.waitForReply());
    EXPECT_EQ(fail.count(), 2);
    ASSERT_TRUE(m.isIn(m.networkError));

    emit m.app.commands.continueFromError();
    ASSERT_TRUE(m.waitForReply());
    EXPECT_EQ(fail.count(), 2);
    EXPECT_EQ(ok.count(), 1);
    EXPECT_TRUE(m.isIn(m.crashReport));
    EXPECT_EQ(m.server.requestCount("/config.json"), 3);
    EXPECT_EQ(m.outcomes, QStringList({ "ConfigFail", "ConfigFail", "ConfigOK" }));
    EXPECT_EQ(m.app.entries,
        AppTags({ AppTag::INITIAL, AppTag::GETAPPCONFIG, AppTag::ERRORSTATE, AppTag::GETAPPCONFIG,
            AppTag::ERRORSTATE, AppTag::GETAPPCONFIG, AppTag::CRASHREPORT }));
    EXPECT_EQ(m.log.linesOf("GetAppConfigState::onEntry").count(), 3);
}

TEST(GetAppConfigState, aReplyAfterTheStateWasLeftReachesNobody)
{
    ConfigMachine m;
    // The server answers a failure, which would give ConfigFail, only once the state was left.
    std::promise<void> left;
    std::shared_future<void> hasLeft = left.get_future().share();
    m.server.script("/config.json", { HttpServer::Step::respond([hasLeft](const TestSupport::RecordedRequest &) {
        hasLeft.wait_for(std::chrono::milliseconds(TestSupport::waitBound()));
        return TestSupport::Reply(500, "broken");
    }) });

    ASSERT_TRUE(m.app.startInto(m.config));
    ASSERT_TRUE(m.server.waitForRequests("/config.json", 1));
    emit m.app.commands.leave();
    const bool wasLeft = m.isIn(m.waiting);
    left.set_value();
    ASSERT_TRUE(wasLeft);

    ASSERT_TRUE(m.waitForReply());
    EXPECT_TRUE(m.outcomes.isEmpty());
    EXPECT_EQ(m.app.entries, AppTags({ AppTag::INITIAL, AppTag::GETAPPCONFIG, AppTag::WAITING }));
}

TEST(GetAppConfigState, withoutAServiceItLogsAndWaits)
{
    TestSupport::LogCapture log;
    AppMachine app;
    auto *config = app.add(new GetAppConfigState(QSharedPointer<ConfigService>(), QStringLiteral("prod")),
        AppTag::GETAPPCONFIG);
    QSignalSpy fail(config, &GetAppConfigState::ConfigFail);

    ASSERT_TRUE(app.startInto(config));
    EXPECT_EQ(app.tag(), AppTag::GETAPPCONFIG);
    EXPECT_EQ(text(log.linesOf("GetAppConfigState::onEntry")), "Error|Shared pointer is NULL.");
    EXPECT_EQ(fail.count(), 0);
}


namespace {

// The two crash states between a stand-in for the configuration state and one for the update
// check, with the edges of the application's machine and its plain connection of
// continueFromError() to onDontSend(); the real uploader over the case's own crash folder,
// sending to the local server. The clock is fixed, so the upload names are known beforehand.
class CrashMachine
{
public:
    CrashMachine()
    {
        app.edge(crashReport, crashReport, SIGNAL(Continue()), checking);
        app.edge(crashReport, crashReport, SIGNAL(DontSend()), checking);
        app.edge(crashReport, &app.commands, SIGNAL(sendCrashReport()), upload);
        app.edge(upload, upload, SIGNAL(Done()), checking);
        app.edge(upload, upload, SIGNAL(NotSent(QString)), notSent);
        app.edge(notSent, &app.commands, SIGNAL(continueFromError()), checking);
        QObject::connect(&app.commands, &AppCommands::continueFromError, crashReport, &CrashReporterState::onDontSend);
        QObject::connect(crashReport, &CrashReporterState::Continue, crashReport,
            [this] { continuedDuringEntry.append(crashEntered.isEmpty()); });
    }

    void putCrash(const QString &name, const QByteArray &bytes) const
    {
        settings.dir.write("crash-reports/" + name, bytes);
    }
    QStringList crashFolder() const
    {
        return QDir(SystemConfig::GetMinidumpPath()).entryList(QDir::Files, QDir::Name);
    }
    bool isIn(QAbstractState *state) const { return app.machine.configuration().contains(state); }

    // A configured service whose document names the server's upload folder.
    QSharedPointer<ConfigService> configuredService()
    {
        const QString document = QStringLiteral("{\"service:anon_file_upload\": \"%1\"}").arg(server.url("/anon/").toString());
        server.answer("/config.json", TestSupport::Reply(200, document.toUtf8()).contentType("application/json"));
        QSharedPointer<ConfigService> made(
            new ConfigService(ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr));
        QSignalSpy replied(made.data(), &ConfigService::configServiceReply);
        made->getConfiguration(server.url("/config.json").toString());
        EXPECT_TRUE(replied.wait(TestSupport::waitBound()));
        EXPECT_TRUE(made->isConfigured());
        return made;
    }

    // Where the upload of a file of this id goes from the application, which has no watch;
    // each report of an offer is a batch of its own, `older` seconds before the newest one's.
    QString uploadPath(const char *id, long older = 0) const
    {
        FitnessDeviceInfo identity = MinidumpUploader({}, nullptr, QString(), QString()).identity();
        identity.setConnectTime(identity.getConnectTime() - older);
        return "/anon/" + AnonymousUploadRequest(service, identity, QLatin1String(id), {}, false).uploadName();
    }
    bool readingEnds() const
    {
        return QTest::qWaitFor([this] { return !uploader->IsReading(); }, TestSupport::waitBound());
    }

    struct Settings
    {
        Settings()
        {
            SystemConfig::SetTestPath(QString());
            SystemConfig::SetDesktopFolders(dir.path(), dir.path());
            Util::Time::setTestTimeNow(Util::Time(1600000000));
            QNetworkReplyWrapper::setResendDelaySecs(0);
        }
        ~Settings()
        {
            QNetworkReplyWrapper::setResendDelaySecs(resendDelay);
            Util::Time::clearTestTime();
            SystemConfig::SetDesktopFolders(QString(), QString());
        }
        TempDir dir;
        int resendDelay = QNetworkReplyWrapper::resendDelaySecs();
    } settings;
    HttpServer server;
    TestSupport::LogCapture log;
    QSharedPointer<ConfigService> service = configuredService();
    QSharedPointer<CrashReportUploader> uploader { new CrashReportUploader };
    AppMachine app;
    CrashReporterState *crashReport = app.add(new CrashReporterState(uploader), AppTag::CRASHREPORT);
    CrashReporterUploadState *upload = app.add(new CrashReporterUploadState(uploader, service), AppTag::CRASHREPORTUPLOAD);
    HandlerState *checking = app.add(new HandlerState(0), AppTag::CHECKINGORVANE);
    ErrorState *notSent = app.add(
        new ErrorState(HandlerErrors::E_CRASH_REPORT_NOT_SENT, QStringLiteral("Application"), {}), AppTag::ERRORSTATE);
    QSignalSpy crashEntered { crashReport, &QState::entered };
    QSignalSpy waiting { crashReport, &CrashReporterState::Waiting };
    QSignalSpy progress { crashReport, &HandlerState::progress };
    QList<bool> continuedDuringEntry;
};

} // namespace

TEST(CrashReporterState, withoutDumpsItMovesOnDuringTheEntry)
{
    CrashMachine m;
    // Log copies alone are no crash data, and as copies of no report they go.
    m.putCrash("Log.txt", "an older copy");
    ASSERT_EQ(m.crashReport->getProgress(), -1);

    ASSERT_TRUE(m.app.startInto(m.crashReport));
    EXPECT_EQ(m.continuedDuringEntry, QList<bool>({ true }));
    EXPECT_EQ(m.waiting.count(), 0);
    EXPECT_EQ(m.progress.count(), 0);
    EXPECT_EQ(m.app.entries, AppTags({ AppTag::INITIAL, AppTag::CRASHREPORT, AppTag::CHECKINGORVANE }));
    EXPECT_TRUE(m.crashFolder().isEmpty());
}

TEST(CrashReporterState, withADumpItWaitsAndDecliningDeletesTheGatheredFiles)
{
    CrashMachine m;
    m.settings.dir.write("Log.txt", "current log");
    m.putCrash("crash.dmp", "MDMP");
    QSignalSpy declined(m.crashReport, &CrashReporterState::DontSend);

    ASSERT_TRUE(m.app.startInto(m.crashReport));
    EXPECT_EQ(m.waiting.count(), 1);
    EXPECT_EQ(m.progress.count(), 1);
    EXPECT_EQ(m.crashReport->getProgress(), 0);
    EXPECT_TRUE(m.continuedDuringEntry.isEmpty());
    EXPECT_EQ(m.app.tag(), AppTag::CRASHREPORT);
    ASSERT_TRUE(m.readingEnds());
    EXPECT_EQ(m.crashFolder(), QStringList({ "crash.Log.txt", "crash.dmp", "crash.dmp.txt" }));

    emit m.app.commands.continueFromError();
    EXPECT_EQ(declined.count(), 1);
    EXPECT_TRUE(m.isIn(m.checking));
    EXPECT_TRUE(m.crashFolder().isEmpty());
    EXPECT_EQ(m.settings.dir.read("Log.txt"), "current log");
    // Nothing was sent: the configuration document was the only request.
    EXPECT_EQ(m.server.requests().size(), 1);

    // From any other page the same command still declines; the machine stays where it is.
    emit m.app.commands.continueFromError();
    EXPECT_EQ(declined.count(), 2);
    EXPECT_EQ(m.app.entries, AppTags({ AppTag::INITIAL, AppTag::CRASHREPORT, AppTag::CHECKINGORVANE }));
}

// A sent report goes; one the service refused or never answered is said so, and stays in the
// crash folder with its own log copies, to be offered again at the next start. Only a sent
// report, or "Not now", removes it. While it sends, the page shows that it works.
TEST(CrashReporterUploadState, onlyASentReportIsDeletedAndOneThatDidNotGoIsOfferedAgain)
{
    const struct
    {
        const char *name;
        std::function<HttpServer::Step()> answer;
        bool sent;
        QString says;
    } cases[] = {
        { "sent", [] { return HttpServer::Step::answer(TestSupport::Reply(200, "stored")); }, true, "" },
        { "the upload address answers 500", [] { return HttpServer::Step::answer(TestSupport::Reply(500, "broken")); },
            false, "the service met a problem of its own." },
        { "it never answers", [] { return HttpServer::Step::hang(); }, false, "the service did not answer in time." },
    };
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    const int timeout = INetworkRequest::getTimeoutSecsDefault();
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Only the service that never answers needs a short wait; the others keep the usual
        // one, so that a loaded machine does not turn an answered upload into one that timed out.
        // The short one still gives each request the seconds a loaded machine takes to bring it
        // to the server (at one second a batch could time out before it was ever sent).
        const bool answers = !each.says.contains(QLatin1String("did not answer"));
        INetworkRequest::setTimeoutSecsDefault(answers ? timeout : 5);
        CrashMachine m;
        m.settings.dir.write("Log.txt", "current log");
        // Two reports, each in its own batch: the older crash's dump and log, the newer one's
        // log (its dump is empty).
        m.putCrash("crash.dmp", "MDMP");
        m.putCrash("empty.dmp", QByteArray());
        const QStringList batches { m.uploadPath("0xDEADC0DE", 1), m.uploadPath("0xC0DEFEED", 1), m.uploadPath("0xC0DEFEED") };
        for (const QString &path : batches)
            m.server.script(path, { each.answer() });
        QSignalSpy done(m.upload, &CrashReporterUploadState::Done);
        QSignalSpy notSent(m.upload, &CrashReporterUploadState::NotSent);

        ASSERT_TRUE(m.app.startInto(m.crashReport));
        ASSERT_TRUE(m.crashFolder().contains("crash.Log.txt"));
        emit m.app.commands.sendCrashReport();
        ASSERT_TRUE(m.isIn(m.upload));
        EXPECT_EQ(m.upload->getProgress(), -1);
        EXPECT_EQ(text(m.log.linesOf("CrashReporterState::onEntry")), "Information|");

        ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() + notSent.count() > 0; }, TestSupport::waitBound()));
        m.server.releaseHolds();
        // The dump and the log copy; not the empty dump, nor the readable texts.
        QStringList sentPaths;
        for (const auto &request : m.server.requests())
            sentPaths.append(request.path);
        sentPaths.removeAll("/config.json");
        sentPaths.removeDuplicates();
        sentPaths.sort();
        QStringList expected = batches;
        expected.sort();
        EXPECT_EQ(sentPaths, expected);
        EXPECT_EQ(m.settings.dir.read("Log.txt"), "current log");
        if (each.sent) {
            EXPECT_EQ(notSent.count(), 0);
            EXPECT_TRUE(m.isIn(m.checking));
            EXPECT_TRUE(m.crashFolder().isEmpty());
            EXPECT_EQ(text(m.log.linesOf("CrashReporterState::onFinishedUpload")), "Information|");
            EXPECT_EQ(m.app.entries,
                AppTags({ AppTag::INITIAL, AppTag::CRASHREPORT, AppTag::CRASHREPORTUPLOAD, AppTag::CHECKINGORVANE }));
            continue;
        }

        ASSERT_TRUE(m.isIn(m.notSent));
        EXPECT_EQ(done.count(), 0);
        const QString detail = m.notSent->getErrorInfo();
        EXPECT_TRUE(detail.contains(each.says)) << detail.toStdString();
        EXPECT_FALSE(detail.contains(QLatin1String("HTTP="))) << detail.toStdString();
        const QStringList kept { "crash.Log.txt", "crash.dmp", "empty.Log.txt", "empty.dmp" };
        EXPECT_EQ(m.crashFolder(), kept);
        // "Got it" goes on and keeps it.
        emit m.app.commands.continueFromError();
        EXPECT_TRUE(m.isIn(m.checking));
        EXPECT_EQ(m.crashFolder(), kept);

        // The next start offers it again, with the log of its crash, not the next run's.
        m.settings.dir.write("Log.txt", "the next run's log");
        CrashReportUploader next;
        next.Init();
        EXPECT_TRUE(next.IsCrashDataAvailable());
        EXPECT_EQ(m.settings.dir.read("crash-reports/crash.Log.txt"), "current log");
        EXPECT_EQ(m.settings.dir.read("crash-reports/empty.Log.txt"), "current log");
        next.CleanUp();
        EXPECT_TRUE(m.crashFolder().isEmpty());
    }
    INetworkRequest::setTimeoutSecsDefault(timeout);
}

TEST(CrashReporterState, anEmptyDumpIsCrashDataToo)
{
    CrashMachine m;
    m.putCrash("empty.dmp", QByteArray());
    ASSERT_TRUE(m.app.startInto(m.crashReport));
    EXPECT_EQ(m.waiting.count(), 1);
    EXPECT_EQ(m.app.tag(), AppTag::CRASHREPORT);
    ASSERT_TRUE(m.crashFolder().contains("empty.dmp"));

    emit m.app.commands.continueFromError();
    EXPECT_TRUE(m.isIn(m.checking));
    EXPECT_TRUE(m.crashFolder().isEmpty());
}
