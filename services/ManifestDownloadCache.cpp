/*
 * Keeps fetched files on disk and, in memory, an index from key to file name. A put reuses the
 * name its key already has or claims a fresh one, writes the bytes, and lists the key only once
 * the write has succeeded; a get looks the name up and reads the file back. The index starts
 * empty, so files left by earlier caches are not served, though clear deletes them too.
 */
#include "ManifestDownloadCache.h"

#include "Logger.h"
#include "StringUtils.h"
#include "Time.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

namespace {
const QString kSuffix = QStringLiteral(".cache");
} // namespace

// Without a folder nothing is kept: never a file at the root or in the working directory.
ManifestDownloadCache::ManifestDownloadCache(const QString& folder)
    : iFolder(folder.isEmpty() ? QString() : folder + QLatin1Char('/'))
    , iFilePrefix(QString::fromStdString(Util::numToStr(Util::Time::now().getSecs())) + QLatin1Char('_'))
{
}

ManifestDownloadCache::~ManifestDownloadCache() = default;

bool ManifestDownloadCache::contains(const QString& key) const
{
    QMutexLocker lock(&iMutex);
    return iFiles.contains(key);
}

bool ManifestDownloadCache::get(const QString& key, QByteArray& data) const
{
    QMutexLocker lock(&iMutex);
    const auto found = iFiles.constFind(key);
    if (found != iFiles.constEnd()) {
        QFile file(iFolder + *found);
        if (file.open(QIODevice::ReadOnly))
            data = file.readAll();
    }
    // A key stored with zero bytes counts as a miss here, although contains() still lists it.
    const bool hit = !data.isEmpty();
    Logger::LogInformation("ManifestDownloadCache::get",
        QStringLiteral("Get %1 => %2").arg(key, hit ? QStringLiteral("YES") : QStringLiteral("NO")));
    return hit;
}

QString ManifestDownloadCache::claimNewName(QString& error)
{
    // With the prefix "1000_" the first name tried is "1000_0.cache"; if another cache holds it,
    // the next is "1000_1.cache".
    for (;;) {
        const QString name = iFilePrefix + QString::number(iFileCounter) + kSuffix;
        ++iFileCounter;
        QFile file(iFolder + name);
        // Created exclusively: a cache made in the same second on the same folder writes the
        // same names, and neither may overwrite the other's files.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        // The open failed though no such file exists, so the name is not taken: the folder is
        // missing or not writable, and trying further names would loop forever.
        if (!file.exists()) {
            error = file.errorString();
            return QString();
        }
    }
}

bool ManifestDownloadCache::put(const QString& key, const QByteArray& data)
{
    const char category[] = "ManifestDownloadCache::put";
    QMutexLocker lock(&iMutex);
    // Taking the entry out first means that a failed write leaves the key unlisted, so get cannot
    // serve a half-written file.
    QString name = iFiles.take(key);
    QString error;
    if (iFolder.isEmpty())
        error = QStringLiteral("no cache folder");
    else if (name.isEmpty())
        name = claimNewName(error);
    bool written = false;
    if (!name.isEmpty()) {
        QFile file(iFolder + name);
        // The flush pushes buffered bytes out, so that a full disk shows up here and not after the
        // key is listed.
        written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() && file.flush();
        if (!written)
            error = file.errorString();
    }
    if (!written) {
        Logger::LogInformation(category, QStringLiteral("Put %1 => %2 %3").arg(key, QStringLiteral("NO"), error));
        return false;
    }
    iFiles.insert(key, name);
    Logger::LogInformation(category, QStringLiteral("Put %1 => %2 %3").arg(key, QStringLiteral("YES"), name));
    return true;
}

void ManifestDownloadCache::clear()
{
    const char category[] = "ManifestDownloadCache::clear";
    QMutexLocker lock(&iMutex);
    iFiles.clear();
    // An empty path would make QDir work on the current directory and delete its ".cache" files.
    if (iFolder.isEmpty())
        return;
    Logger::LogInformation(category, QStringLiteral("Remove all %1 files in %2").arg(kSuffix, iFolder));
    QDir folder(iFolder);
    const QStringList names = folder.entryList({ QLatin1Char('*') + kSuffix }, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Name);
    for (const QString& name : names) {
        Logger::LogInformation(category, QStringLiteral("...remove %1").arg(name));
        folder.remove(name);
    }
}
