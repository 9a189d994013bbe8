// An M3U or M3U8 playlist file (the first byte's low bit picks the suffix, and with it the
// encoding): the playlist read holds audio tracks only, its relative paths name the same
// files as its absolute ones, and the watch's playlist file written from it reads back as
// the same playlist.
// Slower than a parser alone: the playlist is read from its file twice (with absolute and with
// relative paths), and the watch's playlist file is written and read back.
#include "FilePlaylist.h"
#include "FuzzFile.h"
#include "PlaylistHelper.h"
#include "WatchStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedPointer>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what, const IPlaylist &playlist, int index)
{
    std::fprintf(stderr, "%s: item %d of %d, name \"%s\", path \"%s\"\n", what, index, playlist.getNumItems(),
        playlist.getItemName(index).toUtf8().constData(), playlist.getItemPath(index).toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    // The tracks need not exist.
    PlaylistHelper::setTrackCheckDisabled(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFolder folder;
    const QString path = folder.filePath(size > 0 && (data[0] & 1) ? QStringLiteral("list.m3u8") : QStringLiteral("list.m3u"));
    if (!writeFuzzInput(path, data, size))
        return 0;
    const std::atomic<bool> running { false };
    const QSharedPointer<FilePlaylist> absolute(new FilePlaylist(QString()));
    const bool some = PlaylistHelper::populatePlaylist(path, absolute.data(), true, running);
    FilePlaylist relative { QString() };
    PlaylistHelper::populatePlaylist(path, &relative, false, running);
    QFile::remove(path);
    if (some != (absolute->getNumItems() > 0))
        fail("the result does not say whether there are items", *absolute, 0);
    if (!some)
        return 0;

    if (relative.getNumItems() != absolute->getNumItems() || relative.getName() != absolute->getName())
        fail("the relative playlist differs", relative, 0);
    const QStringList audio = PlaylistHelper::audioFileExtensions();
    for (int i = 0; i < absolute->getNumItems(); ++i) {
        const QString item = absolute->getItemPath(i);
        if (!QDir::isAbsolutePath(item) || !audio.contains(QFileInfo(item).suffix().toLower()))
            fail("an item that is no absolute audio path", *absolute, i);
        if (QDir::cleanPath(folder.path() + QLatin1Char('/') + relative.getItemPath(i)) != QDir::cleanPath(item))
            fail("a relative path names another file", relative, i);
        if (relative.getItemName(i) != absolute->getItemName(i) || relative.getItemDuration(i) != absolute->getItemDuration(i))
            fail("a relative item differs", relative, i);
    }

    // The watch's own playlist file holds the file names only, "#" made "-".
    const QString watchFolder = folder.filePath(QStringLiteral("watch/"));
    QDir().mkpath(watchFolder);
    WatchStorage::writeM3U(absolute, watchFolder);
    FilePlaylist back { QString() };
    PlaylistHelper::populatePlaylist(WatchStorage::getPlaylistFile(watchFolder), &back, false, running);
    QFile::remove(WatchStorage::getPlaylistFile(watchFolder));
    if (back.getName() != absolute->getName() || back.getNumItems() != absolute->getNumItems())
        fail("the watch's playlist file reads back as another playlist", back, 0);
    for (int i = 0; i < back.getNumItems(); ++i) {
        QString name = absolute->getItemFileName(i);
        name.replace(QLatin1Char('#'), QLatin1Char('-'));
        if (back.getItemPath(i) != name.normalized(QString::NormalizationForm_C))
            fail("a track of the watch's playlist file names another file", back, i);
        // A title read from "#EXTINF" loses its blanks at either end.
        if (back.getItemName(i).trimmed() != absolute->getItemName(i).trimmed() || back.getItemDuration(i) != absolute->getItemDuration(i))
            fail("a track of the watch's playlist file reads back with another title or length", back, i);
    }
    return 0;
}
