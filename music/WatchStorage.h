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
// absolute path ending in "/", created when missing; empty when all are used.
MUSIC_EXPORT QString getNextPlaylistDir(const PlaylistStore *store, const QString &root);
// Writes `folder` + "PLAYLIST.m3u8" for the playlist; failures are logged only.
MUSIC_EXPORT void writeM3U(const QSharedPointer<IPlaylist> &playlist, const QString &folder);
// Rewrites the master playlist from the store's watch playlists under a process-wide lock.
MUSIC_EXPORT bool writeMasterPlaylist(const PlaylistStore *store, const QString &root);

} // namespace WatchStorage
