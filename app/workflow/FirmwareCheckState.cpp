/*
 * Finds out whether the watch's firmware is current and emits the verdict that the workflow
 * branches on. Entry takes the watch's own config service when it is configured and otherwise
 * requests one by URL; DoCheck passes it to the checker. The answer returns through
 * onCheckedFirmware, which stores it in the shared info before judging it. Exit releases the
 * service, the reply and the checker, so the next entry starts afresh.
 */
#include "FirmwareCheckState.h"

#include "ConfigService.h"
#include "FirmwareChecker.h"
#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "ProcessConfigServiceReply.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "Time.h"
#include "WatchData.h"

#include <QDateTime>

namespace {

const char entryCategory[] = "FirmwareCheckState::onEntry";
const char answerCategory[] = "FirmwareCheckState::onCheckedFirmware";

} // namespace

FirmwareCheckState::FirmwareCheckState(const QSharedPointer<QString> &configUrl,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<FirmwareUpdateInfo> &firmwareInfo, QState *parent)
    : QState(parent)
    , m_watchData(watchData)
    , m_firmwareInfo(firmwareInfo)
    , m_configUrl(configUrl)
{ }

FirmwareCheckState::~FirmwareCheckState() = default;

void FirmwareCheckState::onEntry(QEvent *event)
{
    QState::onEntry(event);
    m_checker = QSharedPointer<FirmwareChecker>(new FirmwareChecker(this), &QObject::deleteLater);
    connect(m_checker.data(), &FirmwareChecker::firmwareCheck, this, &FirmwareCheckState::onCheckedFirmware);

    if (!Util::assertNotNull(QString::fromLatin1(entryCategory), m_watchData))
        return;
    // The service said it is busy with this firmware until a time the resting page named: a
    // sync before then neither asks it nor offers the update.
    if (m_firmwareInfo && m_firmwareInfo->busyUntilSecs > qint64(Util::Time::now().getSecs())) {
        Logger::LogInformation(entryCategory,
            QStringLiteral("%1: Firmware service busy until %2, not checked")
                .arg(m_watchData->getMUID(),
                    QDateTime::fromSecsSinceEpoch(m_firmwareInfo->busyUntilSecs, Qt::UTC).toString(Qt::ISODate)));
        // The workflow goes on as if the firmware were current. The comparison is strict: with a
        // busy time of 1000, an entry at 999 stops here and one at 1000 goes on to check.
        emit firmwareOK();
        return;
    }
    if (m_watchData->isConfigured()) {
        Logger::LogInformation(entryCategory, QStringLiteral("Have existing config service"));
        m_service = m_watchData->getConfigService().toStrongRef();
        DoCheck();
        return;
    }
    const QString url = m_configUrl ? *m_configUrl : QString();
    Logger::LogInformation(entryCategory, QStringLiteral("Get ConfigService for firmware - %1").arg(url));
    m_reply.reset(new ProcessConfigServiceReply);
    // The signals themselves serve as the failure callbacks, so a failed request reports to the
    // workflow without a slot in between.
    m_service = getConfigService(this, m_reply, url, m_watchData->getFitnessDeviceInfo(), &FirmwareCheckState::DoCheck,
        &FirmwareCheckState::ConfigUnavailableTime, &FirmwareCheckState::ConfigUnavailable,
        &FirmwareCheckState::ConfigUnavailable, &FirmwareCheckState::ConfigUnavailable);
}

// Called straight from onEntry for a configured watch and as the request's callback otherwise. An
// unknown device is checked as a default FitnessDeviceInfo.
void FirmwareCheckState::DoCheck()
{
    if (!m_checker || !m_watchData)
        return;
    const QSharedPointer<FitnessDeviceInfo> info = m_watchData->getFitnessDeviceInfo().toStrongRef();
    m_checker->checkFirmwareConfig(m_service, info ? *info : FitnessDeviceInfo());
}

void FirmwareCheckState::onCheckedFirmware(FirmwareUpdateInfo info)
{
    // Stored before valid is looked at, so holders of the shared info see a failed check too. The
    // whole object is replaced, busyUntilSecs included.
    if (m_firmwareInfo)
        *m_firmwareInfo = info;
    const QString muid = m_watchData ? m_watchData->getMUID() : QString();
    if (!info.valid) {
        Logger::LogInformation(answerCategory, QStringLiteral("%1: Problem checking available firmware").arg(muid));
        emit checkFailed();
        return;
    }
    Logger::LogInformation(answerCategory,
        QStringLiteral("%1: Firmware %2 available %3")
            .arg(muid, info.latestVersion, info.updateAvailable ? QStringLiteral("(NEWER)") : QString()));
    if (!info.updateAvailable) {
        emit firmwareOK();
        return;
    }
    const bool canSkip = SystemConfig::CanSkipFirmwareUpdate(muid);
    // A critical update is required even while skips are left, and a required one is not counted
    // as an offer. The count below is raised after canSkip was read, so an offer weighs only on
    // later checks.
    if (info.critical || !canSkip) {
        emit updateRequired();
        return;
    }
    // Counted at the offer: the fourth check of an unchanged watch asks for the update as required.
    if (!SystemConfig::UpdateSkippedFirmware(muid))
        Logger::LogWarning(answerCategory, QStringLiteral("%1: Offer not counted: the next check offers it as optional again").arg(muid));
    emit updateAvailable();
}

void FirmwareCheckState::onExit(QEvent *event)
{
    // Disconnected before the release, so an answer still on its way cannot emit a verdict for a
    // state that was left.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply.reset();
    }
    m_service.reset();
    if (m_checker) {
        m_checker->disconnect(this);
        m_checker.reset();
    }
    QState::onExit(event);
}
