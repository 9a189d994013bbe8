#pragma once

#include "errands_export.h"

#include "INetworkRequestContainer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <json/value.h>

class ConfigService;
class FitnessDeviceInfo;
class INetworkRequest;
class RequestFailure;
class ManifestDownloadCache;
class ProgressGroup;
class QTimer;

// The client side of the service's manifest protocol. A manifest (what a device holds) goes up
// by PUT; the service answers with a manifest id, a poll delay and file entries, each asking
// for one action on one watch file: keep polling, download a file for the watch, delete one,
// upload one, or leave it. The engine carries the entries out, downloads each file a few at a
// time and checks it against the MD5 sum that ends its URL, polls for as long as the service
// asks, collects the upload requests and ends the exchange with one manifestProcessed().
//
// A subclass supplies the service key, the manifest and the tokens, starts the exchange (sets
// iUploadActive and the exchange's fields, then calls onSendManifest) and decides what a
// downloaded file or a delete request means. Everything runs on the owner's thread.
class ERRANDS_EXPORT ManifestServiceManager : public QObject
{
    Q_OBJECT
public:
    struct UploadInfo
    {
        QString fileId;
        bool deleteAfterUpload = false;
        // The file may be absent from the watch.
        bool ignoreMissing = false;

        bool operator==(const UploadInfo& other) const;
    };
    using UploadRequests = QList<UploadInfo>;

    // The action last carried out for one file id within the exchange.
    struct ActionInfo
    {
        QString action;
        QString url;
    };

    struct DownloadInfo
    {
        QString fileId;
        QString url;
        QString md5;
    };

    // `cache` may be null; it is not owned.
    ManifestServiceManager(const QString& serviceKey, ManifestDownloadCache* cache, QObject* parent);
    // Ends every request without any of its replies reaching the engine.
    ~ManifestServiceManager() override;

    // Sends the manifest of the exchange the subclass has set up. Either pointer may be null;
    // the device information names the watch when the manifest is empty.
    void onSendManifest(const QSharedPointer<ProgressGroup>& group,
        const QSharedPointer<const FitnessDeviceInfo>& deviceInfo);
    bool isUploadActive() const { return iUploadActive; }
    // Drops the running exchange where it stands, without any signal or hook call: its
    // requests are aborted, queued downloads and a due poll forgotten. The engine is idle
    // afterwards.
    void abandon();

    static void setTimeoutSeconds(int secs);
    static void setPollGapSeconds(int secs);
    static void setNumNetworkRetries(int count);
    static void setMaxActiveDownloads(int count);
    static int getTimeoutSeconds();
    static int getPollGapSeconds();
    static int getNumNetworkRetries();
    static int getMaxActiveDownloads();

signals:
    // Once per exchange, at its end.
    void manifestProcessed(bool ok, ManifestServiceManager::UploadRequests uploadReqs);
    // Downloads still running plus those queued, after a completion test that did not end it.
    void manifestProgress(int downloadCount);
    void uploadError(QString error);
    void downloadError(QString error);

public slots:
    // A file for the watch file `fileId`: downloaded and verified, or read from the cache.
    virtual void onDownloadedFile(QString fileId, QByteArray data) = 0;
    // The service asks for the watch file to be deleted; a missing file may be no error.
    virtual void onDeleteFile(QString fileId, bool ignoreMissing) = 0;

    // Wired to the poll timer and to the requests; not for outside callers.
    void onPollManifest();
    void onManifestReply();
    void onDownloadReply();

protected:
    // A subclass's start of an exchange, once it has made sure none runs: sets the exchange's
    // fields (active, client, tokens, manifest, no id yet, the reset flag, the first poll
    // delay) and sends the manifest.
    void startExchange(const QSharedPointer<const ConfigService>& configService, const QString& token,
        const QString& secret, const QByteArray& manifest, bool globalReset, const QSharedPointer<ProgressGroup>& group,
        const QSharedPointer<const FitnessDeviceInfo>& deviceInfo);
    void downloadFile(const QString& fileId, const QString& url);
    void requestUploadFile(const QString& url, const QString& fileId, bool deleteAfterUpload, bool ignoreMissing);
    // True when a "POLL" entry was carried out.
    bool processFiles(Json::Value& files);
    // True when the exchange is over.
    bool checkComplete(bool ok);
    // Everything the engine takes from the body of a good manifest reply: the id, the poll
    // delay and the entries, which it carries out. The error text, empty when all went well.
    QString readManifestReply(const QByteArray& body);

    QString iServiceKey;
    ManifestDownloadCache* iCache;
    QSharedPointer<const ConfigService> iConfigService;
    QTimer* iPollTimer;
    bool iUploadActive = false;
    int iFailedDownloads = 0;
    QString iManifestId;
    QString iAuthToken;
    QString iTokenSecret;
    QByteArray iManifest;
    bool iGlobalReset = false;
    bool iPollPending = false;
    int iEtaSeconds = 0;
    QMap<QString, ActionInfo> iFileActions;
    QMap<INetworkRequest*, DownloadInfo> iActiveDownloads;
    QList<DownloadInfo> iQueuedDownloads;
    INetworkRequestContainer iManifestRequest;
    QSharedPointer<ProgressGroup> iProgressGroup;
    UploadRequests iUploadRequests;

    static int sMaxActiveDownloads;
    static int sRetryCount;
    static int sPollGapSecs;
    static int sTimeoutSecs;

private:
    void carryOut(const Json::Value& entry, const QString& fileId, const QString& action, const QString& url,
        bool& polled);
    void startQueuedDownloads();
    // shown: the failure as a person reads it.
    void reportError(int type, const QString &details, const RequestFailure &shown) const;
};

Q_DECLARE_METATYPE(ManifestServiceManager::UploadRequests)
