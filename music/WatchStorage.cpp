/*
 * Picks the folder for a new playlist and writes the playlist files and the master playlist that
 * lists them. Both the folder choice and the master playlist start from the store's current
 * playlists, not from a scan of the disk. Each text is composed whole in memory, then handed to
 * WholeFile for writing. Folder arguments are joined to file names by plain concatenation, so they
 * must end in "/".
 */
#include "WatchStorage.h"

#include "Logger.h"
#include "PlaylistStore.h"
#include "WatchPlaylist.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <mutex>

namespace WatchStorage {

const char MUSIC_DIR[] = "KivaloConnect/Music/";
const char MASTER_PLAYLIST_NAME[] = "masterplaylist.m3u8";
const char MK_M3UTAG_PLAYLIST_NAME[] = "#MKPLAYLIST_NAME:";

namespace {

const char playlistFileName[] = "PLAYLIST.m3u8";
const int maxPlaylistDirs = 20;

// Held from composing the master playlist to writing it, so that of two threads the later one
// cannot be overwritten with the other's older list.
std::mutex masterPlaylistLock;

struct CurrentPlaylist
{
    QString name;
    QString path;
    // No folder yet: the copy still waits in the write queue.
    bool waiting = false;
};

// Playlists of other types are skipped, and a null store gives an empty list.
QList<CurrentPlaylist> getCurrentPlaylists(const PlaylistStore *store, const QString &root)
{
    QList<CurrentPlaylist> result;
    if (!store)
        return result;
    const QList<IPlaylistPtr> playlists = store->getPlaylists();
    for (const IPlaylistPtr &playlist : playlists) {
        const auto *watchPlaylist = qobject_cast<const WatchPlaylist *>(playlist.data());
        if (!watchPlaylist)
            continue;
        const QString dir = watchPlaylist->getPlaylistDir();
        // A waiting playlist has an empty folder, so its path comes out as the root's own playlist
        // file. Check `waiting` before using the path.
        CurrentPlaylist current { watchPlaylist->getName(), root + dir + QLatin1String(playlistFileName), dir.isEmpty() };
        Logger::LogTrace("getCurrentPlaylists", QStringLiteral("Playlist: %1 (%2)").arg(current.name, current.path));
        result.append(current);
    }
    return result;
}

// One line of a playlist file: UTF-8, ended by a line feed.
void appendLine(QByteArray &bytes, const QString &line)
{
    bytes += line.toUtf8();
    bytes += '\n';
}

} // namespace

QString getPlaylistFile(const QString &folder)
{
    return folder + QLatin1String(playlistFileName);
}

// Free means that no playlist in the store uses the folder; one left on the disk may be returned
// again. A waiting playlist reserves nothing, so the same folder comes back until the playlist
// gets its file path. When all 20 are used the result is empty and `made` is left untouched.
QString getNextPlaylistDir(const PlaylistStore *store, const QString &root, bool *made)
{
    const char *category = "WatchStorage::getNextPlaylistDir";
    Logger::LogInformation(category, QStringLiteral("%1 current playlists").arg(store ? store->getNumPlaylists() : 0));
    Logger::LogInformation(category, QStringLiteral("Get current playlists"));
    const QList<CurrentPlaylist> current = getCurrentPlaylists(store, root);

    QString result;
    for (int i = 1; i <= maxPlaylistDirs && result.isEmpty(); ++i) {
        // The number is padded to three digits: 7 gives "playlist007/".
        const QString candidateDir = root + QLatin1String(MUSIC_DIR) + QStringLiteral("playlist%1/").arg(i, 3, 10, QLatin1Char('0'));
        const QString candidate = getPlaylistFile(candidateDir);
        const bool used = std::any_of(current.begin(), current.end(), [&](const CurrentPlaylist &p) { return p.path == candidate; });
        if (used) {
            Logger::LogInformation(category, QStringLiteral("%1 is a current playlist").arg(candidate));
            continue;
        }
        result = QFileInfo(candidate).path() + QLatin1Char('/');
        // Not made, it is still the folder to copy into: the copy makes it and learns why not.
        makeFolder(result, made);
    }
    Logger::LogInformation(category, QStringLiteral("Next free playlist dir: %1").arg(result));
    return result;
}

QByteArray playlistText(const IPlaylist &playlist)
{
    QByteArray bytes;
    appendLine(bytes, QStringLiteral("#EXTM3U"));
    appendLine(bytes, QLatin1String(MK_M3UTAG_PLAYLIST_NAME) + playlist.getName());
    const int count = playlist.getNumItems();
    for (int i = 0; i < count; ++i) {
        appendLine(bytes, QStringLiteral("#EXTINF:") + QString::number(playlist.getItemDuration(i)) + QLatin1Char(',') + playlist.getItemName(i));
        QString fileName = playlist.getItemFileName(i);
        // A line starting with "#" is a comment or tag in M3U, so "#1 Hit.mp3" is listed as "-1
        // Hit.mp3". This and the NFC form below must stay the same as in
        // PlaylistWriter::trackFileName(), or the list names files that do not exist.
        fileName.replace(QLatin1Char('#'), QLatin1Char('-'));
        appendLine(bytes, fileName.normalized(QString::NormalizationForm_C));
    }
    return bytes;
}

// Returns 0 or an errno value. `made` becomes true only if this call created a level, and can be
// true even when a deeper level then fails.
int makeFolder(const QString &path, bool *made)
{
    if (made)
        *made = false;
    const QString target = QDir::cleanPath(path);
    QStringList missing;
    // Climbs until a folder exists, putting each missing level in front, so parents are made
    // before children: with only "/m" there, "/m/a/b" gives "/m/a", then "/m/a/b".
    for (QString level = target; !QFileInfo(level).isDir(); level = QFileInfo(level).path()) {
        // Something other than a folder is in the way, or the path has no parent left to climb to;
        // without the second test the loop would never end.
        if (QFileInfo::exists(level) || level == QFileInfo(level).path())
            return ENOTDIR;
        missing.prepend(level);
    }
    for (const QString &level : qAsConst(missing)) {
        if (::mkdir(QFile::encodeName(level).constData(), 0777) != 0) {
            // A level that appeared since the check above is accepted, but not counted as made
            // here. Other errors stop at once, leaving the levels already created.
            if (errno != EEXIST)
                return errno;
        } else if (made) {
            *made = true;
        }
    }
    return 0;
}

// A null playlist returns false before `errorNumber` is set, so callers should initialise it.
bool writeM3U(const QSharedPointer<IPlaylist> &playlist, const QString &folder, int *errorNumber)
{
    const char *category = "PlaylistWriter::writeM3U";
    if (!playlist)
        return false;
    Logger::LogInformation(category, QStringLiteral("Write M3U playlist for %1").arg(playlist->getName()));
    const QString path = getPlaylistFile(folder);
    Logger::LogInformation(category, QStringLiteral("Create: %1").arg(path));
    QFileDevice::FileError error = QFileDevice::NoError;
    int number = 0;
    const bool written = WholeFile::write(path, playlistText(*playlist), &error, WholeFile::Access::AsReplaced, &number);
    if (errorNumber)
        *errorNumber = number;
    if (!written)
        Logger::LogError(0, category, QStringLiteral("Failed to create: %1 (Error %2, %3)").arg(path).arg(int(error)).arg(qt_error_string(number)));
    return written;
}

// With `filling` and `folder` given, composes the list as it will read once the waiting playlist
// of that name has its folder, so its size can be known before anything is written.
QByteArray masterPlaylistText(const PlaylistStore *store, const QString &root, const QString &filling, const QString &folder)
{
    const QString musicDir = root + QLatin1String(MUSIC_DIR);
    QByteArray bytes;
    appendLine(bytes, QStringLiteral("#MKPLAYLIST"));
    const QDir music(musicDir);
    for (const CurrentPlaylist &playlist : getCurrentPlaylists(store, root)) {
        QString path = playlist.path;
        bool waiting = playlist.waiting;
        // Only a waiting entry takes the new folder; a playlist of the same name that already has
        // one keeps its path.
        if (waiting && !filling.isEmpty() && playlist.name == filling) {
            path = getPlaylistFile(folder);
            waiting = false;
        }
        // A playlist file outside the music folder (an adopted folder) is listed with "../".
        const QString relative = waiting ? QString() : music.relativeFilePath(path);
        appendLine(bytes, QStringLiteral("#NAME:") + playlist.name);
        // A waiting playlist gets an empty line here, keeping two lines for each playlist.
        appendLine(bytes, relative);
    }
    return bytes;
}

bool writeMasterPlaylist(const PlaylistStore *store, const QString &root, int *errorNumber)
{
    const char *category = "WatchStorage::writeMasterPlaylist";
    std::lock_guard<std::mutex> lock(masterPlaylistLock);
    const QString musicDir = root + QLatin1String(MUSIC_DIR);
    const QString path = musicDir + QLatin1String(MASTER_PLAYLIST_NAME);
    Logger::LogInformation(category, QStringLiteral("Create: %1").arg(path));
    for (const CurrentPlaylist &playlist : getCurrentPlaylists(store, root))
        Logger::LogInformation(category, QStringLiteral("Add %1 (%2)").arg(playlist.name, playlist.waiting ? QString() : QDir(musicDir).relativeFilePath(playlist.path)));
    const QByteArray bytes = masterPlaylistText(store, root);
    // The same list again is not written: on a full disk its temporary might not fit.
    if (errorNumber)
        *errorNumber = 0;
    QFile existing(path);
    // Comparing sizes first spares reading a file that must differ. A missing file has size 0,
    // while the text holds at least its 12-byte header line, so it goes on to be written.
    if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    // The result is not checked here: if the folder could not be made, the write below fails and
    // reports it.
    existing.close();
    // A playlist adopted from a folder elsewhere on the disk may come before the music folder.
    makeFolder(musicDir);
    QFileDevice::FileError error = QFileDevice::NoError;
    int number = 0;
    if (!WholeFile::write(path, bytes, &error, WholeFile::Access::AsReplaced, &number)) {
        if (errorNumber)
            *errorNumber = number;
        Logger::LogError(0, category, QStringLiteral("Failed to create %1 (Error %2, %3)").arg(path).arg(int(error)).arg(qt_error_string(number)));
        return false;
    }
    return true;
}

} // namespace WatchStorage
