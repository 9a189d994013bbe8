#pragma once

#include "IPlaylist.h"

class PlaylistStore;

// The music layout on a watch disk. Every path is the volume root (the mount path, ending in
// "/") followed directly by a relative path.
namespace WatchStorage {

MUSIC_EXPORT extern const char MUSIC_DIR[];
MUSIC_EXPORT extern const char MASTER_PLAYLIST_NAME[];
MUSIC_EXPORT extern const char MK_M3UTAG_PLAYLIST_NAME[];

// `folder` followed by "PLAYLIST.m3u8"; `folder` ends in "/".
MUSIC_EXPORT QString getPlaylistFile(const QString &folder);
// The first of playlist001/ .. playlist020/ that no watch playlist of the store uses, as an
// absolute path ending in "/", created when missing (`made` tells whether it was); empty when all
// are used.
MUSIC_EXPORT QString getNextPlaylistDir(const PlaylistStore *store, const QString &root, bool *made = nullptr);
// Makes the folder and those above it that are missing: 0, or the errno of the first that could not
// be made; `made` tells whether it made any.
MUSIC_EXPORT int makeFolder(const QString &path, bool *made = nullptr);
// The text of a playlist's "PLAYLIST.m3u8".
MUSIC_EXPORT QByteArray playlistText(const IPlaylist &playlist);
// Writes `folder` + "PLAYLIST.m3u8" for the playlist, whole or not at all (the old one kept);
// a failure is logged and false, with `errorNumber` its errno.
MUSIC_EXPORT bool writeM3U(const QSharedPointer<IPlaylist> &playlist, const QString &folder, int *errorNumber = nullptr);
// The master playlist's text for the store's watch playlists; with `filling`, the waiting
// playlist of that name is listed as if its copy had gone into `folder`.
MUSIC_EXPORT QByteArray masterPlaylistText(const PlaylistStore *store, const QString &root,
    const QString &filling = QString(), const QString &folder = QString());
// Rewrites the master playlist from the store's watch playlists under a process-wide lock, whole
// or not at all (the old one kept); the same text as the file holds is not written again. A
// failure's errno goes to `errorNumber`.
MUSIC_EXPORT bool writeMasterPlaylist(const PlaylistStore *store, const QString &root, int *errorNumber = nullptr);

} // namespace WatchStorage
