/*
 * Reads and writes a watch's two description files and turns loose .mkbin files into stored
 * retries. Both loads go through readDescription, which bounds the size, and both saves through
 * replaceFile, which swaps the whole file. makeMKBinRetries and addMKBinsForRetry share
 * storeRetries: the first moves files lying in the watch's store folder, the second copies files
 * from given paths and leaves them in place. A file passes a header check, gets an unused id, is
 * added to the store and, when moved, is deleted last.
 */
#include "RetryUtils.h"

#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "Preferences.h"
#include "StoreDisk_p.h"
#include "Time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kMaxDescriptionBytes = 1024 * 1024;
// Ids are given out downward from here: 0x0091ffff, 0x0091fffe and so on.
constexpr quint32 kFirstRetryId = 0x0091ffff;
constexpr int kRetryNameTries = 100;
constexpr unsigned int kWatchFolderMode = 0700;

// A description file whole, when it exists, opens and is not over the size limit; a missing
// one is told as information, an unreadable one as an error.
bool readDescription(const QString &path, const char *category, const char *missingText, QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        Logger::LogInformation(category, QString::fromLatin1(missingText).arg(path));
        return false;
    }
    QFile file(path);
    // The size is tested before opening, and readAtMost bounds the read again in case the file
    // grows in between.
    if (info.size() > kMaxDescriptionBytes || !file.open(QIODevice::ReadOnly)
        || !StoreDisk::readAtMost(file, kMaxDescriptionBytes, bytes)) {
        Logger::LogError(0, category, QStringLiteral("Failed to open: %1").arg(path));
        return false;
    }
    return true;
}

// Replaces the file as a whole: a crash leaves the old contents or the new.
bool replaceFile(const QString &path, const QByteArray &bytes, QFileDevice::FileError &error)
{
    const QFileInfo info(path);
    StoreDisk::StagedFile staged(info.absolutePath());
    // place runs only after a successful write, so a failed write leaves the file at path as it
    // was.
    const bool written
        = staged.write(bytes) && staged.place(info.fileName(), true) == StoreDisk::Outcome::Done;
    error = staged.error();
    return written;
}

bool isStoreOwnFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    PendingUploadsStore::File stored;
    return name == RetryUtils::devInfoFilename() || name == RetryUtils::prefsDataFilename()
        || PendingUploadsStore::readStoredName(name, stored);
}

QString retryIdText(quint32 id)
{
    // Pads to eight hex digits: 0x91ffff becomes 0x0091ffff.
    return QStringLiteral("0x%1").arg(id, 8, 16, QLatin1Char('0'));
}

} // namespace

QString RetryUtils::devInfoFilename()
{
    return QStringLiteral("deviceinfo.dat");
}

QString RetryUtils::prefsDataFilename()
{
    return QStringLiteral("preferences.dat");
}

bool RetryUtils::loadFitnessDeviceInfo(const QString &path, FitnessDeviceInfo &info)
{
    const char *category = "RetryUtils::loadFitnessDeviceInfo";
    QByteArray bytes;
    if (!readDescription(path, category, "Missing devinfo file: %1", bytes))
        return false;
    // Keeps only what stands before the first zero byte. The rest is taken as Latin-1 and handed
    // on as UTF-8, so a byte 0xE9 reaches deserialize as 0xC3 0xA9.
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    if (!info.deserialize(QString::fromLatin1(bytes).toUtf8().toStdString())) {
        Logger::LogError(0, category, QStringLiteral("Failed to read device info: %1").arg(path));
        return false;
    }
    return true;
}

bool RetryUtils::saveFitnessDeviceInfo(const QString &path, const FitnessDeviceInfo &info)
{
    // The staged file needs its folder to exist. The outcome is not looked at here; without the
    // folder, replaceFile fails and is logged.
    StoreDisk::makeFolder(QFileInfo(path).absolutePath(), kWatchFolderMode);
    QFileDevice::FileError error = QFileDevice::NoError;
    if (!replaceFile(path, QByteArray::fromStdString(info.serialize()), error)) {
        Logger::LogInformation("RetryUtils::saveFitnessDeviceInfo",
            QStringLiteral("Failed to write device info %1. Error %2").arg(path).arg(error));
        return false;
    }
    return true;
}

bool RetryUtils::loadPreferences(const QString &path, Preferences &preferences)
{
    const char *category = "RetryUtils::loadPreferenceData";
    QByteArray bytes;
    if (!readDescription(path, category, "Missing Prefs: %1", bytes))
        return false;
    if (!preferences.Deserialize(bytes)) {
        Logger::LogError(0, category, QStringLiteral("Failed to read preferences: %1").arg(path));
        return false;
    }
    return true;
}

// Makes no folder, unlike saveFitnessDeviceInfo: for a new watch the device info has to be saved
// first, as RetryUploader::writeWatchData does. The preferences are serialized before the file is
// touched, so a failure there leaves the old one.
bool RetryUtils::savePreferences(const QString &path, const Preferences &preferences)
{
    const char *category = "RetryUtils::savePreferenceData";
    QByteArray bytes;
    if (!preferences.Serialize(bytes)) {
        Logger::LogError(0, category, QStringLiteral("Failed to stream preferences"));
        return false;
    }
    QFileDevice::FileError error = QFileDevice::NoError;
    if (!replaceFile(path, bytes, error)) {
        Logger::LogInformation(
            category, QStringLiteral("Failed to write prefs %1. Error %2").arg(path).arg(error));
        return false;
    }
    return true;
}

void RetryUtils::makeMKBinRetries(QSharedPointer<PendingUploadsStore> &store, const QString &muid)
{
    if (!store)
        return;
    const QString folder = store->getFilePath(muid, QString());
    if (folder.isEmpty())
        return;
    QList<QString> paths;
    // The paths are collected before anything is stored, so files added to the same folder along
    // the way are not visited.
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &file : files)
        paths.append(file.filePath());
    storeRetries(paths, *store, muid, true);
}

void RetryUtils::addMKBinsForRetry(
    const QList<QString> &paths, const QSharedPointer<PendingUploadsStore> &store, const QString &muid)
{
    if (store)
        storeRetries(paths, *store, muid, false);
}

void RetryUtils::storeRetries(
    const QList<QString> &paths, PendingUploadsStore &store, const QString &muid, bool moveIntoStore)
{
    const char *category = "RetryUtils::makeMKBinRetries";
    const QString folder = QDir::cleanPath(store.getFilePath(muid, QString()));
    if (folder.isEmpty())
        return;
    const long now = Util::Time::now().getSecs();
    // Shared by the whole run, as is the time, so the id is what tells the names apart. If both
    // are free, the first file gets 0x0091ffff and the next 0x0091fffe, even when the first was
    // not stored.
    quint32 countdown = kFirstRetryId;
    if (moveIntoStore)
        Logger::LogInformation(category, QStringLiteral("Scan directory:%1").arg(folder + QLatin1Char('/')));

    for (const QString &path : paths) {
        if (moveIntoStore)
            Logger::LogTrace(category, QStringLiteral("...FILE %1").arg(path));
        else
            Logger::LogInformation(category, QStringLiteral("file: %1").arg(path));
        // The store's own files and the watch's two description files belong in this folder:
        // an error line for each of them at every plug-in would read as a fault.
        if (moveIntoStore && isStoreOwnFile(path))
            continue;
        if (!isMKBinFile(path)) {
            Logger::LogError(0, category, QStringLiteral("File is not a mkbin: %1").arg(path));
            continue;
        }
        RetryName name;
        // Tries at most 100 ids. The countdown is not reset on failure, so the next file goes on
        // with the following 100.
        if (!findFreeRetryName(folder, now, countdown, name)) {
            Logger::LogWarning(category, QStringLiteral("%1 contains too many retries").arg(folder));
            continue;
        }
        QFile source(path);
        QByteArray bytes;
        if (!source.open(QIODevice::ReadOnly)
            || !StoreDisk::readAtMost(source, PendingUploadsStore::kMaxFileBytes, bytes)) {
            if (moveIntoStore)
                Logger::LogError(0, category, QStringLiteral("Failed to open %2").arg(path));
            continue;
        }
        PendingUploadsStore::File file(muid, name.fileId, bytes);
        // Zero attempts and the present time make RetryUploader's first gap count from now.
        file.timeSecs = now;
        file.attempts = 0;
        source.close();
        // A key of 0 means the file was not stored. When the source stays in place the key has no
        // further use, as nothing is deleted.
        const PendingUploadsStore::Key key = store.addFile(file);
        if (!moveIntoStore)
            continue;
        // The .mkbin is the only copy until the stored one is on disk.
        if (key == 0) {
            Logger::LogError(0, category, QStringLiteral("%1 rename failed to %2").arg(path, name.path));
            continue;
        }
        QFileDevice::FileError error = QFileDevice::NoError;
        if (StoreDisk::removeFile(path, error) != StoreDisk::Outcome::Done) {
            // Kept twice it would be uploaded twice: the stored copy goes, the .mkbin stays.
            Logger::LogError(
                0, category, QStringLiteral("Failed to remove %1. Error %2").arg(path).arg(error));
            store.removeFile(key);
            continue;
        }
        Logger::LogInformation(
            category, QStringLiteral("%1 changed to retry %2").arg(path, QFileInfo(name.path).fileName()));
    }
}

bool RetryUtils::isMKBinFile(const QString &path)
{
    if (!path.endsWith(QLatin1String(".mkbin")))
        return false;
    QFile file(path);
    char first = 0;
    if (file.open(QIODevice::ReadOnly) && file.getChar(&first) && first == 0x20)
        return true;
    // A file that is empty or cannot be opened leaves first at 0, so the line then tells of header
    // 0; a byte 0xFF is shown as -1.
    Logger::LogError(0, "RetryUtils::isMKBinFile",
        QStringLiteral("Wrong header (%1) in file %2").arg(int(static_cast<signed char>(first))).arg(path));
    return false;
}

// Each try uses up its id, taken or free, because countdown is passed by reference. If the name
// for 0x0091ffff exists, this file gets 0x0091fffe and the next one starts at 0x0091fffd. On
// failure name stays unchanged.
bool RetryUtils::findFreeRetryName(const QString &folder, long timeSecs, quint32 &countdown, RetryName &name)
{
    for (int i = 0; i < kRetryNameTries; ++i) {
        const QString fileId = retryIdText(countdown--);
        const QString path
            = folder + QLatin1Char('/') + PendingUploadsStore::makeFileName(fileId, timeSecs, 0);
        if (!QFileInfo::exists(path)) {
            name = { path, fileId };
            return true;
        }
    }
    return false;
}
