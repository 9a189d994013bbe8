/*
 * Checks how the two handler connectors turn state tags, percentages, device data and failures
 * into the WatchStatus that a window reads, and how commands raised on that status come back as
 * signals on a handler. Expected values stand in tables: one row per state tag with its display
 * state and progress stretch, and one row per command with the signal due on either side. The
 * fixtures own a handler, a connector and the connector's status; the tests drive the connector
 * and read the status, so the status is the shared object throughout. Later tests count signal
 * connections around the music objects, walk a scripted watch handler from state to state while
 * recording its progress, and draw a real window from the status. A connector refers to its
 * handler by plain pointer, so fixtures drop the connector first and then deliver posted events.
 */
#include "AppHandler.h"
#include "AppHandlerConnector.h"
#include "BuildPaths.h"
#include "ErrorState.h"
#include "FakeUpdateManager.h"
#include "HandlerState.h"
#include "LogCapture.h"
#include "PostedEvents.h"
#include "SettingsController.h"
#include "SettingsViewModel.h"
#include "SignalRecorder.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "WatchHandler.h"
#include "WatchHandlerConnector.h"
#include "WatchHandlerTest.h"
#include "WatchStatus.h"
#include "WorkflowTest.h"
#include "IDeviceHandler.h"
#include "MusicController.h"
#include "MusicManager.h"
#include "MusicViewModel.h"
#include "QmlTestSupport.h"
#include "WatchWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaEnum>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Row = HandlerConnector::StateMapping;

using TagRow = HandlerConnector::TagRow;

// Each row is tag, display state, and the first and last value of its progress stretch. A stretch
// of 0 to 100 passes the state's own percentage through, while -1 to -1 pins the progress at -1
// whatever is reported. Several tags share NOT_CONNECTED, so the display state alone does not tell
// which tag is active.
const TagRow kAppTagRows[] = {
    { AppHandler::INITIAL, WatchStatus::NOT_CONNECTED, 0, 100 },
    { AppHandler::CHECKLEGAL, WatchStatus::CHECK_LEGAL, 0, 100 },
    { AppHandler::GETAPPCONFIG, WatchStatus::NOT_CONNECTED, 0, 100 },
    { AppHandler::CRASHREPORT, WatchStatus::CRASH_REPORT, 0, 100 },
    { AppHandler::CRASHREPORTUPLOAD, WatchStatus::CRASH_REPORT_UPLOAD, 0, 100 },
    { AppHandler::CHECKINGORVANE, WatchStatus::NOT_CONNECTED, 0, 100 },
    { AppHandler::ORVANEAVAILABLE, WatchStatus::ORVANE_UPDATE_AVAILABLE, 0, 100 },
    { AppHandler::ORVANEDOWNLOADING, WatchStatus::ORVANE_UPDATE_DOWNLOADING, 0, 100 },
    { AppHandler::WAITING, WatchStatus::NOT_CONNECTED, 0, 100 },
    { AppHandler::CONTACTINGSERVER, WatchStatus::CONTACTING_SERVER, -1, -1 },
    { AppHandler::ERRORSTATE, WatchStatus::ERROR_STATE, 0, 100 },
};

// The values are picked for the rounding: on a 6 to 10 row, 33 gives 7.32 and shows 7, and -1
// gives 5.96 and shows 5. The -1 is also the report of a state that cannot tell its progress,
// which some rows pass on and others scale.
const int kPercents[] = { 0, 33, 50, 100, -1 };

// What a row shows for a state's percentage: the row's stretch, truncated toward zero.
int shown(const TagRow &row, int percent)
{
    // Comes first so that a row of one value ignores the percentage altogether: 64 to 64 shows 64
    // and -1 to -1 shows -1, for a report of -1 as well.
    if (row.from == row.to)
        return row.from;
    // Passes -1 through unchanged, which keeps a waiting state on a full row indeterminate.
    if (row.from == 0 && row.to == 100)
        return percent;
    // A waiting state on a download's 1 to 100 row shows that it works, not an empty page.
    if (row.from == 1 && row.to == 100 && percent < 0)
        return -1;
    // Dividing by 100.0 keeps the fraction until the end. For 11 to 15 at -1 the result is 11 -
    // 0.04 = 10.96, which shows as 10, one below the stretch; narrow rows do not treat -1 as a
    // waiting state.
    const double exact = row.from + percent * (row.to - row.from) / 100.0;
    // Both branches cut toward zero, the way a plain conversion to int does; flooring would give a
    // different number for a negative fraction.
    return exact < 0 ? -int(-exact) : int(exact);
}

// The signal each command raises: on the application handler, on a watch handler.
struct CommandRow
{
    // Sent through WatchStatus::action, and also printed as its integer value in the error line
    // expected when no signal belongs to it.
    WatchStatus::Command command;
    // An empty name means that the application connector has no signal for the command and must
    // log an error instead.
    const char *appSignal;
    // The same rule for the watch connector. A command may have a signal on both sides, and the
    // two may differ: SKIP_TO_CHARGING raises continueFromError on the application handler but
    // skipToCharging on a watch handler.
    const char *watchSignal;
};

// One row per enumerator of WatchStatus::Command; the application test compares the row count with
// the enum's key count, so a new command needs a row here. NO_COMMAND and SHOW_KIVALO_PAGE have no
// signal on either side, so both connectors have to log them.
const CommandRow kCommandRows[] = {
    { WatchStatus::NO_COMMAND, "", "" },
    { WatchStatus::START_REGISTRATION, "", "startRegistration" },
    { WatchStatus::RESUME_REGISTRATION, "", "resumeRegistration" },
    { WatchStatus::PERFORM_ORVANE_UPDATE, "performOrvaneUpdate", "performOrvaneUpdate" },
    { WatchStatus::PERFORM_FACTORY_RESET, "", "performFactoryReset" },
    { WatchStatus::QUIT_ORVANE_UPDATE, "quitOrvaneUpdate", "quitOrvaneUpdate" },
    { WatchStatus::PERFORM_WATCH_UPDATE, "", "performFirmwareUpdate" },
    { WatchStatus::SKIP_WATCH_UPDATE, "", "skipFirmwareUpdate" },
    { WatchStatus::FORMAT_MUSIC_VOLUME, "", "formatMusicVolume" },
    { WatchStatus::PERFORM_MUSIC_SCAN, "", "performMusicScan" },
    { WatchStatus::SKIP_MUSIC_SCAN, "", "skipMusicScan" },
    { WatchStatus::SHOW_MUSIC_PAGE, "", "requestShowMusicPage" },
    { WatchStatus::EJECT_STORAGE, "", "ejectStorage" },
    { WatchStatus::PERFORM_CUSTOM_REGISTER, "", "performCustomRegister" },
    { WatchStatus::QUIT_CUSTOM_REGISTER, "", "quitCustomRegister" },
    { WatchStatus::REBOOT_WATCH, "", "performDeviceReboot" },
    { WatchStatus::FIX_GOLF_MAPS, "", "fixGolfMaps" },
    { WatchStatus::FIX_COURSE_INDEX, "", "fixCourseIndex" },
    { WatchStatus::CONTINUE_FROM_ERROR, "continueFromError", "continueFromError" },
    { WatchStatus::RETRY_UPLOADS, "", "retryUploads" },
    { WatchStatus::SKIP_TO_CHARGING, "continueFromError", "skipToCharging" },
    { WatchStatus::ACCEPT_LEGAL, "acceptLegal", "" },
    { WatchStatus::REJECT_LEGAL, "rejectLegal", "" },
    { WatchStatus::SEND_CRASH_REPORT, "sendCrashReport", "" },
    { WatchStatus::SHOW_KIVALO_PAGE, "", "" },
    { WatchStatus::DECLINE_REGISTRATION, "", "declineRegistration" },
    { WatchStatus::CONFIRM_DECLINE_REGISTRATION, "", "confirmDeclineRegistration" },
};

// Turns log lines into one std::string, which gtest prints readably when a comparison fails. An
// empty list becomes an empty string, so comparing with "" asserts that nothing was logged.
std::string joined(const QStringList &lines)
{
    return lines.join('\n').toStdString();
}

// An application handler that is never started, in a user-data folder of its own, with a
// connector of the test's.
class AppConnectorTest : public ::testing::Test
{
protected:
    // The folders are set before the handler is built, so the handler has the temporary directory
    // in place from its construction on. The connector takes the handler's raw pointer and
    // therefore comes after it, and the status is taken from the connector last.
    AppConnectorTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
        handler.reset(new AppHandler(manager, QStringLiteral("http://127.0.0.1:1/config.json")));
        connector.reset(new AppHandlerConnector(handler.get(), QStringLiteral("Application"), settings));
        status = connector->getStatus();
    }
    // The connector goes before the handler it points to. Posted events are delivered while the
    // log and the temporary directory still exist, because members are destroyed only after this
    // body, and the desktop folders are put back last since that setting is static and outlives
    // the fixture.
    ~AppConnectorTest() override
    {
        connector.reset();
        handler.reset();
        TestSupport::deliverPostedEvents();
        SystemConfig::SetDesktopFolders(QString(), QString());
    }

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    QSharedPointer<FakeUpdateManager> manager { new FakeUpdateManager };
    std::unique_ptr<AppHandler> handler;
    QSharedPointer<SettingsController> settings { new SettingsController(
        QSharedPointer<IFilteredSessionManager>(), false) };
    std::unique_ptr<AppHandlerConnector> connector;
    // A second strong reference, so the status outlives connector.reset(). A test that wants to
    // see the status destroyed has to clear this one as well.
    QSharedPointer<WatchStatus> status;
};

} // namespace

// The equal size together with a lookup of every expected tag makes the comparison exact, since
// the tags in the table are distinct: an extra row in the connector changes the size, and a
// missing one fails the lookup.
TEST_F(AppConnectorTest, theTagTableHoldsExactlyTheApplicationRows)
{
    const QMap<int, Row> &rows = connector->getStateMappings();
    ASSERT_EQ(rows.size(), int(std::size(kAppTagRows)));
    for (const TagRow &expected : kAppTagRows) {
        SCOPED_TRACE(AppHandler::enumToString(AppHandler::StateTag(expected.tag)).toStdString());
        // Asserted before the lookup, because QMap::value returns a default row for a missing key
        // and the three comparisons would then report misleading differences.
        ASSERT_TRUE(rows.contains(expected.tag));
        const Row row = rows.value(expected.tag);
        EXPECT_EQ(row.state, expected.state);
        EXPECT_EQ(row.from, expected.from);
        EXPECT_EQ(row.to, expected.to);
    }
}

// Runs each row against each percentage by two ways: setState, which changes display state and
// progress together, and setProgress, which must change the progress alone. Going back to
// CHECKLEGAL at 0 in between gives the second way a known display state and a progress of its own
// to change.
TEST_F(AppConnectorTest, everyTagShowsItsDisplayStateAndItsProgress)
{
    for (const TagRow &row : kAppTagRows) {
        for (int percent : kPercents) {
            SCOPED_TRACE(AppHandler::enumToString(AppHandler::StateTag(row.tag)).toStdString() + " at "
                + std::to_string(percent));
            connector->setState(row.tag, percent);
            EXPECT_EQ(status->getState(), row.state);
            EXPECT_EQ(status->getProgress(), shown(row, percent));
            // The progress alone leaves the display state as it is.
            connector->setState(AppHandler::CHECKLEGAL, 0);
            // The stretch used is that of the tag passed in, not that of the state on display:
            // CONTACTINGSERVER gives -1 here although the page stays at CHECK_LEGAL.
            connector->setProgress(row.tag, percent);
            EXPECT_EQ(status->getState(), WatchStatus::CHECK_LEGAL);
            EXPECT_EQ(status->getProgress(), shown(row, percent));
        }
    }
    // On the -1 to -1 row the 42 is dropped, whereas the next call shows that a report of -1 on a
    // 0 to 100 row is kept as -1. Neither may log anything, as both tags have rows.
    connector->setState(AppHandler::CONTACTINGSERVER, 42);
    EXPECT_EQ(status->getProgress(), -1);
    connector->setState(AppHandler::CRASHREPORT, -1);
    EXPECT_EQ(status->getProgress(), -1);
    EXPECT_EQ(joined(log.linesOf("HandlerConnector::validState")), "");
}

// Starts from CHECK_LEGAL at 40, values that differ from the defaults, so an accidental reset
// would show. The spy is made after that first call and so counts only what the unknown tag
// causes.
TEST_F(AppConnectorTest, aTagWithoutARowIsLoggedAndChangesNothing)
{
    connector->setState(AppHandler::CHECKLEGAL, 40);
    QSignalSpy changed(status.data(), &WatchStatus::statusChanged);

    connector->setState(28, 10);
    connector->setProgress(28, 10);
    connector->setProgressRange(28, 5, 6);
    // One line for each of the three calls above. The log is read before validState is called
    // directly, so that call cannot add to the expected lines.
    EXPECT_EQ(joined(log.linesOf("HandlerConnector::validState")),
        joined({ "Error|State tag 28 not handled", "Error|State tag 28 not handled", "Error|State tag 28 not handled" }));
    EXPECT_FALSE(connector->validState(28));
    // Guards against a range being stored for an unknown tag, which would add a row with no proper
    // display state; QMap's operator[] would insert such a row on mere access.
    EXPECT_FALSE(connector->getStateMappings().contains(28));
    EXPECT_EQ(connector->getStateMappings().size(), 11);
    EXPECT_EQ(status->getState(), WatchStatus::CHECK_LEGAL);
    EXPECT_EQ(status->getProgress(), 40);
    EXPECT_EQ(changed.count(), 0);
}

// Changing a stretch only edits the table; the status keeps its old number until the next setState
// or setProgress. With 6 to 10 the reports 50, 33, 150 and -1 become 8, 7, 12 and 5.
TEST_F(AppConnectorTest, aNewRangeShowsOnlyAtTheNextReport)
{
    connector->setState(AppHandler::CRASHREPORT, 50);
    ASSERT_EQ(status->getProgress(), 50);

    connector->setProgressRange(AppHandler::CRASHREPORT, 6, 10);
    EXPECT_EQ(status->getProgress(), 50);
    // Only the two limits of the row are replaced; its display state has to survive.
    EXPECT_EQ(connector->getStateMappings().value(AppHandler::CRASHREPORT).state, WatchStatus::CRASH_REPORT);
    // calculateProgress returns the unrounded value, here 6 + 50 * 4 / 100 = 8.0; the cut to a
    // whole number shows only in the status.
    EXPECT_DOUBLE_EQ(connector->calculateProgress(AppHandler::CRASHREPORT, 50), 8.0);

    connector->setProgress(AppHandler::CRASHREPORT, 50);
    EXPECT_EQ(status->getProgress(), 8);
    connector->setState(AppHandler::CRASHREPORT, 33);
    EXPECT_EQ(status->getProgress(), 7);
    // Not clamped: a percentage beyond the state's own passes into the next stretch.
    connector->setProgress(AppHandler::CRASHREPORT, 150);
    EXPECT_EQ(status->getProgress(), 12);
    connector->setProgress(AppHandler::CRASHREPORT, -1);
    // 6 - 0.04 is 5.96 and is cut to 5, so on this narrow stretch a report of -1 does not come out
    // as an indeterminate -1.
    EXPECT_EQ(status->getProgress(), 5);
}

// Both inputs are compared with case. "eval" wins over any program, "prod" and "preprod" give the
// beta badge when the program begins with "beta" and none otherwise, and any other environment
// gives "test". The text repeats the badge for "eval" and "prod" and is the third argument in the
// remaining cases.
TEST_F(AppConnectorTest, theBadgeFollowsTheEnvironmentExactly)
{
    struct Case
    {
        QString environment;
        QString program;
        // Expected from getServerFlag. For "prod" with "Beta" it is empty, because the capital
        // letter does not match the beta prefix.
        QString badge;
        // Expected from getServerEnvironment. It can be set while the badge is empty, as "preprod"
        // with "stable" shows.
        QString text;
    };
    const Case cases[] = {
        { "eval", "beta1", "eval", "eval" },
        { "eval", "other", "eval", "eval" },
        { "prod", "beta", "beta", "beta" },
        { "prod", "beta2", "beta", "beta" },
        { "prod", "Beta", "", "" },
        { "prod", "stable", "", "" },
        { "preprod", "beta7", "beta", "ENV" },
        { "preprod", "stable", "", "ENV" },
        { "Prod", "beta", "test", "ENV" },
        { "PROD", "stable", "test", "ENV" },
        { "evaluation", "", "test", "ENV" },
        { "", "", "test", "ENV" },
        { "dev", "beta", "test", "ENV" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.environment + " / " + c.program).toStdString());
        // The same connector serves all cases, so each call must replace both values of the call
        // before, including setting a badge back to empty.
        connector->setServerFlags(c.environment, c.program, QStringLiteral("ENV"));
        EXPECT_EQ(status->getServerFlag(), c.badge);
        EXPECT_EQ(status->getServerEnvironment(), c.text);
    }
}

// Until something renames it, the status uses its id as its name. The error is set before the
// error state is entered, and setState must leave type and detail in place.
TEST_F(AppConnectorTest, theStatusCarriesTheIdTheErrorsAndTheConfiguration)
{
    EXPECT_EQ(status->getMuID(), "Application");
    EXPECT_EQ(status->getWatchName(), "Application");
    EXPECT_EQ(status->getState(), WatchStatus::NOT_CONNECTED);
    EXPECT_EQ(status->getProgress(), 0);

    connector->setError(HandlerErrors::E_NETWORK_ERROR, QStringLiteral("detail"));
    connector->setState(AppHandler::ERRORSTATE, 0);
    EXPECT_EQ(status->getErrorType(), HandlerErrors::E_NETWORK_ERROR);
    EXPECT_EQ(status->getErrorInfo(), "detail");
    connector->setErrorInfoURL(QStringLiteral("https://info.example/"));
    EXPECT_EQ(status->getErrorInfoURL(), "https://info.example/");
    const QMap<QString, QString> links { { "faq", "https://faq.example/" } };
    connector->setConfigInfo(QStringLiteral("https://config.example/"), links);
    EXPECT_EQ(status->getConfigUrl(), "https://config.example/");
    EXPECT_EQ(status->getSupportLinks(), links);
}

// An error state without a detail of its own shows the failure reported while the state before
// it ran; any state entered forgets it, and an error state's own detail comes first.
TEST_F(AppConnectorTest, anErrorPageShowsTheFailureReportedInTheStateThatFailed)
{
    HandlerState fetching(0);
    // Built without a detail of its own, so the page has to fall back on the failure noted by the
    // connector.
    ErrorState network(HandlerErrors::E_NETWORK_ERROR, QStringLiteral("Application"), manager);
    QString errorText;

    const RequestFailure notFound
        = RequestFailure::of(QNetworkReply::HostNotFoundError, 0, {}, QStringLiteral("marlek.invalid"), -1);
    // The failure is noted first and the error state entered afterwards; showEnteredState consumes
    // it at that moment and also fills errorText with the error's name, a space and the detail.
    connector->noteFailure(notFound);
    connector->showEnteredState(AppHandler::ERRORSTATE, &network, errorText);
    EXPECT_EQ(status->getErrorInfo(), notFound.text());
    EXPECT_EQ(status->getErrorFailure(), notFound);
    EXPECT_EQ(errorText, "E_NETWORK_ERROR " + notFound.text());

    // Reported before the state that failed: not this failure's.
    connector->noteFailure(RequestFailure::timedOut());
    // Entering an ordinary state drops the noted timeout, so the error state that follows has
    // neither text nor failure to show.
    connector->showEnteredState(AppHandler::GETAPPCONFIG, &fetching, errorText);
    // Emptied so that the later comparison can be met only by what the second error state writes.
    // With no detail the result still ends in the separating space.
    errorText.clear();
    connector->showEnteredState(AppHandler::ERRORSTATE, &network, errorText);
    EXPECT_EQ(status->getErrorInfo(), "");
    EXPECT_TRUE(status->getErrorFailure().isNull());
    EXPECT_EQ(errorText, "E_NETWORK_ERROR ");

    // This error state carries "17:05" itself. Although a busy failure is noted right after
    // entering GETAPPCONFIG, and so would count, the state's own detail is the one shown.
    ErrorState busy(HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, QStringLiteral("Application"), manager);
    busy.onFailureDetail(QStringLiteral("17:05"));
    connector->showEnteredState(AppHandler::GETAPPCONFIG, &fetching, errorText);
    connector->noteFailure(RequestFailure::busyFor(600));
    connector->showEnteredState(AppHandler::ERRORSTATE, &busy, errorText);
    EXPECT_EQ(status->getErrorInfo(), "17:05");
}

// The settings model comes from the controller given to the connector; a null controller is
// accepted and leaves the status without a model. The second half checks the lifetime: once the
// fixture's reference and the connector are gone, nothing else may keep the status alive.
TEST_F(AppConnectorTest, aSettingsControllerGetsTheModelTheStatusShows)
{
    const QSharedPointer<SettingsViewModel> model = status->getSettingsViewModel();
    ASSERT_TRUE(model);

    const HandlerConnector withoutSettings(QStringLiteral("x"), QSharedPointer<SettingsController>());
    EXPECT_FALSE(withoutSettings.getStatus()->getSettingsViewModel());

    // The status is shared as a QObject: a guard taken from the bare object follows it.
    QPointer<WatchStatus> guard(status.data());
    QWeakPointer<WatchStatus> weak = status;
    // Both strong references have to go, this one and the connector's. Posted events are delivered
    // before the check, so a deletion deferred to the event loop has taken place by then.
    status.clear();
    connector.reset();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(weak.isNull());
}

// Sends each command through the status as a page would and compares the signals the handler
// raises with the table. Because the row count must equal the enum's key count, adding an
// enumerator without a row fails here at once.
TEST_F(AppConnectorTest, eachCommandRaisesItsOneSignalOrIsLogged)
{
    // acceptLegal() writes the terms flag here; nothing else of the handler leaves the test.
    ASSERT_EQ(int(std::size(kCommandRows)), QMetaEnum::fromType<WatchStatus::Command>().keyCount());
    for (const CommandRow &row : kCommandRows) {
        SCOPED_TRACE(WatchStatus::commandToQString(row.command).toStdString());
        // Made anew for each row, and the log is cleared with it, so every command is judged only
        // by its own signals and messages.
        SignalRecorder raised(handler.get());
        log.clear();
        emit status->action(row.command);
        // What the handler's own machine does with a command comes on top: the two quit
        // requests, and the blockers its states offer for the signals they emit in reply.
        QStringList commands = raised.names;
        // Removed so that what remains is the connector's own doing; requestQuit is checked
        // separately below, so it is not lost.
        commands.removeAll(QStringLiteral("requestQuit"));
        commands.removeAll(QStringLiteral("stateTransitionPending"));
        EXPECT_EQ(commands.join(',').toStdString(), row.appSignal);
        // Only these two commands may end in a quit request, and the comparison works both ways: a
        // quit request after any other command fails too.
        const bool quits = row.command == WatchStatus::REJECT_LEGAL || row.command == WatchStatus::QUIT_ORVANE_UPDATE;
        EXPECT_EQ(raised.names.contains(QStringLiteral("requestQuit")), quits);
        EXPECT_EQ(joined(log.linesOf("AppHandler::onUIAction")),
            *row.appSignal ? std::string()
                           : "Error|No signal for UI command " + std::to_string(int(row.command)));
    }
    // Equals the number of rows with an application signal. CONTINUE_FROM_ERROR and
    // SKIP_TO_CHARGING count as two although they raise the same signal.
    EXPECT_EQ(connector->getCommands().size(), 7);
}

namespace {

using Tag = WatchHandler::StateTag;

// The stretches of the normal road join without gaps: preparing 6 to 15, transferring 16 to 40,
// exporting 41 to 64, golf courses 65 to 75, quick fix 76 to 84 and finishing 85 to 100. Row order
// follows the tags, not the road, so UPLOADSTEPS at 41 to 48 stands below UPLOADWORKOUTS at 49 to
// 63. When moving one limit, move its neighbour too, or the bar jumps or runs back.
const TagRow kWatchTagRows[] = {
    { WatchHandler::INITIAL, WatchStatus::NOT_CONNECTED, 0, 100 },
    { WatchHandler::GETDEVINFO, WatchStatus::CONNECTED, 0, 100 },
    { WatchHandler::GETDEVPREFS, WatchStatus::PREPARING, 6, 10 },
    { WatchHandler::GETDEVCONFIG, WatchStatus::PREPARING, 11, 15 },
    { WatchHandler::CHECKREGISTRATION, WatchStatus::TRANSFERING, 16, 20 },
    { WatchHandler::GETKIVALOSETTINGS, WatchStatus::TRANSFERING, 21, 25 },
    { WatchHandler::FIRSTTIMEUSE, WatchStatus::REGISTRATION_REQUIRED, 0, 100 },
    { WatchHandler::REGISTRATION, WatchStatus::REGISTRATION_INPROGRESS, 0, 100 },
    { WatchHandler::CHECKINGORVANE, WatchStatus::TRANSFERING, 26, 30 },
    { WatchHandler::ORVANEAVAILABLE, WatchStatus::ORVANE_UPDATE_AVAILABLE, 0, 100 },
    { WatchHandler::ORVANEDOWNLOADING, WatchStatus::ORVANE_UPDATE_DOWNLOADING, 1, 100 },
    { WatchHandler::CHECKINGFIRMWARE, WatchStatus::TRANSFERING, 31, 35 },
    { WatchHandler::FIRMWAREAVAILABLE, WatchStatus::WATCH_UPDATE_AVAILABLE, 0, 100 },
    { WatchHandler::FIRMWAREREQUIRED, WatchStatus::WATCH_UPDATE_REQUIRED, 0, 100 },
    { WatchHandler::FIRMWAREUPDATING, WatchStatus::WATCH_UPDATING, 1, 100 },
    { WatchHandler::ISGOLF, WatchStatus::EXPORTING, 64, 64 },
    { WatchHandler::UPLOADWORKOUTS, WatchStatus::EXPORTING, 49, 63 },
    { WatchHandler::UPLOADSTEPS, WatchStatus::EXPORTING, 41, 48 },
    { WatchHandler::UPLOADUSAGEDATA, WatchStatus::FINISHING, 85, 88 },
    { WatchHandler::REBOOTINGAFTERRESET, WatchStatus::REBOOTING_AFTER_RESET, 0, 100 },
    { WatchHandler::REBOOTINGAFTERUPDATE, WatchStatus::REBOOTING_AFTER_UPDATE, 0, 100 },
    { WatchHandler::CHARGING, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::CHARGED, WatchStatus::CHARGED, 0, 100 },
    { WatchHandler::FIRMWAREUPDATINGONRESET, WatchStatus::FACTORY_RESET, 1, 100 },
    { WatchHandler::RESETDEVICE, WatchStatus::FACTORY_RESET, 0, 100 },
    { WatchHandler::HWRESETDEVICE, WatchStatus::HARDWARE_RESET, 0, 100 },
    { WatchHandler::HWRESETREADY, WatchStatus::HARDWARE_RESET_READY, 0, 100 },
    { WatchHandler::REBOOTFAILEDUPGRADE, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
    { WatchHandler::QUICKFIX, WatchStatus::UPDATING_QUICKFIX, 76, 84 },
    { WatchHandler::FIXUPWATCH, WatchStatus::TRANSFERING, 36, 40 },
    { WatchHandler::UPLOADANON, WatchStatus::FINISHING, 89, 93 },
    { WatchHandler::PROCESSMANIFEST, WatchStatus::FINISHING, 94, 96 },
    { WatchHandler::PROCESSCOURSESUMMARY, WatchStatus::GOLF_PROCESS_COURSES, 65, 75 },
    { WatchHandler::GLOBALPROCESSCOURSES, WatchStatus::GOLF_GLOBAL_UPDATE, 1, 75 },
    { WatchHandler::FIXCOURSESUMMARY, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
    { WatchHandler::REBOOTINGAFTERGOLF, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
    { WatchHandler::UPLOADREQUESTED, WatchStatus::FINISHING, 97, 100 },
    { WatchHandler::MUSICFIRSTTIMEUSE, WatchStatus::MUSIC_FIRST_TIME_USE, 0, 100 },
    { WatchHandler::MUSICSCANNINGPLAYLIST, WatchStatus::MUSIC_SCANNING_PLAYLST, 0, 100 },
    { WatchHandler::MUSICLOSTSTORAGE, WatchStatus::MUSIC_LOST_STORAGE, 0, 100 },
    { WatchHandler::PROCESSWATCHNAME, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::DEREGISTERWATCH, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::REREGISTERWATCH, WatchStatus::CHARGING, 0, 100 },
    { WatchHandler::GETCUSTOMCONFIGURL, WatchStatus::GET_CUSTOM_CONFIG, 0, 100 },
    { WatchHandler::PROCESSCONFIGURL, WatchStatus::REGISTERING_CUSTOM_CONFIG, 0, 100 },
    { WatchHandler::CONFIRMRESET, WatchStatus::CONFIRM_RESET, 0, 100 },
    { WatchHandler::CONFIRMGOLFGLOBALUPDATE, WatchStatus::CONFIRM_GOLF_GLOBALUPDATE, 0, 100 },
    { WatchHandler::CONFIRMDECLINEREGISTRATION, WatchStatus::REGISTRATION_DECLINED, 0, 100 },
    { WatchHandler::REGISTRATIONDECLINED, WatchStatus::REGISTRATION_DECLINED, 0, 100 },
    { WatchHandler::ERRORSTATE, WatchStatus::ERROR_STATE, 0, 100 },
    { WatchHandler::REBOOTINGONREQUEST, WatchStatus::WAIT_ON_REBOOT, 0, 100 },
};

std::string tagName(int tag)
{
    return WatchHandler::enumToString(Tag(tag)).toStdString();
}

// A handler that only raises what the connector asks of it and records the answers it gets.
class CommandHandler : public IDeviceHandler
{
public:
    // Empty on purpose of the interface only; the tests read the status from the connector
    // instead.
    QWeakPointer<const WatchStatus> getWatchStatus() const override { return {}; }
    bool isRebooting() const override { return false; }
    bool isConnected() const override { return true; }
    void onDeviceAdded(const DeviceDetails &) override { }
    void onDeviceRemoved(const DeviceDetails &) override { }
    void onStorageAdded(const MassStorageInfo &) override { }
    void onStorageRemoved(const MassStorageInfo &) override { }
    // The one slot whose effect is checked: it keeps each answer in order of arrival.
    void onInformationResponse(QJsonObject response) override { responses.append(response); }
    void onRetryUploads() override { }

    QList<QJsonObject> responses;
};

// Reads QObject's connection count of any object's signal.
struct Receivers : QObject
{
    // Returns how many connections the signal of the given object has. The name must be spelt with
    // SIGNAL(), as QObject::receivers expects; a signature the object does not have counts as 0.
    static int of(const QObject *object, const char *signal)
    {
        // QObject::receivers is protected, but naming it through the derived class passes the
        // access check and yields a pointer to a member of QObject, which can then be called on an
        // object of any class.
        const auto count = &Receivers::receivers;
        return (object->*count)(signal);
    }
};

class WatchConnectorTest : public WorkflowTest
{
protected:
    // The connector points to the handler member, so it goes first; objects waiting for deferred
    // deletion are then released while the rest of the fixture still exists.
    ~WatchConnectorTest() override
    {
        connector.reset();
        TestSupport::deliverPostedEvents();
    }

    // Builds device information for a product value with a chosen software version; the tests tell
    // the watch families apart by the product value alone.
    QSharedPointer<FitnessDeviceInfo> info(unsigned int productValue, const char *swVersion = "1.2.3") const
    {
        QSharedPointer<FitnessDeviceInfo> device(new FitnessDeviceInfo(WorkflowTest::device(productValue)));
        device->setSwVersion(swVersion);
        return device;
    }
    // Enters the state as well as reporting the percentage, so each call also changes the display
    // state.
    int progressAt(int tag, int percent)
    {
        connector->setState(tag, percent);
        return status->getProgress();
    }

    CommandHandler handler;
    QSharedPointer<SettingsController> settings { new SettingsController(
        QSharedPointer<IFilteredSessionManager>(), true) };
    // Member order matters: the initialiser uses handler and settings, and the status below is
    // taken from this connector, so the four must stay declared in this order.
    std::unique_ptr<WatchHandlerConnector> connector { new WatchHandlerConnector(
        &handler, QString::fromLatin1(kMuid), settings) };
    QSharedPointer<WatchStatus> status = connector->getStatus();
};

} // namespace

// Differs from the application's status, which starts at 0: a watch starts at -1. Settings are
// there from the beginning, but the music model and controller stay null until setMusic is called.
TEST_F(WatchConnectorTest, aFreshStatusIsIndeterminateAndNamedAfterTheWatch)
{
    EXPECT_EQ(status->getState(), WatchStatus::NOT_CONNECTED);
    EXPECT_EQ(status->getProgress(), -1);
    EXPECT_EQ(status->getMuID(), kMuid);
    EXPECT_EQ(status->getWatchName(), kMuid);
    EXPECT_TRUE(status->getSettingsViewModel());
    EXPECT_FALSE(status->getMusicViewModel());
    EXPECT_FALSE(connector->getMusicController());
}

TEST_F(WatchConnectorTest, theTagTableHoldsExactlyTheWatchRows)
{
    const QMap<int, Row> &rows = connector->getStateMappings();
    // The number of rows in the expected table. Together with the lookups below it rules out extra
    // rows, and CONFIGURED is named separately because it is a real tag that must stay without
    // one.
    ASSERT_EQ(rows.size(), 51);
    EXPECT_FALSE(rows.contains(WatchHandler::CONFIGURED));
    for (const TagRow &expected : kWatchTagRows) {
        SCOPED_TRACE(tagName(expected.tag));
        ASSERT_TRUE(rows.contains(expected.tag));
        const Row row = rows.value(expected.tag);
        EXPECT_EQ(row.state, expected.state);
        EXPECT_EQ(row.from, expected.from);
        EXPECT_EQ(row.to, expected.to);
    }
}

// Unlike the application's rows, many of these are narrow, so the cut to whole numbers matters
// here. The loop relies on the helper's formula; the written-out numbers after it check the
// connector independently of that helper.
TEST_F(WatchConnectorTest, everyTagShowsItsDisplayStateAndItsProgress)
{
    for (const TagRow &row : kWatchTagRows) {
        for (int percent : kPercents) {
            SCOPED_TRACE(tagName(row.tag) + " at " + std::to_string(percent));
            connector->setState(row.tag, percent);
            EXPECT_EQ(status->getState(), row.state);
            EXPECT_EQ(status->getProgress(), shown(row, percent));
        }
    }
    // The Part's examples, spelt out.
    EXPECT_EQ(progressAt(WatchHandler::GETDEVPREFS, 50), 8);
    // 6 + 33 * 4 / 100 = 7.32, shown as 7.
    EXPECT_EQ(progressAt(WatchHandler::GETDEVPREFS, 33), 7);
    EXPECT_EQ(progressAt(WatchHandler::GETDEVPREFS, 0), 6);
    EXPECT_EQ(progressAt(WatchHandler::GETDEVPREFS, 100), 10);
    EXPECT_EQ(progressAt(WatchHandler::CHARGING, -1), -1);
    // On 1 to 100 the middle is 1 + 50 * 0.99 = 50.5, cut to 50.
    EXPECT_EQ(progressAt(WatchHandler::ORVANEDOWNLOADING, 50), 50);
    EXPECT_EQ(progressAt(WatchHandler::ORVANEDOWNLOADING, -1), -1);
    EXPECT_EQ(progressAt(WatchHandler::FIRMWAREUPDATING, -1), -1);
    // A download that reports 0 shows 1, while the -1 on the line before stays -1: the exception
    // for waiting states applies to the 1 to 100 rows and not to narrow ones such as GETDEVCONFIG
    // in the next line.
    EXPECT_EQ(progressAt(WatchHandler::FIRMWAREUPDATING, 0), 1);
    EXPECT_EQ(progressAt(WatchHandler::GETDEVCONFIG, -1), 10);
    EXPECT_EQ(progressAt(WatchHandler::ISGOLF, 33), 64);
    EXPECT_EQ(logged("HandlerConnector::validState"), "");
}

// CONFIGURED has the value 28, as the expected message shows. The status must stay at PREPARING
// with 8, which is 50 percent of 6 to 10, and the table must not gain a row from the range call.
TEST_F(WatchConnectorTest, theConfiguredTagHasNoRowAndChangesNothing)
{
    connector->setState(WatchHandler::GETDEVPREFS, 50);
    QSignalSpy changed(status.data(), &WatchStatus::statusChanged);

    connector->setState(WatchHandler::CONFIGURED, 10);
    connector->setProgressRange(WatchHandler::CONFIGURED, 1, 2);
    EXPECT_EQ(logged("HandlerConnector::validState"),
        joined({ "Error|State tag 28 not handled", "Error|State tag 28 not handled" }));
    EXPECT_EQ(status->getState(), WatchStatus::PREPARING);
    EXPECT_EQ(status->getProgress(), 8);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(connector->getStateMappings().size(), 51);
}

// The device information decides how the span from 41 to 75 is shared out between steps, workouts,
// the golf check and the course summary. Zenthe and Vantor keep the default rows, golf products
// leave nearly all of it to the course summary, and fitness products give it to steps and
// workouts.
TEST_F(WatchConnectorTest, eachFamilyNarrowsTheExportRoad)
{
    struct Case
    {
        const char *name;
        unsigned int product;
        const char *trace;
        // First and last value of the stretch, here and in the three arrays below, in the order in
        // which the road passes them. Equal values pin the bar, as the golf family's 41 to 41
        // does.
        int steps[2];
        int workouts[2];
        int golf[2];
        int courseSummary[2];
    };
    const Case cases[] = {
        { "Zenthe", 2022, "Setting progress for Zenthe/Vantor", { 41, 48 }, { 49, 63 }, { 64, 64 }, { 65, 75 } },
        { "Vantor", 2023, "Setting progress for Zenthe/Vantor", { 41, 48 }, { 49, 63 }, { 64, 64 }, { 65, 75 } },
        { "Vantor 2", 2024, "Setting progress for Zenthe/Vantor", { 41, 48 }, { 49, 63 }, { 64, 64 }, { 65, 75 } },
        { "golf Quillet", 1100, "Setting progress for Golf", { 41, 41 }, { 41, 41 }, { 41, 41 }, { 41, 75 } },
        { "golf Sopwen", 2011, "Setting progress for Golf", { 41, 41 }, { 41, 41 }, { 41, 41 }, { 41, 75 } },
        { "fitness Pervo", 2012, "Setting progress for Fitness", { 41, 57 }, { 58, 75 }, { 75, 75 }, { 75, 75 } },
        { "fitness Mundro", 3001, "Setting progress for Fitness", { 41, 57 }, { 58, 75 }, { 75, 75 }, { 75, 75 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new connector per case, so no stretch from an earlier family can satisfy the check.
        WatchHandlerConnector fresh(&handler, QStringLiteral("W"), QSharedPointer<SettingsController>());
        log.clear();
        fresh.setWatchDeviceInfo(*info(c.product));
        EXPECT_EQ(logged("WatchHandlerConnector::setWatchDeviceInfo"), std::string("Trace|") + c.trace);
        const QMap<int, Row> rows = fresh.getStateMappings();
        const std::pair<Tag, const int *> narrowed[] = { { WatchHandler::UPLOADSTEPS, c.steps },
            { WatchHandler::UPLOADWORKOUTS, c.workouts }, { WatchHandler::ISGOLF, c.golf },
            { WatchHandler::PROCESSCOURSESUMMARY, c.courseSummary } };
        // Only the limits may differ between families; the display state of each of the four rows
        // has to remain what it was.
        for (const auto &[tag, range] : narrowed) {
            SCOPED_TRACE(tagName(tag));
            EXPECT_EQ(rows.value(tag).from, range[0]);
            EXPECT_EQ(rows.value(tag).to, range[1]);
            EXPECT_EQ(rows.value(tag).state, tag == WatchHandler::PROCESSCOURSESUMMARY
                    ? WatchStatus::GOLF_PROCESS_COURSES
                    : WatchStatus::EXPORTING);
        }
        EXPECT_EQ(rows.size(), 51);
    }

    // The Part's examples on one connector.
    connector->setWatchDeviceInfo(*info(1100));
    EXPECT_EQ(progressAt(WatchHandler::UPLOADSTEPS, 50), 41);
    // Golf stretches the course summary over 41 to 75, so 50 percent gives 41 + 17 = 58.
    EXPECT_EQ(progressAt(WatchHandler::PROCESSCOURSESUMMARY, 50), 58);
    connector->setWatchDeviceInfo(*info(2012));
    EXPECT_EQ(progressAt(WatchHandler::UPLOADWORKOUTS, 100), 75);
    EXPECT_EQ(progressAt(WatchHandler::ISGOLF, 0), 75);
    connector->setWatchDeviceInfo(*info(2022));
    EXPECT_EQ(progressAt(WatchHandler::UPLOADSTEPS, 0), 41);
    EXPECT_EQ(progressAt(WatchHandler::UPLOADWORKOUTS, 100), 63);
    EXPECT_EQ(progressAt(WatchHandler::ISGOLF, 50), 64);
    EXPECT_EQ(progressAt(WatchHandler::PROCESSCOURSESUMMARY, 100), 75);
}

// One connector takes all five devices in turn, which also checks that flags are cleared: music is
// true for the third and must be false for the fourth, and golf goes from true to false at the
// fifth.
TEST_F(WatchConnectorTest, theDeviceInformationSetsTheFlagsAndTheDeviceType)
{
    struct Case
    {
        const char *name;
        unsigned int product;
        bool music;
        bool golf;
        WatchStatus::DeviceType type;
    };
    const Case cases[] = {
        { "Mundro band", 3001, false, false, WatchStatus::Band },
        { "Gravik puck", 4001, false, false, WatchStatus::Puck },
        { "Druma music watch", 2001, true, false, WatchStatus::Watch },
        { "Zenthe golf watch", 2022, false, true, WatchStatus::Watch },
        { "Pervo watch", 2012, false, false, WatchStatus::Watch },
    };
    QSignalSpy gotInfo(status.data(), &WatchStatus::gotWatchInfo);
    int calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        connector->setWatchDeviceInfo(*info(c.product));
        // The signal is raised exactly once per call, also when flags and type stay the same as
        // before, as between some of these products.
        EXPECT_EQ(gotInfo.count(), ++calls);
        EXPECT_EQ(status->isMusic(), c.music);
        EXPECT_EQ(status->isGolf(), c.golf);
        EXPECT_EQ(status->getDeviceType(), c.type);
    }
}

// Handing over the same preferences twice separates the two signals: watchNameChanged is raised
// only when the name really differs, gotWatchPrefs at every call. Listeners that need each refresh
// have to use the second.
TEST_F(WatchConnectorTest, thePreferencesReachTheStatusAndAnnounceThemselves)
{
    QSignalSpy renamed(status.data(), &WatchStatus::watchNameChanged);
    QSignalSpy gotPrefs(status.data(), &WatchStatus::gotWatchPrefs);
    Preferences prefs = preferences(QStringLiteral("Runner"), QStringLiteral("https://custom.example/config"));
    prefs.SetDeclinedRegistration(true);

    connector->setWatchPrefsInfo(prefs);
    EXPECT_EQ(status->getWatchName(), "Runner");
    EXPECT_EQ(status->getConfigUrl(), "https://custom.example/config");
    EXPECT_TRUE(status->getDeclinedRegistration());
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(gotPrefs.count(), 1);

    connector->setWatchPrefsInfo(prefs);
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_EQ(gotPrefs.count(), 2);

    const QMap<QString, QString> links { { "faq", "https://faq.example/" } };
    connector->setWatchConfigInfo(links, QStringLiteral("https://home.example/"));
    EXPECT_EQ(status->getSupportLinks(), links);
    EXPECT_EQ(status->getUserHomePageURL(), "https://home.example/");
    connector->setFirmwareUpdateAvailable(true);
    EXPECT_TRUE(status->firmwareUpdateAvailable());
}

// The handler has no state machine behind it, so the recorded text can be compared whole, with no
// signals to filter out. Commands for the application only, such as ACCEPT_LEGAL, must be logged
// as errors here.
TEST_F(WatchConnectorTest, eachCommandRaisesItsOneSignalOrIsLogged)
{
    for (const CommandRow &row : kCommandRows) {
        SCOPED_TRACE(WatchStatus::commandToQString(row.command).toStdString());
        // Records by the meta-object of IDeviceHandler, the interface that declares these signals;
        // CommandHandler adds none of its own.
        SignalRecorder raised(&handler, &IDeviceHandler::staticMetaObject);
        log.clear();
        emit status->action(row.command);
        EXPECT_EQ(raised.text(), row.watchSignal);
        EXPECT_EQ(logged("WatchHandlerConnector::onUIAction"),
            *row.watchSignal ? std::string()
                             : "Error|No signal for UI command " + std::to_string(int(row.command)));
    }
    // The number of rows with a watch signal in the command table; change both together.
    EXPECT_EQ(connector->getCommands().size(), 22);
}

// Follows each route once. Requests, pending transitions and the music page go out through the
// status, the answer comes back to the handler through it, and the last two signals must change
// the status itself.
TEST_F(WatchConnectorTest, theWindowAndTheHandlerTalkThroughTheStatus)
{
    QSignalSpy requests(status.data(), &WatchStatus::requestInformation);
    QSignalSpy pending(status.data(), &WatchStatus::stateTransitionPending);
    QSignalSpy musicPage(status.data(), &WatchStatus::showMusicPage);
    const QJsonObject request { { "watchName", false } };

    emit handler.requestInformation(request);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.first().first().toJsonObject(), request);
    emit status->informationResponse(QJsonObject { { "watchName", "Runner" } });
    ASSERT_EQ(handler.responses.size(), 1);
    EXPECT_EQ(handler.responses.first().value("watchName").toString(), "Runner");

    // An empty blocker is enough, as only the forwarding is counted.
    emit handler.stateTransitionPending(QSharedPointer<StateTransitionBlocker>());
    EXPECT_EQ(pending.count(), 1);
    emit connector->showMusicPage();
    EXPECT_EQ(musicPage.count(), 1);

    // A rename made in the settings reaches the status name straight away, without new preferences
    // being read from the watch.
    emit settings->changeWatchName(QStringLiteral("Renamed"));
    EXPECT_EQ(status->getWatchName(), "Renamed");
    emit status->changeRegistrationURL(QStringLiteral("https://register.example/"));
    EXPECT_EQ(status->getRegistrationURL(), "https://register.example/");
}

namespace {

// Signals of the music manager that setMusic has to connect, each exactly once. They are spelt
// with SIGNAL() because the connection count is looked up by signature; a signature that no longer
// matches the class counts 0 and fails the comparison.
const char *const kManagerSignals[] = {
    SIGNAL(itunesLibraryPath(QString)),
    SIGNAL(clearedWatchPlaylists()),
    SIGNAL(clearedComputerPlaylists()),
    SIGNAL(addedWatchPlaylist(QSharedPointer<IPlaylist>)),
    SIGNAL(addedComputerPlaylist(QSharedPointer<IPlaylist>)),
    SIGNAL(removedWatchPlaylist(QSharedPointer<IPlaylist>)),
    SIGNAL(replacedWatchPlaylist(QSharedPointer<IPlaylist>, QSharedPointer<IPlaylist>)),
    SIGNAL(watchDiskSpaceChanged(QString, qlonglong, qlonglong)),
    SIGNAL(gotWatchStorage()),
    SIGNAL(lostWatchStorage()),
    SIGNAL(writeQueueStarted()),
    SIGNAL(writeQueueFinished()),
    SIGNAL(startingRefreshPlaylists()),
    SIGNAL(finishedRefreshPlaylists()),
    SIGNAL(allTracksMissingError()),
    SIGNAL(someTracksMissingError()),
    SIGNAL(writePlaylistError(QString)),
    SIGNAL(watchFullError()),
    SIGNAL(removePlaylistError(QString, MusicManager::RemoveFailure)),
    SIGNAL(maxWatchPlaylists(bool)),
    SIGNAL(ejectDone(bool)),
    SIGNAL(ejectFailed(int)),
    SIGNAL(playlistTooLargeError(QString, qlonglong, qlonglong, qlonglong)),
};

// The opposite direction: requests the controller raises, each expected to have exactly one
// receiver.
const char *const kControllerSignals[] = {
    SIGNAL(addPlaylistToWatch(QSharedPointer<IPlaylist>)),
    SIGNAL(cancelAddPlaylistToWatch(QSharedPointer<IPlaylist>)),
    SIGNAL(removePlaylistFromWatch(QSharedPointer<IPlaylist>)),
    SIGNAL(refreshPlaylist(QSharedPointer<IPlaylist>, QSharedPointer<IPlaylist>)),
    SIGNAL(scanForPlaylists()),
    SIGNAL(ejectStorage()),
};

// Keeps the order of the names, so two lists can be compared as a whole and a difference points to
// the signal at the same index.
QList<int> receiverCounts(const QObject *object, const char *const *names, int count)
{
    QList<int> counts;
    for (int i = 0; i < count; ++i)
        counts.append(Receivers::of(object, names[i]));
    return counts;
}

} // namespace

// Repeated calls must not add connections, otherwise each manager signal would be handled twice.
// The test calls setMusic twice with one manager and once with another, and expects the same
// controller and model all along with one more connection per signal than an unused manager has.
TEST_F(WatchConnectorTest, setMusicMakesOneModelAndControllerAndWiresEachPairOnce)
{
    // Deleted through deleteLater, so the object goes only when posted events are delivered, which
    // the fixture's destructor does.
    const QSharedPointer<MusicManager> manager(new MusicManager, &QObject::deleteLater);
    // Taken before the first call, so connections that the manager makes by itself do not count as
    // the connector's.
    const QList<int> before = receiverCounts(manager.data(), kManagerSignals, int(std::size(kManagerSignals)));

    connector->setMusic(manager, info(2001));
    const QSharedPointer<MusicController> controller = connector->getMusicController();
    const QSharedPointer<MusicViewModel> model = status->getMusicViewModel();
    ASSERT_TRUE(controller);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->maximumPlaylists(), 10);

    // Same manager, other device information: nothing is wired again, and the maximum of the
    // existing model is left alone.
    connector->setMusic(manager, info(2018));
    EXPECT_EQ(connector->getMusicController(), controller);
    EXPECT_EQ(status->getMusicViewModel(), model);
    // The maximum is the first call's; later device information changes it.
    EXPECT_EQ(model->maximumPlaylists(), 10);

    // The expected counts are the starting counts plus one each. The second manager is compared
    // with the same list, which holds because it was created in the same way.
    QList<int> once = before;
    for (int &count : once)
        ++count;
    EXPECT_EQ(receiverCounts(manager.data(), kManagerSignals, int(std::size(kManagerSignals))), once);
    // Written as plain ones, not relative to a starting count, because the controller is created
    // inside setMusic and cannot be measured beforehand.
    const QList<int> onePerRequest = QVector<int>(int(std::size(kControllerSignals)), 1).toList();
    EXPECT_EQ(receiverCounts(controller.data(), kControllerSignals, int(std::size(kControllerSignals))), onePerRequest);

    // A new manager for the same watch: the same controller and model, wired once.
    const QSharedPointer<MusicManager> next(new MusicManager, &QObject::deleteLater);
    // The device information may be null when only the manager is replaced.
    connector->setMusic(next, QSharedPointer<const FitnessDeviceInfo>());
    EXPECT_EQ(connector->getMusicController(), controller);
    EXPECT_EQ(status->getMusicViewModel(), model);
    EXPECT_EQ(receiverCounts(next.data(), kManagerSignals, int(std::size(kManagerSignals))), once);

    // The storage flag of the model reaches the status.
    QSignalSpy storage(status.data(), &WatchStatus::storageConnectedChanged);
    // Set to the opposite of its present value, so that there is a real change to announce
    // whichever value it had.
    model->setStorageConnected(!model->storageConnected());
    EXPECT_EQ(storage.count(), 1);
    // So does its error: a failed eject is told on the status page too.
    QSignalSpy musicError(status.data(), &WatchStatus::musicErrorChanged);
    model->setErrorState(MusicViewModel::EjectError, QString());
    EXPECT_EQ(musicError.count(), 1);
    EXPECT_EQ(logged("WatchHandlerConnector::setMusic"), "");
}

// Device information that arrives before the music model exists does not raise the maximum:
// setMusic without information starts at 10. Only the next setWatchDeviceInfo brings the 20 of
// this product, and product 2001 lowers it to 10 again.
TEST_F(WatchConnectorTest, theMaximumOfPlaylistsFollowsTheLaterDeviceInformation)
{
    connector->setWatchDeviceInfo(*info(2018));
    const QSharedPointer<MusicManager> manager(new MusicManager, &QObject::deleteLater);
    connector->setMusic(manager, QSharedPointer<const FitnessDeviceInfo>());
    ASSERT_TRUE(status->getMusicViewModel());
    EXPECT_EQ(status->getMusicViewModel()->maximumPlaylists(), 10);

    connector->setWatchDeviceInfo(*info(2018));
    EXPECT_EQ(status->getMusicViewModel()->maximumPlaylists(), 20);
    connector->setWatchDeviceInfo(*info(2001, "1.2.3"));
    EXPECT_EQ(status->getMusicViewModel()->maximumPlaylists(), 10);
}

namespace {

// A watch handler on scripted states that walks the normal road of a registered watch, each
// state reporting 0, 50 and 100 percent, while the test records what its status shows.
class WatchRoadTest : public WatchHandlerTest
{
protected:
    // One snapshot of what the status showed, taken at a statusChanged signal.
    struct Shown
    {
        WatchStatus::State state;
        int progress;
    };

    // Returns void because gtest's ASSERT macros leave only the function they stand in; the caller
    // has to check for a fatal failure itself.
    void walkTheRoad()
    {
        start();
        const QSharedPointer<const WatchStatus> status = handler->getWatchStatus().toStrongRef();
        ASSERT_TRUE(status);
        // The handler is the context object, so destroying it ends the connection. That matters
        // because the lambda holds a strong reference to the very status that sends the signal.
        QObject::connect(status.data(), &WatchStatus::statusChanged, handler.get(),
            [this, status] { shown.append({ status->getState(), status->getProgress() }); });
        using S = WatchStateTable::Sender;
        // One entry per transition: the state left, who sends the signal, the signal and the state
        // reached. Each target must be the source of the next entry, as the steps are taken one
        // after the other from the state then active.
        const struct
        {
            const char *from;
            S sender;
            const char *signal;
            const char *to;
        } road[] = {
            { "INITIAL", S::Handler, SIGNAL(deviceAdded()), "GETDEVINFO" },
            { "GETDEVINFO", S::Own, SIGNAL(DeviceOK()), "GETDEVPREFS" },
            { "GETDEVPREFS", S::Own, SIGNAL(GotPreferenceInfo()), "GETDEVCONFIG" },
            { "GETDEVCONFIG", S::Own, SIGNAL(ConfigOK()), "CHECKREGISTRATION" },
            { "CHECKREGISTRATION", S::Own, SIGNAL(Registered()), "GETKIVALOSETTINGS" },
            { "GETKIVALOSETTINGS", S::Own, SIGNAL(Done()), "CHECKINGORVANE" },
            { "CHECKINGORVANE", S::Own, SIGNAL(orvaneCompatible()), "CHECKINGFIRMWARE (normal check)" },
            { "CHECKINGFIRMWARE (normal check)", S::Own, SIGNAL(firmwareOK()), "FIXUPWATCH" },
            { "FIXUPWATCH", S::Own, SIGNAL(Done()), "UPLOADSTEPS (first pass)" },
            { "UPLOADSTEPS (first pass)", S::Own, SIGNAL(finishedWithoutErrors()), "UPLOADWORKOUTS (first pass)" },
            { "UPLOADWORKOUTS (first pass)", S::Own, SIGNAL(finishedWithoutErrors()), "ISGOLF" },
            { "ISGOLF", S::Own, SIGNAL(NotGolf()), "QUICKFIX" },
            { "QUICKFIX", S::Own, SIGNAL(Done()), "UPLOADUSAGEDATA" },
            { "UPLOADUSAGEDATA", S::Own, SIGNAL(done()), "UPLOADANON" },
            { "UPLOADANON", S::Own, SIGNAL(Done()), "PROCESSMANIFEST" },
            { "PROCESSMANIFEST", S::Own, SIGNAL(Done()), "UPLOADREQUESTED" },
            { "UPLOADREQUESTED", S::Own, SIGNAL(finishedWithoutErrors()), "MUSICFIRSTTIMEUSE" },
        };
        for (const auto &step : road) {
            SCOPED_TRACE(step.from);
            // This state sends two signals: GotDeviceInfo goes out first while the state is still
            // active, and DeviceOK from the table then leaves it.
            if (QLatin1String(step.from) == QLatin1String("GETDEVINFO")) {
                ASSERT_TRUE(sendOwn(SIGNAL(GotDeviceInfo())));
            }
            // The cast gives null for a state that is not a scripted one; such a state is left
            // without reports, and the transition is still taken.
            if (auto *current = qobject_cast<ScriptedState *>(state(label()))) {
                for (int percent : { 0, 50, 100 })
                    current->setProgress(percent, true);
            }
            // Must come after the reports, since it leaves the current state. The assertion stops
            // the walk at the first wrong transition, as all later steps would start from the
            // wrong place.
            ASSERT_TRUE(take(edge(step.from, step.sender, step.signal, step.to)));
        }
    }

    QList<Shown> shown;
};

} // namespace

// Walks the same road for each family and looks at the recorded progress, not at the table. Even
// the golf product takes the NotGolf exit, so the course summary is not entered and its bar goes
// from 41 directly to the quick fix at 76.
TEST_F(WatchRoadTest, theRoadOfEachFamilyOnlyMovesForwardAndExportsInItsStretch)
{
    struct Case
    {
        const char *name;
        unsigned int product;
        // Limits for every export page of the family: 41 to 64 by default, a single value for
        // golf, and up to 75 for fitness.
        int low;
        int high;
    };
    const Case cases[] = {
        { "Zenthe", 2022, 41, 64 },
        { "golf", 1100, 41, 41 },
        { "fitness", 2012, 41, 75 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        // Seeded before the walk starts, so the device information is there when the road reaches
        // it.
        watchData->seedFitnessDeviceInfo(device(c.product));
        // Without this wrapper a failed ASSERT inside the walk would only return from it, and the
        // checks below would run on an incomplete record.
        ASSERT_NO_FATAL_FAILURE(walkTheRoad());

        // From the first preparing page to the last finishing one the bar never goes back.
        int first = -1;
        int last = -1;
        for (int i = 0; i < shown.size(); ++i) {
            // Takes the first preparing page but the last finishing one, so whatever is shown
            // before or after the road, such as the music page at its end, is left out of the
            // comparison.
            if (first < 0 && shown[i].state == WatchStatus::PREPARING)
                first = i;
            if (shown[i].state == WatchStatus::FINISHING)
                last = i;
        }
        ASSERT_GE(first, 0);
        ASSERT_GT(last, first);
        int exporting = 0;
        for (int i = first; i <= last; ++i) {
            if (i > first) {
                // Equal values are allowed, which golf needs: it stays at 41 through three states.
                EXPECT_GE(shown[i].progress, shown[i - 1].progress) << "at " << i;
            }
            if (shown[i].state == WatchStatus::EXPORTING) {
                ++exporting;
                EXPECT_GE(shown[i].progress, c.low);
                EXPECT_LE(shown[i].progress, c.high);
            }
        }
        // Makes sure the limits were really tested; with no export page recorded the two checks
        // above would pass without having run.
        EXPECT_GT(exporting, 0);
        // The last finishing state is UPLOADREQUESTED with 97 to 100, so its report of 100 percent
        // must fill the bar.
        EXPECT_EQ(shown[last].progress, 100);
        // Ends this family's handler, and the recording connection with it, before the next one is
        // seeded and started.
        handler.reset();
        TestSupport::deliverPostedEvents();
    }
}

// Shows the status in a real window, waits until the picture has settled, checks its size and
// saves it. The inner block destroys the window before the engine and before the warnings are
// read, so messages raised while closing are checked as well.
TEST_F(WatchConnectorTest, aWindowOfTheStatusDrawsItsPageAt960By593)
{
    QmlTest::prepare();
    QQmlEngine engine;
    QmlTest::WarningGuard warnings(engine);
    // Messages with this text are left out of the final check; any other warning fails the test.
    warnings.ignore(QStringLiteral("does not support"));
    connector->setState(WatchHandler::CHARGING, 100);
    {
        // The window gets only a weak reference; the fixture's own pointer keeps the status alive
        // while it is open.
        WatchWindow window(status.toWeakRef());
        ASSERT_TRUE(window.init(&engine));
        auto *quickWindow = qobject_cast<QQuickWindow *>(window.window());
        ASSERT_TRUE(quickWindow);
        ASSERT_TRUE(QmlTest::waitFor([&] { return quickWindow->isExposed(); }));
        QObject *page = QmlTest::find(quickWindow, "Page");
        EXPECT_EQ(page->property("message").toString(), "ORVANE_WATCHWINDOW_CHARGING_T");
        // The first window of the process has shown the logo meanwhile; a frame drawn from
        // now on shows the status.
        EXPECT_FALSE(page->property("showLogo").toBool());
        // Attached before the redraw is requested, so the frame asked for in the next line cannot
        // be missed.
        QSignalSpy frames(quickWindow, &QQuickWindow::frameSwapped);
        quickWindow->update();

        // Drawn once the picture holds more than the background and its animations have
        // ended: the same for 300 ms.
        QImage shot;
        QImage previous;
        QElapsedTimer unchanged;
        // Counts distinct colours on every third pixel in both directions, at most 320 by 198
        // samples for a 960 by 593 picture, which keeps repeated polling cheap. It reads the
        // latest grab through the reference.
        const auto colours = [&] {
            QSet<QRgb> seen;
            for (int y = 0; y < shot.height(); y += 3) {
                for (int x = 0; x < shot.width(); x += 3)
                    seen.insert(shot.pixel(x, y));
            }
            return seen.size();
        };
        // Polled until true. Nothing is grabbed before a new frame has been shown, and each
        // picture that differs from the last restarts the timer, so a running animation keeps the
        // wait going.
        EXPECT_TRUE(QmlTest::waitFor([&] {
            if (frames.isEmpty())
                return false;
            shot = QmlTest::grab(quickWindow);
            if (shot != previous) {
                previous = shot;
                unchanged.start();
                return false;
            }
            // The colour count is tested first: an empty picture gives 0 colours and ends the
            // expression before the timer is read, which might not have been started yet.
            return colours() > 8 && unchanged.elapsed() >= 300;
        })) << frames.size() << " frames, " << colours() << " colours";
        EXPECT_EQ(shot.size(), QSize(960, 593));
        // The picture is written to the build's test output directory, so it can be looked at
        // after the run; failing to save it also fails the test.
        const QString file = QDir(QStringLiteral(TEST_OUTPUT_DIR)).filePath(QStringLiteral("watch-window.png"));
        EXPECT_TRUE(shot.save(file, "PNG")) << file.toStdString();
    }
    // Runs deferred deletions first, so that warnings they cause are included in the comparison
    // below.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(warnings.messages(), QStringList());
}
