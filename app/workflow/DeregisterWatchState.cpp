/*
 * Runs one deregistration each time the state is entered and turns its numeric result into a
 * signal. Entry builds a fresh handler and starts it with the firmware check's answer; the handler
 * reports to the completion slot, which looks the result up in a small table. Exit disconnects and
 * drops the handler.
 */
#include "DeregisterWatchState.h"

#include "ConfigService.h"
#include "DeregistrationHandler.h"
#include "FirmwareUpdateInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "WatchData.h"

namespace {

// What a finished deregistration means, by its result; the first row that fits decides.
struct ResultRow
{
    int result;
    // -1: any firmware check; 0 or 1: the check's `valid` must be that.
    int valid;
    const char *logged;
    void (DeregisterWatchState::*signal)();
};

// Result 0 splits on the firmware check: after a failed one the first row is passed over, as 0 is
// not 1, and the second gives WatchDeregKeptSettings. Result 1 matches the third row whatever the
// check said. A result without a row here, such as 7, falls to kOtherResult.
const ResultRow kResults[] = {
    { 0, 1, "WatchDeregistered", &DeregisterWatchState::WatchDeregistered },
    { 0, 0, "WatchDeregKeptSettings", &DeregisterWatchState::WatchDeregKeptSettings },
    { 1, -1, "WatchError", &DeregisterWatchState::WatchError },
    { 2, -1, "NetworkError", &DeregisterWatchState::NetworkError },
};
const ResultRow kOtherResult { -1, -1, "InternalError", &DeregisterWatchState::InternalError };

} // namespace

DeregisterWatchState::DeregisterWatchState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<const FirmwareUpdateInfo> &firmwareInfo,
    QState *parent)
    : QState(parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_firmwareInfo(firmwareInfo)
{ }

DeregisterWatchState::~DeregisterWatchState() = default;

void DeregisterWatchState::onEntry(QEvent *event)
{
    QState::onEntry(event);
    QString muid;
    QString configUrl;
    if (m_watchData) {
        muid = m_watchData->getMUID();
        if (const QSharedPointer<ConfigService> service = m_watchData->getConfigService().toStrongRef())
            configUrl = service->getConfigUrl();
    }
    Logger::LogInformation("DeregisterWatchState::onEntry",
        QStringLiteral("%1: Watch re-registering to: %2").arg(muid, configUrl));

    // onExit may drop the handler while one of its signals is still being delivered, so it goes by
    // deleteLater and not by a direct delete.
    m_deregistration.reset(new DeregistrationHandler(m_session, m_watchData, nullptr), &QObject::deleteLater);
    connect(m_deregistration.data(), &DeregistrationHandler::deregisterComplete, this,
        &DeregisterWatchState::onDeregistrationComplete);
    connect(m_deregistration.data(), &DeregistrationHandler::downloadError, this,
        &DeregisterWatchState::onDeregistrationError);
    // Without a shared check result the handler keeps the settings files, as after a failed check.
    QSharedPointer<const FirmwareUpdateInfo> info = m_firmwareInfo;
    if (!info)
        info.reset(new FirmwareUpdateInfo);
    m_deregistration->start(info);
}

void DeregisterWatchState::onExit(QEvent *event)
{
    if (m_session)
        m_session->disconnect(this);
    if (m_deregistration) {
        m_deregistration->disconnect(this);
        m_deregistration.reset();
    }
    QState::onExit(event);
}

// Only logged: the signals that leave this state come from onDeregistrationComplete.
void DeregisterWatchState::onDeregistrationError(QString aErrorStr)
{
    Logger::LogInformation("DeregisterWatchState::onDeregistrationError", QStringLiteral("Error: %1").arg(aErrorStr));
}

void DeregisterWatchState::onDeregistrationComplete(int aResult)
{
    const char category[] = "DeregisterWatchState::onDeregistrationComplete";
    Logger::LogInformation(category, QStringLiteral("Result: %1").arg(aResult));
    // Read when the result arrives, from the shared info. A null info counts as a failed check, in
    // line with the substitute that onEntry hands to the handler.
    const int valid = m_firmwareInfo && m_firmwareInfo->valid ? 1 : 0;
    const ResultRow *row = &kOtherResult;
    for (const ResultRow &each : kResults) {
        if (each.result == aResult && (each.valid < 0 || each.valid == valid)) {
            row = &each;
            break;
        }
    }
    Logger::LogInformation(category, QString::fromLatin1(row->logged));
    emit(this->*row->signal)();
}
