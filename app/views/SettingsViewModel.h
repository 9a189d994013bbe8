#pragma once

#include "hearth_export.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// What the settings page shows and edits, and the page's requests to its controller. It knows
// nothing of watches, files or the network: the controller fills it and listens to it.
class HEARTH_EXPORT SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showWatchSettings READ showWatchSettings WRITE setShowWatchSettings NOTIFY showWatchSettingsChanged)
    Q_PROPERTY(bool isMusicWatch READ isMusicWatch WRITE setIsMusicWatch NOTIFY isMusicWatchChanged)
    Q_PROPERTY(bool isGolfWatch READ isGolfWatch WRITE setIsGolfWatch NOTIFY isGolfWatchChanged)
    Q_PROPERTY(bool watchPrefsAvailable READ watchPrefsAvailable WRITE setWatchPrefsAvailable NOTIFY watchPrefsAvailableChanged)
    Q_PROPERTY(DeviceType deviceType READ deviceType WRITE setDeviceType NOTIFY deviceTypeChanged)
    Q_PROPERTY(QString watchName READ watchName WRITE setWatchName NOTIFY watchNameUIChanged)
    Q_PROPERTY(QString watchId READ watchId WRITE setWatchId NOTIFY watchIdChanged)
    Q_PROPERTY(QString watchSoftwareVersion READ watchSoftwareVersion WRITE setWatchSoftwareVersion NOTIFY watchSoftwareVersionChanged)
    Q_PROPERTY(QString releaseNotesText READ releaseNotesText WRITE setReleaseNotesText NOTIFY releaseNotesTextChanged)
    Q_PROPERTY(bool firmwareUpdateAvailable READ firmwareUpdateAvailable WRITE setFirmwareUpdateAvailable NOTIFY firmwareUpdateAvailableChanged)
    // Activities still to send, and workouts sent whose copy this computer has not kept yet:
    // Try again does both.
    Q_PROPERTY(int pendingUploads READ pendingUploads WRITE setPendingUploads NOTIFY pendingUploadsChanged)
    Q_PROPERTY(int notKeptCopies READ notKeptCopies WRITE setNotKeptCopies NOTIFY notKeptCopiesChanged)
    Q_PROPERTY(PendingUploadState pendingUploadState READ pendingUploadState NOTIFY pendingUploadStateChanged)
    Q_PROPERTY(bool launchAtStartup READ launchAtStartup WRITE setLaunchAtStartup NOTIFY launchAtStartupChanged)
    Q_PROPERTY(bool showNewActivities READ showNewActivities WRITE setShowNewActivities NOTIFY showNewActivitiesChanged)
    Q_PROPERTY(QString profileSettingsUrl READ profileSettingsUrl WRITE setProfileSettingsUrl NOTIFY profileSettingsUrlChanged)
    Q_PROPERTY(QString applicationSoftwareVersion READ applicationSoftwareVersion NOTIFY applicationSoftwareVersionChanged)
    Q_PROPERTY(QString licenseFileUrl READ licenseFileUrl CONSTANT)
    Q_PROPERTY(QString newGolfMapsText READ newGolfMapsText WRITE setNewGolfMapsText NOTIFY newGolfMapsTextChanged)
    Q_PROPERTY(QUrl musicFolderUrl READ musicFolderUrl WRITE setMusicFolderUrl)
    Q_PROPERTY(QString musicFolderPath READ musicFolderPath NOTIFY musicFolderPathChanged)
    Q_PROPERTY(ProxyMethod proxyMethod READ proxyMethod WRITE setProxyMethod NOTIFY proxyMethodChanged)
    Q_PROPERTY(QString proxyHost READ proxyHost WRITE setProxyHost NOTIFY proxyHostChanged)
    Q_PROPERTY(int proxyPort READ proxyPort WRITE setProxyPort NOTIFY proxyPortChanged)
    Q_PROPERTY(ProxyValidity proxyValidity READ proxyValidity WRITE setProxyValidity NOTIFY proxyValidityChanged)
    Q_PROPERTY(SendLogsState sendLogsState READ sendLogsState NOTIFY sendLogsStateChanged)
    Q_PROPERTY(QString sendLogsRefId READ sendLogsRefId WRITE setSendLogsRefId NOTIFY sendLogsRefIdChanged)
    Q_PROPERTY(bool proxyEdited READ proxyEdited NOTIFY proxyEditedChanged)
    Q_PROPERTY(QString proxyFailureId READ proxyFailureId NOTIFY proxyFailureIdChanged)
    Q_PROPERTY(bool sendLogsFailed READ sendLogsFailed NOTIFY sendLogsFailedChanged)
    // Why the last submission failed, as a person reads it; empty when that is not known.
    Q_PROPERTY(QString sendLogsFailure READ sendLogsFailure NOTIFY sendLogsFailedChanged)
    // What the last Try again of the waiting uploads came to when it did not send them all, as
    // a person reads it; empty otherwise.
    Q_PROPERTY(QString retryOutcome READ retryOutcome NOTIFY retryOutcomeChanged)
    // Why the last store of the page's settings left a change unsaved, and what lets it be saved,
    // as a person reads it; empty when it saved every change.
    Q_PROPERTY(QString notSaved READ notSaved NOTIFY notSavedChanged)
    // A manual proxy's user name and password; the password is shown masked.
    Q_PROPERTY(QString proxyUser READ proxyUser WRITE setProxyUser NOTIFY proxyUserChanged)
    Q_PROPERTY(QString proxyPassword READ proxyPassword WRITE setProxyPassword NOTIFY proxyPasswordChanged)

public:
    // The settings page's own device kinds; not WatchStatus::DeviceType.
    enum DeviceType { Watch = 0, Band = 1, Puck = 2 };
    Q_ENUM(DeviceType)
    enum ProxyMethod { ProxyDirect = 0, ProxySystem = 1, ProxyManual = 2 };
    Q_ENUM(ProxyMethod)
    enum ProxyValidity { Unchecked = 0, ShouldCheck = 1, Checking = 2, Failed = 3, Succeeded = 4 };
    Q_ENUM(ProxyValidity)
    // Keeping: a retry with nothing to send, only copies of activities sent to keep.
    enum PendingUploadState { None = 0, Pending = 1, Transferring = 2, Complete = 3, Keeping = 4 };
    Q_ENUM(PendingUploadState)
    enum SendLogsState { Ready = 0, TransferringFiles = 1, Sending = 2, Sent = 3 };
    Q_ENUM(SendLogsState)

public:
    SettingsViewModel();
    ~SettingsViewModel() override;

    bool showWatchSettings() const { return m_showWatchSettings; }
    bool isMusicWatch() const { return m_isMusicWatch; }
    bool isGolfWatch() const { return m_isGolfWatch; }
    bool watchPrefsAvailable() const { return m_watchPrefsAvailable; }
    DeviceType deviceType() const { return m_deviceType; }
    QString watchName() const { return m_watchName; }
    QString watchId() const { return m_watchId; }
    QString watchSoftwareVersion() const { return m_watchSoftwareVersion; }
    QString releaseNotesText() const { return m_releaseNotesText; }
    bool firmwareUpdateAvailable() const { return m_firmwareUpdateAvailable; }
    int pendingUploads() const { return m_pendingUploads; }
    int notKeptCopies() const { return m_notKeptCopies; }
    PendingUploadState pendingUploadState() const { return m_pendingUploadState; }
    bool launchAtStartup() const { return m_launchAtStartup; }
    bool showNewActivities() const { return m_showNewActivities; }
    QString profileSettingsUrl() const { return m_profileSettingsUrl; }
    QString applicationSoftwareVersion() const { return m_applicationSoftwareVersion; }
    // The licences page as a local-file URL, looked up at each read.
    QString licenseFileUrl() const;
    QString newGolfMapsText() const { return m_newGolfMapsText; }
    QUrl musicFolderUrl() const { return m_musicFolderUrl; }
    QString musicFolderPath() const;
    ProxyMethod proxyMethod() const { return m_proxyMethod; }
    QString proxyHost() const { return m_proxyHost; }
    int proxyPort() const { return m_proxyPort; }
    ProxyValidity proxyValidity() const { return m_proxyValidity; }
    SendLogsState sendLogsState() const { return m_sendLogsState; }
    QString sendLogsRefId() const { return m_sendLogsRefId; }
    // The proxy on the page differs from the one stored: a failed check of it keeps the page.
    bool proxyEdited() const { return m_proxyEdited; }
    // Translation id of the reason a proxy check failed; empty unless it failed.
    QString proxyFailureId() const { return m_proxyFailureId; }
    // The last submission did not go; cleared when the next one starts.
    bool sendLogsFailed() const { return m_sendLogsFailed; }
    QString sendLogsFailure() const { return m_sendLogsFailure; }
    QString retryOutcome() const { return m_retryOutcome; }
    QString notSaved() const { return m_notSaved; }
    QString proxyUser() const { return m_proxyUser; }
    QString proxyPassword() const { return m_proxyPassword; }

    // Each stores and notifies only on a change, except where noted.
    void setShowWatchSettings(bool show);
    void setIsMusicWatch(bool music);
    void setIsGolfWatch(bool golf);
    void setWatchPrefsAvailable(bool available);
    void setDeviceType(DeviceType type);
    void setWatchName(const QString &name);
    void setWatchId(const QString &id);
    void setWatchSoftwareVersion(const QString &version);
    void setReleaseNotesText(const QString &text);
    void setFirmwareUpdateAvailable(bool available);
    // Re-evaluates the pending-upload state whether or not the count changed.
    void setPendingUploads(int count);
    void setNotKeptCopies(int count);
    void setLaunchAtStartup(bool launch);
    void setShowNewActivities(bool show);
    void setProfileSettingsUrl(const QString &url);
    void setApplicationSoftwareVersion(const QString &version);
    void setNewGolfMapsText(const QString &text);
    // Always notifies musicFolderPathChanged.
    void setMusicFolderUrl(const QUrl &url);
    void setProxyMethod(ProxyMethod method);
    void setProxyHost(const QString &host);
    void setProxyPort(int port);
    void setProxyValidity(ProxyValidity validity);
    void setProxyUser(const QString &user);
    void setProxyPassword(const QString &password);
    // Always notifies: the page shows the reference of each upload, even a repeated one.
    void setSendLogsRefId(const QString &refId);
    void setProxyEdited(bool edited);
    void setProxyFailureId(const QString &id);
    void setSendLogsFailed(bool failed, const QString &failure = QString());

    // All three are in place before the first of the three notifications goes out.
    void setProxySettings(ProxyMethod method, const QString &host, int port);
    // The same with the user name and password, whose notifications come first.
    void setProxySettings(ProxyMethod method, const QString &host, int port, const QString &user, const QString &password);
    // The send-logs steps notify every time, even when the state stays; the first two start a
    // submission and clear a failure shown.
    void setTransferringFiles();
    void setSendingLogs();
    void setSentLogs(bool ok);
    void setFinishedRetryUploads();
    // Cleared when the next retry starts and when nothing waits any more.
    void setRetryOutcome(const QString &outcome);
    void setNotSaved(const QString &reason);

public slots:
    void onRetryUploads();
    void updatePendingUploadState();
    void clearRetryUploadsComplete();

signals:
    void showWatchSettingsChanged();
    void isMusicWatchChanged();
    void isGolfWatchChanged();
    void watchPrefsAvailableChanged();
    void deviceTypeChanged();
    void watchNameUIChanged();
    void watchIdChanged();
    void watchSoftwareVersionChanged();
    void releaseNotesTextChanged();
    void firmwareUpdateAvailableChanged();
    void pendingUploadsChanged();
    void notKeptCopiesChanged();
    void pendingUploadStateChanged();
    void launchAtStartupChanged();
    void showNewActivitiesChanged();
    void profileSettingsUrlChanged();
    void applicationSoftwareVersionChanged();
    void newGolfMapsTextChanged();
    void musicFolderPathChanged();
    void proxyMethodChanged();
    void proxyHostChanged();
    void proxyPortChanged();
    void proxyValidityChanged();
    void sendLogsStateChanged();
    void sendLogsRefIdChanged();
    void proxyEditedChanged();
    void proxyFailureIdChanged();
    void sendLogsFailedChanged();
    void retryOutcomeChanged();
    void notSavedChanged();
    void proxyUserChanged();
    void proxyPasswordChanged();

    // The page's requests to the controller; leaveSettingsPage goes the other way.
    void loadSettings();
    void storeSettings();
    // A language picked in the list, by its place there: stored first, then switched to.
    void languageChosen(int index);
    void factoryReset();
    void hardwareReset();
    void firmwareUpdate();
    void retryUploads();
    void droppedFiles(QList<QUrl> files);
    void reportGolfIssue();
    void updateGolfMaps();
    void sendLogFiles();
    void sendWatchAndLogFiles();
    void verifyProxyConnection();
    void leaveSettingsPage();

private:
    enum RetryPhase { Idle = 0, Retrying = 1, Finished = 2 };

    bool m_showWatchSettings = false;
    bool m_isMusicWatch = false;
    bool m_isGolfWatch = false;
    bool m_watchPrefsAvailable = false;
    DeviceType m_deviceType = Watch;
    QString m_watchName;
    QString m_watchId;
    QString m_watchSoftwareVersion;
    QString m_releaseNotesText;
    bool m_firmwareUpdateAvailable = false;
    int m_pendingUploads = 0;
    int m_notKeptCopies = 0;
    PendingUploadState m_pendingUploadState = None;
    bool m_launchAtStartup = false;
    bool m_showNewActivities = false;
    QString m_profileSettingsUrl;
    QString m_applicationSoftwareVersion;
    QString m_newGolfMapsText;
    QUrl m_musicFolderUrl;
    ProxyMethod m_proxyMethod = ProxySystem;
    QString m_proxyHost;
    int m_proxyPort = 0;
    QString m_proxyUser;
    QString m_proxyPassword;
    ProxyValidity m_proxyValidity = Unchecked;
    SendLogsState m_sendLogsState = Ready;
    QString m_sendLogsRefId;
    bool m_proxyEdited = false;
    QString m_proxyFailureId;
    bool m_sendLogsFailed = false;
    QString m_sendLogsFailure;
    QString m_retryOutcome;
    QString m_notSaved;
    RetryPhase m_retryPhase = Idle;
    bool m_retryKeepsOnly = false;
};
