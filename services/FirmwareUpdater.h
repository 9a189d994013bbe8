#pragma once

#include "errands_export.h"

#include "FirmwareUpdateInfo.h"
#include "FitnessDeviceInfo.h"
#include "IFilteredSessionManager.h"
#include "SessionError.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <memory>

class ConfigService;
class INetworkAccessManager;
class INetworkReply;
class IProgressMonitor;
class ISettings;
class NamedProgressGroup;
class ProgressGroup;
class RequestFailure;

// Installs the firmware that a firmware check found on one watch: downloads every file, carries
// the watch's settings over into the new firmware's settings file and writes the files to the
// watch, the BLE firmware first and the settings last. Each update that is not cancelled ends
// with one firmwareUpdated(result), a MaintenanceResult code.
class ERRANDS_EXPORT FirmwareUpdater : public QObject
{
    Q_OBJECT
public:
    struct DownloadInfo
    {
        QString fileId;
        // Retries still allowed after the current attempt.
        int retriesLeft;
        QString url;
        bool bytesArrived = false;
    };

    struct FileInfo
    {
        QString fileId;
        QByteArray bytes;
    };

    FirmwareUpdater(const QSharedPointer<IFilteredSessionManager>& sessionManager, QObject* parent = nullptr);
    ~FirmwareUpdater() override;

    bool isUpdating() const { return mUpdating; }
    QSharedPointer<IProgressMonitor> progressMonitor() const;
    // A file of the update has not sent its first byte yet (a slow service, or a retry that
    // waits): the percentage stands still meanwhile, though the update runs.
    bool awaitingFirstBytes() const;
    // When the service answered a download of the last update that it is busy, with a time to
    // come back: that time (seconds since 1970 on the process's clock); 0 otherwise.
    qint64 busyUntilSecs() const { return mBusyUntilSecs; }

    // `settings`, when given, is copied; otherwise the watch's settings are read from it. While
    // an update runs the call is refused, but the service given is kept for its downloads.
    virtual void startUpdate(bool onReset, const QSharedPointer<ConfigService>& service, const FirmwareUpdateInfo& info,
        const FitnessDeviceInfo& device, const ISettings* settings);
    // Ends a running update without a result; writes already handed to the watch still run.
    virtual void cancelUpdate();

    static const int sRetryCount;

signals:
    void firmwareUpdated(int result);
    // A download failed for good; the firmwareUpdated that ends the update follows.
    void downloadError(QString aErrorStr);

public slots:
    void onDownloadReply();
    void onRetryDownload();
    void onReadFile(QString aFileID, QByteArray aBytes);
    void onWroteFile(QString aFileID);
    void onSessionError(SessionError aError);

private:
    void downloadFile(const QString& fileId, const QString& url, int retries);
    // The first file alone; once one has arrived, every other at once.
    void downloadNext();
    // `again`: the attempt may be made again while its retries last.
    void downloadFailed(const DownloadInfo &download, const QString &errorText, const RequestFailure &failure, bool again);
    void checkStartWriteDownloads();
    QByteArray getMergedSettings(const QString& version, const QByteArray& bytes);
    void checkFinished(int result);
    void forceFinished(int result);
    void abortDownloads();
    void connectSessionManager();
    void disconnectSessionManager();
    void report(int type, const QString &details, const RequestFailure &failure) const;

    QSharedPointer<IFilteredSessionManager> mSessionManager;
    INetworkAccessManager* mNetworkAccess;
    FirmwareUpdateInfo mInfo;
    std::unique_ptr<ISettings> mSettings;
    FitnessDeviceInfo mDeviceInfo;
    QSharedPointer<ConfigService> mConfigService;
    bool mOnReset = false;
    qint64 mBusyUntilSecs = 0;
    bool mUpdating = false;
    // The downloads of startUpdate are still being sent: nothing is written yet.
    bool mStarting = false;
    QMap<INetworkReply*, DownloadInfo> mDownloads;
    QVector<FileInfo> mFiles;
    QList<QString> mWrites;
    QList<DownloadInfo> mRetries;
    // The files not asked for yet: a service busy with the first is not asked for the others.
    QList<DownloadInfo> mQueue;
    bool mFileArrived = false;
    QSharedPointer<NamedProgressGroup> mProgress;
    QSharedPointer<ProgressGroup> mFetch;
    QSharedPointer<ProgressGroup> mWrite;
};
