#pragma once

#include "OrvaneUpdateInfo.h"
#include "errands_export.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class OrvaneUpdateChecker;
class OrvaneUpdater;

// Decides whether the running application may be used, must be updated first, is below the
// service's minimum, or is the newest this system runs. Every party with a say registers an
// id; a verdict comes only once every registered id's check has reported, from the newest
// valid description among them. Also starts the installer download and relays its outcome.
class ERRANDS_EXPORT OrvaneUpdateManager : public QObject
{
    Q_OBJECT

public:
    struct CheckInfo
    {
        QSharedPointer<OrvaneUpdateChecker> checker;
        QSharedPointer<ConfigService> configService;
        OrvaneUpdateInfo info;
        bool started = false;
        bool completed = false;
    };

    explicit OrvaneUpdateManager(QObject *parent = nullptr);
    ~OrvaneUpdateManager() override;

    QString getMinSupportedOS();
    QString latestMinimumVersion();
    CheckInfo latestCheckInfo();
    bool allUpdateChecksCompleted();
    void checkMinimumVersion();
    void checksComplete();
    // The running version is older than the highest configured minimum: it may not be used.
    virtual bool runningVersionBelowMinimum();
    // The user goes on with this version: later checks of this run do not offer the newest
    // version again, unless this one is below the minimum.
    void goOnWithoutUpdate();

public slots:
    // Registered, and no check started for it since.
    virtual bool isCheckPending(const QString &id) const;
    virtual void registerId(const QString &id);
    virtual void unregisterId(const QString &id);
    // A second start of the same id replaces the running check.
    virtual bool checkForUpdate(const QString &id, const QSharedPointer<ConfigService> &configService);
    virtual bool startOrvaneDownload();
    // A new checker, a child of the manager.
    virtual OrvaneUpdateChecker *getOrvaneUpdateChecker();

    void onOrvaneUpdateCheckInfo(OrvaneUpdateInfo aInfo);
    void onOrvaneUpdateCheckError(QString errorStr);
    void onOrvaneUpdateDownloadProgress(qlonglong curBytes, qlonglong totalBytes);
    void onOrvaneUpdateDownloaded();
    void onOrvaneUpdateDownloadFailed(QString aError);

signals:
    void orvaneCompatible();
    void orvaneUpdateRequired();
    void orvaneUnsupportedOS();
    void orvaneNotCompatible(QString aMinOrvane);
    void orvaneUpdateDownloading();
    void orvaneUpdateDownloadProgress(int percent);
    void orvaneUpdateDownloaded();
    void orvaneUpdateDownloadFailed(QString aError);
    void orvaneInstallerLaunched();

private:
    QMap<QString, CheckInfo> mChecks;
    OrvaneUpdater *mUpdater;
    qint64 mDownloadSize = 1;
    QString mPassedVersion;
};
