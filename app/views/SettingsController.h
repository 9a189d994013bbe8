#pragma once

#include "OrvaneProxy.h"
#include "SettingsViewModel.h"
#include "hearth_export.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class ConfigService;
class IFilteredSessionManager;
class PreferencesHandler;
class QNetworkAccessManager;
class QNetworkReply;
class WatchData;

// The logic behind one handler's settings page: fills the page from prefs.ini and the watch,
// stores what the user changed, tests an edited proxy, renames the watch and sends support
// data. Every controller whose page was loaded once is in one process-wide set, so that a
// store on one page reloads all the others.
class HEARTH_EXPORT SettingsController : public QObject
{
    Q_OBJECT

public:
    SettingsController(const QSharedPointer<IFilteredSessionManager> &session, bool showWatchSettings,
        QObject *parent = nullptr);
    ~SettingsController() override;

    // Called once per controller.
    void setSettingsViewModel(const QSharedPointer<SettingsViewModel> &model);
    void setWatchSettings(const QSharedPointer<PreferencesHandler> &preferencesHandler,
        const QSharedPointer<WatchData> &watchData);
    void setConfigService(const QSharedPointer<ConfigService> &configService);
    // Activities still to send, and workouts sent whose copy is not kept yet.
    void setPendingUploadCount(int count, int notKept = 0);
    // `errors` uploads of the retry failed, the first of them as `failure` (as a person reads
    // it; empty when not known); `notKept`: why a workout it sent could not be kept.
    void setFinishedRetryUploads(int errors = 0, const QString &failure = QString(), const QString &notKept = QString());
    // Why the copies the last retry could not keep were not kept, as it reads now: the outcome
    // it shows of them says so, under the time it ran.
    void setRetryNotKept(const QString &notKept);
    void setFirmwareUpdateAvailable(bool available);

    void updateView();
    // The proxy fields and their validity alone.
    void updateProxyView();
    // The edited proxy with the page's method, host, port, user name and password.
    OrvaneProxy getProxySettingsFromUI() const;

    // The proxy method mapping between prefs.ini and the page.
    static SettingsViewModel::ProxyMethod pageMethod(OrvaneProxy::kProxyMethod stored);
    static OrvaneProxy::kProxyMethod storedMethod(SettingsViewModel::ProxyMethod page);

    QString sendLogsFolder() const { return mSendLogsFolder; }

    // How long a proxy test may take before it counts as failed.
    static int sProxyTestTimeoutSecs;
    static void setProxyTestTimeoutSecs(int secs);

    static QSet<SettingsController *> mAllSettingsControllers;

public slots:
    void onStoreSettings();
    void onLoadSettings();
    void onWatchNameChanged();
    void onLaunchAtStartup();
    void onReportGolfIssue();
    void onProxySettings();
    void onVerifyProxyConnection();
    void onProxyTestDone();
    void onSendLogFiles();
    void onSendWatchAndLogFiles();
    void onFinishedSendLogFiles(QString muid, bool ok, QList<QString> aFileList);
    void onGotWatchFiles(bool aOk);

signals:
    void retryUploads();
    void addMKBinsToRetry(QList<QUrl> files);
    void factoryReset();
    void hardwareReset();
    void firmwareUpdate();
    void updateGolfMaps();
    void specialWatchName();
    void changeWatchName(QString newName);

private:
    void doSendLogFiles(const QStringList &extraFiles);
    void onLanguageChosen(int index);
    void makeProxyTestManager();
    void restoreProxySwitch() const;
    // Whether the edited proxy differs from the stored one as the page shows it.
    bool proxyEdited() const;
    void showProxyResult(SettingsViewModel::ProxyValidity validity, const QString &failureId);
    // Deletes a submitted file when it is a regular file inside the send-logs folder.
    void removeSubmittedFile(const QString &path) const;
    // The last retry's outcome of copies not kept, for `notKept`.
    QString notKeptOutcome(const QString &notKept) const;

    QSharedPointer<IFilteredSessionManager> mSession;
    bool mShowWatchSettings;
    bool mFirmwareUpdateAvailable = false;
    // When the last retry ran, and whether its outcome shown is of copies not kept.
    QString mRetriedAt;
    bool mRetryOutcomeNotKept = false;
    bool mProxyStorable = true;
    QString mSendLogsFolder;
    OrvaneProxy mEditedProxy;
    OrvaneProxy mStoredProxy;
    bool mLaunchAtStartup = false;
    std::unique_ptr<QNetworkAccessManager> mProxyTestManager;
    QSet<QNetworkReply *> mProxyTests;
    QSharedPointer<PreferencesHandler> mPreferencesHandler;
    QSharedPointer<WatchData> mWatchData;
    QSharedPointer<ConfigService> mConfigService;
    QSharedPointer<SettingsViewModel> mViewModel;
};
