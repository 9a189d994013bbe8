/*
 * Runs the application handler's state machine against a local HTTP server and checks the states
 * it passes, the status object that describes the current page, and the signals it emits. A test
 * prepares the server's answers, writes the terms file if the terms are to count as accepted,
 * calls start(), and then plays the user through command() and the update manager through the
 * fake's signals. The machine advances on the event loop, so reaches() waits for a state, while
 * entries() reads from the log also those passed too quickly to be seen. One test compares the
 * machine's edges with a table without starting it, and the update road uses the real update
 * manager.
 */
#include "AppHandler.h"
#include "BuildPaths.h"
#include "ConfigService.h"
#include "ErrorState.h"
#include "FakeUpdateManager.h"
#include "GatedStateTransition.h"
#include "HttpServer.h"
#include "LogCapture.h"
#include "DownloadAndSaverRequest.h"
#include "ErrorData.h"
#include "OrvaneUpdateChecker.h"
#include "OrvaneUpdateManager.h"
#include "OrvaneUpdateOSUnsupportedState.h"
#include "PostedEvents.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"
#include "WatchStatus.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using TestSupport::HttpServer;

namespace {

const char kConfigPath[] = "/config.json";

// Names only the environment; a test that needs an application description or a minimum version
// builds its document with configurationOffering().
TestSupport::Reply configuration()
{
    return TestSupport::Reply(200, R"({"env": "prod"})").contentType("application/json");
}

// The application handler in a user-data folder of its own, on the local server's
// configuration document, with the recording update manager; one attempt per fetch.
class AppHandlerTest : public ::testing::Test
{
protected:
    AppHandlerTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
        // These settings are process-wide, so the destructor sets them again for the tests that
        // follow.
        ConfigService::setNumNetworkRetries(1);
        // Only the tests of the contacting-server page wait for the timer.
        AppHandler::sContactingServerMs = TestSupport::waitBound(600000);
    }
    ~AppHandlerTest() override
    {
        // The handler goes first and the posted events are delivered while the server, the manager
        // and the folder still exist; only then do the settings change.
        handler.reset();
        TestSupport::deliverPostedEvents();
        AppHandler::sContactingServerMs = 10000;
        ConfigService::setNumNetworkRetries(5);
        SystemConfig::SetDesktopFolders(QString(), QString());
    }

    // The file's presence is enough, its content stays empty. Without it the machine stops at
    // CHECKLEGAL, so a test that wants to get past the terms unattended calls this before start().
    void acceptTerms() { dir.write("LegalTermsFile1", QByteArray()); }

    // Made and started, as the controller does.
    void start(const QSharedPointer<OrvaneUpdateManager> &with = {}, const QString &configPath = kConfigPath)
    {
        // A null `with` means the fixture's fake manager. Calling start() again replaces the
        // handler of the previous call.
        handler.reset(new AppHandler(with ? with : manager, server.url(configPath).toString()));
        status = handler->getStatus().toStrongRef();
        // The spies are connected between construction and start, so nothing emitted while
        // starting is lost, and being new each time they count from zero.
        showWindow.reset(new QSignalSpy(handler.get(), &AppHandler::showWindow));
        configured.reset(new QSignalSpy(handler.get(), &AppHandler::configured));
        requestQuit.reset(new QSignalSpy(handler.get(), &AppHandler::requestQuit));
        emit handler->start();
    }

    // Runs the event loop until the tag matches or the bound is over. The error pages share the
    // tag ERRORSTATE, so tests check the error type as well to know which page was reached.
    bool reaches(AppHandler::StateTag tag)
    {
        return QTest::qWaitFor([&] { return handler->getState() == tag; }, TestSupport::waitBound());
    }

    // Plays the user: the handler listens to the action signal of its own status object.
    void command(WatchStatus::Command command) { emit status->action(command); }

    // One line for each state entered, in order: the state's name, a number, and on an error page
    // its type and detail.
    QStringList entries() const { return log.linesOf("AppHandler::onStateEntered"); }

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    HttpServer server;
    QSharedPointer<FakeUpdateManager> manager { new FakeUpdateManager };
    std::unique_ptr<AppHandler> handler;
    QSharedPointer<const WatchStatus> status;
    std::unique_ptr<QSignalSpy> showWindow;
    std::unique_ptr<QSignalSpy> configured;
    std::unique_ptr<QSignalSpy> requestQuit;
};

} // namespace

TEST_F(AppHandlerTest, acceptedTermsAndNoDumpsGoToTheUpdateCheckWithoutTheWindow)
{
    acceptTerms();
    server.answer(kConfigPath, configuration());
    start();
    EXPECT_EQ(AppHandler::getId(), "Application");
    // start() has returned but the test has not run the event loop yet, so registering is the
    // manager's only recorded call.
    EXPECT_EQ(manager->calls, QStringList({ "registerId Application" }));
    // The gate runs before the plain receiver: the machine has left when configured() comes.
    QList<AppHandler::StateTag> atConfigured;
    QObject::connect(handler.get(), &AppHandler::configured, [&] { atConfigured.append(handler->getState()); });

    ASSERT_TRUE(reaches(AppHandler::CHECKINGORVANE));
    // With no dumps in the folder CRASHREPORT is entered and left by itself: the log shows it, but
    // no window is asked for.
    EXPECT_EQ(entries(),
        QStringList({ "Information|INITIAL, 0 ", "Information|CHECKLEGAL, 0 ", "Information|GETAPPCONFIG, 0 ",
            "Information|CRASHREPORT, -1 ", "Information|CHECKINGORVANE, 0 " }));
    EXPECT_EQ(showWindow->count(), 0);
    EXPECT_EQ(configured->count(), 1);
    ASSERT_EQ(atConfigured.size(), 1);
    // It is enough that GETAPPCONFIG has been left; which later state is current at that moment is
    // left open.
    EXPECT_NE(atConfigured.first(), AppHandler::GETAPPCONFIG);
    // The spelling is that of the logged text and has to match it letter for letter.
    EXPECT_EQ(log.linesOf("AppHandler::onConfigured"), QStringList({ "Information|Applicaton CONFIGURED" }));
    ASSERT_EQ(manager->checks.size(), 1);
    EXPECT_EQ(manager->checks.first().id, "Application");
    EXPECT_EQ(status->getState(), WatchStatus::NOT_CONNECTED);
    EXPECT_EQ(status->getServerFlag(), "");
    EXPECT_EQ(status->getConfigUrl(), server.url(QLatin1String(kConfigPath)).toString());
    EXPECT_EQ(server.requestCount(kConfigPath), 1);
}

TEST_F(AppHandlerTest, aSlowConfigurationReadsContactingServerUntilItArrives)
{
    AppHandler::sContactingServerMs = 1000;
    acceptTerms();
    // The answer is held back for the whole wait bound, so the one-second timer runs out first;
    // releaseHolds() below then lets the answer go early.
    server.script(kConfigPath, { HttpServer::Step::answer(configuration()).delayed(TestSupport::waitBound()) });
    start();

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return status->getState() == WatchStatus::CONTACTING_SERVER; }, TestSupport::waitBound()));
    EXPECT_EQ(status->getProgress(), -1);
    EXPECT_EQ(handler->getState(), AppHandler::GETAPPCONFIG);
    // mid(2) skips INITIAL and CHECKLEGAL. CONTACTINGSERVER shows in the log and in the status,
    // but it is no state of the machine, whose tag stays GETAPPCONFIG.
    EXPECT_EQ(entries().mid(2), QStringList({ "Information|GETAPPCONFIG, 0 ", "Information|CONTACTINGSERVER, 0 " }));
    EXPECT_EQ(configured->count(), 0);
    // No configuration has given the help panel's links yet.
    EXPECT_FALSE(status->supportLinksKnown());

    server.releaseHolds();
    ASSERT_TRUE(reaches(AppHandler::CHECKINGORVANE));
    EXPECT_EQ(configured->count(), 1);
    EXPECT_TRUE(status->supportLinksKnown());
    // The timer was stopped: nothing reads CONTACTINGSERVER any more.
    const int seen = entries().size();
    // Two seconds with the value set above, so a timer of one second that was still running would
    // run out within the wait.
    QTest::qWait(2 * AppHandler::sContactingServerMs);
    EXPECT_EQ(entries().size(), seen);
    EXPECT_EQ(status->getState(), WatchStatus::NOT_CONNECTED);
}

TEST_F(AppHandlerTest, aTimerRunOutOnTheTermsPageShowsOnlyOnTheConfigurationState)
{
    AppHandler::sContactingServerMs = 1000;
    // The request is never answered, so only the timer and the user can change the page.
    server.script(kConfigPath, { HttpServer::Step::hang() });
    start();
    ASSERT_TRUE(reaches(AppHandler::CHECKLEGAL));
    EXPECT_EQ(showWindow->count(), 1);

    // Run out while the terms wait: the terms state is not entered again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.linesOf("AppHandler::onConnectionTimer").isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(log.linesOf("AppHandler::onConnectionTimer"),
        QStringList({ "Information|No configuration 1000 ms after the start: its request reads as contacting the server" }));
    EXPECT_EQ(entries(), QStringList({ "Information|INITIAL, 0 ", "Information|CHECKLEGAL, 0 " }));
    EXPECT_EQ(status->getState(), WatchStatus::CHECK_LEGAL);

    command(WatchStatus::ACCEPT_LEGAL);
    ASSERT_TRUE(reaches(AppHandler::GETAPPCONFIG));
    // The timer has already run out, so entering the configuration state reads as contacting the
    // server at once instead of waiting another second.
    EXPECT_EQ(entries().last(), "Information|CONTACTINGSERVER, 0 ");
    EXPECT_EQ(status->getState(), WatchStatus::CONTACTING_SERVER);
    EXPECT_EQ(status->getProgress(), -1);
    EXPECT_EQ(handler->getState(), AppHandler::GETAPPCONFIG);
    server.stop();
}

TEST_F(AppHandlerTest, aFailedFetchShowsTheNetworkErrorAndContinuingAsksAgain)
{
    QTranslator english;
    // The detail is compared in the words of the English catalogue, so the catalogue has to be
    // installed before the page's text is made and stay until it has been read.
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    acceptTerms();
    // The first request gets the 500 and the next one the good document. With one attempt per
    // fetch the failure reaches the page instead of being retried away.
    server.failFirst(kConfigPath, 1, TestSupport::Reply(500, "broken"), configuration());
    start();

    ASSERT_TRUE(reaches(AppHandler::ERRORSTATE));
    EXPECT_EQ(status->getState(), WatchStatus::ERROR_STATE);
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_NETWORK_ERROR);
    // The failed request as a person reads it is the page's detail; the log keeps its report.
    const QString detail = status->getErrorInfo();
    EXPECT_EQ(detail, "the service met a problem of its own.");
    // 401 is Qt's QNetworkReply::InternalServerError and not an HTTP status; the server's status
    // is the 500 in brackets.
    EXPECT_TRUE(
        log.linesOf("ConfigService::onReplyError").first().startsWith("Information|Error 401 (HTTP=500), "));
    EXPECT_EQ(entries().last(), "Information|ERRORSTATE, 0 E_NETWORK_ERROR " + detail);
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(showWindow->count(), 1);
    EXPECT_EQ(configured->count(), 0);

    command(WatchStatus::CONTINUE_FROM_ERROR);
    ASSERT_TRUE(reaches(AppHandler::CHECKINGORVANE));
    EXPECT_EQ(server.requestCount(kConfigPath), 2);
    EXPECT_EQ(configured->count(), 1);
    // mid(3) starts at the error page, after INITIAL, CHECKLEGAL and the first GETAPPCONFIG.
    // Continuing goes back to the fetch only, not to the terms.
    EXPECT_EQ(entries().mid(3),
        QStringList({ "Information|ERRORSTATE, 0 E_NETWORK_ERROR " + detail, "Information|GETAPPCONFIG, 0 ",
            "Information|CRASHREPORT, -1 ", "Information|CHECKINGORVANE, 0 " }));
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_NO_ERROR);
}

// A network that swallows connections: the page says that the service did not answer in time.
TEST_F(AppHandlerTest, aFetchThatTimedOutSaysTheServiceDidNotAnswerInTime)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    // The time-out is process-wide and the fixture does not restore it, so the test keeps the old
    // value. One second is enough because the server never answers here.
    const int timeout = ConfigService::getTimeoutSeconds();
    ConfigService::setTimeoutSeconds(1);
    acceptTerms();
    server.script(kConfigPath, { HttpServer::Step::hang() });
    start();

    ASSERT_TRUE(reaches(AppHandler::ERRORSTATE));
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_NETWORK_ERROR);
    EXPECT_EQ(status->getErrorInfo(), "the service did not answer in time.");
    EXPECT_TRUE(log.linesOf("ConfigService::onRequestTimedout").contains("Information|Request timedout"));
    QCoreApplication::removeTranslator(&english);
    ConfigService::setTimeoutSeconds(timeout);
    server.releaseHolds();
}

// The crash-report pages are told how many reports they speak of: the offer and its sending
// those kept, the page of a send that did not go those kept again and those that went.
TEST_F(AppHandlerTest, theCrashReportPagesAreToldHowManyReportsAreKeptAndSent)
{
    acceptTerms();
    for (int i = 1; i <= 3; ++i)
        dir.write(QStringLiteral("crash-reports/crash%1.dmp").arg(i), "MDMP");
    // A configuration without the upload address: nothing can go.
    server.answer(kConfigPath, configuration());
    start();
    ASSERT_TRUE(reaches(AppHandler::CRASHREPORT));
    EXPECT_EQ(status->getState(), WatchStatus::CRASH_REPORT);
    EXPECT_EQ(status->getCrashReports(), 3);

    // The machine goes from CRASHREPORT to CRASHREPORTUPLOAD and, as nothing can be sent, on to
    // the error page.
    command(WatchStatus::SEND_CRASH_REPORT);
    ASSERT_TRUE(reaches(AppHandler::ERRORSTATE));
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_CRASH_REPORT_NOT_SENT);
    EXPECT_EQ(status->getCrashReports(), 3);
    // Three kept and none sent, and the folder below still holds three files: a sending that
    // failed deletes no report.
    EXPECT_EQ(status->getSentCrashReports(), 0);
    EXPECT_EQ(QDir(dir.filePath("crash-reports")).entryList({ "*.dmp" }, QDir::Files).size(), 3);
}

TEST_F(AppHandlerTest, aBusyServiceShowsTheTimeItIsBack)
{
    acceptTerms();
    // Retry-After counts in seconds, so the service says it is back two minutes after this reply.
    // That time is what the page shows as its detail.
    server.answer(kConfigPath, TestSupport::Reply(503, "busy").header("Retry-After", "120"));
    start();

    ASSERT_TRUE(reaches(AppHandler::ERRORSTATE));
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM);
    // The time the reply processing logged, not the reply's error.
    QString logged;
    for (const QString &line : log.lines()) {
        // The searched text is 36 characters long, so mid(at + 36) starts at the time itself and
        // section() cuts it off before the URL. The time depends on when the test runs, which is
        // why it is read from the log and not written out here.
        const int at = line.indexOf(QLatin1String("ConfigService unavailable, retry at "));
        if (at >= 0)
            logged = line.mid(at + 36).section(QLatin1String(". URL: "), 0, 0);
    }
    EXPECT_FALSE(logged.isEmpty());
    EXPECT_EQ(status->getErrorInfo(), logged);
}

TEST_F(AppHandlerTest, rejectingTheTermsOrTheUpdateQuitsWithoutAStateChange)
{
    // The terms have not been accepted, so the machine stops at CHECKLEGAL and asks for the
    // window.
    start();
    ASSERT_TRUE(reaches(AppHandler::CHECKLEGAL));
    EXPECT_EQ(showWindow->count(), 1);
    const QStringList before = entries();

    command(WatchStatus::REJECT_LEGAL);
    EXPECT_EQ(requestQuit->count(), 1);
    // An update page's command sent on the terms page: it asks to quit here as well.
    command(WatchStatus::QUIT_ORVANE_UPDATE);
    EXPECT_EQ(requestQuit->count(), 2);
    // Queued events are delivered first, so a transition still waiting among them would show in
    // the checks below.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(handler->getState(), AppHandler::CHECKLEGAL);
    EXPECT_EQ(status->getState(), WatchStatus::CHECK_LEGAL);
    EXPECT_EQ(entries(), before);
    // Nothing is fetched before the terms are accepted.
    EXPECT_EQ(server.requestCount(kConfigPath), 0);
}

TEST(AppHandlerTags, theTagsAreNamedThroughTheMetaObject)
{
    EXPECT_EQ(AppHandler::enumToString(AppHandler::INITIAL), "INITIAL");
    EXPECT_EQ(AppHandler::enumToString(AppHandler::CONTACTINGSERVER), "CONTACTINGSERVER");
    EXPECT_EQ(AppHandler::enumToString(AppHandler::ERRORSTATE), "ERRORSTATE");
    // 11 has no name among the tags, and such a value gives an empty string.
    EXPECT_EQ(AppHandler::enumToString(AppHandler::StateTag(11)), "");
    EXPECT_EQ(AppHandler::mId, "Application");
}

// The machine as built holds exactly the Part's gated edges; each error page is a state of
// its own with its type.
TEST_F(AppHandlerTest, theMachineHoldsExactlyTheGatedEdges)
{
    // Made but never started: the states and their edges already exist after construction.
    handler.reset(new AppHandler(manager, server.url(QLatin1String(kConfigPath)).toString()));
    // A row reads source state, sender with signal, target state; "own" is a signal of the source
    // state itself, "handler" one of the application handler. No row leads out of NOT_COMPATIBLE_1
    // to 3 or DOWNLOAD_FAILED_BELOW_MINIMUM, so the machine stays on those pages.
    const QStringList rows = {
        "INITIAL | handler start() | CHECKLEGAL",
        "CHECKLEGAL | own AcceptLegal() | GETAPPCONFIG",
        "GETAPPCONFIG | own ConfigOK() | CRASHREPORT",
        "CRASHREPORT | own Continue() | CHECKINGORVANE",
        "CRASHREPORT | own DontSend() | CHECKINGORVANE",
        "CRASHREPORT | handler sendCrashReport() | CRASHREPORTUPLOAD",
        "CRASHREPORTUPLOAD | own Done() | CHECKINGORVANE",
        "CHECKINGORVANE | own orvaneCompatible() | WAITING",
        "CHECKINGORVANE | own orvaneUpdateRequired() | ORVANEAVAILABLE",
        "ORVANEAVAILABLE | own downloadStarted() | ORVANEDOWNLOADING",
        "CHECKINGORVANE | own orvaneNotCompatible(QString) | NOT_COMPATIBLE_1",
        "CHECKINGORVANE | own orvaneUnsupportedOS() | OS_UNSUPPORTED",
        "OS_UNSUPPORTED | handler continueFromError() | WAITING",
        "OS_UNSUPPORTED | own Continue() | WAITING",
        "ORVANEAVAILABLE | own orvaneNotCompatible(QString) | NOT_COMPATIBLE_2",
        "ORVANEDOWNLOADING | own orvaneNotCompatible(QString) | NOT_COMPATIBLE_3",
        "GETAPPCONFIG | own ConfigFail() | NETWORK_ERROR",
        "NETWORK_ERROR | handler continueFromError() | GETAPPCONFIG",
        "GETAPPCONFIG | own ConfigUnavailable() | CONFIG_UNAVAILABLE",
        "CONFIG_UNAVAILABLE | handler continueFromError() | GETAPPCONFIG",
        "GETAPPCONFIG | own ConfigUnavailableTime(QString) | CONFIG_UNAVAILABLE_TIME",
        "CONFIG_UNAVAILABLE_TIME | handler continueFromError() | GETAPPCONFIG",
        "CRASHREPORTUPLOAD | own NotSent(QString) | CRASH_REPORT_NOT_SENT",
        "CRASH_REPORT_NOT_SENT | handler continueFromError() | CHECKINGORVANE",
        "ORVANEDOWNLOADING | own orvaneUpdateDownloadFailed(QString) | DOWNLOAD_FAILED",
        "DOWNLOAD_FAILED | handler continueFromError() | WAITING",
        "ORVANEDOWNLOADING | own orvaneUpdateDownloadFailedBelowMinimum(QString) | DOWNLOAD_FAILED_BELOW_MINIMUM",
        "ORVANEAVAILABLE | own wentOn() | WAITING",
    };
    // NOT_COMPATIBLE exists three times, once for each state that can lead to it: CHECKINGORVANE,
    // ORVANEAVAILABLE and ORVANEDOWNLOADING. All three carry the same type.
    const QMap<QString, HandlerErrors::Type> errorStates = {
        { "NOT_COMPATIBLE_1", HandlerErrors::E_ORVANE_NOT_COMPATIBLE },
        { "OS_UNSUPPORTED", HandlerErrors::E_ORVANE_UNSUPPORTED_OS },
        { "NOT_COMPATIBLE_2", HandlerErrors::E_ORVANE_NOT_COMPATIBLE },
        { "NOT_COMPATIBLE_3", HandlerErrors::E_ORVANE_NOT_COMPATIBLE },
        { "NETWORK_ERROR", HandlerErrors::E_NETWORK_ERROR },
        { "CONFIG_UNAVAILABLE", HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM },
        { "CONFIG_UNAVAILABLE_TIME", HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM },
        { "DOWNLOAD_FAILED", HandlerErrors::E_ORVANE_DOWNLOAD_FAILED },
        { "DOWNLOAD_FAILED_BELOW_MINIMUM", HandlerErrors::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM },
        { "CRASH_REPORT_NOT_SENT", HandlerErrors::E_CRASH_REPORT_NOT_SENT },
    };

    const QList<QAbstractState *> states
        = handler->getStateMachine().findChildren<QAbstractState *>(QString(), Qt::FindDirectChildrenOnly);
    // Nine plain states and the ten error pages of the table above. The count also catches an
    // added state that has no edge and so would not show up in the rows.
    ASSERT_EQ(states.size(), 19);
    QStringList built;
    QMap<QString, HandlerErrors::Type> builtErrors;
    for (QAbstractState *state : states) {
        const auto tag = state->property("Tag").value<AppHandler::StateTag>();
        // An error page is known by its object name, since its tag is shared with the others; a
        // plain state's object name is the name of its tag.
        if (const auto *error = qobject_cast<ErrorState *>(state)) {
            EXPECT_EQ(tag, AppHandler::ERRORSTATE);
            builtErrors.insert(state->objectName(), error->getError());
        } else {
            EXPECT_EQ(AppHandler::enumToString(tag), state->objectName());
        }
        // The cast is unchecked: it relies on each child state being a QState, which a QFinalState
        // would not be.
        for (QAbstractTransition *transition : static_cast<QState *>(state)->transitions()) {
            auto *gated = qobject_cast<GatedStateTransition *>(transition);
            // A transition of another kind ends the test here instead of being left out of the
            // comparison.
            ASSERT_TRUE(gated) << state->objectName().toStdString();
            // "other" occurs in no expected row, so an edge with any other sender fails the
            // comparison at the end.
            const QString sender = gated->getOriginalSender() == handler.get() ? "handler"
                : gated->getOriginalSender() == state                         ? "own"
                                                                              : "other";
            // Qt's SIGNAL() puts a code digit before the signature, and + 1 skips it:
            // "2ConfigOK()" becomes "ConfigOK()".
            built.append(QStringLiteral("%1 | %2 %3 | %4")
                             .arg(state->objectName(), sender, QString::fromLatin1(gated->getOriginalSignal() + 1),
                                 transition->targetState()->objectName()));
        }
    }
    EXPECT_EQ(builtErrors, errorStates);
    QStringList expected = rows;
    // The order in which states and transitions are found does not matter, so both sides are
    // sorted. They stay lists, so an edge built twice fails too.
    built.sort();
    expected.sort();
    EXPECT_EQ(built, expected);
}

TEST_F(AppHandlerTest, anUpdateIsOfferedFollowedAndAFailedInstallerHandOverStays)
{
    acceptTerms();
    server.answer(kConfigPath, configuration());
    start();
    ASSERT_TRUE(reaches(AppHandler::CHECKINGORVANE));

    // Emitted only once CHECKINGORVANE is reached, because the edge for this signal leaves from
    // that state.
    emit manager->orvaneUpdateRequired();
    ASSERT_TRUE(reaches(AppHandler::ORVANEAVAILABLE));
    EXPECT_EQ(showWindow->count(), 1);
    EXPECT_EQ(status->getState(), WatchStatus::ORVANE_UPDATE_AVAILABLE);

    command(WatchStatus::PERFORM_ORVANE_UPDATE);
    ASSERT_TRUE(reaches(AppHandler::ORVANEDOWNLOADING));
    EXPECT_EQ(manager->downloadStarts, 1);
    EXPECT_EQ(status->getProgress(), -1);
    emit manager->orvaneUpdateDownloadProgress(40);
    // Read without waiting: a progress report changes the status directly and moves the machine to
    // no other state.
    EXPECT_EQ(status->getState(), WatchStatus::ORVANE_UPDATE_DOWNLOADING);
    EXPECT_EQ(status->getProgress(), 40);

    // Downloaded, but the installer could not be handed over: the download page stays, and its
    // button asks the manager again.
    emit manager->orvaneUpdateDownloaded();
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(handler->getState(), AppHandler::ORVANEDOWNLOADING);
    command(WatchStatus::PERFORM_ORVANE_UPDATE);
    // The first start came with the step to the download page, the second from its button. No
    // installer has taken over, so no quit is requested.
    EXPECT_EQ(manager->downloadStarts, 2);
    EXPECT_EQ(requestQuit->count(), 0);
}

namespace {

// The configuration document of one case: its own description of the application, offering
// 99.0.0 from the relative address `installer`, and the minimum when there is one.
TestSupport::Reply configurationOffering(const HttpServer &server, const QString &description, const QString &minimum)
{
    // The closing brace is left off until the optional part is in. A minimum of 90.0 adds the key
    // orvane_minimum with that value; an empty one leaves the key out altogether.
    QString document = QStringLiteral(R"({"env": "prod", "service:orvane_software": "%1")")
                           .arg(server.url(description).toString());
    if (!minimum.isEmpty())
        document += QStringLiteral(R"(, "orvane_minimum": "%1")").arg(minimum);
    return TestSupport::Reply(200, (document + QLatin1Char('}')).toUtf8()).contentType("application/json");
}

QByteArray describing(const QString &installer)
{
    // The installer's address is taken relative to the description's: with app.run,
    // /update-road/0/app.xml leads to /update-road/0/app.run, the path the test scripts and
    // counts.
    return "<?xml version=\"1.0\"?>\n<KivaloAppSWVersion><installerInfo platform=\"linux\" version=\"99.0.0\" url=\""
        + installer.toUtf8() + "\" fileSize=\"4096\"/></KivaloAppSWVersion>";
}

// Short waits for the update's requests, restored afterwards.
struct QuickUpdateRequests
{
    QuickUpdateRequests()
    {
        // No retries, so one failed request decides the outcome and the installer is asked for
        // exactly once.
        OrvaneUpdateChecker::setNumNetworkRetries(0);
        OrvaneUpdateChecker::setTimeoutSeconds(2);
        DownloadAndSaverRequest::setRetryCount(0);
    }
    ~QuickUpdateRequests()
    {
        OrvaneUpdateChecker::setNumNetworkRetries(checkerRetries);
        OrvaneUpdateChecker::setTimeoutSeconds(checkerTimeout);
        DownloadAndSaverRequest::setRetryCount(saverRetries);
        // Not changed by the constructor but by the test for each of its cases, and put back here
        // together with the rest.
        DownloadAndSaverRequest::setTimeoutSecs(saverTimeout);
    }
    // These initialisers run before the constructor's body, so they hold the values from before
    // the change.
    int checkerRetries = OrvaneUpdateChecker::getNumNetworkRetries();
    int checkerTimeout = OrvaneUpdateChecker::getTimeoutSeconds();
    int saverRetries = DownloadAndSaverRequest::retryCount();
    int saverTimeout = DownloadAndSaverRequest::timeoutSecs();
};

} // namespace

// The application's update as a user meets it, with the real update manager against the local
// server: the offer says whether this version may go on without the update; the download shows
// from the start that it works; a failed download says why on a page this version goes on
// from, unless it is below the minimum; an update it can do without can be declined.
TEST_F(AppHandlerTest, theUpdateRoadEndsWhereThisVersionMayGoOn)
{
    // A local object, so the values are restored also when an assertion leaves the test early.
    const QuickUpdateRequests quick;
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    const struct
    {
        const char *name;
        // Empty for no minimum; 90.0 lies above the running version, which makes the update
        // required.
        QString minimum;
        // None: the user declines the offer.
        std::function<HttpServer::Step()> installer;
        bool required;
        HandlerErrors::Type page;
        // A part the detail has to contain, not its whole text.
        QString says;
        // Short only where nothing answers: an answer must never race the time-out.
        int downloadTimeoutSecs = 60;
    } cases[] = {
        { "the installer's address answers 500", "", [] { return HttpServer::Step::answer(TestSupport::Reply(500, "broken")); },
            false, HandlerErrors::E_ORVANE_DOWNLOAD_FAILED, "the service met a problem of its own." },
        { "it never answers", "", [] { return HttpServer::Step::hang(); }, false, HandlerErrors::E_ORVANE_DOWNLOAD_FAILED,
            "the service did not answer in time.", 1 },
        { "below the minimum, 500", "90.0", [] { return HttpServer::Step::answer(TestSupport::Reply(500, "broken")); },
            true, HandlerErrors::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM, "the service met a problem of its own." },
        { "declined", "", nullptr, false, HandlerErrors::E_NO_ERROR, "" },
    };
    // The file stays in the folder, so each case gets past the terms by itself.
    acceptTerms();
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The case's position in the array, 0 to 3, gives it paths of its own, so scripted answers
        // and request counts of one case do not mix with another's.
        const int n = int(&each - cases);
        const QString config = QStringLiteral("/update-road/%1/config.json").arg(n);
        const QString description = QStringLiteral("/update-road/%1/app.xml").arg(n);
        const QString installer = QStringLiteral("/update-road/%1/app.run").arg(n);
        server.answer(config, configurationOffering(server, description, each.minimum));
        server.answer(description, TestSupport::Reply(200, describing(QStringLiteral("app.run"))));
        if (each.installer)
            server.script(installer, { each.installer() });
        DownloadAndSaverRequest::setTimeoutSecs(each.downloadTimeoutSecs);
        // New for each case, so what one case's manager has learned does not carry over to the
        // next.
        const QSharedPointer<OrvaneUpdateManager> real(new OrvaneUpdateManager, &QObject::deleteLater);
        start(real, config);
        // Early enough although start() has already run: the configuration must still be fetched
        // before the machine can get as far as WAITING.
        QSignalSpy compatible(handler.get(), &AppHandler::orvaneCompatible);

        ASSERT_TRUE(reaches(AppHandler::ORVANEAVAILABLE)) << entries().join('\n').toStdString();
        EXPECT_EQ(status->getState(), WatchStatus::ORVANE_UPDATE_AVAILABLE);
        EXPECT_EQ(status->isOrvaneUpdateRequired(), each.required);
        if (!each.installer) {
            // The offer is no error page, yet this command also declines it, by the edge from
            // ORVANEAVAILABLE through wentOn() to WAITING. The installer is then never requested.
            command(WatchStatus::CONTINUE_FROM_ERROR);
            ASSERT_TRUE(reaches(AppHandler::WAITING));
            EXPECT_EQ(compatible.count(), 1);
            EXPECT_EQ(server.requestCount(installer), 0);
            continue;
        }

        command(WatchStatus::PERFORM_ORVANE_UPDATE);
        ASSERT_TRUE(reaches(AppHandler::ORVANEDOWNLOADING));
        // Working from the start: the ring waits for the first bytes.
        EXPECT_EQ(status->getState(), WatchStatus::ORVANE_UPDATE_DOWNLOADING);
        EXPECT_EQ(status->getProgress(), -1);

        ASSERT_TRUE(reaches(AppHandler::ERRORSTATE));
        // Only now, because an answer released before the error page would reach the very request
        // that has to time out.
        server.releaseHolds();
        EXPECT_EQ(server.requestCount(installer), 1);
        EXPECT_EQ(status->getErrorType(), each.page);
        const QString detail = status->getErrorInfo();
        EXPECT_TRUE(detail.contains(each.says)) << detail.toStdString();
        // The page speaks to a person, so status codes, error numbers, the server's address and
        // the offered version must not get into its text.
        for (const char *never : { "HTTP=", "Error ", "127.0.0.1", "99.0.0" })
            EXPECT_FALSE(detail.contains(QLatin1String(never))) << detail.toStdString();

        // Its one button: on with this version, or, below the minimum, quit.
        command(HandlerErrors::errorData(each.page)->actionCommand);
        // Below the minimum there is no way on: quitting is requested once and compatibility is
        // not reported. In the other cases it is the reverse.
        if (each.required) {
            EXPECT_EQ(requestQuit->count(), 1);
            EXPECT_EQ(compatible.count(), 0);
        } else {
            ASSERT_TRUE(reaches(AppHandler::WAITING));
            EXPECT_EQ(compatible.count(), 1);
            EXPECT_EQ(requestQuit->count(), 0);
        }
    }
}

TEST_F(AppHandlerTest, theUnsupportedSystemNoticeLeadsToWaitingAndReportsCompatibleOnce)
{
    // A static that outlives the test. It is emptied before, so that an earlier showing does not
    // count, and again at the end for later tests.
    OrvaneUpdateOSUnsupportedState::mLastShown = QDateTime();
    acceptTerms();
    server.answer(kConfigPath, configuration());
    start();
    QSignalSpy compatible(handler.get(), &AppHandler::orvaneCompatible);
    ASSERT_TRUE(reaches(AppHandler::CHECKINGORVANE));

    emit manager->orvaneUnsupportedOS();
    ASSERT_TRUE(reaches(AppHandler::ERRORSTATE));
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_ORVANE_UNSUPPORTED_OS);
    // Unlike an update offer this notice does not ask for the window, and compatibility is
    // reported only once it has been left.
    EXPECT_EQ(showWindow->count(), 0);
    EXPECT_EQ(compatible.count(), 0);

    command(WatchStatus::CONTINUE_FROM_ERROR);
    ASSERT_TRUE(reaches(AppHandler::WAITING));
    // Two edges lead from this notice to WAITING, one by the handler's signal and one by the
    // state's own; the report must still come once.
    EXPECT_EQ(compatible.count(), 1);
    EXPECT_EQ(status->getState(), WatchStatus::NOT_CONNECTED);
    OrvaneUpdateOSUnsupportedState::mLastShown = QDateTime();
}
