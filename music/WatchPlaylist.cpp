#include "WatchPlaylist.h"

#include "Logger.h"
#include "MassStorageInfo.h"
#include "VolumePaths_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Deletes one file of the playlist and logs the outcome; what lies outside the volume is never
// touched. False only for a failed deletion: a missing file counts as removed.
bool removeFile(const QString &root, const QString &path, bool withErrorText)
{
    const char *category = "WatchPlaylist::remove";
    QFile file(path);
    if (!file.exists()) {
        Logger::LogInformation(category, QStringLiteral("Missing: %1").arg(path));
        return true;
    }
    int code = int(QFileDevice::RemoveError);
    QString text = QStringLiteral("outside the volume");
    if (VolumePaths::liesWithin(root, path)) {
        if (file.remove()) {
            Logger::LogInformation(category, QStringLiteral("Removed: %1").arg(path));
            return true;
        }
        code = int(file.error());
        text = file.errorString();
    }
    if (withErrorText)
        Logger::LogError(0, category, QStringLiteral("Failed to remove: %1 (Error %2, %3)").arg(path).arg(code).arg(text));
    else
        Logger::LogError(0, category, QStringLiteral("Failed to remove: %1 (Error %2)").arg(path).arg(code));
    return false;
}

} // namespace

WatchPlaylist::WatchPlaylist(const QString &name, const QString &playlistFile, QObject *parent)
    : ItemListPlaylist(name, parent)
    , m_playlistFile(playlistFile)
{
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<WatchPlaylist>>("QSharedPointer<WatchPlaylist>");
        return true;
    }();
    Q_UNUSED(registered);
    Logger::LogInformation("WatchPlaylist::WatchPlaylist", QStringLiteral("Name: %1 File: %2").arg(name, playlistFile));
}

QString WatchPlaylist::getItemPath(int index) const
{
    const QString path = m_items.at(index).path;
    return path.startsWith(QLatin1Char('/')) ? path : getPlaylistDir() + path;
}

void WatchPlaylist::validateItems(const IItemValidator *) { }

QString WatchPlaylist::getPlaylistDir() const
{
    const QString file = getPlaylistFile();
    // No file yet: the copy still waits in the write queue, an ordinary state.
    if (file.isEmpty())
        return QString();
    const QString dir = QFileInfo(file).path();
    // The volume root's own playlist file "/PLAYLIST.m3u8" has the folder "/", not "//".
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString WatchPlaylist::getPlaylistFile() const
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    return m_playlistFile;
}

void WatchPlaylist::setPlaylistFile(const QString &playlistFile)
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    m_playlistFile = playlistFile;
}

bool WatchPlaylist::remove(const MassStorageInfo &volume)
{
    const char *category = "WatchPlaylist::remove";
    const QString root = volume.mountPath;
    const int count = getNumItems();
    Logger::LogInformation(category, QStringLiteral("Remove %1 from %2 (%3 items)").arg(getName(), root).arg(count));

    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const QString path = getItemPath(i);
        ok = removeFile(root, path.startsWith(root) ? path : root + path, true) && ok;
    }
    const QString playlistFile = getPlaylistFile();
    // No file, no folder of its own: a copy refused before it began, or tracks found loose.
    if (playlistFile.isEmpty())
        return ok;
    ok = removeFile(root, root + playlistFile, false) && ok;

    // The volume root itself (a playlist adopted from the root) stays.
    const QString dir = QDir::cleanPath(root + getPlaylistDir());
    if (VolumePaths::liesWithin(root, dir) && QDir().rmdir(dir))
        Logger::LogInformation(category, QStringLiteral("Removed directory: %1").arg(dir));
    else
        Logger::LogError(0, category, QStringLiteral("Failed to remove: %1").arg(dir));
    return ok;
}

bool WatchPlaylist::isListedOn(const MassStorageInfo &volume) const
{
    const QString playlistFile = getPlaylistFile();
    return !playlistFile.isEmpty() && QFileInfo::exists(volume.mountPath + playlistFile);
}

int WatchPlaylist::dropItemsNotOn(const MassStorageInfo &volume)
{
    const QString root = volume.mountPath;
    const QString dir = getPlaylistDir();
    // As getItemPath() and remove() make each item's path.
    const QList<PlaylistItem> gone = m_items.takeIf([&](const PlaylistItem &item) {
        const QString path = item.path.startsWith(QLatin1Char('/')) ? item.path : dir + item.path;
        return !QFileInfo::exists(path.startsWith(root) ? path : root + path);
    });
    return gone.size();
}

void WatchPlaylist::onSetWriteProgress(int percent)
{
    emit writePlaylistProgress(percent);
}
