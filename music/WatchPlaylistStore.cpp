/*
 * Turns a folder of tracks into a WatchPlaylist and writes its playlist file, while playlists of
 * other kinds pass through unchanged. A null result means the folder is not to be added. The
 * maximum and the volume path must be set first: the maximum starts at 0, which refuses every
 * folder.
 */
#include "WatchPlaylistStore.h"

#include "Logger.h"
#include "WatchAutoPlaylist.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

WatchPlaylistStore::WatchPlaylistStore(QObject *parent)
    : PlaylistStore(parent)
{ }

void WatchPlaylistStore::setMaximumPlaylists(int maximum)
{
    m_maximumPlaylists = maximum;
}

void WatchPlaylistStore::setVolumePath(const QString &path)
{
    m_volumePath = path;
}

QSharedPointer<IPlaylist> WatchPlaylistStore::checkPlaylist(QSharedPointer<IPlaylist> aPlaylist)
{
    const char *category = "WatchPlaylistStore::checkPlaylist";
    const QSharedPointer<WatchAutoPlaylist> folder = aPlaylist.objectCast<WatchAutoPlaylist>();
    if (!folder)
        return aPlaylist;

    if (getNumPlaylists() >= m_maximumPlaylists) {
        Logger::LogInformation(category, QStringLiteral("Maximum playlists %1, not adding: %2").arg(m_maximumPlaylists).arg(folder->getName()));
        return {};
    }
    const QString dir = folder->getPlaylistDir();
    const QList<IPlaylistPtr> stored = getPlaylists();
    for (const IPlaylistPtr &entry : stored) {
        const auto *watchPlaylist = qobject_cast<const WatchPlaylist *>(entry.data());
        // Both sides end in "/", so plain equality is enough. An adopted root has the file
        // "/PLAYLIST.m3u8", whose folder is again "/", so a second find of the root is recognised
        // too.
        if (watchPlaylist && watchPlaylist->getPlaylistDir() == dir) {
            Logger::LogInformation(category, QStringLiteral("Already found playlist, not adding: %1").arg(folder->getName()));
            return {};
        }
    }

    // The tracks stay where they are: their absolute paths are handed over as stored, and only the
    // playlist file is new.
    const WatchPlaylistPtr playlist(new WatchPlaylist(folder->getName(), WatchStorage::getPlaylistFile(dir)));
    const int count = folder->getNumItems();
    for (int i = 0; i < count; ++i)
        playlist->addItem(folder->getItemName(i), 0, folder->getItemPath(i));
    // The root's folder "/" is the volume path itself.
    WatchStorage::writeM3U(playlist, m_volumePath + (dir == QLatin1String("/") ? QString() : dir));
    Logger::LogInformation(category, QStringLiteral("Made WatchPlaylist for: %1").arg(folder->getName()));
    return playlist;
}
