#include "AppHandler.h"
#include "AppHandlerConnector.h"
#include "FakeUpdateManager.h"
#include "LogCapture.h"
#include "PostedEvents.h"
#include "SettingsController.h"
#include "SettingsViewModel.h"
#include "SignalRecorder.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "WatchStatus.h"

#include <QMetaEnum>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Row = HandlerConnector::StateMapping;

struct TagRow
{
    int tag;
    WatchStatus::State state;
    int from;
    int to;
};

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

const int kPercents[] = { 0, 33, 50, 100, -1 };

// What a row shows for a state's percentage: the row's stretch, truncated toward zero.
int shown(const TagRow &row, int percent)
{
    if (row.from == row.to)
        return row.from;
    if (row.from == 0 && row.to == 100)
        return percent;
    const double exact = row.from + percent * (row.to - row.from) / 100.0;
    return exact < 0 ? -int(-exact) : int(exact);
}

// The signal each command raises: on the application handler, on a watch handler.
struct CommandRow
{
    WatchStatus::Command command;
    const char *appSignal;
    const char *watchSignal;
};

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

std::string joined(const QStringList &lines)
{
    return lines.join('\n').toStdString();
}

// An application handler that is never started, in a user-data folder of its own, with a
// connector of the test's.
class AppConnectorTest : public ::testing::Test
{
protected:
    AppConnectorTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
        handler.reset(new AppHandler(manager, QStringLiteral("http://127.0.0.1:1/config.json")));
        connector.reset(new AppHandlerConnector(handler.get(), QStringLiteral("Application"), settings));
        status = connector->getStatus();
    }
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
    QSharedPointer<WatchStatus> status;
};

} // namespace

TEST_F(AppConnectorTest, theTagTableHoldsExactlyTheApplicationRows)
{
    const QMap<int, Row> &rows = connector->getStateMappings();
    ASSERT_EQ(rows.size(), int(std::size(kAppTagRows)));
    for (const TagRow &expected : kAppTagRows) {
        SCOPED_TRACE(AppHandler::enumToString(AppHandler::StateTag(expected.tag)).toStdString());
        ASSERT_TRUE(rows.contains(expected.tag));
        const Row row = rows.value(expected.tag);
        EXPECT_EQ(row.state, expected.state);
        EXPECT_EQ(row.from, expected.from);
        EXPECT_EQ(row.to, expected.to);
    }
}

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
            connector->setProgress(row.tag, percent);
            EXPECT_EQ(status->getState(), WatchStatus::CHECK_LEGAL);
            EXPECT_EQ(status->getProgress(), shown(row, percent));
        }
    }
    connector->setState(AppHandler::CONTACTINGSERVER, 42);
    EXPECT_EQ(status->getProgress(), -1);
    connector->setState(AppHandler::CRASHREPORT, -1);
    EXPECT_EQ(status->getProgress(), -1);
    EXPECT_EQ(joined(log.linesOf("HandlerConnector::validState")), "");
}

TEST_F(AppConnectorTest, aTagWithoutARowIsLoggedAndChangesNothing)
{
    connector->setState(AppHandler::CHECKLEGAL, 40);
    QSignalSpy changed(status.data(), &WatchStatus::statusChanged);

    connector->setState(28, 10);
    connector->setProgress(28, 10);
    connector->setProgressRange(28, 5, 6);
    EXPECT_EQ(joined(log.linesOf("HandlerConnector::validState")),
        joined({ "Error|State tag 28 not handled", "Error|State tag 28 not handled", "Error|State tag 28 not handled" }));
    EXPECT_FALSE(connector->validState(28));
    EXPECT_FALSE(connector->getStateMappings().contains(28));
    EXPECT_EQ(connector->getStateMappings().size(), 11);
    EXPECT_EQ(status->getState(), WatchStatus::CHECK_LEGAL);
    EXPECT_EQ(status->getProgress(), 40);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(AppConnectorTest, aNewRangeShowsOnlyAtTheNextReport)
{
    connector->setState(AppHandler::CRASHREPORT, 50);
    ASSERT_EQ(status->getProgress(), 50);

    connector->setProgressRange(AppHandler::CRASHREPORT, 6, 10);
    EXPECT_EQ(status->getProgress(), 50);
    EXPECT_EQ(connector->getStateMappings().value(AppHandler::CRASHREPORT).state, WatchStatus::CRASH_REPORT);
    EXPECT_DOUBLE_EQ(connector->calculateProgress(AppHandler::CRASHREPORT, 50), 8.0);

    connector->setProgress(AppHandler::CRASHREPORT, 50);
    EXPECT_EQ(status->getProgress(), 8);
    connector->setState(AppHandler::CRASHREPORT, 33);
    EXPECT_EQ(status->getProgress(), 7);
    // Not clamped: a percentage beyond the state's own passes into the next stretch.
    connector->setProgress(AppHandler::CRASHREPORT, 150);
    EXPECT_EQ(status->getProgress(), 12);
    connector->setProgress(AppHandler::CRASHREPORT, -1);
    EXPECT_EQ(status->getProgress(), 5);
}

TEST_F(AppConnectorTest, theBadgeFollowsTheEnvironmentExactly)
{
    struct Case
    {
        QString environment;
        QString program;
        QString badge;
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
        connector->setServerFlags(c.environment, c.program, QStringLiteral("ENV"));
        EXPECT_EQ(status->getServerFlag(), c.badge);
        EXPECT_EQ(status->getServerEnvironment(), c.text);
    }
}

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

TEST_F(AppConnectorTest, aSettingsControllerGetsTheModelTheStatusShows)
{
    const QSharedPointer<SettingsViewModel> model = status->getSettingsViewModel();
    ASSERT_TRUE(model);

    const HandlerConnector withoutSettings(QStringLiteral("x"), QSharedPointer<SettingsController>());
    EXPECT_FALSE(withoutSettings.getStatus()->getSettingsViewModel());

    // The status is shared as a QObject: a guard taken from the bare object follows it.
    QPointer<WatchStatus> guard(status.data());
    QWeakPointer<WatchStatus> weak = status;
    status.clear();
    connector.reset();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(weak.isNull());
}

TEST_F(AppConnectorTest, eachCommandRaisesItsOneSignalOrIsLogged)
{
    // acceptLegal() writes the terms flag here; nothing else of the handler leaves the test.
    ASSERT_EQ(int(std::size(kCommandRows)), QMetaEnum::fromType<WatchStatus::Command>().keyCount());
    for (const CommandRow &row : kCommandRows) {
        SCOPED_TRACE(WatchStatus::commandToQString(row.command).toStdString());
        SignalRecorder raised(handler.get());
        log.clear();
        emit status->action(row.command);
        // What the handler's own machine does with a command comes on top: the two quit
        // requests, and the blockers its states offer for the signals they emit in reply.
        QStringList commands = raised.names;
        commands.removeAll(QStringLiteral("requestQuit"));
        commands.removeAll(QStringLiteral("stateTransitionPending"));
        EXPECT_EQ(commands.join(',').toStdString(), row.appSignal);
        const bool quits = row.command == WatchStatus::REJECT_LEGAL || row.command == WatchStatus::QUIT_ORVANE_UPDATE;
        EXPECT_EQ(raised.names.contains(QStringLiteral("requestQuit")), quits);
        EXPECT_EQ(joined(log.linesOf("AppHandler::onUIAction")),
            *row.appSignal ? std::string()
                           : "Error|No signal for UI command " + std::to_string(int(row.command)));
    }
    EXPECT_EQ(connector->getCommands().size(), 7);
}
