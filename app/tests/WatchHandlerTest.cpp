#include "WatchHandlerTest.h"

#include "BuildPaths.h"
#include "DiskSpace.h"
#include "ErrorSignaller.h"
#include "MassStorageInfo.h"
#include "MusicManager.h"
#include "MusicViewModel.h"
#include "OrvaneUpdateOSUnsupportedState.h"
#include "SimulatedWatch.h"
#include "WatchStatus.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>

using WatchStateTable::Sender;

namespace {

// The log category of state entries. Tests read its last line straight after a move, when it
// belongs to the page just entered.
const char kEntered[] = "WatchHandler::onStateEntered";

// An error page is labelled by the state and the signal that led to it, so the same error type
// reached from two states gives two separate labels with their own ways out.
QString errorPage(const char *source, const char *signal)
{
    return QStringLiteral("ERRORSTATE (%1 %2)")
        .arg(QString::fromLatin1(source), WatchStateTable::signature(signal));
}

} // namespace

// The roads that the walks take are the same in every run: the order of a hash, which changes
// from run to run, decides none of them.
TEST_F(WatchHandlerTest, theRoadsWalkedAreTheSameWhateverTheOrderOfAHash)
{
    // Each road as its edges read, by the state it leads to.
    const auto described = [] {
        // The roads are worked out again on each call, so the hashes behind them are built under
        // the seed in force at that moment.
        const QHash<QString, QList<Edge>> paths = roadsAlong(WatchStateTable::edges());
        QMap<QString, QString> roads;
        for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
            QStringList steps;
            // SIGNAL() puts a code digit before the signature, and the + 1 skips it. A road of two
            // edges reads as "state signal() > state signal()".
            for (const Edge &edge : it.value())
                steps << edge.source + QLatin1Char(' ') + QLatin1String(edge.signal + 1);
            roads.insert(it.key(), steps.join(QStringLiteral(" > ")));
        }
        return roads;
    };
    // Each hash made after a new seed orders its keys anew.
    const QMap<QString, QString> first = described();
    for (int run = 1; run <= 24; ++run) {
        // Passing -1 makes Qt draw a new seed. The number in the failure messages is therefore the
        // run, not the seed itself.
        qSetGlobalQHashSeed(-1);
        const QMap<QString, QString> again = described();
        // The loop below goes only through the first set of roads, so a road that appears only in
        // a later run is caught here.
        EXPECT_EQ(again.keys(), first.keys()) << "seed " << run;
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            EXPECT_EQ(again.value(it.key()).toStdString(), it.value().toStdString())
                << "the road to " << it.key().toStdString() << ", seed " << run;
    }
}

TEST_F(WatchHandlerTest, aFreshHandlerRestsInInitialAndNamesEachMissingObject)
{
    WatchHandler bare(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(bare.getState(), WatchHandler::INITIAL);
    EXPECT_FALSE(bare.isConnected());
    EXPECT_FALSE(bare.isRebooting());
    QStringList expected { QStringLiteral("Information|") };
    // Seven null arguments give six complaints after the one information line, so the expected
    // list has seven lines.
    for (int i = 0; i < 6; ++i)
        expected.append(QStringLiteral("Error|Shared pointer is NULL."));
    EXPECT_EQ(log.linesOf("WatchHandler::WatchHandler"), expected);
}

TEST_F(WatchHandlerTest, unplugWhileRebootingKeepsTheStateAndTheReplugGoesOn)
{
    start();
    ASSERT_TRUE(walkTo("REBOOTINGAFTERUPDATE"));
    // Emptied so that even a repeated entry into the same state would show up below.
    entered.clear();
    handler->onDeviceRemoved(plugged());
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(label(), "REBOOTINGAFTERUPDATE");
    EXPECT_TRUE(entered.isEmpty());
    EXPECT_EQ(
        logged("WatchHandler::isRebooting"), "Information|Watch rebooting in state: REBOOTINGAFTERUPDATE");
    // The session still hears of the removal; only the state machine stays where it is.
    EXPECT_TRUE(session->requests.contains("removed SYSTEST-1"));

    handler->onDeviceAdded(plugged());
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "GETDEVINFO"; }, TestSupport::waitBound()));
    // The list holds a single name, so the replug goes straight on from the reboot without passing
    // through INITIAL.
    EXPECT_EQ(entered, QStringList { "GETDEVINFO" });
}

TEST_F(WatchHandlerTest, unplugElsewhereRestartsTheMachine)
{
    start();
    // A failed upgrade, plain charging and an error page: three kinds of resting place, none of
    // which waits for the watch to come back.
    for (const QString &name : { QStringLiteral("REBOOTFAILEDUPGRADE"), QStringLiteral("CHARGED"),
             errorPage("GETDEVINFO", SIGNAL(SessionError())) }) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(walkTo(name));
        handler->onDeviceRemoved(plugged());
        ASSERT_TRUE(QTest::qWaitFor([&] { return label() == "INITIAL"; }, TestSupport::waitBound()));
        EXPECT_FALSE(handler->isConnected());
    }
    // An empty log means that none of the three counted as rebooting; the test above shows the
    // line that such a state writes.
    EXPECT_EQ(logged("WatchHandler::isRebooting"), "");
}

TEST_F(WatchHandlerTest, pluggingInRegistersOpensTheSessionAndTakesUpLeftFiles)
{
    start();
    // An empty file name gives the watch's folder with its closing separator, which is why the
    // file name can simply be appended below.
    const QString folder = store->getFilePath(QString::fromLatin1(kMuid), QString());
    ASSERT_TRUE(QDir().mkpath(folder));
    // Written after start() and before the plug-in, so it has to be the plug-in that finds the
    // file. The path is made relative because the test folder's write() starts from its own root.
    dir.write(QDir(dir.path()).relativeFilePath(folder + "left.mkbin"), " workout bytes");
    QSignalSpy added(handler.get(), &WatchHandler::deviceAdded);

    handler->onDeviceAdded(plugged());
    EXPECT_TRUE(updateManager->calls.contains("registerId SYSTEST-1"));
    EXPECT_TRUE(session->requests.contains("added SYSTEST-1"));
    // The single key is the file left in the folder.
    EXPECT_EQ(store->getKeys().size(), 1);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(label(), "GETDEVINFO");

    handler->onDeviceRemoved(plugged());
    EXPECT_TRUE(updateManager->calls.contains("unregisterId SYSTEST-1"));
}

TEST_F(WatchHandlerTest, theSettingsPageOpensAResetConfirmationOnlyWhereOneExists)
{
    start();
    ASSERT_TRUE(walkTo("FIXUPWATCH"));
    ASSERT_TRUE(sendSettings(SIGNAL(factoryReset())));
    // An unchanged label proves nothing until the queued events have run, so each check that
    // nothing happened delivers them first.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(label(), "FIXUPWATCH");

    ASSERT_TRUE(walkTo("CHARGED"));
    // The confirmation carries its origin in its label, so cancelling it can lead back to the
    // state it was opened from.
    ASSERT_TRUE(take(edge("CHARGED", Sender::Settings, SIGNAL(factoryReset()), "CONFIRMRESET (CHARGED)")));
    ASSERT_TRUE(
        take(edge("CONFIRMRESET (CHARGED)", Sender::Handler, SIGNAL(continueFromError()), "CHARGED")));

    // The page's own reset is the system's; the one confirmed from the settings page the user's.
    const QString recovery = errorPage("GETDEVINFO", SIGNAL(RecoveryMode()));
    ASSERT_TRUE(walkTo(recovery));
    ASSERT_TRUE(take(edge(recovery, Sender::Handler, SIGNAL(performFactoryReset()), "RESETDEVICE (system)")));
    // The reset just taken has left the page, so the second way of resetting needs a new walk to
    // it.
    ASSERT_TRUE(walkTo(recovery));
    ASSERT_TRUE(
        take(edge(recovery, Sender::Settings, SIGNAL(factoryReset()), "CONFIRMRESET (" + recovery + ")")));
    ASSERT_TRUE(take(edge("CONFIRMRESET (" + recovery + ")", Sender::Handler, SIGNAL(performFactoryReset()),
        "RESETDEVICE (user)")));

    const QString lost = errorPage("GETDEVINFO", SIGNAL(SessionError()));
    ASSERT_TRUE(walkTo(lost));
    // This page has no edge for continueFromError, so the signal is sent with send() and the label
    // must stay as it was.
    ASSERT_TRUE(send(SIGNAL(continueFromError())));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(label(), lost);
    ASSERT_TRUE(take(edge(lost, Sender::Settings, SIGNAL(specialWatchName()), "PROCESSWATCHNAME")));

    const QString os = errorPage("CHECKINGORVANE", SIGNAL(orvaneUnsupportedOS()));
    ASSERT_TRUE(walkTo(os));
    // On the page of the unsupported system none of the three settings signals has an edge; all
    // are sent before the label is read once.
    for (const char *signal : { SIGNAL(specialWatchName()), SIGNAL(factoryReset()), SIGNAL(hardwareReset()) })
        ASSERT_TRUE(sendSettings(signal));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(label(), os);
}

// Each page is entered with its type: the window gets it, and the log names it with its detail.
TEST_F(WatchHandlerTest, everyErrorPageShowsAndLogsItsType)
{
    start();
    const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();
    ASSERT_TRUE(status);
    // The rows come from the state table itself, so a page added there is walked here without a
    // change to this test.
    for (const WatchStateTable::ErrorRow &row : WatchStateTable::errorRows()) {
        const QString page = WatchStateTable::errorLabel(row);
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(walkTo(page));
        // The line closes with a space because the detail follows the type, and a page reached by
        // a plain walk has no detail.
        EXPECT_EQ(log.linesOf(kEntered).last(),
            QStringLiteral("Information|SYSTEST-1 - ERRORSTATE, 0 %1 ")
                .arg(HandlerErrors::toString(row.type)));
        EXPECT_EQ(status->getErrorType(), row.type);
    }
}

// A page's detail is what its watch's request reported while the failing state ran, as a person
// reads it (the log keeps the report's own text), or the failure signal's own text where it
// names one; a report of another watch, or of a state that went on, is no page's detail.
TEST_F(WatchHandlerTest, anErrorPageShowsTheFailureThatLedThere)
{
    start();
    const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();
    ASSERT_TRUE(status);
    // Reports go through the one signaller of the process, so the handler has to tell its own
    // watch's reports from others by the id.
    const auto report = [](const char *muid, const char *detail, const RequestFailure &failure) {
        emit ErrorSignaller::instance().errorReport(QString::fromLatin1(muid), 9, QString::fromLatin1(detail), failure);
    };
    using E = QNetworkReply;
    const RequestFailure notFound = RequestFailure::of(E::HostNotFoundError, 0, {}, QStringLiteral("marlek.invalid"), -1);

    const char *config = "GETDEVCONFIG";
    ASSERT_TRUE(walkTo(config));
    // Both reports arrive while GETDEVCONFIG runs. The one of OTHER-9 must not become the detail,
    // although its timeout would fit a failed configuration just as well.
    report("OTHER-9", "Error 5 (HTTP=0), Operation canceled", RequestFailure::timedOut());
    report(kMuid, "Error 3 (HTTP=0), Host marlek.invalid not found", notFound);
    ASSERT_TRUE(take(edge(config, Sender::Own, SIGNAL(ConfigFail()), errorPage(config, SIGNAL(ConfigFail())))));
    // The page gets the readable text of the failure, while the ERROR_REPORT line below keeps the
    // report's own wording.
    EXPECT_EQ(status->getErrorInfo(), notFound.text());
    EXPECT_EQ(status->getErrorFailure(), notFound);
    EXPECT_TRUE(
        log.linesOf("ERROR_REPORT")
            .contains(QStringLiteral("Error|%1: Error=9 Error 3 (HTTP=0), Host marlek.invalid not found")
                          .arg(kMuid)));
    EXPECT_TRUE(log.linesOf(kEntered).last().endsWith(
        "ERRORSTATE, 0 E_NETWORK_ERROR " + notFound.text()));

    ASSERT_TRUE(walkTo(config));
    report(kMuid, "Error 403 (HTTP=503), Service Unavailable",
        RequestFailure::of(E::ServiceUnavailableError, 503, "Service Unavailable", {}, -1));
    const QString busy = errorPage(config, SIGNAL(ConfigUnavailableTime(QString)));
    // Invoked by name so that the signal carries a time. That time becomes the detail, although a
    // failure was reported for the same state just before.
    ASSERT_TRUE(QMetaObject::invokeMethod(state(config), "ConfigUnavailableTime", Q_ARG(QString, "16/12/2025 17:05")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label() == busy; }, TestSupport::waitBound()));
    EXPECT_EQ(status->getErrorInfo(), "16/12/2025 17:05");

    const char *fixUp = "FIXUPWATCH";
    const char *steps = "UPLOADSTEPS (first pass)";
    ASSERT_TRUE(walkTo(fixUp));
    report(kMuid, "Error 299 (HTTP=500), Internal Server Error",
        RequestFailure::of(E::InternalServerError, 500, "Internal Server Error", {}, -1));
    // FIXUPWATCH ends well in spite of the reported error, so the report lapses with it. The
    // upload step that fails next reported nothing itself, and its page shows an empty detail.
    ASSERT_TRUE(take(edge(fixUp, Sender::Own, SIGNAL(Done()), steps)));
    ASSERT_TRUE(take(edge(steps, Sender::Own, SIGNAL(finishedWithErrors()), errorPage(steps, SIGNAL(finishedWithErrors())))));
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_UPLOAD_STEP_ERROR);
    EXPECT_EQ(status->getErrorInfo(), "");
}

// A failed update shows an internal error, and the golf-map repair's failures lead on to
// charging rather than leaving the watch on the updating page.
TEST_F(WatchHandlerTest, failedFirmwareUpdatesShowAPageWithAWayOn)
{
    start();
    for (const char *source :
        { "FIRMWAREUPDATING (normal)", "FIRMWAREUPDATINGONRESET", "FIRMWAREUPDATING (golf fix)" }) {
        SCOPED_TRACE(source);
        ASSERT_TRUE(walkTo(source));
        ASSERT_TRUE(
            take(edge(source, Sender::Own, SIGNAL(UpdateError()), errorPage(source, SIGNAL(UpdateError())))));
        // The closing space again stands for an empty detail: no failure was reported on the way.
        EXPECT_TRUE(log.linesOf(kEntered).last().endsWith("ERRORSTATE, 0 E_INTERNAL_ERROR "));
    }

    const char golfFix[] = "FIRMWAREUPDATING (golf fix)";
    // Each row holds the update's failure signal, the signal by which its page is left and the
    // error name expected in the log.
    const struct
    {
        const char *signal;
        const char *exit;
        const char *type;
    } cases[] = {
        { SIGNAL(NetworkError()), SIGNAL(continueFromError()), "E_NETWORK_ERROR" },
        { SIGNAL(ConfigUnavailable()), SIGNAL(skipToCharging()), "E_CONFIG_UNAVAILABLE_PROBLEM" },
        { SIGNAL(ConfigUnavailableTime(QString)), SIGNAL(skipToCharging()),
            "E_CONFIG_UNAVAILABLE_TIME_PROBLEM" },
        { SIGNAL(FirmwareUnavailable()), SIGNAL(continueFromError()), "E_FIRMWARE_CHECK_FAILED" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal + 1);
        const QString page = errorPage(golfFix, c.signal);
        // Each case ends in CHARGING, so the next one has to walk back to the golf fix first.
        ASSERT_TRUE(walkTo(golfFix));
        ASSERT_TRUE(take(edge(golfFix, Sender::Own, c.signal, page)));
        EXPECT_TRUE(log.linesOf(kEntered).last().endsWith(QStringLiteral("0 %1 ").arg(c.type)));
        // The exits differ, with continueFromError on two of the pages and skipToCharging on the
        // other two, but all four end in CHARGING.
        ASSERT_TRUE(take(edge(page, Sender::Handler, c.exit, "CHARGING")));
    }
    ASSERT_TRUE(walkTo(golfFix));
    ASSERT_TRUE(
        take(edge(golfFix, Sender::Own, SIGNAL(WatchError()), errorPage(golfFix, SIGNAL(WatchError())))));
    ASSERT_TRUE(walkTo(golfFix));
    ASSERT_TRUE(take(edge(golfFix, Sender::Own, SIGNAL(RebootWatch()), "REBOOTINGAFTERGOLF")));
    // The reboot that the golf fix asks for counts as rebooting, so an unplug during it is to be
    // expected and does not restart the machine.
    EXPECT_TRUE(handler->isRebooting());
}

TEST_F(WatchHandlerTest, anUploadPageRetriesAndShowsAgainAfterAFailedRetry)
{
    start();
    const char *first = "UPLOADSTEPS (first pass)";
    const char *retry = "UPLOADSTEPS (retry)";
    // Both pages show the same error type, but they are separate states: one follows the first
    // pass, the other a failed retry.
    const QString firstPage = errorPage(first, SIGNAL(finishedWithErrors()));
    const QString retryPage = errorPage(retry, SIGNAL(finishedWithErrors()));
    ASSERT_TRUE(walkTo(first));
    ASSERT_TRUE(take(edge(first, Sender::Own, SIGNAL(finishedWithErrors()), firstPage)));
    ASSERT_TRUE(take(edge(firstPage, Sender::Handler, SIGNAL(retryUploads()), retry)));
    ASSERT_TRUE(take(edge(retry, Sender::Own, SIGNAL(finishedWithErrors()), retryPage)));
    EXPECT_TRUE(log.linesOf(kEntered).last().endsWith("ERRORSTATE, 0 E_UPLOAD_STEP_ERROR "));
    // The retry page leads back into the same retry state, so a user can go round this loop again
    // after each failure.
    ASSERT_TRUE(take(edge(retryPage, Sender::Handler, SIGNAL(retryUploads()), retry)));
    // A retry that succeeds rejoins the normal road at the first pass of the workouts.
    ASSERT_TRUE(
        take(edge(retry, Sender::Own, SIGNAL(finishedWithoutErrors()), "UPLOADWORKOUTS (first pass)")));

    const char *workouts = "UPLOADWORKOUTS (first pass)";
    const QString workoutPage = errorPage(workouts, SIGNAL(finishedWithErrors()));
    ASSERT_TRUE(take(edge(workouts, Sender::Own, SIGNAL(finishedWithErrors()), workoutPage)));
    EXPECT_TRUE(log.linesOf(kEntered).last().endsWith("ERRORSTATE, 0 E_UPLOAD_WORKOUT_ERROR "));
    // The workout page can also be left without a retry, and the road then goes on to ISGOLF.
    ASSERT_TRUE(take(edge(workoutPage, Sender::Handler, SIGNAL(continueFromError()), "ISGOLF")));
}

// The check on the road without its configuration service shows the page of the missing
// service, which leads on to charging as that page does everywhere.
TEST_F(WatchHandlerTest, theFirmwareCheckWithoutItsConfigurationShowsAPageOnToCharging)
{
    start();
    const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();
    ASSERT_TRUE(status);
    const char check[] = "CHECKINGFIRMWARE (normal check)";
    const struct
    {
        const char *signal;
        HandlerErrors::Type type;
    } cases[] = {
        { SIGNAL(ConfigUnavailable()), HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM },
        { SIGNAL(ConfigUnavailableTime(QString)), HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal + 1);
        const QString page = errorPage(check, c.signal);
        ASSERT_TRUE(walkTo(check));
        // Sent without an expected target; the labels are then compared as standard strings, so
        // that a wrong page is printed readably on failure.
        ASSERT_TRUE(sendOwn(c.signal));
        TestSupport::deliverPostedEvents();
        ASSERT_EQ(label().toStdString(), page.toStdString());
        EXPECT_EQ(status->getErrorType(), c.type);
        ASSERT_TRUE(take(edge(page, Sender::Handler, SIGNAL(skipToCharging()), "CHARGING")));
    }
}

TEST_F(WatchHandlerTest, missingFirmwareContinuesByTheUpdateItInterrupted)
{
    start();
    // Each pair is the interrupted update and the state that follows its page: the update on reset
    // goes on to CHARGING, the normal one to FIXUPWATCH.
    for (const auto &c : { std::make_pair("FIRMWAREUPDATINGONRESET", "CHARGING"),
             std::make_pair("FIRMWAREUPDATING (normal)", "FIXUPWATCH") }) {
        const QString page = errorPage(c.first, SIGNAL(FirmwareUnavailable()));
        ASSERT_TRUE(walkTo(c.first));
        ASSERT_TRUE(take(edge(c.first, Sender::Own, SIGNAL(FirmwareUnavailable()), page)));
        ASSERT_TRUE(take(edge(page, Sender::Handler, SIGNAL(continueFromError()), c.second)));
    }
}

// The notice is shown once in seven days by whichever machine gets there first.
TEST_F(WatchHandlerTest, twoHandlersShowOneUnsupportedSystemPage)
{
    // The time of the last showing is static and so shared by all handlers. A null time means not
    // shown yet, and it is cleared again at the end so that no other test inherits this one's
    // showing.
    OrvaneUpdateOSUnsupportedState::mLastShown = QDateTime();
    start({ WatchStateTable::StateClass::OSUnsupported });
    const QSharedPointer<WatchData> otherData(new WatchData(QStringLiteral("SYSTEST-2")));
    // The second handler has its own watch data but shares the session, store, uploaders and
    // update manager with the first.
    WatchHandler other(otherData, session, store, queuedUploader, retryUploader, manualRetryUploader,
        updateManager, ScriptedStateFactory({ WatchStateTable::StateClass::OSUnsupported }));
    watch(other);

    const QString os = errorPage("CHECKINGORVANE", SIGNAL(orvaneUnsupportedOS()));
    ASSERT_TRUE(walkTo("CHECKINGORVANE"));
    ASSERT_TRUE(take(edge("CHECKINGORVANE", Sender::Own, SIGNAL(orvaneUnsupportedOS()), os)));
    TestSupport::deliverPostedEvents();
    // Nothing was shown before, so the first handler stays on the page even after the queued
    // events have run.
    EXPECT_EQ(label(), os);

    ASSERT_TRUE(walkTo(other, "CHECKINGORVANE"));
    // The same signal from the same state ends one step further on, because the first handler has
    // just shown the notice and the second passes over it.
    ASSERT_TRUE(take(other,
        edge("CHECKINGORVANE", Sender::Own, SIGNAL(orvaneUnsupportedOS()),
            "CHECKINGFIRMWARE (normal check)")));
    EXPECT_EQ(labelOf(other), "CHECKINGFIRMWARE (normal check)");

    // The first handler still rests on its page, untouched by the second, and leaves it only when
    // the user continues.
    ASSERT_TRUE(
        take(edge(os, Sender::Handler, SIGNAL(continueFromError()), "CHECKINGFIRMWARE (normal check)")));
    OrvaneUpdateOSUnsupportedState::mLastShown = QDateTime();
}

TEST_F(WatchHandlerTest, chargingWithdrawsOnlyAPendingUpdateCheck)
{
    start();
    for (const bool pendingCheck : { true, false }) {
        SCOPED_TRACE(pendingCheck);
        // Registering the watch is what makes a check pending; in the second round nothing is
        // registered.
        ASSERT_TRUE(walkTo("MUSICLOSTSTORAGE"));
        if (pendingCheck)
            updateManager->registerId(QString::fromLatin1(kMuid));
        // Drops the registration just made, so the list holds only the calls that entering
        // CHARGING causes.
        updateManager->calls.clear();
        ASSERT_TRUE(take(edge("MUSICLOSTSTORAGE", Sender::Handler, SIGNAL(skipToCharging()), "CHARGING")));
        // The manager is asked first in both rounds, and the registration is withdrawn only when
        // the answer is yes. The order in the list matters.
        const QStringList expected = pendingCheck
            ? QStringList { "isCheckPending SYSTEST-1", "unregisterId SYSTEST-1" }
            : QStringList { "isCheckPending SYSTEST-1" };
        EXPECT_EQ(updateManager->calls, expected);
    }
}

TEST_F(WatchHandlerTest, everyErrorReportOfTheProcessIsLogged)
{
    start();
    emit ErrorSignaller::instance().errorReport(
        QStringLiteral("OTHER-9"), 15, QStringLiteral("timed out"), RequestFailure::timedOut());
    EXPECT_EQ(logged("ERROR_REPORT"), "Error|OTHER-9: Error=15 timed out");
    // A report alone moves nothing: it is logged even for another watch, and the machine stays in
    // INITIAL.
    EXPECT_EQ(label(), "INITIAL");
}

TEST_F(WatchHandlerTest, progressAndAnswersReachOnlyHandlerStates)
{
    start();
    ASSERT_TRUE(walkTo("GETDEVINFO"));
    // The cast holds because start() was given no real classes, so this state is a scripted one.
    static_cast<ScriptedState *>(state("GETDEVINFO"))->setProgress(40);
    EXPECT_EQ(logged("WatchHandler::onProgress"), "Trace|ScriptedState - GETDEVINFO, 40");
    ASSERT_TRUE(sendOwn(SIGNAL(SessionDisconnected())));
    EXPECT_EQ(
        logged("WatchHandler::onDisconnectError"), "Information|Session disconnected during ScriptedState");

    // A sender that is no handler state is not asked for its progress.
    QObject stranger;
    // The slot asks its sender for the progress. A plain QObject wired to it has none to give, and
    // the call must pass without a log line.
    QObject::connect(&stranger, &QObject::objectNameChanged, handler.get(), &WatchHandler::onProgress);
    stranger.setObjectName("stranger");
    // The one line is still that of the 40 reported above.
    EXPECT_EQ(log.linesOf("WatchHandler::onProgress").size(), 1);

    ASSERT_TRUE(walkTo("PROCESSWATCHNAME"));
    QSignalSpy asked(handler.get(), &IDeviceHandler::requestInformation);
    auto *names = static_cast<ScriptedState *>(state("PROCESSWATCHNAME"));
    emit names->requestInformation(QJsonObject { { "watchName", 1 } });
    // The state's question has to come out of the handler exactly once before the answer is sent
    // back in.
    ASSERT_EQ(asked.count(), 1);
    handler->onInformationResponse(QJsonObject { { "watchName", "Harbour" } });
    ASSERT_EQ(names->responses.size(), 1);
    EXPECT_EQ(names->responses.first().value("watchName").toString(), "Harbour");

    const QString page = errorPage("PROCESSWATCHNAME", SIGNAL(PreferenceError()));
    ASSERT_TRUE(take(edge("PROCESSWATCHNAME", Sender::Own, SIGNAL(PreferenceError()), page)));
    // The same answer again, now on an error page. That is not a handler state, so the answer is
    // dropped and only logged.
    handler->onInformationResponse(QJsonObject { { "watchName", "Harbour" } });
    EXPECT_EQ(logged("WatchHandler::onInformationResponse"),
        "Information|Pass response to state: PROCESSWATCHNAME\nInformation|Ignore response. State: "
        "ERRORSTATE");
}

TEST_F(WatchHandlerTest, quitRequestsOfTheUpdatePagesReachTheApplication)
{
    start();
    QSignalSpy quit(handler.get(), &IDeviceHandler::requestQuit);
    emit handler->quitOrvaneUpdate();
    ASSERT_TRUE(walkTo("ORVANEDOWNLOADING"));
    ASSERT_TRUE(sendOwn(SIGNAL(orvaneInstallerLaunched())));
    // Two separate ways lead to the quit request: the handler's own signal and the downloading
    // state's launch of the installer. Each counts once.
    EXPECT_EQ(quit.count(), 2);
    EXPECT_EQ(label(), "ORVANEDOWNLOADING");
}

// One music manager per handler, made at the first disk and kept after the disk goes.
TEST_F(WatchHandlerTest, theMusicManagerIsMadeOnceAndKept)
{
    start();
    const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();
    QSignalSpy lost(handler.get(), &IDeviceHandler::showLostStorage);
    QSignalSpy page(status.data(), &WatchStatus::showMusicPage);
    handler->onShowMusicPage();
    // Without a disk the request turns into the notice of the lost storage, and no manager is made
    // for it.
    EXPECT_EQ(lost.count(), 1);
    EXPECT_TRUE(handler->getMusicManager().isNull());

    TestSupport::TempDir disk;
    const MassStorageInfo info { QString::fromLatin1(kMuid), QStringLiteral("WATCH"), disk.path() + "/" };
    handler->onStorageAdded(info);
    // The handler hands out a weak pointer. Holding a strong one keeps the first manager alive, so
    // the comparison after the replug cannot match a new object at the same address.
    const QSharedPointer<MusicManager> manager = handler->getMusicManager().toStrongRef();
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->hasStorage());
    handler->onShowMusicPage();
    EXPECT_EQ(page.count(), 1);

    handler->onStorageRemoved(info);
    // Removing the disk changes the state of the manager that is already there; the handler does
    // not drop it.
    EXPECT_FALSE(manager->hasStorage());
    handler->onStorageAdded(info);
    EXPECT_EQ(handler->getMusicManager().toStrongRef(), manager);
    EXPECT_EQ(logged("WatchHandler::onStorageAdded"),
        ("Information|Added " + info.mountPath + "\nInformation|Added " + info.mountPath).toStdString());
    // A refresh may still be reading the disk folder, which goes at the end of this test, so it
    // has to finish first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->isRefreshing(); }, TestSupport::waitBound()));
}

// The watch restarts after a reset with its disk ejected first. That eject is the restart's own:
// where it fails (here a folder, which no unmount takes), the restart goes on and the music
// page shows no eject that failed, since nobody asked for one there.
TEST_F(WatchHandlerTest, theRestartsOwnEjectThatFailsPutsNoPanelOnTheMusicPage)
{
    // Only the restart state is real; the states on the way to it are scripted.
    start({ WatchStateTable::StateClass::RebootWatch });
    watchData->seedFitnessDeviceInfo(device(2001));
    handler->onGotDeviceInfo();
    TestSupport::TempDir disk;
    const MassStorageInfo info { QString::fromLatin1(kMuid), QStringLiteral("WATCH"), disk.path() + "/" };
    handler->onStorageAdded(info);
    const QSharedPointer<MusicManager> manager = handler->getMusicManager().toStrongRef();
    ASSERT_TRUE(manager);
    const QSharedPointer<MusicViewModel> music = handler->getWatchStatus().toStrongRef()->getMusicViewModel();
    ASSERT_TRUE(music);
    ASSERT_TRUE(walkTo("REBOOTINGAFTERRESET"));
    // The reboot request reaching the session shows that the restart went on after the failed
    // eject.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !session->requestsOf(FakeSessionView::Request::Reboot).isEmpty(); }, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    EXPECT_NE(music->errorState(), MusicViewModel::EjectError);
    EXPECT_TRUE(manager->hasStorage());
    // Guards the check of the error state above: without exactly one failed eject in the log, the
    // music page would show no error simply because no eject was tried.
    EXPECT_TRUE(log.linesOf("MusicManager::ejectBeforeRestart").filter("Not ejected").size() == 1)
        << logged("MusicManager::ejectBeforeRestart");
}

// After "Not now" on the first use nothing was looked for: opening the music page looks once,
// so that it shows what the playlists folder and the disk hold.
TEST_F(WatchHandlerTest, theMusicPageOpenedBeforeAnyScanStartsOne)
{
    start();
    TestSupport::TempDir disk;
    const MassStorageInfo info { QString::fromLatin1(kMuid), QStringLiteral("WATCH"), disk.path() + "/" };
    handler->onStorageAdded(info);
    const QSharedPointer<MusicManager> manager = handler->getMusicManager().toStrongRef();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->isFirstTimeUse());
    // Adding the disk has started no scan by itself while this is still the first use.
    EXPECT_FALSE(manager->hasRefreshed());
    // Connected before the page is opened, so that the scan's start cannot be missed.
    QSignalSpy starting(manager.data(), &MusicManager::startingRefreshPlaylists);
    QSignalSpy finished(manager.data(), &MusicManager::finishedRefreshPlaylists);
    const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();
    QSignalSpy page(status.data(), &WatchStatus::showMusicPage);
    handler->onShowMusicPage();
    // The page is shown at once, without waiting for the scan to end.
    EXPECT_EQ(page.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, TestSupport::waitBound()));
    EXPECT_EQ(starting.count(), 1);
    handler->onShowMusicPage();
    EXPECT_EQ(page.count(), 2);
    EXPECT_FALSE(manager->isRefreshing());
    // The second opening shows the page again but looks for nothing, as the first scan is done.
    EXPECT_EQ(starting.count(), 1);
}

// The music page's free space is the disk's at each moment the user looks: when the page opens,
// at a refresh, after a copy, a refused copy and a removal, though files came and went behind
// the poll's back before each. On a small disk of its own that only the music writes to.
TEST_F(WatchHandlerTest, onASmallDiskTheRingShowsTheDiskAsItIsAtEachStep)
{
    const QString small = qEnvironmentVariable("ORVANE_SMALL_DISK");
    // Also skipped when the test's own home lies on the small disk, since the files written there
    // would change its free space between two readings.
    if (small.isEmpty() || dir.path().startsWith(small))
        GTEST_SKIP() << "needs a small disk holding nothing else (the HearthMusicSmallDisk test)";
    // The refusal's words beside the ring's (the translator takes itself out when it goes).
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    const long long kb = 1024;
    QTemporaryDir disk(small + "/watch-XXXXXX");
    ASSERT_TRUE(disk.isValid());
    const QString root = disk.path() + "/";
    // A failed ASSERT inside a lambda leaves only the lambda: the failure is recorded, but the
    // test itself goes on.
    const auto put = [&](const QString &name, long long bytes) {
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(int(bytes), 'u')), bytes);
    };
    TestSupport::TempDir computer;
    // Writes a track and a list that names it by a path relative to the list, so the track is
    // found next to it under music/.
    const auto playlist = [&](const char *name, long long trackBytes) {
        computer.write(QStringLiteral("music/%1.mp3").arg(name), QByteArray(int(trackBytes), 't'));
        computer.write(QStringLiteral("%1.m3u8").arg(name), QByteArray("#EXTM3U\nmusic/") + name + ".mp3\n");
    };
    playlist("Walk", 20 * kb);
    // 600 KB is matched to the 400 KB left free further down, which makes this the playlist that
    // is refused.
    playlist("Big", 600 * kb);
    // The folder and the mark of an earlier scan are set before the handler starts, so the manager
    // does not take this for a first use.
    SystemConfig::SetPlaylistFolderRoot(computer.path());
    SystemConfig::SetHasSuccessfullyScannedForPlaylists();

    start();
    // Already there when the disk is first read. It is removed later behind the manager's back, so
    // a figure kept from that reading would be 40 KB out.
    put("0x00910001", 40 * kb);
    const MassStorageInfo info { QString::fromLatin1(kMuid), QStringLiteral("WATCH"), root };
    handler->onStorageAdded(info);
    const QSharedPointer<MusicManager> manager = handler->getMusicManager().toStrongRef();
    ASSERT_TRUE(manager);
    const QSharedPointer<MusicViewModel> model = handler->getWatchStatus().toStrongRef()->getMusicViewModel();
    ASSERT_TRUE(model);
    // Copying and removing take playlist objects, not names, so the objects the manager announces
    // are collected here by name.
    QMap<QString, QSharedPointer<IPlaylist>> computerLists;
    QMap<QString, QSharedPointer<IPlaylist>> watchLists;
    QObject::connect(manager.data(), &MusicManager::addedComputerPlaylist, model.data(),
        [&](QSharedPointer<IPlaylist> found) { computerLists.insert(found->getName(), found); });
    QObject::connect(manager.data(), &MusicManager::addedWatchPlaylist, model.data(),
        [&](QSharedPointer<IPlaylist> found) { watchLists.insert(found->getName(), found); });
    QSignalSpy refreshed(manager.data(), &MusicManager::finishedRefreshPlaylists);
    QSignalSpy copied(manager.data(), &MusicManager::writeQueueFinished);
    manager->setMaximumPlaylists(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 1; }, TestSupport::waitBound()));
    ASSERT_TRUE(computerLists.contains("Walk") && computerLists.contains("Big"));

    // The ring's figure and its arc as the disk has them now, and the refusal, where one is
    // shown, with the same free figure as the ring.
    const auto ringReadsTheDisk = [&](const char *step) {
        SCOPED_TRACE(step);
        qint64 free = 0;
        qint64 total = 0;
        ASSERT_TRUE(DiskSpace::space(root, free, total));
        EXPECT_EQ(model->freeBytes(), free);
        EXPECT_EQ(model->freeText(), MusicViewModel::sizeText(free, MusicViewModel::Down));
        EXPECT_NEAR(model->usedShare(), double(total - free) / double(total), 1e-9);
        // Runs only while a copy stands refused; the text then has to quote the very figure that
        // the ring shows.
        if (model->errorState() == MusicViewModel::PlaylistTooLarge) {
            EXPECT_TRUE(model->errorText().contains("only " + model->freeText() + " free"))
                << model->errorText().toStdString() << " / " << model->freeText().toStdString();
        }
    };

    // The watch's uploaded file went after the last reading.
    QFile::remove(root + "0x00910001");
    handler->onShowMusicPage();
    ringReadsTheDisk("the page opened");

    put("0x00910002", 60 * kb);
    emit model->scanForPlaylists();
    // The first finished refresh was the one after the disk was added, so the one asked for here
    // is the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() == 2; }, TestSupport::waitBound()));
    ringReadsTheDisk("a refresh");

    manager->onAddPlaylistToWatch(computerLists.value("Walk"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied.count() == 1; }, TestSupport::waitBound()));
    ringReadsTheDisk("a copy");

    // Room for less than the big playlist's track, though for more than half of it.
    qint64 free = 0;
    qint64 total = 0;
    ASSERT_TRUE(DiskSpace::space(root, free, total));
    // Fills the disk down to about 400 KB: with 5000 KB free the filler takes 4600 KB. That is too
    // little for the 600 KB track but more than half of it, so a check against less than the full
    // size would let the copy through.
    put("filler", free - 400 * kb);
    manager->onAddPlaylistToWatch(computerLists.value("Big"));
    // The queue reports its end for a refused copy too, so the count goes up although the playlist
    // did not fit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied.count() == 2; }, TestSupport::waitBound()));
    // An ASSERT, because without the refusal the lambda would skip its check of the text and pass.
    ASSERT_EQ(model->errorState(), MusicViewModel::PlaylistTooLarge);
    ringReadsTheDisk("a refused copy");
    // Clears the refusal, or the next check would compare its old text with the new free space.
    model->setErrorState(MusicViewModel::NoError, QString());

    QFile::remove(root + "filler");
    ASSERT_TRUE(watchLists.contains("Walk"));
    manager->onRemovePlaylistFromWatch(watchLists.value("Walk"));
    // Read straight after the call with no wait, so the removal must have freed the space by the
    // time it returns.
    ringReadsTheDisk("a removal");
    EXPECT_FALSE(QFileInfo::exists(root + "KivaloConnect/Music/playlist001"));
}

// The scan's end opens the music page while the watch disk is there; once the disk has gone,
// the page of the missing disk, not charging without a word.
TEST_F(WatchHandlerTest, aPlaylistScanEndsOnTheMusicPageOrOnTheMissingDisk)
{
    start({ WatchStateTable::StateClass::MusicScanningPlaylist });
    const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();
    ASSERT_TRUE(status);
    QSignalSpy page(status.data(), &WatchStatus::showMusicPage);
    QSignalSpy lost(handler.get(), &IDeviceHandler::showLostStorage);
    TestSupport::TempDir disk;
    const MassStorageInfo info { QString::fromLatin1(kMuid), QStringLiteral("WATCH"), disk.path() + "/" };
    handler->onStorageAdded(info);
    const QSharedPointer<MusicManager> music = handler->getMusicManager().toStrongRef();
    ASSERT_TRUE(music);
    // The order matters: the disk is there in the first round, and it is removed for the second
    // and not put back.
    for (const bool present : { true, false }) {
        SCOPED_TRACE(present ? "disk present" : "disk gone");
        if (!present)
            handler->onStorageRemoved(info);
        // Lets a refresh from the disk's arrival end first, so that its signals do not mix with
        // those of the scan under test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !music->isRefreshing(); }, TestSupport::waitBound()));
        page.clear();
        lost.clear();
        ASSERT_TRUE(walkTo("MUSICSCANNINGPLAYLIST"));
        // The test sends no signal here; the real scanning state has to leave by itself once its
        // scan is over.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return label() != "MUSICSCANNINGPLAYLIST"; }, TestSupport::waitBound()));
        TestSupport::deliverPostedEvents();
        // With the disk present the machine goes to CHARGING while the music page is shown over
        // the signal; without it the machine rests on the state of the lost storage.
        EXPECT_EQ(label().toStdString(), present ? "CHARGING" : "MUSICLOSTSTORAGE");
        EXPECT_EQ(page.count(), present ? 1 : 0);
        EXPECT_EQ(lost.count(), present ? 0 : 1);
    }
}

// Follows the configuration service that the handler opens by itself in start(), before any watch
// is known. A test keeps its own QPointer to that service, which turns null when the object is
// deleted. It can thus tell a service passed on from one dropped after the handler has let go of
// either.
class FallbackConfigTest : public WatchHandlerTest
{
protected:
    QPointer<ConfigService> fallback() const { return handler->getFallbackConfigService(); }
    // True once the handler has let go of the service, which happens for good and bad replies
    // alike. Whether the object still lives is read from the test's own pointer.
    bool replied() const
    {
        return QTest::qWaitFor([this] { return fallback().isNull(); }, TestSupport::waitBound());
    }
    // In these tests the category gets a line only when a reply is passed on, so an empty log
    // means that it was dropped.
    const char *category = "WatchHandler::onFallbackConfigService";
};

TEST_F(FallbackConfigTest, aGoodReplyGoesToTheSettingsController)
{
    start();
    const QPointer<ConfigService> service = fallback();
    ASSERT_TRUE(service);
    ASSERT_TRUE(replied());
    // Runs any deferred delete first; only then does a pointer that is still set show that the
    // service was kept.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(service) << "the settings controller keeps it";
    EXPECT_EQ(logged(category),
        ("Information|SYSTEST-1 => " + server.url("/config.json").toString()).toStdString());
}

TEST_F(FallbackConfigTest, aFailedReplyIsDropped)
{
    // Set before start(), because start() already sends the request.
    server.answer("/config.json", TestSupport::Reply(500, "down"));
    start();
    const QPointer<ConfigService> service = fallback();
    ASSERT_TRUE(replied());
    TestSupport::deliverPostedEvents();
    EXPECT_FALSE(service);
    EXPECT_EQ(logged(category), "");
}

TEST_F(FallbackConfigTest, aReplyAfterTheWatchsOwnConfigurationIsDropped)
{
    const TestSupport::Reply document
        = TestSupport::Reply(200, R"({"env": "prod"})").contentType("application/json");
    // Held back for as long as the test is willing to wait, so that the watch's own configuration
    // is sure to arrive first.
    server.script("/config.json",
        { TestSupport::HttpServer::Step::answer(document).delayed(TestSupport::waitBound()) });
    server.answer("/watch.json", document);
    start();
    const QPointer<ConfigService> service = fallback();

    watchData->seedFitnessDeviceInfo(device());
    watchData->seedPreferences(preferences("Harbour"));
    QSignalSpy configured(watchData.data(), &WatchData::configured);
    watchData->getConfigService().toStrongRef()->getConfiguration(server.url("/watch.json").toString());
    ASSERT_TRUE(configured.wait(TestSupport::waitBound()));

    // Lets the held reply go at last. It is a good one, and is dropped only because the watch is
    // configured by now.
    server.releaseHolds();
    ASSERT_TRUE(replied());
    TestSupport::deliverPostedEvents();
    EXPECT_FALSE(service);
    EXPECT_EQ(logged(category), "");
}

TEST_F(FallbackConfigTest, aHandlerGoneBeforeTheReplyTakesItsServiceAlong)
{
    server.script("/config.json", { TestSupport::HttpServer::Step::hang() });
    start();
    const QPointer<ConfigService> service = fallback();
    // The request has to be under way when the handler goes, or there would be no open reply to
    // outlive it.
    ASSERT_TRUE(server.waitForRequests("/config.json", 1, TestSupport::waitBound()));
    handler.reset();
    // No events are delivered in between, so the service must go together with the handler and not
    // by a deferred delete.
    EXPECT_FALSE(service);
    server.releaseHolds();
}

// The handler's first states, real, on a simulated watch whose configuration the local
// server serves: a registered watch goes from the plug-in to its account settings.
TEST_F(WatchHandlerTest, aRegisteredWatchReachesItsAccountSettings)
{
    TestSupport::SimulatedWatch simulated;
    // The preferences name the local server as the source of the configuration, so GETDEVCONFIG
    // fetches it from there.
    Preferences prefs = preferences("Morning Run", server.url("/config.json").toString());
    // With tokens saved the watch counts as registered, so CHECKREGISTRATION leads on to the
    // account settings.
    prefs.SaveKivaloTokens("token-1", "secret-1");
    // Stored before the plug-in, so the preferences are already on the watch when GETDEVPREFS
    // reads them.
    simulated.putFile("0x00f20000", document(prefs));
    ASSERT_TRUE(
        simulated.plugIn(R"({"productId": 2012, "swVer": "1.4.20", "hwRev": 3})", TestSupport::waitBound()));

    // No state factory is passed, unlike for the second handler above, so the states are the real
    // ones, and the session is the simulated watch's.
    handler.reset(new WatchHandler(
        watchData, simulated.view, store, queuedUploader, retryUploader, manualRetryUploader, updateManager));
    watch(*handler);
    handler->onDeviceAdded(plugged());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return entered.contains("GETKIVALOSETTINGS"); }, TestSupport::waitBound()))
        << lines(entered);
    // Only the first five entries are compared, since the real machine may already have moved on
    // by the time the wait ends.
    EXPECT_EQ(entered.mid(0, 5),
        (QStringList {
            "GETDEVINFO", "GETDEVPREFS", "GETDEVCONFIG", "CHECKREGISTRATION", "GETKIVALOSETTINGS" }));
    EXPECT_TRUE(watchData->isConfigured());
    // The handler belongs to the fixture and would outlive the simulated watch, which is local to
    // this test, so it is let go here while its session still exists.
    handler.reset();
}
