/*
 * Uploads stored files by key in the order they were added, and reports each outcome it learns of
 * through uploadResult. The head of the queue is the key whose request is being created or has yet
 * to start. Once that request signals its start, the key leaves the queue and the next request is
 * made, so a later upload can begin while earlier results are still pending. Requests awaiting a
 * result are kept in iRequests, which leads each response back to its key.
 */
#include "QueuedUploader.h"

#include "Logger.h"
#include "Uploader.h"
#include "WatchData.h"

#include <QPointer>

QueuedUploader::QueuedUploader(const QSharedPointer<Uploader> &uploader, const QSharedPointer<WatchData> &watchData, QObject *parent)
    : QObject(parent)
    , iUploader(uploader)
    , iWatchData(watchData)
{
    // A function-local static registers the type once per process; Qt needs this to carry a Result
    // through queued connections.
    static const int registered = qRegisterMetaType<QueuedUploader::Result>("QueuedUploader::Result");
    Q_UNUSED(registered);
}

QueuedUploader::~QueuedUploader() = default;

bool QueuedUploader::isQueued(const Key &key) const
{
    // False again as soon as the upload has started, even though its result may still be pending.
    return iQueue.contains(key);
}

void QueuedUploader::add(Key key)
{
    Logger::LogInformation("QueuedUploader::add", QStringLiteral("FileKey: %1 (%2 queued)").arg(key).arg(iQueue.size()));
    iQueue.append(key);
    // A size of 1 means the queue was idle. With more, the key ahead is still being started and
    // the new one is reached after it.
    if (iQueue.size() == 1)
        startNextUpload();
}

void QueuedUploader::setDevice(const WatchData &device)
{
    // Overwrites the shared object rather than the pointer, so whatever else holds it sees the new
    // values too.
    if (iWatchData)
        *iWatchData = device;
}

void QueuedUploader::startNextUpload()
{
    const char category[] = "QueuedUploader::startNextUpload";
    // Turns null if a receiver of uploadResult deletes this object, which ends the loop before any
    // member is touched.
    QPointer<QueuedUploader> self(this);
    while (self && !iQueue.isEmpty()) {
        if (!WatchData::assertConfigured(QString::fromLatin1(category), iWatchData)) {
            // Drops all waiting keys, without an uploadResult for them.
            iQueue.clear();
            return;
        }
        const Key key = iQueue.first();
        Logger::LogInformation(category, QStringLiteral("START UPLOAD: %1 (%2 still queued)").arg(key).arg(iQueue.size()));
        UploadFilesRequest *request = iUploader ? iUploader->uploadPendingFile(key, iWatchData) : nullptr;
        if (request) {
            connect(request, &UploadFilesRequest::uploadRequestStarted, this, &QueuedUploader::onUploadStarted);
            connect(request, &UploadFilesRequest::uploadRequestResult, this, &QueuedUploader::onUploadResult);
            // An entry must not outlive its request: a new one may come at the same address.
            connect(request, &QObject::destroyed, this, [this, request] { iRequests.remove(request); });
            iRequests.insert(request, key);
            // The key stays at the head; onUploadStarted removes it and calls back here for the
            // next.
            return;
        }

        PendingUploadsStore::File file;
        const QString fileId = iUploader && iUploader->getFile(key, file) ? file.fileId : QStringLiteral("NO-FILE");
        const QString message = QStringLiteral("%1: Failed to create upload request for file %2").arg(iWatchData->getMUID(), fileId);
        Logger::LogError(0, category, QStringLiteral("%1 => emit error").arg(message));
        Result result;
        result.fileId = fileId;
        result.key = key;
        result.errorType = 1;
        result.response = message;
        // The key leaves only afterwards: a receiver that adds a key meanwhile finds the
        // queue busy and leaves the start to this loop.
        emit uploadResult(result);
        if (!self)
            return;
        if (!iQueue.isEmpty())
            iQueue.removeFirst();
        Logger::LogError(0, category, QStringLiteral("%1 => Start next in queue (%2)").arg(message).arg(iQueue.size()));
    }
}

void QueuedUploader::onUploadStarted(UploadFilesRequest::Files aFiles)
{
    const char category[] = "QueuedUploader::onUploadStarted";
    if (aFiles.size() != 1)
        Logger::LogError(0, category, QStringLiteral("Expected 1 file result, got %1").arg(aFiles.size()));
    if (iQueue.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("Queue empty, but this workout should be in it"));
        return;
    }
    // With keys 4 and 5 queued, the start of 4 leaves 5 at the head, and its request is created
    // before the result of 4 is in.
    iQueue.removeFirst();
    Logger::LogInformation(category, QStringLiteral("Check Queue (%1) for next upload").arg(iQueue.size()));
    startNextUpload();
}

void QueuedUploader::onUploadResult(UploadFilesRequest::Files aFiles, int aErrorType, QString aResult)
{
    const char category[] = "QueuedUploader::onUploadResult";
    if (aFiles.size() != 1) {
        Logger::LogError(0, category, QStringLiteral("Expected 1 file result, got %1").arg(aFiles.size()));
        return;
    }
    auto *request = static_cast<UploadFilesRequest *>(sender());
    const auto entry = iRequests.find(request);
    if (entry == iRequests.end()) {
        Logger::LogError(0, category, QStringLiteral("Unknown response: res %1 => %2").arg(QString::number(aErrorType), aResult));
        return;
    }
    // Copied first, as erasing invalidates the iterator. With the entry gone before the emit, a
    // second result from the same request is only logged as unknown.
    const Key key = entry.value();
    iRequests.erase(entry);
    const QString fileId = aFiles.first().first;
    Logger::LogInformation(category,
        QStringLiteral("file %1 key %2 res %3 => %4")
            .arg(fileId, QString::number(key), aErrorType == 0 ? QStringLiteral("OK") : QString::number(aErrorType), aResult));
    Result result;
    result.fileId = fileId;
    result.key = key;
    result.errorType = aErrorType;
    result.response = aResult;
    emit uploadResult(result);
}
