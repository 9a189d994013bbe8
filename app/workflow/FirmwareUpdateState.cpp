/*
 * Installs firmware on the watch and reports how it ended. Control runs from entry through a
 * config service, then a firmware check if the shared info holds no valid answer yet, to the
 * updater, which is started with both. While it works, a timer copies its progress to the page.
 * Its result and its download error arrive in separate slots, and only the first of them in an
 * entry decides the signal. Exit cancels the updater but keeps it for the next entry, while the
 * service, the reply and the checker are obtained anew.
 */
#include "FirmwareUpdateState.h"

#include "ConfigService.h"
#include "FirmwareChecker.h"
#include "FirmwareUpdater.h"
#include "FitnessDeviceInfo.h"
#include "IFilteredSessionManager.h"
#include "IProgressMonitor.h"
#include "Logger.h"
#include "MaintenanceResult.h"
#include "ProcessConfigServiceReply.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "WatchData.h"

#include <QTimer>

namespace {

constexpr int kProgressPollMs = 500;

// Returns a copy, and a default device when the watch data or its device info is gone, so the
// callers need no null test of their own.
FitnessDeviceInfo deviceOf(const QSharedPointer<WatchData> &watchData)
{
    const QSharedPointer<FitnessDeviceInfo> info
        = watchData ? watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    return info ? *info : FitnessDeviceInfo();
}

} // namespace

// Takes ownership of a passed updater, which must therefore be allocated with new and not deleted
// by the caller; null makes the state create its own on the session.
FirmwareUpdateState::FirmwareUpdateState(const QSharedPointer<QString> &configUrl,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<FirmwareUpdateInfo> &firmwareInfo,
    const QSharedPointer<IFilteredSessionManager> &session, bool onReset, bool golfFix,
    FirmwareUpdater *updater, QState *parent)
    : HandlerState(-1, parent)
    , m_configUrl(configUrl)
    , m_watchData(watchData)
    , m_firmwareInfo(firmwareInfo)
    , m_session(session)
    , m_onReset(onReset)
    , m_golfFix(golfFix)
    , m_updater(updater ? updater : new FirmwareUpdater(session), &QObject::deleteLater)
    , m_timer(new QTimer(this))
{
    // Fetched once, since the updater is never replaced during the life of this state.
    m_monitor = m_updater->progressMonitor();
    m_timer->setInterval(kProgressPollMs);
    connect(m_timer, &QTimer::timeout, this, &FirmwareUpdateState::onProgressTimer);
}

FirmwareUpdateState::~FirmwareUpdateState() = default;

void FirmwareUpdateState::onEntry(QEvent *event)
{
    const char category[] = "FirmwareUpdateState::onEntry";
    // An update started again begins without bytes.
    setProgress(-1, false);
    HandlerState::onEntry(event);
    // The flag belongs to one entry. Left set from an earlier run, it would make concluded()
    // swallow the outcome of this one and the state would emit nothing for it.
    m_concluded = false;
    const QString name = QString::fromLatin1(category);
    if (!Util::assertNotNull(name, m_watchData) || !Util::assertNotNull(name, m_firmwareInfo)
        || !Util::assertNotNull(name, m_session))
        return;

    // The user has taken the update, whatever comes of it: the next optional one is offered anew.
    if (!SystemConfig::ResetSkippedFirmware(m_watchData->getMUID()))
        Logger::LogWarning(category, QStringLiteral("Offers not reset: the next optional update may be asked for as required"));

    if (m_watchData->isConfigured()) {
        Logger::LogInformation(category, QStringLiteral("Have existing config service"));
        m_service = m_watchData->getConfigService().toStrongRef();
        // Called directly because no request is made here; in the other branch the same slot runs
        // as the callback of getConfigService.
        onGotConfigService();
        return;
    }
    const QString url = m_configUrl ? *m_configUrl : QString();
    Logger::LogInformation(category, QStringLiteral("Get ConfigService for firmware - %1").arg(url));
    m_reply.reset(new ProcessConfigServiceReply);
    m_service = getConfigService(this, m_reply, url, m_watchData->getFitnessDeviceInfo(),
        &FirmwareUpdateState::onGotConfigService, &FirmwareUpdateState::ConfigUnavailableTime,
        &FirmwareUpdateState::ConfigUnavailable, &FirmwareUpdateState::ConfigUnavailable,
        &FirmwareUpdateState::ConfigUnavailable);
}

// A valid answer already in the shared info is used as it stands, without asking again. Only an
// invalid one costs a new check, whose answer comes back through onCheckedFirmware.
void FirmwareUpdateState::onGotConfigService()
{
    const char category[] = "FirmwareUpdateState::onGotConfigService";
    if (!m_firmwareInfo)
        return;
    if (m_firmwareInfo->valid) {
        Logger::LogInformation(category, QStringLiteral("Got existing firmware info"));
        onGotFirmwareUpdateInfo();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Get current firmware info"));
    m_checker = QSharedPointer<FirmwareChecker>(new FirmwareChecker(this), &QObject::deleteLater);
    connect(m_checker.data(), &FirmwareChecker::firmwareCheck, this, &FirmwareUpdateState::onCheckedFirmware);
    m_checker->checkFirmwareConfig(m_service, deviceOf(m_watchData));
}

void FirmwareUpdateState::onCheckedFirmware(FirmwareUpdateInfo info)
{
    const char category[] = "FirmwareUpdateState::onCheckedFirmware";
    if (!m_firmwareInfo)
        return;
    *m_firmwareInfo = info;
    // Whether it is newer does not matter: the user asked for this update.
    if (info.valid) {
        Logger::LogInformation(category, QStringLiteral("Firmware available"));
        onGotFirmwareUpdateInfo();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Problem checking available firmware"));
    emit FirmwareUnavailable();
}

void FirmwareUpdateState::onGotFirmwareUpdateInfo()
{
    const char category[] = "FirmwareUpdateState::onGotFirmwareUpdateInfo";
    if (!m_firmwareInfo)
        return;
    Logger::LogInformation(category, QStringLiteral("Firmware %1. Start Update").arg(m_firmwareInfo->latestVersion));
    FirmwareUpdater *updater = m_updater.data();
    // The updater outlives a single entry, unlike the checker, so a plain connect could pile up
    // and deliver one result several times. onExit removes both connections again.
    connect(updater, &FirmwareUpdater::firmwareUpdated, this, &FirmwareUpdateState::onFirmwareUpdated,
        Qt::UniqueConnection);
    connect(updater, &FirmwareUpdater::downloadError, this, &FirmwareUpdateState::onFirmwareDownloadError,
        Qt::UniqueConnection);
    updater->startUpdate(m_onReset, m_service, *m_firmwareInfo, deviceOf(m_watchData), nullptr);
    m_timer->start(kProgressPollMs);
    // The timer first fires after a full interval, so the page is brought up to date here at once.
    onProgressTimer();
}

void FirmwareUpdateState::onProgressTimer()
{
    // Until every file has sent its first bytes the page shows that it works (a slow service
    // may take seconds to send them), not an arc standing still near its start.
    if (m_monitor) {
        const int percent = int(m_monitor->progressPercent());
        // The value -1 stands for work without a percentage. With the monitor at 3 and a file
        // still waiting for its first bytes the page gets -1; once every file has begun, the same
        // 3 is shown as 3.
        setProgress(percent == 0 || m_updater->awaitingFirstBytes() ? -1 : percent);
    }
}

// Tests and claims the outcome in one step: the first call in an entry returns false and sets the
// flag, later ones return true and the caller must stop. After a failed download,
// onFirmwareDownloadError gets false and emits NetworkError; the updater's result that follows
// gets true and is only logged.
bool FirmwareUpdateState::concluded(const char *category, const QString &what)
{
    if (!m_concluded) {
        m_concluded = true;
        return false;
    }
    Logger::LogInformation(category, QStringLiteral("Outcome already given, ignored: %1").arg(what));
    return true;
}

void FirmwareUpdateState::onFirmwareUpdated(int aResult)
{
    const char category[] = "FirmwareUpdateState::onFirmwareUpdated";
    // Read once more before the outcome is judged, so that the page shows the final progress and
    // not that of the last timer tick.
    onProgressTimer();
    // A failed download is followed by the updater's own result for the same failure.
    if (concluded(category, QStringLiteral("result %1").arg(aResult)))
        return;
    if (aResult == MaintenanceResult::OK) {
        // Both conditions are needed: the golf fix must have been asked for and the device must be
        // a golf one. In the other cases a good update ends in a reboot.
        if (m_golfFix && deviceOf(m_watchData).isGolfDevice())
            emit ContinueGolfFix();
        else
            emit RebootWatch();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Failed to update firmware!! Error: %1").arg(aResult));
    // Network and watch failures have their own signals; any other result that is not OK ends as
    // UpdateError.
    if (aResult == MaintenanceResult::NETWORK_ERROR)
        emit NetworkError();
    else if (aResult == MaintenanceResult::WATCH_ERROR)
        emit WatchError();
    else
        emit UpdateError();
}

void FirmwareUpdateState::onFirmwareDownloadError(QString aErrStr)
{
    const char category[] = "FirmwareUpdateState::onFirmwareDownloadError";
    Logger::LogInformation(category, QStringLiteral("Error udating firmware: %1").arg(aErrStr));
    // Claimed before anything is stored or emitted, so an error that comes after the outcome
    // changes neither the shared info nor the workflow. The busy time is copied only when above
    // zero, which keeps an earlier one from being wiped by an error without a time.
    if (concluded(category, QStringLiteral("download error")))
        return;
    // The checks of the syncs before that time do not offer an update the service cannot give.
    if (m_firmwareInfo && m_updater->busyUntilSecs() > 0)
        m_firmwareInfo->busyUntilSecs = m_updater->busyUntilSecs();
    emit NetworkError();
}

void FirmwareUpdateState::onExit(QEvent *event)
{
    // The timer is not stopped when the outcome is given, only here, so it can still tick between
    // the two.
    m_timer->stop();
    if (m_checker) {
        m_checker->disconnect(this);
        m_checker.reset();
    }
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply.reset();
    }
    m_service.reset();
    // Stops work that is still running when the state is left before the updater has finished. The
    // updater object stays, since the next entry starts it again.
    m_updater->cancelUpdate();
    FirmwareUpdater *updater = m_updater.data();
    disconnect(updater, &FirmwareUpdater::firmwareUpdated, this, &FirmwareUpdateState::onFirmwareUpdated);
    disconnect(updater, &FirmwareUpdater::downloadError, this, &FirmwareUpdateState::onFirmwareDownloadError);
    HandlerState::onExit(event);
}
