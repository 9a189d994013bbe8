#include "AppHandlerConnector.h"

#include "AppHandler.h"
#include "Logger.h"

namespace {

struct CommandRow
{
    WatchStatus::Command command;
    AppHandlerConnector::Signal signal;
};

const CommandRow kCommandRows[] = {
    { WatchStatus::ACCEPT_LEGAL, &AppHandler::acceptLegal },
    { WatchStatus::REJECT_LEGAL, &AppHandler::rejectLegal },
    { WatchStatus::QUIT_ORVANE_UPDATE, &AppHandler::quitOrvaneUpdate },
    { WatchStatus::PERFORM_ORVANE_UPDATE, &AppHandler::performOrvaneUpdate },
    { WatchStatus::SEND_CRASH_REPORT, &AppHandler::sendCrashReport },
    { WatchStatus::CONTINUE_FROM_ERROR, &AppHandler::continueFromError },
    { WatchStatus::SKIP_TO_CHARGING, &AppHandler::continueFromError },
};

struct TagRow
{
    AppHandler::StateTag tag;
    WatchStatus::State state;
    int from;
    int to;
};

const TagRow kTagRows[] = {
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

} // namespace

AppHandlerConnector::AppHandlerConnector(
    AppHandler *handler, const QString &id, const QSharedPointer<SettingsController> &settingsController)
    : HandlerConnector(id, settingsController)
    , m_handler(handler)
{
    for (const CommandRow &row : kCommandRows)
        m_commands.insert(row.command, row.signal);
    for (const TagRow &row : kTagRows)
        m_stateMappings.insert(row.tag, StateMapping(row.state, row.from, row.to));

    connect(m_status.data(), &WatchStatus::action, this, &AppHandlerConnector::onUIAction);
    connect(m_handler, &AppHandler::stateTransitionPending, m_status.data(), &WatchStatus::stateTransitionPending);
}

AppHandlerConnector::~AppHandlerConnector() = default;

void AppHandlerConnector::setConfigInfo(const QString &configUrl, const QMap<QString, QString> &supportLinks)
{
    m_status->setConfigUrl(configUrl);
    m_status->setSupportLinks(supportLinks);
}

void AppHandlerConnector::onUIAction(WatchStatus::Command command)
{
    const auto found = m_commands.constFind(command);
    if (found == m_commands.constEnd()) {
        Logger::LogError(0, "AppHandler::onUIAction", QStringLiteral("No signal for UI command %2").arg(int(command)));
        return;
    }
    emit(m_handler->*found.value())();
}
