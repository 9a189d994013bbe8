/*
 * Turns stored files into upload requests and keeps an iRequests entry for each one running, with
 * its keys and configuration clone. startUpload leaves out files whose keys are in that map, cuts
 * the rest, sets apart those with a noted activity, groups the others and registers a request per
 * group; the uploadPending methods fetch files for it. The requests' signals lead back here:
 * acceptance writes the activity to the store, the result takes the entry out, is passed on and
 * then settles the store. Whichever comes first of result, outside deletion and destructor frees
 * the clone, so it is freed once.
 */
#include "Uploader.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "Preferences.h"
#include "ServiceKeys.h"
#include "WatchData.h"
#include "FitnessFileInfo.h"

#include <QSet>
#include <limits>

namespace {

constexpr qint64 kBytesPerMegabyte = 1048576;

QString muidOrUnknown(const QSharedPointer<WatchData> &watchData)
{
    return watchData ? watchData->getMUID() : QStringLiteral("unknown");
}

} // namespace

Uploader::Uploader(const QSharedPointer<PendingUploadsStore> &store, QObject *parent)
    : QObject(parent)
    , iStore(store)
{
    // The static runs the registration once per process; Qt needs the type known by this name to
    // carry a Result through a queued connection.
    static const int registered = qRegisterMetaType<Uploader::Result>("Uploader::Result");
    Q_UNUSED(registered);
    // A missing store is logged, not refused: startUpload still sends files handed to it, while
    // lookups by key fail and settling logs an error per key.
    if (!iStore)
        Logger::LogError(0, "Uploader::Uploader", QStringLiteral("Shared pointer is NULL."));
}

Uploader::~Uploader()
{
    // Only at teardown: nothing may report into a half-destroyed uploader, and no clone may
    // outlive the request that uses it.
    const auto requests = iRequests;
    // Emptied before the deletes, so a slot reached meanwhile finds no entry to free a second
    // time; the disconnect below also keeps destroyed from reaching onRequestDestroyed.
    iRequests.clear();
    for (auto it = requests.cbegin(); it != requests.cend(); ++it) {
        it.key()->disconnect(this);
        delete it.key();
    }
    for (const RequestData &data : requests)
        delete data.configService;
}

QVector<UploadFilesRequest *> Uploader::startUpload(
    const QList<Key> &keys, const QVector<PendingUploadsStore::File> &files, const QSharedPointer<WatchData> &watchData)
{
    const char category[] = "Uploader::startUpload";
    QVector<UploadFilesRequest *> created;
    if (!WatchData::assertConfigured(QString::fromLatin1(category), watchData))
        return created;
    // The strong references hold these objects for the whole call; each may be null, which is
    // tested below before the first use.
    const QSharedPointer<ConfigService> configService = watchData->getConfigService().toStrongRef();
    const QString muid = watchData->getMUID();

    QList<Key> keysLeft = keys;
    QVector<PendingUploadsStore::File> filesLeft = files;
    removeUploadingFiles(keysLeft, filesLeft);

    if (!keysLeft.isEmpty() && !filesLeft.isEmpty()) {
        const QSharedPointer<FitnessDeviceInfo> deviceInfo = watchData->getFitnessDeviceInfo().toStrongRef();
        const QSharedPointer<Preferences> preferences = watchData->getPreferences().toStrongRef();
        if (!configService || !deviceInfo || !preferences) {
            Logger::LogError(0, category, QStringLiteral("%1: No device information or preferences => no upload").arg(muid));
        } else {
            const int truncation = megabytesSetting(*configService, CSKey::upload_file_truncation_mb, category);
            UploadFilesRequest::Files uploads;
            QList<Key> uploadKeys;
            // A file the service took in before (a run ended while it waited) is its
            // activity's alone: that activity is polled, the bytes not sent again.
            QVector<UploadGroup> resumed;
            QStringList resumedIds;
            uploads.reserve(filesLeft.size());
            for (int i = 0; i < filesLeft.size(); ++i) {
                const PendingUploadsStore::File &file = filesLeft.at(i);
                const QByteArray bytes = truncateFile(file.bytes, truncation);
                Logger::LogInformation(category,
                    QStringLiteral("%1: Try upload file: %2 (%3 bytes)").arg(muid, file.fileId, QString::number(bytes.size())));
                const QString activity = iStore ? iStore->acceptedActivity(keysLeft.at(i)) : QString();
                if (!activity.isEmpty()) {
                    // Each noted file gets a group of its own, even when several share one
                    // activity, so each is polled and settled by its own request.
                    resumed.append(UploadGroup { { qMakePair(file.fileId, bytes) }, { keysLeft.at(i) } });
                    resumedIds.append(activity);
                    continue;
                }
                uploads.append(qMakePair(file.fileId, bytes));
                uploadKeys.append(keysLeft.at(i));
            }
            // Resumed groups come first and in the order of resumedIds, so an index below its size
            // pairs a group with its activity in the loop below.
            QVector<UploadGroup> groups = resumed;
            // createGroups closes a last group even for no files, which would become a request
            // without content.
            if (!uploads.isEmpty())
                groups += createGroups(uploads, uploadKeys, *configService);
            for (int g = 0; g < groups.size(); ++g) {
                const UploadGroup &group = groups.at(g);
                Logger::LogInformation(category,
                    QStringLiteral("%1: Clone config and create new upload for group of %2 files").arg(muid).arg(group.files.size()));
                auto *clone = new ConfigService(*configService, nullptr);
                auto *request = new UploadFilesRequest(group.files, clone, *deviceInfo, *preferences);
                if (g < resumedIds.size()) {
                    Logger::LogInformation(category,
                        QStringLiteral("%1: Key %2 accepted before as activity %3").arg(muid).arg(group.keys.first()).arg(resumedIds.at(g)));
                    request->resumePolling(resumedIds.at(g));
                }
                // Made before the caller can connect: the store is settled before anyone else hears.
                connect(request, &UploadFilesRequest::uploadRequestAccepted, this, &Uploader::onUploadFilesRequestAccepted);
                connect(request, &UploadFilesRequest::uploadRequestResult, this, &Uploader::onUploadFilesRequestResult);
                // For a request deleted before it reports; after a result the entry is already
                // gone and the slot finds nothing.
                connect(request, &QObject::destroyed, this, &Uploader::onRequestDestroyed);
                RequestData data;
                data.muid = muid;
                data.keys = group.keys;
                data.configService = clone;
                // From here until the result, removeUploadingFiles treats these keys as on their
                // way.
                iRequests.insert(request, data);
                created.append(request);
            }
        }
    }
    Logger::LogInformation(
        category, QStringLiteral("%1: %2 requests created for %3 files").arg(muid).arg(created.size()).arg(files.size()));
    return created;
}

// Null when the key is not in the store, its file is already on its way, or startUpload refuses
// the watch. The uploader deletes the request after its result, so callers must not keep the
// pointer beyond that.
UploadFilesRequest *Uploader::uploadPendingFile(Key key, const QSharedPointer<WatchData> &watchData)
{
    const char category[] = "Uploader::uploadPendingFile";
    const QString muid = muidOrUnknown(watchData);
    Logger::LogInformation(category, QStringLiteral("%1 FileKey: %2").arg(muid).arg(key));
    PendingUploadsStore::File file;
    if (!getFile(key, file)) {
        Logger::LogInformation(category, QStringLiteral("%1 FileKey %2 not found").arg(muid).arg(key));
        return nullptr;
    }
    const QVector<UploadFilesRequest *> requests = startUpload({ key }, { file }, watchData);
    return requests.isEmpty() ? nullptr : requests.first();
}

QVector<UploadFilesRequest *> Uploader::uploadPendingFiles(unsigned int fileType, const QSharedPointer<WatchData> &watchData)
{
    const QString muid = muidOrUnknown(watchData);
    Logger::LogInformation("Uploader::uploadPendingFiles", QStringLiteral("%1 FileType: %2").arg(muid).arg(fileType));
    if (!iStore || !watchData)
        return {};
    QList<Key> keys;
    const QVector<PendingUploadsStore::File> files = iStore->getFilesByType(muid, fileType, &keys);
    return startUpload(keys, files, watchData);
}

bool Uploader::getFile(const Key &key, PendingUploadsStore::File &file) const
{
    return iStore && iStore->getFile(key, file);
}

int Uploader::megabytesSetting(const ConfigService &configService, const char *key, const char *category)
{
    bool ok = false;
    const qint64 megabytes = configService.getConfigValue(QString::fromLatin1(key)).toLongLong(&ok, 10);
    // Both callers take 0 as no limit, so a missing or unreadable setting switches the limit off.
    if (!ok)
        return 0;
    if (megabytes < 0) {
        Logger::LogWarning(category, QStringLiteral("%1 is negative (%2) => 0").arg(QLatin1String(key)).arg(megabytes));
        return 0;
    }
    // Compared by division, so a huge setting cannot overflow the product. INT_MAX / 1048576 is
    // 2047: a setting of 2047 gives 2146435072 bytes, while 2048 would be one byte past INT_MAX
    // and gives INT_MAX.
    constexpr qint64 most = std::numeric_limits<int>::max();
    return int(megabytes > most / kBytesPerMegabyte ? most : megabytes * kBytesPerMegabyte);
}

QByteArray Uploader::truncateFile(const QByteArray &bytes, int limit) const
{
    if (limit != 0 && limit < bytes.size()) {
        Logger::LogInformation("Uploader::truncateFile", QStringLiteral("Truncate file: %2 => %3 bytes").arg(bytes.size()).arg(limit));
        return bytes.left(limit);
    }
    return bytes;
}

// Packs greedily in the given order, without sorting, so keys and files stay paired. With a limit
// of 8 MB, files of 3, 4 and 5 MB give the groups 3+4 and 5, as 7+5 exceeds 8. Lists of different
// length give no groups, and so no requests.
QVector<Uploader::UploadGroup> Uploader::createGroups(
    const UploadFilesRequest::Files &uploads, const QList<Key> &keys, const ConfigService &configService) const
{
    const char category[] = "Uploader::createGroups";
    Logger::LogInformation(category, QStringLiteral("Create upload groups from %1 files").arg(uploads.size()));
    QVector<UploadGroup> groups;
    if (uploads.size() != keys.size()) {
        Logger::LogError(0, category, QStringLiteral("%1 files, but only %2 keys").arg(uploads.size()).arg(keys.size()));
        return groups;
    }
    const qint64 limit = megabytesSetting(configService, CSKey::upload_request_limit_mb, category);

    UploadGroup current;
    qint64 total = 0;
    auto close = [&] {
        Logger::LogInformation(category,
            QStringLiteral("Group %1. %2 files. Size %3").arg(groups.size()).arg(current.files.size()).arg(total));
        groups.append(current);
        current = UploadGroup();
        total = 0;
    };
    // Each file joins the open group first, then the size of the next one decides whether to close
    // it. A group holding only empty files has a total of 0 and stays open, whatever the next
    // size.
    for (int i = 0; i < uploads.size(); ++i) {
        const auto &upload = uploads.at(i);
        Logger::LogInformation(category,
            QStringLiteral("Add file %1 (Key %2 File %3 Size %4) to group")
                .arg(i)
                .arg(keys.at(i))
                .arg(upload.first)
                .arg(upload.second.size()));
        current.files.append(upload);
        current.keys.append(keys.at(i));
        total += upload.second.size();
        // A group may reach the limit; a file larger than the limit stands alone.
        if (i + 1 < uploads.size() && total != 0 && limit != 0 && limit < total + uploads.at(i + 1).second.size())
            close();
    }
    // The loop closes a group only when another file follows, so the last one is still open here.
    close();
    return groups;
}

void Uploader::removeUploadingFiles(QList<Key> &keys, QVector<PendingUploadsStore::File> &files)
{
    QSet<Key> inFlight;
    for (const RequestData &data : qAsConst(iRequests)) {
        for (Key key : data.keys)
            inFlight.insert(key);
    }
    // The index moves on only when nothing was removed, since a removal slides the next key into
    // place. Both lists lose the same position to keep the pairing; the size test covers a shorter
    // file list.
    for (int i = 0; i < keys.size();) {
        if (inFlight.contains(keys.at(i))) {
            keys.removeAt(i);
            if (i < files.size())
                files.remove(i);
        } else {
            ++i;
        }
    }
}

// QObject's destructor emits destroyed, when the UploadFilesRequest part is already gone: the
// pointer serves only for comparing addresses, and must not be cast down or called. Hence the
// search through the map instead of a lookup.
void Uploader::onRequestDestroyed(QObject *request)
{
    for (auto it = iRequests.begin(); it != iRequests.end(); ++it) {
        if (static_cast<QObject *>(it.key()) == request) {
            delete it.value().configService;
            iRequests.erase(it);
            return;
        }
    }
}

void Uploader::onUploadFilesRequestAccepted(UploadFilesRequest::Files, QString aActivityId)
{
    auto *request = qobject_cast<UploadFilesRequest *>(sender());
    // sender() is null unless a signal led here, so a direct call changes nothing. The keys come
    // from the entry, as the signal carries only files.
    const auto entry = request ? iRequests.constFind(request) : iRequests.constEnd();
    if (entry == iRequests.constEnd() || !iStore)
        return;
    // At once, before anything else happens: from here a restart must not send these again.
    iStore->noteAccepted(entry->keys, aActivityId);
}

void Uploader::onUploadFilesRequestResult(UploadFilesRequest::Files aFiles, int aErrorType, QString aErrStr)
{
    const char category[] = "Uploader::onUploadFilesRequestResult";
    auto *request = qobject_cast<UploadFilesRequest *>(sender());
    const auto entry = request ? iRequests.find(request) : iRequests.end();
    if (entry == iRequests.end()) {
        Logger::LogWarning(category, QStringLiteral("Unexpected UploadFilesRequest response"));
        if (request)
            request->deleteLater();
        return;
    }
    // Copied because the erase invalidates the iterator. The entry goes before any signal is
    // emitted, so a listener may start the same keys again without their being left out as on
    // their way, and a second result from this request counts as unexpected.
    const RequestData data = entry.value();
    iRequests.erase(entry);

    if (aFiles.size() == data.keys.size()) {
        Logger::LogInformation(category,
            QStringLiteral("Upload %1 files %2").arg(aFiles.size()).arg(aErrorType == 0 ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    } else {
        Logger::LogWarning(category, QStringLiteral("Upload of %1 files, but %2 keys").arg(aFiles.size()).arg(data.keys.size()));
    }
    // The request itself lives on until the event loop deletes it, so nothing below may make it
    // use its configuration.
    delete data.configService;

    const SessionID id(data.muid.toStdWString());
    Result result;
    result.request = request;
    result.keys = data.keys;
    result.files = aFiles;
    result.errorType = aErrorType;
    result.response = aErrStr;
    // Directly connected listeners can still read the files through getFile here; those of a
    // successful upload may be removed further down.
    emit uploaderResult(id, result);

    if (aErrorType != 0) {
        Logger::LogInformation(category, QStringLiteral("Update failed attempts of %1 files").arg(data.keys.size()));
        // The service finished with the activity and failed it: the next attempt sends the
        // files anew. Without its verdict (no answer) the next attempt polls it again.
        if (aErrorType == UploadFilesRequest::ProcessingFailed && iStore) {
            for (Key key : data.keys)
                iStore->forgetAccepted(key);
        }
        // A key the store cannot update is logged and the rest still get their attempt counted.
        // Unless forgotten above, a noted activity stays.
        for (Key key : data.keys) {
            if (!iStore || !iStore->fileUploadFailed(key))
                Logger::LogError(0, category, QStringLiteral("Failed to update file for key: %1").arg(key));
        }
        emit ErrorSignaller::instance().errorReport(data.muid, aErrorType, aErrStr, request->failure());
    } else {
        PendingUploadsStore::File stored;
        // Only a request with a single key can leave its workout behind; a workout sent in a group
        // is removed with the others. A file no longer found also takes the removal branch.
        if (data.keys.size() == 1 && getFile(data.keys.first(), stored)
            && FitnessFileInfo::isWorkoutFile(stored.fileId)) {
            Logger::LogInformation(category, QStringLiteral("Leave workout in store: %1").arg(stored.fileId));
        } else {
            Logger::LogInformation(category, QStringLiteral("Remove %1 files from uploads store").arg(data.keys.size()));
            for (Key key : data.keys) {
                if (!iStore || !iStore->removeUploaded(key))
                    Logger::LogError(0, category, QStringLiteral("Failed to remove file for key: %1").arg(key));
            }
        }
        emit uploaderProgress(id, aFiles.isEmpty() ? QString() : aFiles.first().first);
    }
    // Deferred because this slot runs inside the request's own signal, and failure() was still
    // read from it above.
    request->deleteLater();
}
