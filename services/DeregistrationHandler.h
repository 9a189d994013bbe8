#pragma once

#include "errands_export.h"

#include "FirmwareUpdateInfo.h"
#include "IFilteredSessionManager.h"
#include "SessionError.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class ConfigService;
class INetworkReply;
class QTimer;
class RequestFailure;
class WatchData;

// Takes a watch back to an unregistered state on the watch itself: deletes its preferences
// file and, when the firmware check succeeded, replaces its settings and settings backup files
// with the copies published among its firmware files. One run per handler; the run ends with
// one deregisterComplete(result), a MaintenanceResult code.
class ERRANDS_EXPORT DeregistrationHandler : public QObject
{
    Q_OBJECT
public:
    struct FileInfo
    {
        QString fileName;
        QByteArray data;
    };

    struct DownloadInfo
    {
        QString fileName;
        // Disconnected and deleted later with the entry.
        QSharedPointer<QTimer> timer;
        QString url;
    };

    DeregistrationHandler(const QSharedPointer<IFilteredSessionManager>& sessionManager,
        const QSharedPointer<WatchData>& watchData, QObject* parent);
    ~DeregistrationHandler() override;

    void start(const QSharedPointer<FirmwareUpdateInfo const>& info);
    bool isDeregistering() const { return mDeregistering; }
    // Time-out of one download, process-wide.
    static void setTimeoutSeconds(int secs);

    static int sTimeoutSecs;

signals:
    void deregisterComplete(int result);
    void downloadError(QString aErrorStr);

public slots:
    void onDownloadReply();
    void onDownloadTimedout();
    void onWroteFile(QString aFileID);
    void onFileDeleted(QString aFileID);
    void onSessionError(SessionError aError);

private:
    void startDownload(const QString& fileName, const QString& url);
    void confirmed(QList<QString>& names, const QString& id, const char* category, const QString& text);
    void checkStartWriteDownloads();
    void checkFinished(int result);
    void forceFinished(int result);
    // Dropped entries' replies are aborted and deleted later, so that they stop downloading;
    // their finished() then counts as that of an unknown reply.
    void dropDownload(INetworkReply* reply);
    void abortDropped();
    QString muid() const;
    // shown: the failure as a person reads it.
    void report(int type, const QString &details, const RequestFailure &shown) const;

    QSharedPointer<IFilteredSessionManager> mSessionManager;
    QSharedPointer<WatchData> mWatchData;
    QSharedPointer<ConfigService> mConfigService;
    bool mDeregistering = false;
    QMap<INetworkReply*, DownloadInfo> mDownloads;
    QVector<FileInfo> mDownloadedFiles;
    QList<QString> mSettingsFiles;
    QList<QString> mWriteList;
    QList<QString> mDeleteList;
    // Replies whose entries were dropped, aborted once the run's state is settled.
    QList<QPointer<INetworkReply>> mDropped;
};
