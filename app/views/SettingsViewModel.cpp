/*
 * Holds the values the settings page shows and announces each change by signal, so the page and
 * the controller meet only through properties and signals. Plain setters store one value. The
 * proxy, send-logs and retry methods also tie several fields together, and there the order of
 * assignments and signals matters. The retry display is not set directly: it is worked out from a
 * phase and two counts, again whenever one of these is set. A finished retry with nothing left
 * starts a timer that later returns the display to idle.
 */
#include "SettingsViewModel.h"

#include "SystemConfig.h"
#include "ViewProperties_p.h"

#include <QTimer>

namespace {

// How long, in milliseconds, Complete stays on the page before it gives way to None: two seconds.
const int completeShownMs = 2000;

} // namespace

SettingsViewModel::SettingsViewModel()
{
    setObjectName(QStringLiteral("orvaneSettings"));
    // A retry asked for on the page shows as transferring at once, before the controller acts.
    connect(this, &SettingsViewModel::retryUploads, this, &SettingsViewModel::onRetryUploads,
            Qt::DirectConnection);
}

SettingsViewModel::~SettingsViewModel() = default;

QString SettingsViewModel::licenseFileUrl() const
{
    return QUrl::fromLocalFile(SystemConfig::GetLicensesFilePath()).toString();
}

// Empty when the stored URL is not a local file, since toLocalFile() converts only file URLs.
QString SettingsViewModel::musicFolderPath() const
{
    return m_musicFolderUrl.toLocalFile();
}

void SettingsViewModel::setShowWatchSettings(bool show)
{
    assignAndNotify(this, m_showWatchSettings, show, &SettingsViewModel::showWatchSettingsChanged);
}

void SettingsViewModel::setIsMusicWatch(bool music)
{
    assignAndNotify(this, m_isMusicWatch, music, &SettingsViewModel::isMusicWatchChanged);
}

void SettingsViewModel::setIsGolfWatch(bool golf)
{
    assignAndNotify(this, m_isGolfWatch, golf, &SettingsViewModel::isGolfWatchChanged);
}

void SettingsViewModel::setWatchPrefsAvailable(bool available)
{
    assignAndNotify(this, m_watchPrefsAvailable, available, &SettingsViewModel::watchPrefsAvailableChanged);
}

void SettingsViewModel::setDeviceType(DeviceType type)
{
    assignAndNotify(this, m_deviceType, type, &SettingsViewModel::deviceTypeChanged);
}

void SettingsViewModel::setWatchName(const QString &name)
{
    assignAndNotify(this, m_watchName, name, &SettingsViewModel::watchNameUIChanged);
}

void SettingsViewModel::setWatchId(const QString &id)
{
    assignAndNotify(this, m_watchId, id, &SettingsViewModel::watchIdChanged);
}

void SettingsViewModel::setWatchSoftwareVersion(const QString &version)
{
    assignAndNotify(this, m_watchSoftwareVersion, version, &SettingsViewModel::watchSoftwareVersionChanged);
}

void SettingsViewModel::setReleaseNotesText(const QString &text)
{
    assignAndNotify(this, m_releaseNotesText, text, &SettingsViewModel::releaseNotesTextChanged);
}

void SettingsViewModel::setFirmwareUpdateAvailable(bool available)
{
    assignAndNotify(this, m_firmwareUpdateAvailable, available, &SettingsViewModel::firmwareUpdateAvailableChanged);
}

// Each of the two count setters works with the other count as it stands. Going from 1 upload and 0
// copies to 0 and 1, uploads first, therefore passes through a sum of 0, which already clears the
// outcome.
void SettingsViewModel::setPendingUploads(int count)
{
    assignAndNotify(this, m_pendingUploads, count, &SettingsViewModel::pendingUploadsChanged);
    // The outcome goes only when both counts are used up: with 0 uploads and 2 copies left the sum
    // is 2 and the text stays.
    if (m_pendingUploads + m_notKeptCopies <= 0)
        setRetryOutcome(QString());
    updatePendingUploadState();
}

void SettingsViewModel::setNotKeptCopies(int count)
{
    assignAndNotify(this, m_notKeptCopies, count, &SettingsViewModel::notKeptCopiesChanged);
    if (m_pendingUploads + m_notKeptCopies <= 0)
        setRetryOutcome(QString());
    updatePendingUploadState();
}

void SettingsViewModel::setLaunchAtStartup(bool launch)
{
    assignAndNotify(this, m_launchAtStartup, launch, &SettingsViewModel::launchAtStartupChanged);
}

void SettingsViewModel::setShowNewActivities(bool show)
{
    assignAndNotify(this, m_showNewActivities, show, &SettingsViewModel::showNewActivitiesChanged);
}

void SettingsViewModel::setProfileSettingsUrl(const QString &url)
{
    assignAndNotify(this, m_profileSettingsUrl, url, &SettingsViewModel::profileSettingsUrlChanged);
}

// The property has no WRITE, so the page can read the version but only C++ code can set it.
void SettingsViewModel::setApplicationSoftwareVersion(const QString &version)
{
    assignAndNotify(this, m_applicationSoftwareVersion, version, &SettingsViewModel::applicationSoftwareVersionChanged);
}

void SettingsViewModel::setNewGolfMapsText(const QString &text)
{
    assignAndNotify(this, m_newGolfMapsText, text, &SettingsViewModel::newGolfMapsTextChanged);
}

void SettingsViewModel::setMusicFolderUrl(const QUrl &url)
{
    m_musicFolderUrl = url;
    emit musicFolderPathChanged();
}

void SettingsViewModel::setProxyMethod(ProxyMethod method)
{
    assignAndNotify(this, m_proxyMethod, method, &SettingsViewModel::proxyMethodChanged);
}

void SettingsViewModel::setProxyHost(const QString &host)
{
    assignAndNotify(this, m_proxyHost, host, &SettingsViewModel::proxyHostChanged);
}

void SettingsViewModel::setProxyPort(int port)
{
    assignAndNotify(this, m_proxyPort, port, &SettingsViewModel::proxyPortChanged);
}

// Independent of the proxy fields and of the failure id: changing the host or port leaves the
// validity as it was, so the caller has to set it to match.
void SettingsViewModel::setProxyValidity(ProxyValidity validity)
{
    assignAndNotify(this, m_proxyValidity, validity, &SettingsViewModel::proxyValidityChanged);
}

void SettingsViewModel::setSendLogsRefId(const QString &refId)
{
    m_sendLogsRefId = refId;
    emit sendLogsRefIdChanged();
}

void SettingsViewModel::setProxyUser(const QString &user)
{
    assignAndNotify(this, m_proxyUser, user, &SettingsViewModel::proxyUserChanged);
}

void SettingsViewModel::setProxyPassword(const QString &password)
{
    assignAndNotify(this, m_proxyPassword, password, &SettingsViewModel::proxyPasswordChanged);
}

void SettingsViewModel::setProxySettings(ProxyMethod method, const QString &host, int port)
{
    // The user name and password are passed as references to the members themselves, so the other
    // overload assigns them to themselves, which QString allows. All five signals still go out.
    setProxySettings(method, host, port, m_proxyUser, m_proxyPassword);
}

void SettingsViewModel::setProxySettings(
    ProxyMethod method, const QString &host, int port, const QString &user, const QString &password)
{
    // All five members are assigned before the first signal, so a slot that reads the whole proxy
    // on any of them never sees a mix of old and new values.
    m_proxyMethod = method;
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyUser = user;
    m_proxyPassword = password;
    emit proxyPasswordChanged();
    emit proxyUserChanged();
    emit proxyPortChanged();
    emit proxyHostChanged();
    emit proxyMethodChanged();
}

void SettingsViewModel::setProxyEdited(bool edited)
{
    assignAndNotify(this, m_proxyEdited, edited, &SettingsViewModel::proxyEditedChanged);
}

void SettingsViewModel::setProxyFailureId(const QString &id)
{
    assignAndNotify(this, m_proxyFailureId, id, &SettingsViewModel::proxyFailureIdChanged);
}

void SettingsViewModel::setSendLogsFailed(bool failed, const QString &failure)
{
    // A reason is kept only along with a failure. One signal serves both properties, so a new
    // reason for a standing failure must notify too.
    const QString reason = failed ? failure : QString();
    if (failed == m_sendLogsFailed && reason == m_sendLogsFailure)
        return;
    m_sendLogsFailed = failed;
    m_sendLogsFailure = reason;
    emit sendLogsFailedChanged();
}

void SettingsViewModel::setTransferringFiles()
{
    // Cleared before the state changes, so a slot on sendLogsStateChanged no longer finds the
    // previous failure.
    setSendLogsFailed(false);
    m_sendLogsState = TransferringFiles;
    emit sendLogsStateChanged();
}

void SettingsViewModel::setSendingLogs()
{
    setSendLogsFailed(false);
    m_sendLogsState = Sending;
    emit sendLogsStateChanged();
}

void SettingsViewModel::setSentLogs(bool ok)
{
    // A failure makes the button usable again; there is no failed state of its own.
    m_sendLogsState = ok ? Sent : Ready;
    emit sendLogsStateChanged();
}

// The phase stays Finished while something is left. With 1 upload waiting the page shows Pending,
// and a later setPendingUploads(0) with no copies left turns that into Complete.
void SettingsViewModel::setFinishedRetryUploads()
{
    m_retryPhase = Finished;
    updatePendingUploadState();
}

void SettingsViewModel::setRetryOutcome(const QString &outcome)
{
    assignAndNotify(this, m_retryOutcome, outcome, &SettingsViewModel::retryOutcomeChanged);
}

void SettingsViewModel::setNotSaved(const QString &reason)
{
    assignAndNotify(this, m_notSaved, reason, &SettingsViewModel::notSavedChanged);
}

void SettingsViewModel::onRetryUploads()
{
    setRetryOutcome(QString());
    // Copies to keep alone send nothing: no word of a transfer while they are kept.
    m_retryKeepsOnly = m_pendingUploads <= 0 && m_notKeptCopies > 0;
    m_retryPhase = Retrying;
    updatePendingUploadState();
}

void SettingsViewModel::clearRetryUploadsComplete()
{
    // A retry started, or a count raised, before the timer fired has already replaced Complete,
    // and its phase must not be reset.
    if (m_pendingUploadState != Complete)
        return;
    m_retryPhase = Idle;
    updatePendingUploadState();
}

// Derives the displayed state from the phase and the counts, and notifies even when the result is
// the same. While a retry runs the counts have no say; before and after it their sum decides.
void SettingsViewModel::updatePendingUploadState()
{
    switch (m_retryPhase) {
    case Idle:
        m_pendingUploadState = m_pendingUploads + m_notKeptCopies > 0 ? Pending : None;
        break;
    case Retrying:
        m_pendingUploadState = m_retryKeepsOnly ? Keeping : Transferring;
        break;
    case Finished:
        m_pendingUploadState = m_pendingUploads + m_notKeptCopies <= 0 ? Complete : Pending;
        break;
    }
    emit pendingUploadStateChanged();

    if (m_pendingUploadState == Complete) {
        // A child of this object, so destroying the model with the timer pending is harmless;
        // several may be pending, and each acts only if Complete is still shown.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &SettingsViewModel::clearRetryUploadsComplete);
        // Frees each timer once it has fired; otherwise they would pile up until the model is
        // destroyed.
        connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
        timer->start(completeShownMs);
    }
}
