/*
 * Ties the application handler to the status object behind its window. Two tables say which
 * handler member answers a window command and which tag stands for a handler state. The
 * constructor loads both and then connects the two sides, so actions travel from the status to the
 * handler and pending transitions travel back. The setters only pass values on to the status.
 */
#include "AppHandlerConnector.h"

#include "AppHandler.h"

namespace {

// Two commands may share one handler member: continuing from an error and skipping to charging
// both end in continueFromError.
const HandlerConnector::CommandRow<AppHandler> kCommandRows[] = {
    { WatchStatus::ACCEPT_LEGAL, &AppHandler::acceptLegal },
    { WatchStatus::REJECT_LEGAL, &AppHandler::rejectLegal },
    { WatchStatus::QUIT_ORVANE_UPDATE, &AppHandler::quitOrvaneUpdate },
    { WatchStatus::PERFORM_ORVANE_UPDATE, &AppHandler::performOrvaneUpdate },
    { WatchStatus::SEND_CRASH_REPORT, &AppHandler::sendCrashReport },
    { WatchStatus::CONTINUE_FROM_ERROR, &AppHandler::continueFromError },
    { WatchStatus::SKIP_TO_CHARGING, &AppHandler::continueFromError },
};

// Several states share the NOT_CONNECTED tag, so the tag alone does not tell which state the
// handler is in.
const HandlerConnector::TagRow kTagRows[] = {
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
    // The tables are filled before the connections are made, so no action can arrive while the
    // command map is still empty.
    addCommands(m_commands, kCommandRows);
    addStateMappings(kTagRows);

    connect(m_status.data(), &WatchStatus::action, this, &AppHandlerConnector::onUIAction);
    connect(m_handler, &AppHandler::stateTransitionPending, m_status.data(), &WatchStatus::stateTransitionPending);
}

// The handler is held by a plain pointer and not deleted here; it has to outlive any action that
// may still arrive.
AppHandlerConnector::~AppHandlerConnector() = default;

void AppHandlerConnector::setConfigInfo(const QString &configUrl, const QMap<QString, QString> &supportLinks)
{
    m_status->setConfigUrl(configUrl);
    m_status->setSupportLinks(supportLinks);
}

void AppHandlerConnector::setConfigUrl(const QString &configUrl)
{
    m_status->setConfigUrl(configUrl);
}

void AppHandlerConnector::setCrashReports(int kept, int sent)
{
    m_status->setCrashReports(kept, sent);
}

void AppHandlerConnector::onUIAction(WatchStatus::Command command)
{
    raiseCommand(m_handler, m_commands, command, "AppHandler::onUIAction");
}
