#pragma once

#include "PendingUploadsStore.h"
#include "UploadFilesRequest.h"
#include "courier_export.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class Uploader;
class WatchData;

// One watch's queue of store keys in front of the shared Uploader: one file is sent at a time,
// and the next starts as soon as the service has answered the current one's upload, while that
// one's processing may still be polled. Every key that leaves reports one uploadResult, after
// the uploader has settled the store; keys dropped because the watch data is not configured
// report nothing.
class COURIER_EXPORT QueuedUploader : public QObject
{
    Q_OBJECT

public:
    using Key = PendingUploadsStore::Key;

    struct Result
    {
        // "0x%08x", or "NO-FILE" when no request was made and the store lacks the key.
        QString fileId;
        Key key = 0;
        // 0 on success; 1 when no request could be made; else the request's result code.
        int errorType = 0;
        QString response;
    };

    QueuedUploader(const QSharedPointer<Uploader> &uploader, const QSharedPointer<WatchData> &watchData, QObject *parent = nullptr);
    ~QueuedUploader() override;

    // While waiting, and while being sent until its request reports its start.
    virtual bool isQueued(const Key &key) const;
    // A key already queued is queued again; callers that mind ask isQueued first.
    virtual void add(Key key);

    // Copies the given data into the queue's own watch data.
    void setDevice(const WatchData &device);
    void startNextUpload();

public slots:
    void onUploadStarted(UploadFilesRequest::Files aFiles);
    void onUploadResult(UploadFilesRequest::Files aFiles, int aErrorType, QString aResult);

signals:
    void uploadResult(QueuedUploader::Result aResult);

private:
    QSharedPointer<Uploader> iUploader;
    QSharedPointer<WatchData> iWatchData;
    QList<Key> iQueue;
    QMap<UploadFilesRequest *, Key> iRequests;
};

Q_DECLARE_METATYPE(QueuedUploader::Result)
