#pragma once

#include "IPlaylist.h"

#include <atomic>

// The playlist-file reader and the track checks shared by the finders and the copy.
namespace PlaylistHelper {

// "mp3", "adts", "m4a", "mp4", "aac".
MUSIC_EXPORT QStringList audioFileExtensions();
// An audio extension, and (unless the track check is disabled in prefs.ini, read once per
// process) an existing regular file.
MUSIC_EXPORT bool isTrackPlayable(const QString &path);
// Fills the playlist from an M3U or M3U8 file: its name, and its playable tracks with absolute
// paths or paths relative to the file's folder. Stops before the next line once `abort` is
// set. True when the playlist has an item afterwards.
MUSIC_EXPORT bool populatePlaylist(const QString &path, IPlaylist *playlist, bool absolutePaths, const std::atomic<bool> &abort);
// The file names of a's items that b does not hold, in a's order.
MUSIC_EXPORT QStringList findTracksDifference(const IPlaylist *a, const IPlaylist *b);
// Every file below `folder` whose name matches a pattern, in the order of the walk.
MUSIC_EXPORT QStringList findPlaylistFiles(const QString &folder, const QStringList &patterns);

// Replaces the prefs.ini setting for the rest of the run (tests).
MUSIC_EXPORT void setTrackCheckDisabled(bool disabled);
// Playlist files larger than this are skipped.
constexpr qint64 kMaxPlaylistFileBytes = 8 * 1024 * 1024;

} // namespace PlaylistHelper
