#include "WatchHandler.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "ErrorState.h"
#include "FirmwareUpdateInfo.h"
#include "FitnessDeviceInfo.h"
#include "HandlerErrors.h"
#include "HandlerState.h"
#include "IFilteredSessionManager.h"
#include "IWatchStateFactory.h"
#include "Locales.h"
#include "Logger.h"
#include "ManualRetryUploader.h"
#include "MusicManager.h"
#include "NetworkProxyFactoryOrvane.h"
#include "OrvaneUpdateManager.h"
#include "PendingUploadsStore.h"
#include "Preferences.h"
#include "PreferencesHandler.h"
#include "QProxyTimer.h"
#include "QueuedUploader.h"
#include "RequestFailure.h"
#include "RetryUploadState.h"
#include "RetryUploader.h"
#include "RetryUtils.h"
#include "ServiceKeys.h"
#include "SettingsController.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "Time.h"
#include "WatchData.h"
#include "WatchHandlerConnector.h"
#include "WatchStateFactory.h"
#include "WatchStateTable.h"
#include "WatchStatistics.h"
#include "WatchStatus.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHash>
#include <QMetaEnum>
#include <QTimer>

namespace {

// The workout files among the stored uploads: what the settings page counts as waiting.
constexpr unsigned int kWorkoutFileType = 145;
// Step counts wait in the store as well.
constexpr unsigned int kStepFileType = 177;
// How long the constructor waits for the machine to enter INITIAL.
constexpr int kStartWaitMs = 1000;

QString serialOf(const DeviceDetails &details)
{
    return QString::fromStdWString(details.serialNumber);
}

void logNullPointer(bool isNull)
{
    if (isNull)
        Logger::LogError(0, "WatchHandler::WatchHandler", QStringLiteral("Shared pointer is NULL."));
}

// The tables are checked by the tests, but a connection that still fails must not vanish.
void logFailedConnection(const QObject *sender, const char *signal, const char *receiver)
{
    Logger::LogError(0, "WatchHandler::configureStateMachine",
        QStringLiteral("Cannot connect %1 of %2 to %3")
            .arg(WatchStateTable::signature(signal),
                sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("no sender"),
                QString::fromLatin1(receiver)));
}

// The error pages whose way on passes over a step of the visit, and what the resting page
// then says did not happen. The page's detail (when the service is back) goes with it.
struct PassedOverRow
{
    const char *source;
    HandlerErrors::Type type;
    WatchStatus::Outcome outcome;
};

const PassedOverRow kPassedOverRows[] = {
    { "GETDEVCONFIG", HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM, WatchStatus::NOT_SYNCED },
    { "GETDEVCONFIG", HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, WatchStatus::NOT_SYNCED },
    { "REGISTRATION", HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM, WatchStatus::NOT_SYNCED },
    { "REGISTRATION", HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM, WatchStatus::NOT_SYNCED },
    { "FIRMWAREUPDATING (normal)", HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM, WatchStatus::SOFTWARE_NOT_UPDATED },
    { "FIRMWAREUPDATING (normal)", HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM,
        WatchStatus::SOFTWARE_NOT_UPDATED },
    { "FIRMWAREUPDATINGONRESET", HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM, WatchStatus::RESET_SOFTWARE_NOT_LOADED },
    { "FIRMWAREUPDATINGONRESET", HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM,
        WatchStatus::RESET_SOFTWARE_NOT_LOADED },
    { "FIRMWAREUPDATINGONRESET", HandlerErrors::E_FIRMWARE_CHECK_FAILED, WatchStatus::RESET_SOFTWARE_NOT_LOADED },
    { "FIRMWAREUPDATINGONRESET", HandlerErrors::E_NETWORK_ERROR, WatchStatus::RESET_SOFTWARE_NOT_LOADED },
    { "CHECKINGFIRMWARE (normal check)", HandlerErrors::E_FIRMWARE_CHECK_FAILED, WatchStatus::SOFTWARE_NOT_CHECKED },
    { "QUICKFIX", HandlerErrors::E_QUICKFIX_ERROR, WatchStatus::GPS_NOT_UPDATED },
};

// What one pass over the watch tells; a restart of the watch runs the pass again.
const WatchStatus::Outcome kPassOutcomes[] = { WatchStatus::NOT_SYNCED, WatchStatus::RESET_SOFTWARE_NOT_LOADED,
    WatchStatus::SOFTWARE_NOT_UPDATED, WatchStatus::SOFTWARE_UPDATE_FAILED, WatchStatus::SOFTWARE_NOT_CHECKED,
    WatchStatus::GPS_NOT_UPDATED };

// The pages of a download of the device's software that failed (not the golf maps' repair).
bool isSoftwareDownloadError(const QString &label)
{
    return label == QLatin1String("ERRORSTATE (FIRMWAREUPDATING (normal) NetworkError())")
        || label == QLatin1String("ERRORSTATE (FIRMWAREUPDATINGONRESET NetworkError())");
}

// The account's pages whose Sign in leads back to them while the service still fails: the
// settings not read, and the registration that failed.
bool isAccountError(const QString &label)
{
    return label == QLatin1String("ERRORSTATE (GETKIVALOSETTINGS NetworkError())")
        || label == QLatin1String("ERRORSTATE (REGISTRATION RegistrationError(QString))");
}

// The error pages met on the road of a chosen software update: its own and the check's.
bool isSoftwareUpdateError(const QString &label)
{
    return label.startsWith(QLatin1String("ERRORSTATE (FIRMWAREUPDATING (normal) "))
        || label.startsWith(QLatin1String("ERRORSTATE (CHECKINGFIRMWARE (normal check) "));
}

} // namespace

WatchHandler::WatchHandler(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<QueuedUploader> &queuedUploader, const QSharedPointer<RetryUploader> &retryUploader,
    const QSharedPointer<ManualRetryUploader> &manualRetryUploader,
    const QSharedPointer<OrvaneUpdateManager> &updateManager, QObject *parent)
    : WatchHandler(watchData, session, store, queuedUploader, retryUploader, manualRetryUploader, updateManager,
        WatchStateFactory(), parent)
{ }

WatchHandler::WatchHandler(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<QueuedUploader> &queuedUploader, const QSharedPointer<RetryUploader> &retryUploader,
    const QSharedPointer<ManualRetryUploader> &manualRetryUploader,
    const QSharedPointer<OrvaneUpdateManager> &updateManager, const IWatchStateFactory &states, QObject *parent)
    : IDeviceHandler(parent)
    , m_watchData(watchData)
    , m_session(session)
    , m_store(store)
    , m_queuedUploader(queuedUploader)
    , m_retryUploader(retryUploader)
    , m_manualRetryUploader(manualRetryUploader)
    , m_settingsController(new SettingsController(session, true, nullptr))
    , m_connector(new WatchHandlerConnector(this, watchData ? watchData->getMUID() : QString(), m_settingsController),
          &QObject::deleteLater)
    , m_firmwareInfo(new FirmwareUpdateInfo)
    , m_updateManager(updateManager)
    , m_configUrl(new QString)
    , m_statistics(new WatchStatistics)
    , m_musicHolder(new QSharedPointer<MusicManager>)
    , m_shownProblems(new QStringList)
    , m_stateFactory(&states)
{
    Logger::LogInformation("WatchHandler::WatchHandler", muid());
    logNullPointer(!m_watchData);
    logNullPointer(!m_session);
    logNullPointer(!m_store);
    logNullPointer(!m_queuedUploader);
    logNullPointer(!m_retryUploader);
    logNullPointer(!m_updateManager);

    connect(&ErrorSignaller::instance(), &ErrorSignaller::errorReport, this, &WatchHandler::onErrorReport);
    connect(&m_machine, &TaggedStateMachineBase::enteredState, this, &WatchHandler::onStateEntered);
    connect(&m_machine, &TaggedStateMachineBase::stateTransitionPending, this, &WatchHandler::stateTransitionPending);
    configureStateMachine();
    m_stateFactory = nullptr;

    connect(&Locales::instance(), &Locales::localeReady, this, &WatchHandler::onLocaleChanged);
    if (m_watchData)
        connect(m_watchData.data(), &WatchData::configured, this, &WatchHandler::onDeviceConfigured);
    SettingsController *settings = m_settingsController.data();
    connect(settings, &SettingsController::retryUploads, this, &WatchHandler::onRetryUploads);
    connect(settings, &SettingsController::addMKBinsToRetry, this, &WatchHandler::onAddMKBinsToRetry);
    connect(settings, &SettingsController::updateGolfMaps, this, &WatchHandler::golfGlobalUpdate);
    connect(settings, &SettingsController::changeWatchName, this, &WatchHandler::onWatchRenamed);
    if (m_manualRetryUploader) {
        connect(m_manualRetryUploader.data(), &ManualRetryUploader::finished, this,
            &WatchHandler::onManualRetryUploaderFinished);
        m_manualRetryUploader->addExporter(m_retryUploader);
    }
    // Workouts the service took in stay in the store until their copy is kept; those sent in
    // this run are known here even when the service named no activity to note beside them.
    if (m_queuedUploader) {
        connect(m_queuedUploader.data(), &QueuedUploader::uploadResult, this, [this](const QueuedUploader::Result &result) {
            if (result.errorType == 0)
                m_sentKeys.insert(result.key);
        });
    }
    if (m_retryUploader) {
        connect(m_retryUploader.data(), &RetryUploader::copyNotKept, this, &WatchHandler::onRetryCopyNotKept);
        // A retry's outcome, timed or asked for, is told as the store now holds it.
        connect(m_retryUploader.data(), &RetryUploader::finishedRetry, this, [this](PendingUploadsStore::Key key, bool sent) {
            if (sent)
                m_sentKeys.insert(key);
            onPendingUploadCountChanged();
        });
    }
    // A shorter name of the watch names the folder its stored copies are kept in.
    connect(settings, &SettingsController::changeWatchName, this, [this] {
        if (m_retryUploader && m_watchData && m_watchData->isConfigured())
            m_retryUploader->setDevice(*m_watchData);
    });
    if (m_store) {
        connect(m_store.data(), &PendingUploadsStore::fileCountChanged, this,
            &WatchHandler::onPendingUploadCountChanged, Qt::QueuedConnection);
    }
    onPendingUploadCountChanged();

    *m_configUrl = SystemConfig::GetDefaultConfigUrl();
    setBusyEndTimer(QSharedPointer<Util::IProxyTimer>(new Util::QProxyTimer));

    // Until the watch's own configuration is known, the settings page and the support links
    // use the default document.
    m_fallbackConfigService = new ConfigService(
        ConfigService::Params(SystemConfig::ApplicationVersion(), Locales::instance().getLocale()),
        new NetworkProxyFactoryOrvane(nullptr), nullptr);
    connect(m_fallbackConfigService.data(), &ConfigService::configServiceReply, this,
        &WatchHandler::onFallbackConfigService);
    m_fallbackConfigService->getConfiguration(SystemConfig::GetDefaultConfigUrl());
}

WatchHandler::~WatchHandler()
{
    Logger::LogInformation("WatchHandler::~WatchHandler", QString());
    delete m_fallbackConfigService.data();
}

void WatchHandler::configureStateMachine()
{
    using namespace WatchStateTable;
    WatchStateShares shares { muid(), m_watchData, m_session, m_store, m_queuedUploader, m_retryUploader,
        m_firmwareInfo, m_updateManager, m_configUrl, m_statistics, m_musicHolder, m_shownProblems };

    QHash<QString, QAbstractState *> byLabel;
    for (const StateRow &row : states()) {
        QAbstractState *state = m_stateFactory->createState(row, shares);
        if (!state) {
            Logger::LogError(0, "WatchHandler::configureStateMachine", QStringLiteral("No state for %1").arg(row.label));
            continue;
        }
        state->setObjectName(row.label);
        m_machine.addTaggedState(state, row.tag);
        byLabel.insert(row.label, state);
    }
    const auto endpoint = [&](const QString &label) -> QObject * {
        return label.isEmpty() ? static_cast<QObject *>(this) : byLabel.value(label);
    };

    for (const RelayRow &relay : relays()) {
        QObject *from = endpoint(relay.from);
        QObject *to = endpoint(relay.to);
        if (!from || !to || !connect(from, relay.signal, to, relay.member))
            logFailedConnection(from, relay.signal, relay.member);
    }

    for (const EdgeRow &edge : edges()) {
        auto *source = qobject_cast<QState *>(byLabel.value(edge.source));
        QAbstractState *target = byLabel.value(edge.target);
        QObject *sender = edge.sender == Sender::Own ? source
            : edge.sender == Sender::Handler         ? static_cast<QObject *>(this)
                                                     : m_settingsController.data();
        if (!source || !target) {
            logFailedConnection(sender, edge.signal, "a state of no row");
            continue;
        }
        if (edge.gated)
            m_machine.gatedTransition(source, sender, edge.signal, target);
        else if (!source->addTransition(sender, edge.signal, target))
            logFailedConnection(sender, edge.signal, "a plain edge");
    }

    QAbstractState *initial = byLabel.value(QStringLiteral("INITIAL"));
    QEventLoop loop;
    QTimer::singleShot(kStartWaitMs, &loop, &QEventLoop::quit);
    connect(initial, &QAbstractState::entered, &loop, &QEventLoop::quit);
    m_machine.setInitialState(initial);
    m_machine.start();
    loop.exec();
}

QString WatchHandler::muid() const
{
    return m_watchData ? m_watchData->getMUID() : QString();
}

QWeakPointer<const WatchStatus> WatchHandler::getWatchStatus() const
{
    const QWeakPointer<const WatchStatus> status = m_connector->getStatus();
    return status;
}

bool WatchHandler::isRebooting() const
{
    const StateTag tag = getState();
    switch (tag) {
    case REBOOTINGAFTERRESET:
    case REBOOTINGAFTERUPDATE:
    case HWRESETREADY:
    case REBOOTINGAFTERGOLF:
    case REBOOTINGONREQUEST:
        Logger::LogInformation(
            "WatchHandler::isRebooting", QStringLiteral("Watch rebooting in state: %1").arg(enumToString(tag)));
        return true;
    default:
        return false;
    }
}

bool WatchHandler::isConnected() const
{
    return getState() != INITIAL;
}

QWeakPointer<WatchStatistics> WatchHandler::getWatchStatistics() const
{
    return m_statistics;
}

QWeakPointer<MusicManager> WatchHandler::getMusicManager() const
{
    return *m_musicHolder;
}

WatchHandler::StateTag WatchHandler::getState() const
{
    return m_machine.currentStateTag();
}

QString WatchHandler::enumToString(StateTag tag)
{
    return QString::fromLatin1(QMetaEnum::fromType<StateTag>().valueToKey(tag));
}

void WatchHandler::onDeviceAdded(const DeviceDetails &details)
{
    const QString serial = serialOf(details);
    Logger::LogInformation("WatchHandler::onDeviceAdded", serial);
    if (m_updateManager)
        m_updateManager->registerId(serial);
    if (m_session)
        m_session->onDeviceAdded(details);
    RetryUtils::makeMKBinRetries(m_store, muid());
    offerFirmwareUpdate(false);
    emit deviceAdded();
}

void WatchHandler::onDeviceRemoved(const DeviceDetails &details)
{
    const QString serial = serialOf(details);
    Logger::LogInformation("WatchHandler::onDeviceRemoved", serial);
    if (m_session)
        m_session->onDeviceRemoved(details);
    emit deviceRemoved();
    if (!isRebooting())
        emit restartStateMachine();
    if (m_updateManager)
        m_updateManager->unregisterId(serial);
}

void WatchHandler::onStorageAdded(const MassStorageInfo &info)
{
    Logger::LogInformation("WatchHandler::onStorageAdded", QStringLiteral("Added %1").arg(info.mountPath));
    if (!*m_musicHolder) {
        const QSharedPointer<MusicManager> manager(new MusicManager, &QObject::deleteLater);
        *m_musicHolder = manager;
        const QSharedPointer<const FitnessDeviceInfo> device
            = m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
        if (device)
            manager->setMaximumPlaylists(device->getMaximumPlaylists());
        manager->start();
        m_connector->setMusic(manager, device);
        connect(this, &IDeviceHandler::ejectStorage, manager.data(), &MusicManager::onEjectStorage);
        connect(this, &IDeviceHandler::formatMusicVolume, manager.data(), &MusicManager::onFormatStorage);
        connect(manager.data(), &MusicManager::formatDone, this, &IDeviceHandler::continueFromError);
    }
    (*m_musicHolder)->storageAdded(info);
}

void WatchHandler::onStorageRemoved(const MassStorageInfo &info)
{
    Logger::LogInformation("WatchHandler::onStorageRemoved", QStringLiteral("Removed %1").arg(info.mountPath));
    if (*m_musicHolder)
        (*m_musicHolder)->storageRemoved(info);
}

void WatchHandler::onInformationResponse(QJsonObject response)
{
    const char category[] = "WatchHandler::onInformationResponse";
    const QString tag = enumToString(getState());
    if (auto *state = qobject_cast<HandlerState *>(m_machine.currentState())) {
        Logger::LogInformation(category, QStringLiteral("Pass response to state: %1").arg(tag));
        state->onInformationResponse(response);
    } else {
        Logger::LogInformation(category, QStringLiteral("Ignore response. State: %1").arg(tag));
    }
}

void WatchHandler::onRetryUploads()
{
    Logger::LogInformation("WatchHandler::onRetryUploads", QStringLiteral("Retrying workouts"));
    if (!m_manualRetryUploader)
        return;
    const bool running = m_settingsRetrying;
    m_settingsRetrying = true;
    if (!running) {
        m_settingsRetryFailure.clear();
        m_settingsRetryNotKept = {};
    }
    m_manualRetryUploader->retryUploadsNow(muid());
}

void WatchHandler::onErrorReport(QString aMUID, int aType, QString aDetails, RequestFailure aFailure)
{
    Logger::LogError(0, "ERROR_REPORT", QStringLiteral("%1: Error=%2 %3").arg(aMUID, QString::number(aType), aDetails));
    if (aMUID != muid())
        return;
    m_connector->noteFailure(aFailure);
    if (m_settingsRetrying && m_settingsRetryFailure.isEmpty())
        m_settingsRetryFailure = aFailure.text();
}

void WatchHandler::onProgress()
{
    const auto *state = qobject_cast<const HandlerState *>(sender());
    if (!state)
        return;
    const StateTag tag = getState();
    Logger::LogTrace("WatchHandler::onProgress",
        QStringLiteral("%1 - %2, %3")
            .arg(QString::fromLatin1(state->metaObject()->className()), enumToString(tag),
                QString::number(state->getProgress())));
    m_connector->setProgress(tag, state->getProgress());
}

void WatchHandler::onWaitingForService(bool waiting)
{
    if (getState() == GETKIVALOSETTINGS)
        m_connector->getStatus()->setWaitingForAccount(waiting);
}

void WatchHandler::onStateEntered()
{
    const StateTag tag = getState();
    QAbstractState *state = m_machine.currentState();
    // Whatever the state before waited for, this one has not asked yet.
    m_connector->getStatus()->clearWaitingForAccount();
    if (tag == INITIAL)
        m_shownProblems->clear();
    // A retry's error page says when the retry ran: otherwise it looks the same as before.
    if (qobject_cast<RetryUploadState *>(state))
        m_connector->setRetriedAt(QDateTime::currentDateTime());
    else if (!qobject_cast<ErrorState *>(state) && tag != CONFIRMRESET)
        m_connector->setRetriedAt(QDateTime());
    // The check's page after a reset also says that the software is still to be loaded.
    m_connector->getStatus()->setErrorAfterReset(
        state && state->objectName().startsWith(QLatin1String("ERRORSTATE (FIRMWAREUPDATINGONRESET ")));
    const bool softwareDownload = state && isSoftwareDownloadError(state->objectName());
    m_connector->getStatus()->setErrorOfSoftwareDownload(softwareDownload);
    // The download's page met again in one pass (its way on offers the update anew) says when
    // it tried: otherwise it looks as if nothing ran.
    if (softwareDownload) {
        if (m_softwareDownloadFailed)
            m_connector->setRetriedAt(QDateTime::currentDateTime());
        m_softwareDownloadFailed = true;
    } else if (tag == INITIAL || tag == GETDEVINFO) {
        m_softwareDownloadFailed = false;
    }
    // So does an account page met again in one visit: Sign in leads back to it.
    const QString label = state ? state->objectName() : QString();
    if (isAccountError(label)) {
        if (m_accountPagesMet.contains(label))
            m_connector->setRetriedAt(QDateTime::currentDateTime());
        m_accountPagesMet.insert(label);
    } else if (tag == INITIAL || tag == GETDEVINFO) {
        m_accountPagesMet.clear();
    }
    // A page that met the service busy with the software until a time withdraws Settings'
    // Update before it is shown: pressed before then, it would only meet the same page.
    if (tag == ERRORSTATE && firmwareServiceBusy())
        offerFirmwareUpdate(false);
    followFirmwareServiceBusy();
    QString errorText;
    const int progress = m_connector->showEnteredState(tag, state, errorText);
    noteOutcomeOf(tag, state);
    followSoftwareUpdate(tag, state);
    // A busy time that ended while the sync passed over its check is told at its rest.
    if (tag == CHARGING || tag == CHARGED)
        onFirmwareServiceBack();
    Logger::LogInformation("WatchHandler::onStateEntered",
        QStringLiteral("%1 - %2, %3 %4").arg(muid(), enumToString(tag), QString::number(progress), errorText));
    // The update check does not wait for a watch that has finished its sync.
    if (tag == CHARGING && m_updateManager && m_updateManager->isCheckPending(muid()))
        m_updateManager->unregisterId(muid());
}

void WatchHandler::noteOutcomeOf(StateTag tag, QAbstractState *state)
{
    if (tag == INITIAL) {
        m_connector->clearOutcomes();
        m_leftOnDevice = {};
        m_keptThereOnly = {};
        m_keptWithoutExport = {};
        // What the store still holds from earlier visits is no outcome of this one alone.
        onPendingUploadCountChanged();
        m_syncedThisPass = false;
    } else if (tag == GETDEVINFO) {
        for (const WatchStatus::Outcome outcome : kPassOutcomes)
            m_connector->clearOutcome(outcome);
        m_syncedThisPass = false;
    } else if (tag == ISGOLF) {
        m_syncedThisPass = true;
    } else if (tag == CHECKINGFIRMWARE && firmwareServiceBusy()) {
        // The check is not made before the time the service named: the software is still not
        // updated (or, after a check the service was busy with, not checked), and the resting
        // page says so with the same time.
        const bool known = m_firmwareInfo->valid && m_firmwareInfo->updateAvailable;
        m_connector->noteOutcome(known ? WatchStatus::SOFTWARE_NOT_UPDATED : WatchStatus::SOFTWARE_NOT_CHECKED,
            RequestFailure::timeAt(m_firmwareInfo->busyUntilSecs));
    }

    if (!state)
        return;
    if (tag == ERRORSTATE) {
        m_passedOver.clear();
        m_passedOverTargets.clear();
        m_passedOverDetail.clear();
        for (const WatchStateTable::ErrorRow &row : WatchStateTable::errorRows()) {
            if (WatchStateTable::errorLabel(row) != state->objectName())
                continue;
            for (const PassedOverRow &passed : kPassedOverRows) {
                if (row.source == QLatin1String(passed.source) && row.type == passed.type)
                    m_passedOver.append(passed.outcome);
            }
            // An update chosen before the sync ran leaves the sync undone too.
            if (row.source == QLatin1String("FIRMWAREUPDATING (normal)") && !m_passedOver.isEmpty()
                && !m_syncedThisPass)
                m_passedOver.append(WatchStatus::NOT_SYNCED);
            for (const WatchStateTable::ErrorExit &exit : row.exits) {
                if (WatchStateTable::signature(exit.signal) == QLatin1String("continueFromError()")
                    || WatchStateTable::signature(exit.signal) == QLatin1String("skipToCharging()"))
                    m_passedOverTargets.append(exit.target);
            }
            // Only a busy service's time is a detail the resting page tells: its page's own, or
            // the time of a failure that said the service is busy.
            const QSharedPointer<const WatchStatus> status = m_connector->getStatus();
            if (row.type == HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM)
                m_passedOverDetail = status->getErrorInfo();
            else
                m_passedOverDetail = status->getErrorFailure().busyUntil();
        }
        return;
    }
    // The reset confirmation returns to its page; anything else but the way on passes nothing.
    if (tag == CONFIRMRESET)
        return;
    if (m_passedOverTargets.contains(state->objectName())) {
        for (const int outcome : qAsConst(m_passedOver))
            m_connector->noteOutcome(WatchStatus::Outcome(outcome), m_passedOverDetail);
    }
    m_passedOver.clear();
    m_passedOverTargets.clear();
    m_passedOverDetail.clear();
}

void WatchHandler::followSoftwareUpdate(StateTag tag, QAbstractState *state)
{
    if (!state)
        return;
    const QSharedPointer<const WatchStatus> status = m_connector->getStatus();
    if (state->objectName() == QLatin1String("FIRMWAREUPDATING (normal)")) {
        m_softwareAsked = true;
        m_softwareOutcome = WatchStatus::SOFTWARE_UPDATE_FAILED;
        m_softwareDetail.clear();
        return;
    }
    // Run, offered anew, or a new visit: nothing left to tell.
    if (tag == INITIAL || tag == REBOOTINGAFTERUPDATE || tag == FIRMWAREAVAILABLE || tag == FIRMWAREREQUIRED) {
        m_softwareAsked = false;
        return;
    }
    if (!m_softwareAsked)
        return;
    if (tag == ERRORSTATE && isSoftwareUpdateError(state->objectName())) {
        // A busy service's page gives its time; the others a failure as a person reads it, but
        // a failure that says the service is busy is told as the busy page's, with its time.
        const RequestFailure failure = status->getErrorFailure();
        if (status->getErrorType() != HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM && failure.isBusy()) {
            m_softwareOutcome = WatchStatus::SOFTWARE_NOT_UPDATED;
            m_softwareDetail = failure.busyUntil();
            return;
        }
        switch (status->getErrorType()) {
        case HandlerErrors::E_CONFIG_UNAVAILABLE_TIME_PROBLEM:
            m_softwareOutcome = WatchStatus::SOFTWARE_NOT_UPDATED;
            m_softwareDetail = status->getErrorInfo();
            break;
        case HandlerErrors::E_CONFIG_UNAVAILABLE_PROBLEM:
            m_softwareOutcome = WatchStatus::SOFTWARE_NOT_UPDATED;
            m_softwareDetail.clear();
            break;
        default:
            m_softwareOutcome = WatchStatus::SOFTWARE_UPDATE_FAILED;
            m_softwareDetail = status->getErrorInfo();
            break;
        }
        return;
    }
    if (tag != CHARGING && tag != CHARGED)
        return;
    // Whatever way led on from the update's failure, the resting page tells it once, a check
    // that failed on its way too.
    m_softwareAsked = false;
    m_connector->clearOutcome(WatchStatus::SOFTWARE_NOT_CHECKED);
    if (status->hasOutcome(WatchStatus::SOFTWARE_NOT_UPDATED) || status->hasOutcome(WatchStatus::SOFTWARE_UPDATE_FAILED))
        return;
    if (status->hasOutcome(WatchStatus::NOT_SYNCED))
        m_connector->noteOutcome(WatchStatus::SOFTWARE_NOT_UPDATED, status->getOutcomeDetail(WatchStatus::NOT_SYNCED));
    else
        m_connector->noteOutcome(WatchStatus::Outcome(m_softwareOutcome), m_softwareDetail);
}

void WatchHandler::onDeviceConfigured()
{
    Logger::LogInformation("WatchHandler::onDeviceConfigured", muid());
    if (!m_watchData)
        return;
    if (m_retryUploader)
        m_retryUploader->setDevice(*m_watchData);
    const QSharedPointer<ConfigService> service = m_watchData->getConfigService().toStrongRef();
    if (!service)
        return;
    *m_configUrl = service->getConfigUrl();
    m_connector->setWatchConfigInfo(service->getSupportLinks(), service->getServiceUrl(CSKey::user_home_page));
    m_connector->setErrorInfoURL(service->getServiceUrl(CSKey::orvane_error_info));
    m_connector->setServerFlags(
        service->getEnvironment(), service->getProgram(), service->getConfigValue(QStringLiteral("env")));
    const QSharedPointer<PreferencesHandler> preferences(new PreferencesHandler(m_session, m_watchData));
    m_settingsController->setWatchSettings(preferences, m_watchData);
}

void WatchHandler::onDisconnectError()
{
    const QObject *state = sender();
    Logger::LogInformation("WatchHandler::onDisconnectError",
        QStringLiteral("Session disconnected during %1")
            .arg(QString::fromLatin1(state ? state->metaObject()->className() : "")));
}

void WatchHandler::onShowMusicPage()
{
    const QSharedPointer<MusicManager> manager = *m_musicHolder;
    if (!manager || !manager->hasStorage()) {
        emit showLostStorage();
        return;
    }
    // After "Not now" nothing was looked for: the page shows what the folder and the disk hold.
    if (!manager->hasRefreshed() && !manager->isRefreshing())
        manager->onRefreshPlaylists();
    // The last poll may be a minute old: files on the disk come and go meanwhile.
    manager->readDiskSpace();
    emit m_connector->showMusicPage();
}

void WatchHandler::onGotDeviceInfo()
{
    const QSharedPointer<FitnessDeviceInfo> device
        = m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    if (device)
        m_connector->setWatchDeviceInfo(*device);
    m_settingsController->setWatchSettings(QSharedPointer<PreferencesHandler>(), m_watchData);
    if (device && *m_musicHolder)
        (*m_musicHolder)->setMaximumPlaylists(device->getMaximumPlaylists());
}

void WatchHandler::onSkipFirmwareUpdate()
{
    offerFirmwareUpdate(m_firmwareInfo->valid && m_firmwareInfo->updateAvailable && !firmwareServiceBusy());
}

bool WatchHandler::firmwareServiceBusy() const
{
    return m_firmwareInfo->busyUntilSecs > qint64(Util::Time::now().getSecs());
}

qint64 WatchHandler::firmwareBusyShownUntil() const
{
    const qint64 until = m_firmwareInfo->busyUntilSecs;
    const int second = QDateTime::fromSecsSinceEpoch(until, Qt::LocalTime).time().second();
    return second > 0 ? until + 60 - second : until;
}

void WatchHandler::offerFirmwareUpdate(bool offered)
{
    m_settingsController->setFirmwareUpdateAvailable(offered);
    m_connector->setFirmwareUpdateAvailable(offered);
}

void WatchHandler::setBusyEndTimer(const QSharedPointer<Util::IProxyTimer> &timer)
{
    if (m_busyEnd)
        m_busyEnd->disconnect(this);
    m_busyEnd = timer;
    m_busyEndSecs = 0;
    if (!m_busyEnd)
        return;
    m_busyEnd->setSingleShot(true);
    m_busyEnd->setTimerType(Qt::PreciseTimer);
    connect(m_busyEnd.data(), &Util::IProxyTimer::timeout, this, [this] {
        m_busyEndSecs = 0;
        // Early (a long wait is armed a day at a time), or the clock was set back: wait on.
        if (firmwareBusyShownUntil() > qint64(Util::Time::now().getSecs()))
            followFirmwareServiceBusy();
        else
            onFirmwareServiceBack();
    });
    followFirmwareServiceBusy();
}

void WatchHandler::followFirmwareServiceBusy()
{
    constexpr qint64 kLongestWaitSecs = 24 * 60 * 60;
    const qint64 until = m_firmwareInfo->busyUntilSecs;
    const qint64 left = firmwareBusyShownUntil() - qint64(Util::Time::now().getSecs());
    if (!m_busyEnd || until <= 0 || left <= 0 || until == m_busyEndSecs)
        return;
    m_busyEndSecs = until;
    Logger::LogInformation("WatchHandler::followFirmwareServiceBusy",
        QStringLiteral("%1: Update offered again in %2 s").arg(muid()).arg(left));
    m_busyEnd->start(int(qMin(left, kLongestWaitSecs) * 1000));
}

void WatchHandler::onFirmwareServiceBack()
{
    const StateTag tag = getState();
    if (m_firmwareInfo->busyUntilSecs <= 0 || firmwareBusyShownUntil() > qint64(Util::Time::now().getSecs())
        || (tag != CHARGING && tag != CHARGED))
        return;
    const QSharedPointer<const WatchStatus> status = m_connector->getStatus();
    // A check the service was busy with comes at the next plug-in: the time is past.
    if (!status->getOutcomeDetail(WatchStatus::SOFTWARE_NOT_CHECKED).isEmpty())
        m_connector->noteOutcome(WatchStatus::SOFTWARE_NOT_CHECKED);
    if (!m_firmwareInfo->valid || !m_firmwareInfo->updateAvailable)
        return;
    if (!status->firmwareUpdateAvailable())
        Logger::LogInformation("WatchHandler::onFirmwareServiceBack", QStringLiteral("%1: Update offered again").arg(muid()));
    offerFirmwareUpdate(true);
    // The resting page said when: it now says that Settings offers it.
    const QString until = status->getOutcomeDetail(WatchStatus::SOFTWARE_NOT_UPDATED);
    if (status->hasOutcome(WatchStatus::SOFTWARE_NOT_UPDATED) && !until.isEmpty()) {
        m_connector->clearOutcome(WatchStatus::SOFTWARE_NOT_UPDATED);
        m_connector->noteOutcome(WatchStatus::SOFTWARE_OFFERED_AFTER_BUSY, until);
    }
}

void WatchHandler::onGotDevicePreferences()
{
    const QSharedPointer<Preferences> preferences
        = m_watchData ? m_watchData->getPreferences().toStrongRef() : QSharedPointer<Preferences>();
    if (preferences)
        m_connector->setWatchPrefsInfo(*preferences);
}

void WatchHandler::onPendingUploadCountChanged()
{
    if (!m_store)
        return;
    // Settings counts what its retry sends, the same files the resting page tells of: a workout
    // the service took in waits only for its copy on this computer, the others to be sent.
    int notKept = 0;
    QSet<PendingUploadsStore::Key> sent;
    for (const PendingUploadsStore::Key key : m_store->getKeysByType(muid(), kWorkoutFileType)) {
        if (m_sentKeys.contains(key) || !m_store->acceptedActivity(key).isEmpty()) {
            ++notKept;
            sent.insert(key);
        }
    }
    m_sentKeys.intersect(sent);
    const int waiting = m_store->getKeysByType(muid(), kWorkoutFileType).size() - notKept
        + m_store->getKeysByType(muid(), kStepFileType).size();
    m_notKeptCount = notKept;
    m_settingsController->setPendingUploadCount(waiting, notKept);
    m_connector->setWaitingUploads(waiting);
    if (notKept == 0) {
        m_notKeptWhy = {};
        m_connector->clearOutcome(WatchStatus::SENT_NOT_KEPT);
    } else {
        m_connector->noteOutcome(WatchStatus::SENT_NOT_KEPT,
            m_notKeptWhy.cause == StateHelpers::NotWritten::None ? QString() : StateHelpers::sentNotKept(m_notKeptWhy, notKept),
            notKept);
    }
}

bool WatchHandler::NotKept::add(const StateHelpers::NotWritten &reason, const QStringList &more)
{
    if (ids.isEmpty())
        why = reason;
    const int before = ids.size();
    for (const QString &id : more) {
        if (!ids.contains(id, Qt::CaseInsensitive))
            ids.append(id);
    }
    return ids.size() > before;
}

void WatchHandler::onFilesNotKept(const StateHelpers::NotWritten &why, const QStringList &fileIds)
{
    // The first reason of the visit; a second road that fails the same way counts only files
    // it had not counted.
    if (!m_leftOnDevice.add(why, fileIds))
        return;
    const int count = m_leftOnDevice.ids.size();
    const QString text = StateHelpers::leftOnDevice(m_leftOnDevice.why, count);
    Logger::LogInformation("WatchHandler::onFilesNotKept",
        QStringLiteral("%1: %2 (%3 files)").arg(muid(), StateHelpers::unmarked(text)).arg(count));
    m_connector->noteOutcome(WatchStatus::NOT_KEPT, text, count);
}

void WatchHandler::onSentNotKept(const StateHelpers::NotWritten &why, const QStringList &ids)
{
    Logger::LogInformation("WatchHandler::onSentNotKept",
        QStringLiteral("%1: %2").arg(muid(), StateHelpers::notKeptLogged(why, ids.size())));
    // No try can keep these: they left the store, and this visit tells them apart.
    if (why.final()) {
        const bool copyKept = why.cause != StateHelpers::NotWritten::NameTooLong;
        NotKept &kind = copyKept ? m_keptWithoutExport : m_keptThereOnly;
        if (kind.add(why, ids)) {
            const int count = kind.ids.size();
            m_connector->noteOutcome(copyKept ? WatchStatus::KEPT_WITHOUT_EXPORT : WatchStatus::SENT_KEPT_THERE_ONLY,
                StateHelpers::sentNotKept(kind.why, count), count);
        }
        onPendingUploadCountChanged();
        return;
    }
    m_notKeptWhy = why;
    onPendingUploadCountChanged();
}

void WatchHandler::onRetryCopyNotKept(PendingUploadsStore::Key key, const UploadResultParser::NotKept &notKept)
{
    const StateHelpers::NotWritten why = StateHelpers::whyNotKeptOf(notKept);
    Logger::LogError(0, "WatchHandler::onRetryCopyNotKept", StateHelpers::notKeptLogged(why, 1, notKept.path));
    // Settings' own sentence is of the copies its Try again may still keep.
    if (m_settingsRetrying && m_settingsRetryNotKept.cause == StateHelpers::NotWritten::None && !why.final())
        m_settingsRetryNotKept = why;
    onSentNotKept(why, { QString::number(key) });
}

void WatchHandler::onWatchRenamed(const QString &name)
{
    // A command typed as a name renames nothing.
    if (PreferencesHandler::IsSpecialWatchName(name))
        return;
    const auto renamed = [&name](StateHelpers::NotWritten &why) {
        const StateHelpers::NotWritten now = StateHelpers::renamedTo(why, name);
        const bool mended = now.cause != why.cause;
        why = now;
        return mended;
    };
    if (renamed(m_leftOnDevice.why)) {
        const int count = m_leftOnDevice.ids.size();
        m_connector->noteOutcome(WatchStatus::NOT_KEPT, StateHelpers::leftOnDevice(m_leftOnDevice.why, count), count);
    }
    if (renamed(m_notKeptWhy))
        onPendingUploadCountChanged();
    if (renamed(m_settingsShownNotKept))
        m_settingsController->setRetryNotKept(StateHelpers::sentNotKept(m_settingsShownNotKept, m_notKeptCount));
}

void WatchHandler::onUploadsFailed(int count)
{
    m_connector->noteFailedCount(count);
}

void WatchHandler::onQuickFixTimedOut()
{
    Logger::LogInformation("WatchHandler::onQuickFixTimedOut", muid());
    m_connector->noteOutcome(WatchStatus::GPS_NOT_UPDATED);
}

void WatchHandler::onGolfMapsUpToDate()
{
    m_connector->clearOutcome(WatchStatus::GOLF_MAPS_UPDATED);
    m_connector->noteOutcome(WatchStatus::GOLF_MAPS_UP_TO_DATE);
}

void WatchHandler::onGolfMapsUpdated()
{
    m_connector->clearOutcome(WatchStatus::GOLF_MAPS_UP_TO_DATE);
    m_connector->noteOutcome(WatchStatus::GOLF_MAPS_UPDATED);
}

void WatchHandler::onFallbackConfigService(bool isOK)
{
    auto *service = qobject_cast<ConfigService *>(sender());
    if (!service)
        return;
    if (service == m_fallbackConfigService)
        m_fallbackConfigService.clear();
    if (!isOK || (m_watchData && m_watchData->isConfigured())) {
        service->deleteLater();
        return;
    }
    Logger::LogInformation("WatchHandler::onFallbackConfigService",
        QStringLiteral("%1 => %2").arg(muid(), service->getConfigUrl()));
    m_connector->setWatchConfigInfo(service->getSupportLinks(), service->getServiceUrl(CSKey::user_home_page));
    m_settingsController->setConfigService(QSharedPointer<ConfigService>(service));
}

void WatchHandler::onLocaleChanged()
{
    if (!m_watchData || !m_watchData->isConfigured())
        return;
    const QSharedPointer<ConfigService> service = m_watchData->getConfigService().toStrongRef();
    if (!service)
        return;
    service->setLocale(Locales::instance().getLocale());
    m_connector->setWatchConfigInfo(service->getSupportLinks(), service->getServiceUrl(CSKey::user_home_page));
}

void WatchHandler::onAddMKBinsToRetry(const QList<QUrl> &urls)
{
    QList<QString> files;
    for (const QUrl &url : urls)
        files.append(url.toLocalFile());
    RetryUtils::addMKBinsForRetry(files, m_store, muid());
}

void WatchHandler::onManualRetryUploaderFinished(int errors)
{
    Logger::LogInformation("WatchHandler::onManualRetryUploaderFinished",
        QStringLiteral("Finished retrying workouts- %1 errors").arg(errors));
    // A failed upload's own report may come after its count: the page gets the two together.
    QMetaObject::invokeMethod(
        this,
        [this, errors] {
            const QString failure = m_settingsRetrying ? m_settingsRetryFailure : QString();
            const StateHelpers::NotWritten why = m_settingsRetrying ? m_settingsRetryNotKept : StateHelpers::NotWritten();
            m_settingsRetrying = false;
            m_settingsRetryFailure.clear();
            m_settingsRetryNotKept = {};
            m_settingsShownNotKept = errors > 0 ? StateHelpers::NotWritten() : why;
            onPendingUploadCountChanged();
            // Of as many as Settings counts now.
            const QString notKept = why.cause == StateHelpers::NotWritten::None
                ? QString()
                : StateHelpers::sentNotKept(why, m_notKeptCount);
            m_settingsController->setFinishedRetryUploads(errors, failure, notKept);
        },
        Qt::QueuedConnection);
}
