#include "SettingsController.h"

#include "AutoStart.h"
#include "ConfigService.h"
#include "CrashLogBundler.h"
#include "FitnessDeviceInfo.h"
#include "IFilteredSessionManager.h"
#include "Locales.h"
#include "Logger.h"
#include "MinidumpUploader.h"
#include "NetworkProxyFactoryOrvane.h"
#include "OpenUrl.h"
#include "OrvaneHelper.h"
#include "Preferences.h"
#include "PreferencesHandler.h"
#include "ServiceKeys.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "UILocale.h"
#include "WatchData.h"
#include "WatchVacuum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTime>
#include <QTimer>

namespace {

struct StoredToPage
{
    OrvaneProxy::kProxyMethod stored;
    SettingsViewModel::ProxyMethod page;
};

// Automatic (a PAC address) is not offered on the page: it shows, and is stored again, as direct.
const StoredToPage storedToPage[] = {
    { OrvaneProxy::Direct, SettingsViewModel::ProxyDirect },
    { OrvaneProxy::AutoDetect, SettingsViewModel::ProxySystem },
    { OrvaneProxy::Manual, SettingsViewModel::ProxyManual },
    { OrvaneProxy::Automatic, SettingsViewModel::ProxyDirect },
};

struct PageToStored
{
    SettingsViewModel::ProxyMethod page;
    OrvaneProxy::kProxyMethod stored;
};

// Anything the page sends outside this table is direct.
const PageToStored pageToStored[] = {
    { SettingsViewModel::ProxySystem, OrvaneProxy::AutoDetect },
    { SettingsViewModel::ProxyManual, OrvaneProxy::Manual },
};

QString serviceUrl(const QSharedPointer<ConfigService> &service, const char *key)
{
    return service ? service->getServiceUrl(QString::fromLatin1(key)) : QString();
}

const char kProxyIncomplete[] = "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_INCOMPLETE";

// What the page says beside the cross of a failed proxy test, by the way the request failed.
// Through a manual proxy every connection is the proxy's: one that fails is the proxy's fault.
QString proxyFailureId(const QNetworkReply &reply, bool manual)
{
    switch (reply.error()) {
    case QNetworkReply::NoError:
        return QString();
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY_AUTH");
    // The test's own time-out aborts the request.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_TIMEOUT");
    default:
        break;
    }
    // An HTTP status of 400 or above: the service was reached and refused.
    if (reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
        return QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_ANSWER");
    return manual ? QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY")
                  : QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_UNREACHABLE");
}

} // namespace

QSet<SettingsController *> SettingsController::mAllSettingsControllers;
int SettingsController::sProxyTestTimeoutSecs = 30;

void SettingsController::setProxyTestTimeoutSecs(int secs)
{
    sProxyTestTimeoutSecs = secs;
}

SettingsViewModel::ProxyMethod SettingsController::pageMethod(OrvaneProxy::kProxyMethod stored)
{
    for (const StoredToPage &row : storedToPage) {
        if (row.stored == stored)
            return row.page;
    }
    return SettingsViewModel::ProxyDirect;
}

OrvaneProxy::kProxyMethod SettingsController::storedMethod(SettingsViewModel::ProxyMethod page)
{
    for (const PageToStored &row : pageToStored) {
        if (row.page == page)
            return row.stored;
    }
    return OrvaneProxy::Direct;
}

SettingsController::SettingsController(const QSharedPointer<IFilteredSessionManager> &session, bool showWatchSettings,
    QObject *parent)
    : QObject(parent)
    , mSession(session)
    , mShowWatchSettings(showWatchSettings)
    // None without a user-data folder: never one at the root.
    , mSendLogsFolder(SystemConfig::GetUserDataPath().isEmpty() ? QString() : SystemConfig::GetUserDataPath() + QStringLiteral("/send-logs"))
{
    SystemConfig::CreateFolder(mSendLogsFolder);
}

SettingsController::~SettingsController()
{
    mAllSettingsControllers.remove(this);
    if (!mProxyTests.isEmpty()) {
        // A test still running must not leave every other request on the test's proxy switch.
        for (QNetworkReply *reply : qAsConst(mProxyTests)) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
        mProxyTests.clear();
        restoreProxySwitch();
    }
    mProxyTestManager.reset();
}

void SettingsController::setSettingsViewModel(const QSharedPointer<SettingsViewModel> &model)
{
    mViewModel = model;
    SettingsViewModel *vm = model.data();
    connect(vm, &SettingsViewModel::loadSettings, this, &SettingsController::onLoadSettings);
    connect(vm, &SettingsViewModel::storeSettings, this, &SettingsController::onStoreSettings);
    connect(vm, &SettingsViewModel::languageChosen, this, &SettingsController::onLanguageChosen);
    connect(vm, &SettingsViewModel::watchNameUIChanged, this, &SettingsController::onWatchNameChanged);
    connect(vm, &SettingsViewModel::launchAtStartupChanged, this, &SettingsController::onLaunchAtStartup);
    connect(vm, &SettingsViewModel::reportGolfIssue, this, &SettingsController::onReportGolfIssue);
    connect(vm, &SettingsViewModel::updateGolfMaps, this, &SettingsController::updateGolfMaps);
    connect(vm, &SettingsViewModel::proxyMethodChanged, this, &SettingsController::onProxySettings);
    connect(vm, &SettingsViewModel::proxyHostChanged, this, &SettingsController::onProxySettings);
    connect(vm, &SettingsViewModel::proxyPortChanged, this, &SettingsController::onProxySettings);
    connect(vm, &SettingsViewModel::proxyUserChanged, this, &SettingsController::onProxySettings);
    connect(vm, &SettingsViewModel::proxyPasswordChanged, this, &SettingsController::onProxySettings);
    connect(vm, &SettingsViewModel::verifyProxyConnection, this, &SettingsController::onVerifyProxyConnection);
    connect(vm, &SettingsViewModel::sendLogFiles, this, &SettingsController::onSendLogFiles);
    connect(vm, &SettingsViewModel::sendWatchAndLogFiles, this, &SettingsController::onSendWatchAndLogFiles);
    connect(vm, &SettingsViewModel::retryUploads, this, &SettingsController::retryUploads);
    connect(vm, &SettingsViewModel::droppedFiles, this, &SettingsController::addMKBinsToRetry);
    connect(vm, &SettingsViewModel::factoryReset, this, &SettingsController::factoryReset);
    connect(vm, &SettingsViewModel::hardwareReset, this, &SettingsController::hardwareReset);
    connect(vm, &SettingsViewModel::firmwareUpdate, this, &SettingsController::firmwareUpdate);
}

void SettingsController::setWatchSettings(const QSharedPointer<PreferencesHandler> &preferencesHandler,
    const QSharedPointer<WatchData> &watchData)
{
    if (!mShowWatchSettings)
        Logger::LogError(0, "SettingsController::setWatchSettings", QStringLiteral("Incorrect mShowWatchSettings"));
    mPreferencesHandler = preferencesHandler;
    mWatchData = watchData;
    if (mWatchData && mWatchData->isConfigured())
        mConfigService = mWatchData->getConfigService().toStrongRef();
}

void SettingsController::setConfigService(const QSharedPointer<ConfigService> &configService)
{
    mConfigService = configService;
}

void SettingsController::setPendingUploadCount(int count, int notKept)
{
    if (!mViewModel)
        return;
    mViewModel->setPendingUploads(count);
    mViewModel->setNotKeptCopies(notKept);
}

void SettingsController::setFinishedRetryUploads(int errors, const QString &failure, const QString &notKept)
{
    if (!mViewModel)
        return;
    // Said where the user pressed, as the error page says it: when, and what failed.
    mRetriedAt = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    mRetryOutcomeNotKept = false;
    if (errors > 0) {
        const QString outcome = failure.isEmpty()
            ? qtTrId("ORVANE_SETTINGS_UPLOADSRETRIED_FAILED", errors).replace(QLatin1String("%1"), mRetriedAt)
            : qtTrId("ORVANE_SETTINGS_UPLOADSRETRIED_FAILED_DETAIL", errors)
                  .replace(QLatin1String("%1"), mRetriedAt)
                  .replace(QLatin1String("%2"), failure);
        mViewModel->setRetryOutcome(outcome);
    } else if (!notKept.isEmpty() && mViewModel->notKeptCopies() > 0) {
        mRetryOutcomeNotKept = true;
        mViewModel->setRetryOutcome(notKeptOutcome(notKept));
    }
    mViewModel->setFinishedRetryUploads();
}

void SettingsController::setRetryNotKept(const QString &notKept)
{
    // Only over the outcome of copies not kept that the last Try again still shows.
    if (mViewModel && mRetryOutcomeNotKept && !mViewModel->retryOutcome().isEmpty() && mViewModel->notKeptCopies() > 0)
        mViewModel->setRetryOutcome(notKeptOutcome(notKept));
}

QString SettingsController::notKeptOutcome(const QString &notKept) const
{
    return qtTrId("ORVANE_SETTINGS_UPLOADSRETRIED_NOT_KEPT", mViewModel->notKeptCopies())
        .replace(QLatin1String("%1"), mRetriedAt)
        .replace(QLatin1String("%2"), notKept);
}

void SettingsController::setFirmwareUpdateAvailable(bool available)
{
    mFirmwareUpdateAvailable = available;
}

void SettingsController::makeProxyTestManager()
{
    if (!mProxyTestManager)
        mProxyTestManager = std::make_unique<QNetworkAccessManager>();
}

void SettingsController::restoreProxySwitch() const
{
    QNetworkProxyFactory::setUseSystemConfiguration(mStoredProxy.Method() == OrvaneProxy::AutoDetect);
}

void SettingsController::onLoadSettings()
{
    mAllSettingsControllers.insert(this);
    makeProxyTestManager();
    mLaunchAtStartup = AutoStart::isLaunchAtStartup();
    mEditedProxy.ReadSettings();
    mStoredProxy = mEditedProxy;
    mProxyStorable = true;
    if (!mViewModel)
        return;
    mViewModel->setSentLogs(false);
    mViewModel->setSendLogsFailed(false);
    mViewModel->setSendLogsRefId(QString());
    mViewModel->setNotSaved(QString());
    updateView();
}

void SettingsController::onStoreSettings()
{
    // Only what differs from the settings in force is written: a setting that prefs.ini lacks
    // reads as its default, and storing that default again on a full disk would fail for
    // nothing the user changed.
    QString notSaved;
    if (mLaunchAtStartup != AutoStart::isLaunchAtStartup()) {
        StateHelpers::NotWritten why;
        if (!AutoStart::setLaunchAtStartup(mLaunchAtStartup, &why))
            notSaved = StateHelpers::settingsNotSaved(why);
    }
    // Each setter says whether its change, if any, was stored; the log has why one was not.
    bool lost = false;
    if (mViewModel) {
        if (mViewModel->showNewActivities() != SystemConfig::GetAutoOpenFileExportFolder())
            lost = !SystemConfig::SetAutoOpenFileExportFolder(mViewModel->showNewActivities());
        lost = !SystemConfig::SetPlaylistFolderRoot(mViewModel->musicFolderPath()) || lost;
    }
    if (mProxyStorable) {
        // A stored proxy written again (a password moved out of prefs.ini, an Automatic that
        // the page shows as direct) is no change of the user's: its failure is only logged.
        const bool edited = proxyEdited();
        if (mEditedProxy != mStoredProxy || OrvaneProxy::HoldsClearPassword())
            lost = (!mEditedProxy.StoreSettings() && edited) || lost;
        QNetworkProxyFactory::setUseSystemConfiguration(mEditedProxy.Method() == OrvaneProxy::AutoDetect);
    }
    if (lost)
        notSaved = StateHelpers::prefsNotSaved();
    if (!notSaved.isEmpty() && mViewModel) {
        // The page shows what is in force, and says why the change is not.
        onLoadSettings();
        restoreProxySwitch();
        mViewModel->setNotSaved(notSaved);
    } else if (mViewModel) {
        mViewModel->setNotSaved(QString());
    }
    // On a copy: a reload may not change the set, but nothing here relies on that.
    const QSet<SettingsController *> controllers = mAllSettingsControllers;
    for (SettingsController *controller : controllers) {
        if (controller != this && mAllSettingsControllers.contains(controller))
            controller->onLoadSettings();
    }
}

void SettingsController::onLanguageChosen(int index)
{
    const QVector<Locales::Item> items = Locales::instance().getAvailable();
    if (index < 0 || index >= items.size())
        return;
    const QString locale = items.at(index).locale;
    Logger::LogInformation("SettingsController::onLanguageChosen", locale);
    // Not stored, it would be gone at the next start: the language in force stays, and the page
    // says why, as for its other settings.
    if (!SystemConfig::SetLocale(locale)) {
        if (mViewModel)
            mViewModel->setNotSaved(StateHelpers::prefsNotSaved());
        return;
    }
    if (mViewModel)
        mViewModel->setNotSaved(QString());
    UILocale::getInstance()->setLocale(locale);
}

void SettingsController::onLaunchAtStartup()
{
    if (mViewModel)
        mLaunchAtStartup = mViewModel->launchAtStartup();
}

void SettingsController::updateView()
{
    if (!mViewModel)
        return;
    SettingsViewModel &vm = *mViewModel;
    vm.setShowWatchSettings(mShowWatchSettings);
    if (mWatchData) {
        vm.setWatchId(mWatchData->getMUID());
        vm.setFirmwareUpdateAvailable(mFirmwareUpdateAvailable);

        const QString releaseNotes
            = mConfigService ? mConfigService->getSupportLinks().value(QStringLiteral("RELEASENOTES")) : QString();
        vm.setReleaseNotesText(qtTrId("ORVANE_SETTINGS_RELEASENOTES_LINK").replace(QLatin1String("%1"), releaseNotes));
        const QString finder = serviceUrl(mConfigService, CSKey::golf_course_finder);
        vm.setNewGolfMapsText(qtTrId("ORVANE_SETTINGS_UPDATEMAPS_DESCRIPTION").replace(QLatin1String("%1"), finder));

        if (const QSharedPointer<FitnessDeviceInfo> info = mWatchData->getFitnessDeviceInfo().toStrongRef()) {
            vm.setWatchSoftwareVersion(QString::fromStdString(info->getSwVersion()));
            vm.setIsMusicWatch(info->isMusicDevice());
            vm.setIsGolfWatch(info->isGolfDevice());
            vm.setDeviceType(info->isMundroDevice()       ? SettingsViewModel::Band
                    : info->isGravikDevice() ? SettingsViewModel::Puck
                                             : SettingsViewModel::Watch);
        }
        if (const QSharedPointer<Preferences> prefs = mWatchData->getPreferences().toStrongRef()) {
            vm.setWatchPrefsAvailable(!mPreferencesHandler.isNull());
            if (mPreferencesHandler)
                vm.setWatchName(prefs->GetWatchName());
        } else {
            vm.setWatchPrefsAvailable(false);
        }
    } else {
        vm.setIsMusicWatch(false);
        vm.setIsGolfWatch(false);
    }
    vm.setLaunchAtStartup(mLaunchAtStartup);
    vm.setShowNewActivities(SystemConfig::GetAutoOpenFileExportFolder());
    vm.setApplicationSoftwareVersion(SystemConfig::ApplicationVersion());
    if (mConfigService)
        vm.setProfileSettingsUrl(serviceUrl(mConfigService, CSKey::user_update));
    const QString musicRoot = SystemConfig::GetPlaylistFolderRoot();
    vm.setMusicFolderUrl(musicRoot.isEmpty() ? QUrl() : QUrl::fromLocalFile(musicRoot));
    updateProxyView();
}

void SettingsController::updateProxyView()
{
    if (!mViewModel)
        return;
    // Re-enters onProxySettings, which finds nothing to change unless a stored Automatic has
    // just shown as direct.
    mViewModel->setProxySettings(pageMethod(mEditedProxy.Method()), mEditedProxy.Hostdisplayname(), mEditedProxy.Port(),
        mEditedProxy.Username(), mEditedProxy.Password());
    showProxyResult(mProxyStorable ? SettingsViewModel::Unchecked : SettingsViewModel::ShouldCheck, QString());
}

bool SettingsController::proxyEdited() const
{
    // As the page shows the stored proxy: a stored Automatic is on the page as direct.
    OrvaneProxy shown = mStoredProxy;
    shown.SetMethod(storedMethod(pageMethod(mStoredProxy.Method())));
    return mEditedProxy != shown;
}

void SettingsController::showProxyResult(SettingsViewModel::ProxyValidity validity, const QString &failureId)
{
    if (!mViewModel)
        return;
    mViewModel->setProxyValidity(validity);
    mViewModel->setProxyFailureId(failureId);
    mViewModel->setProxyEdited(proxyEdited());
}

OrvaneProxy SettingsController::getProxySettingsFromUI() const
{
    OrvaneProxy shown = mEditedProxy;
    if (mViewModel) {
        shown.SetMethod(storedMethod(mViewModel->proxyMethod()));
        shown.SetHostname(mViewModel->proxyHost());
        shown.SetPort(mViewModel->proxyPort());
        shown.SetUsername(mViewModel->proxyUser());
        shown.SetPassword(mViewModel->proxyPassword());
    }
    return shown;
}

void SettingsController::onProxySettings()
{
    const OrvaneProxy shown = getProxySettingsFromUI();
    if (shown == mEditedProxy)
        return;
    mEditedProxy = shown;
    // A changed manual proxy is stored only once a test passed, or when it is back to the stored one.
    mProxyStorable = mEditedProxy.Method() != OrvaneProxy::Manual || mEditedProxy == mStoredProxy;
    // Only the proxy part: a whole refresh would put back the stored values over the page's
    // other edits (a ticked box, a chosen folder) before they are stored.
    updateProxyView();
}

void SettingsController::onVerifyProxyConnection()
{
    const char category[] = "SettingsController::onVerifyProxyConnection";
    Logger::LogInformation(category,
        QStringLiteral("Method:%1 Host:%2 Port:%3")
            .arg(int(mEditedProxy.Method()))
            .arg(mEditedProxy.Hostname())
            .arg(mEditedProxy.Port()));
    if (mEditedProxy.Method() == OrvaneProxy::Manual && (mEditedProxy.Hostname().isEmpty() || mEditedProxy.Port() <= 0)) {
        mProxyStorable = false;
        Logger::LogInformation(category, QStringLiteral("Proxy invalid"));
        showProxyResult(SettingsViewModel::Failed, QString::fromLatin1(kProxyIncomplete));
        return;
    }

    QNetworkProxyFactory::setUseSystemConfiguration(mEditedProxy.Method() == OrvaneProxy::AutoDetect);
    makeProxyTestManager();
    mProxyTestManager->setProxyFactory(new NetworkProxyFactoryOrvane(&mEditedProxy));

    QNetworkRequest request{QUrl(SystemConfig::GetProxyTestUrl())};
    // A redirect answers the test; following it would test another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = mProxyTestManager->head(request);
    mProxyTests.insert(reply);
    connect(reply, &QNetworkReply::finished, this, &SettingsController::onProxyTestDone);

    // A silent proxy would otherwise keep the page checking, and the switch flipped, for ever.
    auto *timeout = new QTimer(reply);
    timeout->setSingleShot(true);
    const int secs = sProxyTestTimeoutSecs;
    connect(timeout, &QTimer::timeout, reply, [reply, secs] {
        Logger::LogInformation("SettingsController::onVerifyProxyConnection",
            QStringLiteral("No answer after %1 s").arg(secs));
        reply->abort();
    });
    timeout->start(secs * 1000);

    showProxyResult(SettingsViewModel::Checking, QString());
}

void SettingsController::onProxyTestDone()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || !mProxyTests.remove(reply))
        return;
    reply->deleteLater();
    Logger::LogInformation("SettingsController::onProxyTestDone",
        QStringLiteral("Reply: %1").arg(OrvaneHelper::getErrorReport(reply)));
    // Below 400 is no error of the reply; an unfollowed redirect is an answer too.
    const bool ok = reply->error() == QNetworkReply::NoError;
    mProxyStorable = ok;
    showProxyResult(ok ? SettingsViewModel::Succeeded : SettingsViewModel::Failed, proxyFailureId(*reply, mEditedProxy.Method() == OrvaneProxy::Manual));
    restoreProxySwitch();
}

void SettingsController::onWatchNameChanged()
{
    const char category[] = "SettingsController::onWatchNameChanged";
    if (!mViewModel)
        return;
    const QString typed = mViewModel->watchName().trimmed();
    if (PreferencesHandler::IsSpecialWatchName(typed)) {
        // The name is a command to the workflow; it stays out of the log.
        Logger::LogInformation(category, QStringLiteral("Special watch name entered"));
        emit changeWatchName(typed);
        emit mViewModel->leaveSettingsPage();
        emit specialWatchName();
        return;
    }
    if (!mWatchData || !mPreferencesHandler)
        return;
    const QSharedPointer<Preferences> prefs = mWatchData->getPreferences().toStrongRef();
    if (!prefs)
        return;

    if (typed.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Reset blank UI name back: %1").arg(prefs->GetWatchName()));
        mViewModel->setWatchName(prefs->GetWatchName());
    } else if (typed != mViewModel->watchName()) {
        // Re-enters with the trimmed name, which then is written.
        Logger::LogInformation(category, QStringLiteral("Set UI to trimmed name: %1").arg(typed));
        mViewModel->setWatchName(typed);
    } else {
        Preferences renamed(*prefs);
        renamed.SetWatchName(typed);
        if (renamed != *prefs) {
            Logger::LogInformation(category, QStringLiteral("Request update of watch name to: %1").arg(typed));
            // In place: the preferences handler writes the object that the watch data share.
            *prefs = renamed;
            mPreferencesHandler->WriteToWatch();
            emit changeWatchName(typed);
        }
    }
}

void SettingsController::onReportGolfIssue()
{
    if (!mConfigService)
        return;
    const QString url = serviceUrl(mConfigService, CSKey::golf_course_issue);
    Logger::LogInformation("SettingsController::onReportGolfIssue", QStringLiteral("Open %1").arg(url));
    OpenUrl::open(QUrl(url));
}

void SettingsController::onSendLogFiles()
{
    doSendLogFiles(QStringList());
}

void SettingsController::onSendWatchAndLogFiles()
{
    if (!mSession) {
        doSendLogFiles(QStringList());
        return;
    }
    Logger::LogInformation("SettingsController::onSendWatchAndLogFiles", QStringLiteral("Vacuum files off watch"));
    if (mViewModel)
        mViewModel->setTransferringFiles();
    auto *vacuum = new WatchVacuum(mSession, mSendLogsFolder, this);
    connect(vacuum, &WatchVacuum::GotFiles, this, &SettingsController::onGotWatchFiles);
    vacuum->getFiles();
}

void SettingsController::onGotWatchFiles(bool aOk)
{
    Q_UNUSED(aOk); // without the archive the logs go alone
    auto *vacuum = qobject_cast<WatchVacuum *>(sender());
    if (!vacuum)
        return;
    disconnect(vacuum, nullptr, this, nullptr);
    const QList<QString> files = vacuum->getFileList();
    vacuum->deleteLater();
    doSendLogFiles(QStringList(files));
}

void SettingsController::doSendLogFiles(const QStringList &extraFiles)
{
    if (!mConfigService) {
        // Nothing can go before the configuration is in; the page says it was not sent.
        Logger::LogError(0, "SettingsController::doSendLogFiles",
            QStringLiteral("Not sent: the service's configuration has not arrived"));
        if (mViewModel) {
            mViewModel->setSentLogs(false);
            mViewModel->setSendLogsFailed(true);
        }
        return;
    }
    if (mViewModel)
        mViewModel->setSendingLogs();
    Logger::LogInformation("SettingsController::doSendLogFiles",
        QStringLiteral("Number of extra files: %1").arg(extraFiles.size()));

    QStringList files;
    {
        CrashLogBundler bundler(mSendLogsFolder, SystemConfig::GetUserDataPath());
        bundler.CopyLogFilesToCrashDir();
        files = bundler.GetDmpAndLogFilesInCrashDir();
    }
    files += extraFiles;

    MinidumpUploader *uploader = nullptr;
    if (mWatchData) {
        const QSharedPointer<FitnessDeviceInfo> info = mWatchData->getFitnessDeviceInfo().toStrongRef();
        // The uploader copies the identity it is given; an empty one stands for none.
        const FitnessDeviceInfo none;
        uploader = new MinidumpUploader(files, mConfigService, info ? info.data() : &none, this);
    } else {
        uploader = new MinidumpUploader(files, mConfigService, QString(), QString(), this);
    }
    connect(uploader, &MinidumpUploader::finished, this, &SettingsController::onFinishedSendLogFiles);
    uploader->StartUpload();
}

void SettingsController::removeSubmittedFile(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    // The list comes from other components: only our own copies in our own folder go.
    const QString folder = QDir(mSendLogsFolder).canonicalPath();
    const QString resolved = info.canonicalFilePath();
    const bool inside = !folder.isEmpty() && resolved.startsWith(folder + QLatin1Char('/'));
    if (!inside || info.isSymLink() || !info.isFile()) {
        Logger::LogWarning("SettingsController::onFinishedSendLogFiles",
            QStringLiteral("Not a file of the send-logs folder, left: %1").arg(path));
        return;
    }
    Logger::LogInformation("SettingsController::onFinishedSendLogFiles", QStringLiteral("Remove: %1").arg(path));
    QFile::remove(path);
}

void SettingsController::onFinishedSendLogFiles(QString muid, bool ok, QList<QString> aFileList)
{
    Logger::LogInformation("SettingsController::onFinishedSendLogFiles",
        QStringLiteral("%1 - %2").arg(muid, ok ? QStringLiteral("ok") : QStringLiteral("error")));
    const auto *sending = qobject_cast<const MinidumpUploader *>(sender());
    const QString failure = sending ? sending->failure() : QString();
    // What the page says failed, in the log too.
    if (!ok)
        Logger::LogError(0, "SettingsController::onFinishedSendLogFiles",
            QStringLiteral("Not sent: %1").arg(sending ? sending->failureReport() : QString()));
    if (QObject *uploader = sender()) {
        disconnect(uploader, nullptr, this, nullptr);
        uploader->deleteLater();
    }
    for (const QString &path : aFileList)
        removeSubmittedFile(path);
    if (!mViewModel)
        return;
    mViewModel->setSentLogs(ok);
    mViewModel->setSendLogsFailed(!ok, failure);
    // A reference only for what was sent; a watch's page already shows the identity used,
    // the watch's serial number.
    if (ok && mViewModel->watchId().isEmpty())
        mViewModel->setSendLogsRefId(muid);
}
