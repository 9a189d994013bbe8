/*
 * Walks the root folder for playlist files, has PlaylistHelper fill a FilePlaylist from each and
 * emits those that end up with a playable track.
 */
#include "PlaylistFinderM3U.h"

#include "FilePlaylist.h"
#include "FolderWalk_p.h"
#include "Logger.h"
#include "PlaylistHelper.h"

PlaylistFinderM3U::PlaylistFinderM3U(const QString &root, QObject *parent)
    : IPlaylistFinder(parent)
    , m_root(root)
{ }

QString PlaylistFinderM3U::getName() const
{
    return QStringLiteral("Marlek Music M3U");
}

void PlaylistFinderM3U::onStart()
{
    const char *category = "PlaylistFinderM3U::onStart";
    Logger::LogInformation(category, QStringLiteral("Searching: %1").arg(m_root));
    FolderWalk::files(m_root, { QStringLiteral("*.m3u"), QStringLiteral("*.m3u8") }, &abortFlag(), [&](const QFileInfo &file) {
        // populatePlaylist() replaces the placeholder name. An aborted read can still return true
        // with part of the tracks, so isAborted() is asked as well.
        QSharedPointer<FilePlaylist> playlist(new FilePlaylist(QStringLiteral("SET-NAME")));
        if (!PlaylistHelper::populatePlaylist(file.absoluteFilePath(), playlist.data(), true, abortFlag()) || isAborted())
            return;
        Logger::LogInformation(category, QStringLiteral("Found playlist: %1 (%2 items)").arg(playlist->getName()).arg(playlist->getNumItems()));
        emit foundPlaylist(playlist);
    });
}

// The walk and the reader are given abortFlag() themselves, so nothing is left to stop here.
void PlaylistFinderM3U::onStop() { }
