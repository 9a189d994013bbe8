#pragma once

#include "PendingUploadsStore.h"
#include "SessionID.h"
#include "UploadFilesRequest.h"
#include "courier_export.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class ConfigService;
class WatchData;

// The one shared maker of activity uploads: turns stored files of a watch into upload
// requests (files already on their way left out, each cut to the service's truncation size,
// packed into groups under its request-size limit, one configuration clone per group) and
// settles the store when each request ends, before anyone else hears of the result: an
// uploaded single workout stays for the result parser, every other upload leaves the store,
// a failure counts one more attempt for each of its files and is reported once. The activity
// the service takes each upload in as is noted in the store the moment it is named, and a file
// noted so is polled, not sent again.
class COURIER_EXPORT Uploader : public QObject
{
    Q_OBJECT

public:
    using Key = PendingUploadsStore::Key;

    struct RequestData
    {
        QString muid = QStringLiteral("SET-MUID");
        QList<Key> keys;
        // Owned by the uploader; a RequestData does not delete it.
        ConfigService *configService = nullptr;
    };

    struct UploadGroup
    {
        UploadFilesRequest::Files files;
        QList<Key> keys;
    };

    struct Result
    {
        // Alive while the result is delivered; deleted later.
        UploadFilesRequest *request = nullptr;
        QList<Key> keys;
        UploadFilesRequest::Files files;
        int errorType = 0;
        QString response;
    };

    explicit Uploader(const QSharedPointer<PendingUploadsStore> &store, QObject *parent = nullptr);
    // Aborts and deletes requests still running, then their configuration clones.
    ~Uploader() override;

    // The i-th key belongs to the i-th file. Each request returned is already connected to
    // the uploader and starts from the event loop, so callers may still connect to it.
    QVector<UploadFilesRequest *> startUpload(
        const QList<Key> &keys, const QVector<PendingUploadsStore::File> &files, const QSharedPointer<WatchData> &watchData);
    UploadFilesRequest *uploadPendingFile(Key key, const QSharedPointer<WatchData> &watchData);
    QVector<UploadFilesRequest *> uploadPendingFiles(unsigned int fileType, const QSharedPointer<WatchData> &watchData);
    bool getFile(const Key &key, PendingUploadsStore::File &file) const;

    QVector<UploadGroup> createGroups(
        const UploadFilesRequest::Files &uploads, const QList<Key> &keys, const ConfigService &configService) const;
    QByteArray truncateFile(const QByteArray &bytes, int limit) const;
    void removeUploadingFiles(QList<Key> &keys, QVector<PendingUploadsStore::File> &files);

    // A configuration value of whole megabytes in bytes: 0 for none, for text that is not a
    // whole number and (with a warning) for a negative one; at most INT_MAX.
    static int megabytesSetting(const ConfigService &configService, const char *key, const char *category);

public slots:
    void onUploadFilesRequestAccepted(UploadFilesRequest::Files aFiles, QString aActivityId);
    void onUploadFilesRequestResult(UploadFilesRequest::Files aFiles, int aErrorType, QString aErrStr);

signals:
    // Before the store is settled.
    void uploaderResult(SessionID aID, Uploader::Result aResult);
    // After a successful request's store update, with its first file id.
    void uploaderProgress(SessionID aID, QString aFileId);

private slots:
    // A request deleted by someone else takes its entry, and its clone, along.
    void onRequestDestroyed(QObject *request);

private:
    QSharedPointer<PendingUploadsStore> iStore;
    QMap<UploadFilesRequest *, RequestData> iRequests;
};

Q_DECLARE_METATYPE(Uploader::Result)
