/*
 * Keeps watch files waiting for upload, in memory by key and on disk as
 * <storeDir>/<muid>/<fileId>-<timeSecs>-<attempts>. New files come in through addFile() and those
 * of earlier runs through reload(); both end in addToStore(), which fills iFiles and the type
 * index iFileTypeMatches. iMutex guards these maps, the digest cache and the two records per
 * watch, and the helpers ending in _nolock expect it to be held. Disk changes come before the
 * matching change in memory, so a failed one leaves the entry as it was. fileCountChanged is
 * emitted with the lock released, so that a slot can call the store again.
 */
#include "PendingUploadsStore.h"

#include "AcceptedRecord_p.h"
#include "DirListTracker.h"
#include "ExportHelper.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "Logger.h"
#include "Preferences.h"
#include "RawCopy.h"
#include "RetryUtils.h"
#include "StoreDisk_p.h"
#include "Time.h"
#include "UploadedRecord_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <map>

namespace {

// A file number reused within a second meets its own earlier name; the time moves on until
// a name is free, a bounded number of times.
constexpr int kNameTries = 1000;
// Access for the owner of the folder alone.
constexpr unsigned int kWatchFolderMode = 0700;

// Trace lines of the per-file paths are off unless asked for; their text is not built then.
bool traceEnabled()
{
    return (Logger::GetInstance()->GetLevel() & Trace) != 0;
}

} // namespace

struct PendingUploadsStore::UploadedRecords
{
    std::map<QString, UploadedRecord> byMuid;
};

// One record for each watch, made on first use. A std::map leaves its nodes in place as others are
// added, so the pointer that acceptedRecord_nolock() hands out stays valid.
struct PendingUploadsStore::AcceptedRecords
{
    std::map<QString, AcceptedRecord> byMuid;
};

PendingUploadsStore::File::File()
    : timeSecs(Util::Time::now().getSecs())
    , attempts(0)
{ }

PendingUploadsStore::File::File(const QString &muid, const QString &fileId, const QByteArray &bytes)
    : muid(muid)
    , fileId(fileId)
    , bytes(bytes)
    , timeSecs(Util::Time::now().getSecs())
    , attempts(0)
{ }

// Reads nothing from disk; files of earlier runs are entered by reload().
PendingUploadsStore::PendingUploadsStore(const QString &storeDir, QObject *parent)
    : QObject(parent)
    , iStoreDir(storeDir)
    , iUploaded(new UploadedRecords)
    , iAccepted(new AcceptedRecords)
{
    Logger::LogInformation("PendingUploadsStore::PendingUploadsStore",
        QStringLiteral("Store pending uploads in: %1").arg(iStoreDir));
}

PendingUploadsStore::~PendingUploadsStore() = default;

// Returns 0, without a signal, when the file is refused or cannot be written. The file is entered
// in memory only once it has its final name on disk.
PendingUploadsStore::Key PendingUploadsStore::addFile(const File &file)
{
    const char *category = "PendingUploadsStore::addFile";
    Key key = 0;
    {
        QMutexLocker locker(&iMutex);
        // Both become parts of a path, so they are checked before any path is built.
        if (!isValidMUID(file.muid) || !isValidFileId(file.fileId)) {
            Logger::LogError(0, category,
                QStringLiteral("Refused file %1 of watch %2: not fit for a file name")
                    .arg(file.fileId, file.muid));
            return 0;
        }
        // Also creates the watch's folder when it is missing, which the staged file below needs.
        QString path = makeFilePath(file);
        // reloadFolder() passes by files without bytes, so an empty one would not come back in the
        // next run.
        if (file.bytes.isEmpty()) {
            Logger::LogWarning(category, QStringLiteral("Empty bytes given trying to add: %1").arg(path));
            return 0;
        }

        // The record is read before the file is there, so that a line an earlier file of the
        // same bytes left behind is known as stale, and goes, before the new file is stored.
        QByteArray uploadKey;
        AcceptedRecord *accepted = acceptedRecord_nolock(file.muid);
        // Hashing the bytes is put off until a line with this file id exists; otherwise uploadKey
        // stays empty and is computed when first needed. The record's ids are lower case.
        if (accepted && accepted->names(file.fileId.toLower().toLatin1())) {
            uploadKey = StoreDisk::uploadKey(file.fileId, file.bytes);
            // Should the line stay, a later run polls the activity that holds these same bytes.
            if (!accepted->storing(uploadKey))
                Logger::LogWarning(category, QStringLiteral("%1 may be taken for an earlier upload of its bytes").arg(path));
        }

        const QString folder = watchFolder(file.muid);
        // The bytes are written to a staged file and get their stored name in one later step; a
        // staging name left over from a killed run is removed by reloadFolder().
        StoreDisk::StagedFile staged(folder);
        if (!staged.write(file.bytes)) {
            Logger::LogInformation(
                category, QStringLiteral("Failed to write %1. Error %2").arg(path).arg(staged.error()));
            return 0;
        }
        File stored = file;
        StoreDisk::Outcome placed = StoreDisk::Outcome::NameTaken;
        // The first try uses the file's own time, each further one a second more: if the name with
        // 1700000000 is taken, 1700000001 is next. After 1000 tries the file is refused.
        for (int tries = 0; placed == StoreDisk::Outcome::NameTaken && tries < kNameTries; ++tries) {
            if (tries > 0)
                ++stored.timeSecs;
            placed = staged.place(makeFileName(stored.fileId, stored.timeSecs, stored.attempts), false);
        }
        if (placed != StoreDisk::Outcome::Done) {
            // A taken name is an outcome and not a file error, so RenameError stands for it in the
            // log.
            const int error
                = placed == StoreDisk::Outcome::NameTaken ? QFileDevice::RenameError : staged.error();
            Logger::LogInformation(
                category, QStringLiteral("Failed to write %1. Error %2").arg(path).arg(error));
            return 0;
        }
        if (stored.timeSecs != file.timeSecs) {
            const QString taken = path;
            path = folder + QLatin1Char('/') + makeFileName(stored.fileId, stored.timeSecs, stored.attempts);
            Logger::LogInformation(category, QStringLiteral("%1 exists, stored as %2").arg(taken, path));
        }
        Logger::LogInformation(
            category, QStringLiteral("Saved: %1 (%2 bytes)").arg(path).arg(stored.bytes.size()));
        key = addToStore(stored);
        // The digest is already known here, so it is cached to spare uploadKey_nolock() a second
        // pass over the bytes.
        if (!uploadKey.isEmpty())
            iUploadKeys.insert(key, uploadKey);
    }
    emit fileCountChanged();
    return key;
}

// Deletes the file on disk first and gives up if that fails, so that the entry remains and the
// removal can be tried again. A file that is already missing counts as removed.
bool PendingUploadsStore::removeFile(const Key &key, File *removed)
{
    const char *category = "PendingUploadsStore::removeFile";
    {
        QMutexLocker locker(&iMutex);
        const auto it = iFiles.find(key);
        if (it == iFiles.end()) {
            Logger::LogInformation(category, QStringLiteral("Key %1 not found").arg(key));
            return false;
        }
        const QString path = makeFilePath(*it);
        QFileDevice::FileError error = QFileDevice::NoError;
        bool missing = false;
        if (StoreDisk::removeFile(path, error, &missing) != StoreDisk::Outcome::Done) {
            if (!missing) {
                Logger::LogError(
                    0, category, QStringLiteral("Failed to remove %1. Error %2").arg(path).arg(error));
                return false;
            }
            Logger::LogWarning(
                category, QStringLiteral("%1 is already gone; key %2 dropped").arg(path).arg(key));
        }

        // No later run polls for a file that is gone: the record passes by lines of files it
        // does not hold, so none is written here.
        AcceptedRecord *accepted = acceptedRecord_nolock(it->muid);
        // Must come before the erase below, because uploadKey_nolock() may still have to hash the
        // bytes held in iFiles.
        if (accepted && accepted->names(it->fileId.toLower().toLatin1()))
            accepted->left(uploadKey_nolock(key));
        iUploadKeys.remove(key);

        const QString typeKey = makeFileTypeKey(*it);
        const auto matches = iFileTypeMatches.find(typeKey);
        if (matches == iFileTypeMatches.end() || !matches->removeOne(key)) {
            Logger::LogError(0, category,
                QStringLiteral("EEK! iFileTypeMatches does not contain key %1 for type %2")
                    .arg(key)
                    .arg(typeKey));
        }
        // Copied out before the erase, which invalidates the iterator.
        if (removed)
            *removed = *it;
        Logger::LogInformation(category,
            QStringLiteral("Removed key %1 => %2:%3 (%4 bytes)")
                .arg(key)
                .arg(it->muid, it->fileId)
                .arg(it->bytes.size()));
        iFiles.erase(it);
    }
    emit fileCountChanged();
    return true;
}

// Notes step and workout files as uploaded, then removes the file, whatever its type. With this
// order, a run killed in between leaves a noted file in the store and not a removed one without a
// note. A failed note is logged and does not stop the removal; the result tells of the removal
// alone.
bool PendingUploadsStore::removeUploaded(const Key &key, File *removed)
{
    {
        QMutexLocker locker(&iMutex);
        const auto it = iFiles.constFind(key);
        if (it != iFiles.constEnd() && isValidMUID(it->muid)
            && (FitnessFileInfo::isStepFile(it->fileId) || FitnessFileInfo::isWorkoutFile(it->fileId))) {
            auto record = iUploaded->byMuid.try_emplace(it->muid, watchFolder(it->muid)).first;
            if (!record->second.add(uploadKey_nolock(key))) {
                Logger::LogError(0, "PendingUploadsStore::removeUploaded",
                    QStringLiteral("Failed to note %1 of %2 as uploaded").arg(it->fileId, it->muid));
            }
        }
    }
    // Called with the lock released, since removeFile() takes it itself.
    return removeFile(key, removed);
}

// Answers by file id and content, so the same id with other bytes is not taken for uploaded. It
// may create the watch's record although the method is const.
bool PendingUploadsStore::wasUploaded(const QString &muid, const QString &fileId, const QByteArray &bytes) const
{
    QMutexLocker locker(&iMutex);
    if (!isValidMUID(muid))
        return false;
    return iUploaded->byMuid.try_emplace(muid, watchFolder(muid)).first->second.contains(StoreDisk::uploadKey(fileId, bytes));
}

// Gives null for a MUID that is not fit for a folder name. The record belongs to the store, and
// the pointer is to be used only while iMutex is held.
AcceptedRecord *PendingUploadsStore::acceptedRecord_nolock(const QString &muid) const
{
    if (!isValidMUID(muid))
        return nullptr;
    // The record keeps this callback for later, so muid is captured by value. It runs inside calls
    // to the record, when the lock is already held, and so must not lock again.
    const auto held = [this, muid](const QSet<QByteArray> &fileIds) { return heldKeys_nolock(muid, fileIds); };
    return &iAccepted->byMuid.try_emplace(muid, watchFolder(muid), held).first->second;
}

// Hashes a file at most once while it is cached. The cached value survives the renames of
// fileUploadFailed(), as it depends on the file id and bytes but not on time or attempts. Empty
// for an unknown key.
QByteArray PendingUploadsStore::uploadKey_nolock(const Key &key) const
{
    const auto cached = iUploadKeys.constFind(key);
    if (cached != iUploadKeys.constEnd())
        return cached.value();
    const auto it = iFiles.constFind(key);
    if (it == iFiles.constEnd())
        return QByteArray();
    return iUploadKeys.insert(key, StoreDisk::uploadKey(it->fileId, it->bytes)).value();
}

// Tells the record which of the named files still exist, first from memory and then from disk. The
// second pass matters when a record is first used before reload() has entered the folder: without
// it, notes of files still waiting there would be dropped.
QSet<QByteArray> PendingUploadsStore::heldKeys_nolock(const QString &muid, const QSet<QByteArray> &fileIds) const
{
    QSet<QByteArray> held;
    QSet<QString> entered;
    for (auto it = iFiles.cbegin(); it != iFiles.cend(); ++it) {
        if (it->muid != muid)
            continue;
        // Names of all the watch's files are gathered, whatever their id, so that the disk pass
        // reads none of them again.
        entered.insert(makeFileName(it->fileId, it->timeSecs, it->attempts));
        if (fileIds.contains(it->fileId.toLower().toLatin1()))
            held.insert(uploadKey_nolock(it.key()));
    }
    // A file on disk that this run has not entered (yet) is still the store's.
    const StoreDisk::Folder disk(watchFolder(muid));
    for (const QString &name : disk.fileNames()) {
        File file;
        // The name alone decides before any bytes are read; only files with a wanted id are
        // opened.
        if (entered.contains(name) || !readStoredName(name, file) || !fileIds.contains(file.fileId.toLower().toLatin1()))
            continue;
        qint64 size = 0;
        // Uses the same size limit and the same refusal of empty files as reloadFolder(), so a
        // file that could not be entered does not count as held.
        if (disk.read(name, kMaxFileBytes, file.bytes, size) == StoreDisk::Folder::Read::Done && !file.bytes.isEmpty())
            held.insert(StoreDisk::uploadKey(file.fileId, file.bytes));
    }
    return held;
}

// Notes all the files or none. One unknown key, or files of two watches, refuses the whole call,
// since a record covers a single watch and an activity a single send.
bool PendingUploadsStore::noteAccepted(const QList<Key> &keys, const QString &activityId)
{
    const char *category = "PendingUploadsStore::noteAccepted";
    QMutexLocker locker(&iMutex);
    QList<QByteArray> uploadKeys;
    QString muid;
    bool known = !keys.isEmpty();
    for (const Key key : keys) {
        const auto it = iFiles.constFind(key);
        // The first key sets the watch; the later ones must match it.
        known = known && it != iFiles.constEnd() && (uploadKeys.isEmpty() || it->muid == muid);
        if (!known)
            break;
        muid = it->muid;
        uploadKeys.append(uploadKey_nolock(key));
    }
    AcceptedRecord *record = known ? acceptedRecord_nolock(muid) : nullptr;
    if (!record || !record->note(uploadKeys, activityId)) {
        for (const Key key : keys)
            Logger::LogError(0, category, QStringLiteral("Failed to note key %1 as accepted activity %2").arg(key).arg(activityId.left(80)));
        return false;
    }
    for (const Key key : keys)
        Logger::LogInformation(category, QStringLiteral("Noted %1:%2 as accepted activity %3").arg(muid, iFiles.value(key).fileId, activityId));
    return true;
}

bool PendingUploadsStore::noteAccepted(const Key &key, const QString &activityId)
{
    return noteAccepted(QList<Key> { key }, activityId);
}

// Empty when the key is unknown or nothing is noted. The check by file id comes first, so that a
// file no line names is not hashed.
QString PendingUploadsStore::acceptedActivity(const Key &key) const
{
    QMutexLocker locker(&iMutex);
    const auto it = iFiles.constFind(key);
    AcceptedRecord *record = it == iFiles.constEnd() ? nullptr : acceptedRecord_nolock(it->muid);
    if (!record || !record->names(it->fileId.toLower().toLatin1()))
        return QString();
    return record->activityOf(uploadKey_nolock(key));
}

// False for an unknown key or a failed write; true without touching the disk when no line names
// the file id, as there is nothing to take back.
bool PendingUploadsStore::forgetAccepted(const Key &key)
{
    QMutexLocker locker(&iMutex);
    const auto it = iFiles.constFind(key);
    AcceptedRecord *record = it == iFiles.constEnd() ? nullptr : acceptedRecord_nolock(it->muid);
    if (!record)
        return false;
    return !record->names(it->fileId.toLower().toLatin1()) || record->forget(uploadKey_nolock(key));
}

// Records a failed attempt in the file name, where it outlives the run: <fileId>-1700000000-0
// becomes <fileId>-<now>-1. The number of files stays the same, so no signal is emitted.
bool PendingUploadsStore::fileUploadFailed(const Key &key)
{
    const char *category = "PendingUploadsStore::fileUploadFailed";
    QMutexLocker locker(&iMutex);
    const auto it = iFiles.find(key);
    if (it == iFiles.end())
        return false;

    const QString oldPath = makeFilePath(*it);
    // The new values are tried on a copy, and the entry is changed only after the rename has
    // succeeded; otherwise later renames and removals would look for a name that is not on disk.
    File updated = *it;
    ++updated.attempts;
    updated.timeSecs = Util::Time::now().getSecs();
    QString newPath;
    QFileDevice::FileError error = QFileDevice::NoError;
    StoreDisk::Outcome renamed = StoreDisk::Outcome::NameTaken;
    // As in addFile(), a taken name moves the time on by a second, and an existing file is not
    // replaced.
    for (int tries = 0; renamed == StoreDisk::Outcome::NameTaken && tries < kNameTries; ++tries) {
        if (tries > 0)
            ++updated.timeSecs;
        newPath = makeFilePath(updated);
        renamed = StoreDisk::renameNoReplace(oldPath, newPath, error);
    }
    if (renamed != StoreDisk::Outcome::Done) {
        // The record keeps the name the file still has on disk.
        Logger::LogError(0, category, QStringLiteral("Failed to rename %1 to %2").arg(oldPath, newPath));
        return false;
    }
    // Time and attempts are no part of the type key or the upload key, so the index and the digest
    // cache need no update.
    it->attempts = updated.attempts;
    it->timeSecs = updated.timeSecs;
    Logger::LogInformation(category, QStringLiteral("Renamed %1 to %2").arg(oldPath, newPath));
    return true;
}

bool PendingUploadsStore::getFile(const Key &key, File &file) const
{
    QMutexLocker locker(&iMutex);
    return getFile_nolock(key, file);
}

bool PendingUploadsStore::exists(const Key &key) const
{
    QMutexLocker locker(&iMutex);
    return iFiles.contains(key);
}

QList<PendingUploadsStore::Key> PendingUploadsStore::getKeys() const
{
    QMutexLocker locker(&iMutex);
    return iFiles.keys();
}

// There is no index by watch alone, so this goes through all the files.
QList<PendingUploadsStore::Key> PendingUploadsStore::getKeysOf(const QString &muid) const
{
    QMutexLocker locker(&iMutex);
    QList<Key> keys;
    for (auto it = iFiles.cbegin(); it != iFiles.cend(); ++it) {
        if (it->muid == muid)
            keys.append(it.key());
    }
    return keys;
}

QList<PendingUploadsStore::Key> PendingUploadsStore::getKeysByType(
    const QString &muid, unsigned int fileType) const
{
    QMutexLocker locker(&iMutex);
    return getKeysByType_nolock(muid, fileType);
}

// Copies the files out under one lock, so they belong to the same moment as `keys`. Both lists
// have the same order, which lets a caller pair them by position.
QVector<PendingUploadsStore::File> PendingUploadsStore::getFilesByType(
    const QString &muid, unsigned int fileType, QList<Key> *keys) const
{
    const char *category = "PendingUploadsStore::getFilesByType";
    QMutexLocker locker(&iMutex);
    const QList<Key> matches = getKeysByType_nolock(muid, fileType);
    QVector<File> files;
    files.reserve(matches.size());
    for (const Key key : matches) {
        File file;
        if (getFile_nolock(key, file)) {
            Logger::LogInformation(category, QStringLiteral("...Key %1 is a match").arg(key));
            files.append(file);
        } else {
            Logger::LogError(0, category,
                QStringLiteral("EEK! iFileTypeMatches has key (%1) to non-existant file").arg(key));
        }
    }
    if (keys)
        *keys = matches;
    return files;
}

// The type index narrows the search, then the id is compared exactly, including case. One id can
// be stored more than once, with different times; the one entered first is returned, and 0 when
// there is none.
PendingUploadsStore::Key PendingUploadsStore::getKeyById(const QString &muid, const QString &fileId) const
{
    const char *category = "PendingUploadsStore::getFileById";
    QMutexLocker locker(&iMutex);
    Logger::LogInformation(category, QStringLiteral("Find key of file: %1 %2").arg(muid, fileId));
    for (const Key key : getKeysByType_nolock(muid, fileIdToFileType(fileId))) {
        const auto it = iFiles.constFind(key);
        if (it != iFiles.constEnd() && it->fileId == fileId) {
            Logger::LogInformation(
                category, QStringLiteral("...Found match: %1 %2 => %3").arg(muid, fileId).arg(key));
            return key;
        }
    }
    return 0;
}

// Collected in a set, so a watch with several files appears once, in no particular order.
QList<QString> PendingUploadsStore::getMUIDs() const
{
    QMutexLocker locker(&iMutex);
    QSet<QString> muids;
    for (const Key key : iFiles.keys()) {
        File file;
        if (getFile_nolock(key, file))
            muids.insert(file.muid);
        else
            Logger::LogError(0, "PendingUploadsStore::getMUIDs", QStringLiteral("EEK! Mising file"));
    }
    return muids.values();
}

// Counts over all watches, unlike the lookups by type, which take a MUID.
int PendingUploadsStore::fileCountByFileType(unsigned int fileType) const
{
    QMutexLocker locker(&iMutex);
    int count = 0;
    for (const File &file : iFiles) {
        if (fileIdToFileType(file.fileId) == fileType)
            ++count;
    }
    return count;
}

// An empty MUID stands for every watch folder. May be called repeatedly: files already entered are
// recognised by name and skipped.
void PendingUploadsStore::reload(const QString &muid)
{
    Logger::LogInformation("PendingUploadsStore::reload",
        QStringLiteral("From dir: %1 %2")
            .arg(iStoreDir, muid.isEmpty() ? QString() : QStringLiteral("for ") + muid));
    // The whole tree is entered at start, before any export of the run: the exports' own
    // unfinished files beside the store's folders go then too.
    if (muid.isEmpty())
        RawCopy::sweepUnfinished(iStoreDir);
    // Hidden entries (".retry") are left out.
    const QStringList folders = QDir(iStoreDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : folders) {
        if (muid.isEmpty() || name == muid)
            reloadFolder(name);
    }
}

// Enters the stored files of one folder. The lock is held just for the list of known names and for
// each entry, not while files are read, so other threads can use the store during a long scan.
void PendingUploadsStore::reloadFolder(const QString &muid)
{
    const char *category = "PendingUploadsStore::reload";
    if (!isValidMUID(muid)) {
        Logger::LogWarning(category, QStringLiteral("Passed by folder %1: not a watch MUID").arg(muid));
        return;
    }
    const QString folder = watchFolder(muid);
    // The description files only prove that the folder belongs to a known watch.
    Preferences preferences(muid);
    // Both description files must load, otherwise the folder is passed by; their content is not
    // used further.
    if (!RetryUtils::loadPreferences(
            folder + QLatin1Char('/') + RetryUtils::prefsDataFilename(), preferences))
        return;
    FitnessDeviceInfo deviceInfo;
    if (!RetryUtils::loadFitnessDeviceInfo(
            folder + QLatin1Char('/') + RetryUtils::devInfoFilename(), deviceInfo))
        return;

    Logger::LogInformation(category, QStringLiteral("Scan: %1").arg(muid));
    QSet<QString> entered;
    {
        QMutexLocker locker(&iMutex);
        for (const File &file : qAsConst(iFiles)) {
            if (file.muid == muid)
                entered.insert(makeFileName(file.fileId, file.timeSecs, file.attempts));
        }
    }
    const std::wstring trackerMuid = muid.toStdWString();
    const StoreDisk::Folder disk(folder);
    int enteredFiles = 0;
    qint64 enteredBytes = 0;
    for (const QString &name : disk.fileNames()) {
        // Builds the full path only when a log line needs it.
        const auto path = [&] { return folder + QLatin1Char('/') + name; };
        // Hidden names are not stored files: unfinished staging files are deleted, others, such as
        // the accepted record, are left alone.
        if (name.startsWith(QLatin1Char('.'))) {
            if (StoreDisk::isStagingName(name)) {
                disk.remove(name);
                Logger::LogWarning(category, QStringLiteral("Removed unfinished file %1").arg(path()));
            }
            continue;
        }
        // Skipped without a log line, because the description files share this folder.
        if (!name.startsWith(QLatin1String("0x")))
            continue;
        File file;
        file.muid = muid;
        if (!readStoredName(name, file)) {
            Logger::LogWarning(category,
                QStringLiteral("Passed by %1: not a name <fileId>-<timeSecs>-<attempts>").arg(path()));
            continue;
        }
        // Decided by name before the bytes are read, which keeps a repeated reload cheap.
        if (entered.contains(name))
            continue;

        // Ten thousand stored files make ten thousand of these: trace only, with one summary
        // line for the folder.
        if (traceEnabled())
            Logger::LogTrace(category, QLatin1String("File: ") + name);
        qint64 size = 0;
        // Each failure case uses `continue` to go on with the next file of the loop; only Done
        // leaves the switch and reaches the code below.
        switch (disk.read(name, kMaxFileBytes, file.bytes, size)) {
        case StoreDisk::Folder::Read::OpenFailed:
            Logger::LogError(0, category,
                QStringLiteral("Failed to open %1 Error %2").arg(path()).arg(QFileDevice::OpenError));
            continue;
        case StoreDisk::Folder::Read::ReadFailed:
            Logger::LogError(0, category,
                QStringLiteral("Failed to read %1 Error %2").arg(path()).arg(QFileDevice::ReadError));
            continue;
        case StoreDisk::Folder::Read::TooLarge:
            Logger::LogWarning(category,
                QStringLiteral("Passed by %1: %2 bytes, more than a watch file holds").arg(path()).arg(size));
            continue;
        case StoreDisk::Folder::Read::Done:
            break;
        }
        // addFile() refuses empty files as well, so an entry from either way in has bytes.
        if (file.bytes.isEmpty()) {
            Logger::LogError(0, category,
                QStringLiteral("Failed to read %1 Error %2").arg(path()).arg(QFileDevice::NoError));
            continue;
        }
        DirListTracker::store(trackerMuid, file.bytes);
        {
            QMutexLocker locker(&iMutex);
            addToStore(file, true);
        }
        ++enteredFiles;
        enteredBytes += file.bytes.size();
        // Emitted once per file and outside the lock, so listeners can follow a long scan.
        emit fileCountChanged();
    }
    Logger::LogInformation(category,
        QStringLiteral("Scanned %1: %2 files entered (%3 bytes)").arg(muid).arg(enteredFiles).arg(enteredBytes));
}

// An empty name gives the watch's folder with a slash at the end. The path is only built, so it
// may name something that does not exist. A refused MUID or name gives a null string.
QString PendingUploadsStore::getFilePath(const QString &muid, const QString &name)
{
    if (!isValidMUID(muid) || (!name.isEmpty() && !ExportHelper::isSafePathComponent(name))) {
        Logger::LogError(0, "PendingUploadsStore::getFilePath",
            QStringLiteral("Refused the path of %1 in the folder of %2").arg(name, muid));
        return QString();
    }
    return watchFolder(muid) + QLatin1Char('/') + name;
}

// Fills in the id, time and attempts; MUID and bytes are left to the caller. Some fields may have
// been changed even when it returns false.
bool PendingUploadsStore::readStoredName(const QString &name, File &file)
{
    if (!name.startsWith(QLatin1String("0x")))
        return false;
    const QVector<QStringRef> parts = name.splitRef(QLatin1Char('-'));
    // A negative number adds a dash and so a fourth part: "0x1-5--1" is refused here.
    if (parts.size() != 3)
        return false;
    file.fileId = parts[0].toString();
    // Text that is no number reads as 0, and the comparison at the end catches it: "0x1-abc-0"
    // would be written back as "0x1-0-0".
    file.timeSecs = parts[1].toLongLong();
    file.attempts = parts[2].toInt();
    // Only a name exactly as the store writes it: renames and the removal go by the name
    // the record gives, so a file under another spelling ("-x", "+7", "01") would stay
    // behind and come back, and two spellings that read alike would both be taken.
    return isValidFileId(file.fileId) && makeFileName(file.fileId, long(file.timeSecs), file.attempts) == name;
}

QString PendingUploadsStore::makeFileName(QString fileId, long timeSecs, int attempts)
{
    return QStringLiteral("%1-%2-%3").arg(fileId).arg(timeSecs).arg(attempts);
}

// The MUID names a folder right under the store, so it has to be a single path component.
bool PendingUploadsStore::isValidMUID(const QString &muid)
{
    return ExportHelper::isSafePathComponent(muid);
}

bool PendingUploadsStore::isValidFileId(const QString &fileId)
{
    return FitnessFileInfo::isHexFileId(fileId, 1, 8);
}

// Leaves `file` untouched when the key is unknown.
bool PendingUploadsStore::getFile_nolock(const Key &key, File &file) const
{
    const auto it = iFiles.constFind(key);
    if (it == iFiles.constEnd()) {
        Logger::LogTrace("PendingUploadsStore::getFile", QStringLiteral("Key %1 not found").arg(key));
        return false;
    }
    if (traceEnabled()) {
        Logger::LogTrace("PendingUploadsStore::getFile",
            QStringLiteral("Key %1 => %2:%3 (%4 bytes)")
                .arg(key)
                .arg(it->muid, it->fileId)
                .arg(it->bytes.size()));
    }
    file = *it;
    return true;
}

// Looks the type up through a made-up file id, so that the index key is built in the same way as
// when files are entered. Type 0x12 is shifted to "120000"; dropping the last four digits gives
// "12" again, which is padded to "0012".
QList<PendingUploadsStore::Key> PendingUploadsStore::getKeysByType_nolock(
    const QString &muid, unsigned int fileType) const
{
    File probe;
    probe.muid = muid;
    probe.fileId = QString::number(quint32(fileType) << 16, 16);
    Logger::LogInformation(
        "PendingUploadsStore::getKeysByType", QStringLiteral("Search for type %1 matches").arg(probe.fileId));
    // value() returns an empty list for a type without files and adds nothing to the index.
    return iFileTypeMatches.value(makeFileTypeKey(probe));
}

// The common last step for new and reloaded files; the caller holds the lock. Keys count up and
// are not stored on disk, so a file gets another one in each run.
PendingUploadsStore::Key PendingUploadsStore::addToStore(const File &file, bool perFileTrace)
{
    const char *category = "PendingUploadsStore::addToStore";
    // A reload passes perFileTrace, so the texts for its many files are not even built unless
    // tracing is on.
    const bool logged = !perFileTrace || traceEnabled();
    const auto line = [&](const QString &text) {
        if (perFileTrace)
            Logger::LogTrace(category, text);
        else
            Logger::LogInformation(category, text);
    };
    const Key key = ++iLastKey;
    iFiles.insert(key, file);
    if (logged)
        line(QStringLiteral("Key %1 (%2 bytes)").arg(QString::number(key), QString::number(file.bytes.size())));
    const QString typeKey = makeFileTypeKey(file);
    // operator[] creates the list for the first file of a type. Appending keeps the order of
    // entry, which getKeyById() relies on for its first match.
    QList<Key> &matches = iFileTypeMatches[typeKey];
    matches.append(key);
    if (logged)
        line(QStringLiteral("Type %1 => Key %2 (%3 matches)")
                 .arg(typeKey, QString::number(key), QString::number(matches.size())));
    return key;
}

// Not a plain getter: it creates the watch's folder when that is missing. The MUID and file id
// must have been checked before.
QString PendingUploadsStore::makeFilePath(const File &file) const
{
    const char *category = "PendingUploadsStore::makeFilePath";
    const QString folder = watchFolder(file.muid);
    if (!QFileInfo(folder).isDir()) {
        Logger::LogInformation(category, QStringLiteral("Make directory %1").arg(folder));
        StoreDisk::makeFolder(folder, kWatchFolderMode);
    }
    const QString path = folder + QLatin1Char('/') + makeFileName(file.fileId, file.timeSecs, file.attempts);
    Logger::LogInformation(category, QStringLiteral("File path %1").arg(path));
    return path;
}

// The type is padded to four hex digits, the most that an id of eight digits can give. With this
// fixed width at the end, two different pairs of watch and type cannot run together into one key.
QString PendingUploadsStore::makeFileTypeKey(const File &file)
{
    const QString type
        = QString::number(fileIdToFileType(file.fileId), 16).rightJustified(4, QLatin1Char('0'));
    if (traceEnabled())
        Logger::LogTrace(
            "PendingUploadsStore::makeFileTypeKey", QStringLiteral("%1 => %2").arg(file.fileId, type));
    return file.muid + type;
}

// The type is what stands before the last four hex digits: "0x00040012" gives "0004", hence 4. An
// id of four digits or fewer, such as "0x12", leaves nothing and has type 0, as does text that is
// not hexadecimal.
unsigned int PendingUploadsStore::fileIdToFileType(const QString &fileId)
{
    QString digits = fileId.startsWith(QLatin1String("0x")) ? fileId.mid(2) : fileId;
    digits.chop(4);
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const unsigned int type = digits.toUInt(&ok, 16);
    return ok ? type : 0;
}

// Joins the parts without checking them, so callers that get a MUID from outside test it with
// isValidMUID() first.
QString PendingUploadsStore::watchFolder(const QString &muid) const
{
    return iStoreDir + QLatin1Char('/') + muid;
}
