/*
 * Walks the music folder of a watch volume and emits a WatchPlaylist for each M3U8 file that
 * yields at least one playable track, unless the search is aborted.
 */
#include "PlaylistFinderWatch.h"

#include "FolderWalk_p.h"
#include "Logger.h"
#include "PlaylistHelper.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

#include <QDir>

PlaylistFinderWatch::PlaylistFinderWatch(const QString &volume, QObject *parent)
    : IPlaylistFinder(parent)
    , m_volume(volume)
{ }

QString PlaylistFinderWatch::getName() const
{
    return QStringLiteral("Marlek Music Watch");
}

void PlaylistFinderWatch::onStart()
{
    const char *category = "PlaylistFinderWatch::onStart";
    Logger::LogInformation(category, QString());
    // Joined without a separator, so the volume path has to bring its own trailing slash.
    const QString musicDir = m_volume + QLatin1String(WatchStorage::MUSIC_DIR);
    const QDir volume(m_volume);
    FolderWalk::files(musicDir, { QStringLiteral("*.m3u8") }, &abortFlag(), [&](const QFileInfo &file) {
        const QString path = file.absoluteFilePath();
        // With the volume "/media/w/", the file "/media/w/a/b.m3u8" is kept as "a/b.m3u8"; the
        // false passed below makes its items relative to "/media/w/a".
        QSharedPointer<WatchPlaylist> playlist(new WatchPlaylist(QStringLiteral("SET-NAME"), volume.relativeFilePath(path)));
        if (!PlaylistHelper::populatePlaylist(path, playlist.data(), false, abortFlag()) || isAborted())
            return;
        Logger::LogInformation(category, QStringLiteral("Found playlist: %1 (%2 items)").arg(playlist->getName()).arg(playlist->getNumItems()));
        emit foundPlaylist(playlist);
    });
}

void PlaylistFinderWatch::onStop() { }
