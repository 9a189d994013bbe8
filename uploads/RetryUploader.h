#pragma once

#include "PendingUploadsStore.h"
#include "QueuedUploader.h"
#include "UploadResultParser.h"
#include "courier_export.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

class Uploader;
class WatchData;

namespace Util {
class IProxyTimer;
}

// Retries one watch's stored files, each once the gap for its failed attempts has passed, also
// without the watch: its identity and preferences are kept in two description files beside the
// stored files and configure the service after a restart. Also queues every stored file of one
// type on request. Successful workouts are finished by a result parser.
class COURIER_EXPORT RetryUploader : public QObject
{
    Q_OBJECT

public:
    using Key = PendingUploadsStore::Key;

    // `gaps` in minutes: g[a] applies to a file with a failed attempts; a file with as many
    // attempts as there are gaps is retried only on request.
    RetryUploader(const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<Uploader> &uploader,
        const QString &muid, const QVector<int> &gaps, const QSharedPointer<Util::IProxyTimer> &timer,
        QObject *parent = nullptr);
    ~RetryUploader() override;

    virtual UploadResultParser *createUploadResultsParser(const QueuedUploader::Result &result,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchData> &watchData) const;

    // False for data that is not configured.
    bool setDevice(const WatchData &device);
    // Every stored file of the type, queued now or before; empty while not configured.
    QList<unsigned long> retryUploadsNow(unsigned int fileType);

    QString getMUID() const { return iMUID; }
    QList<unsigned long> retryList() const { return iRetryList; }
    QSharedPointer<WatchData> watchData() const { return iWatchData; }

public slots:
    void onRetryUploads();
    void onQueuedUploadResult(QueuedUploader::Result aResult);
    bool startRetryTimer();

signals:
    // A sent workout's once its export has ended, so that the store tells what became of it.
    void finishedRetry(PendingUploadsStore::Key aKey, bool aSuccess);
    // Before its finishedRetry: the workout was sent but a file of it could not be written on
    // this computer, as its parser tells it (with a name too long, the workout left the store).
    void copyNotKept(PendingUploadsStore::Key aKey, UploadResultParser::NotKept notKept);

private:
    bool readWatchData();
    void writeWatchData();
    void fillRetryList();
    // `quiet` leaves out the lines of keys passed by for being listed.
    void offerKey(Key key, bool quiet);
    void removeFromRetryList(Key key);

    QSharedPointer<PendingUploadsStore> iStore;
    QSharedPointer<WatchData> iWatchData;
    QSharedPointer<QueuedUploader> iQueuedUploader;
    QSharedPointer<Util::IProxyTimer> iTimer;
    QVector<int> iGaps;
    QString iMUID;
    QList<unsigned long> iRetryList;
};
