// Copying a playlist of tracks (incompressible) onto a watch disk folder with the playlist
// writer, as the program does (1,024,000-byte blocks on the writer's thread, the new tracks
// synced together with one sync of their disk, then named, then PLAYLIST.m3u8 and the master
// playlist written whole), against cp of the same files followed by sync of the copies. Same
// run, same file system, warm source cache, the destination emptied before each run, five
// alternating runs of each; medians; the copies compared with their sources after each run.
// Two sets: 400 small tracks of 50 KB, where the cost per file shows (goal: the writer's
// throughput >= 0.8 x (cp + sync)), and 40 large tracks of 5 MB (goal >= 0.95 x).
//   bench_music_copy [folder]   (default: music_copy_data beside the program)

#include "BenchStats.h"
#include "FilePlaylist.h"
#include "PlaylistStore.h"
#include "PlaylistWriteQueue.h"
#include "PlaylistWriter.h"
#include "WatchPlaylist.h"
#include "WatchStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 5;

struct TrackSet
{
    const char *name;
    int tracks;
    int trackBytes;
    double goal;
};
const TrackSet kSets[] = {
    { "small tracks", 400, 50 * 1000, 0.8 },
    { "large tracks", 40, 5 * 1000 * 1000, 0.95 },
};

QStringList makeSources(const QString &folder, const TrackSet &set)
{
    QDir().mkpath(folder);
    QStringList paths;
    QByteArray data(set.trackBytes, Qt::Uninitialized);
    for (int i = 0; i < set.tracks; ++i) {
        const QString path = folder + QStringLiteral("/track%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(data.data()), set.trackBytes / 4);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(path));
        paths.append(path);
    }
    return paths;
}

void warm(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) { }
    }
}

void empty(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The deletions themselves are not part of the next run.
    QProcess::execute(QStringLiteral("sync"), { QStringLiteral("-f"), folder });
}

// Every copy has its source's bytes, and nothing else is in the folder but `extra`.
bool sameAsSources(const QStringList &sources, const QString &destination, const QStringList &extra = {})
{
    QStringList expected = extra;
    for (const QString &source : sources)
        expected.append(QFileInfo(source).fileName());
    expected.sort();
    if (QDir(destination).entryList(QDir::Files | QDir::Hidden, QDir::Name) != expected)
        return false;
    for (const QString &source : sources) {
        QFile original(source);
        QFile copy(destination + QLatin1Char('/') + QFileInfo(source).fileName());
        if (!original.open(QIODevice::ReadOnly) || !copy.open(QIODevice::ReadOnly) || original.readAll() != copy.readAll())
            return false;
    }
    return true;
}

// The folder the writer copies a first playlist into, below the disk's root.
QString playlistFolder(const QString &root)
{
    return root + QLatin1String(WatchStorage::MUSIC_DIR) + QStringLiteral("playlist001");
}

// One playlist of the sources copied onto the disk at `root` by a writer of its own, waited for
// to its end.
double playlistWriterRun(const QStringList &sources, const QString &root, bool &ok)
{
    QSharedPointer<FilePlaylist> source(new FilePlaylist(QStringLiteral("Bench")));
    for (const QString &path : sources)
        source->addItem(QFileInfo(path).completeBaseName(), 60, path);
    PlaylistStore store;
    QSharedPointer<WatchPlaylist> copy(new WatchPlaylist(source->getName(), QString()));
    store.onAddPlaylist(copy);
    QEventLoop loop;
    bool copied = false;
    QElapsedTimer timer;
    timer.start();
    QSharedPointer<PlaylistWriter> writer(new PlaylistWriter(&store), &QObject::deleteLater);
    QObject::connect(writer.data(), &PlaylistWriter::wrotePlaylist, &loop, [&] {
        copied = true;
        loop.quit();
    });
    QObject::connect(writer.data(), &PlaylistWriter::copyNotStarted, &loop, &QEventLoop::quit);
    QObject::connect(writer.data(), &PlaylistWriter::copyFailed, &loop, &QEventLoop::quit);
    QObject::connect(writer.data(), &PlaylistWriter::writePlaylistError, &loop,
        [](const QString &name) { std::fprintf(stderr, "copy failed: %s\n", qPrintable(name)); });
    PlaylistWriteQueue::PendingWrite(root, copy, source, {}).write(writer.data());
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ok = ok && copied && copy->getNumItems() == sources.size();
    writer.reset();
    // The writer goes on its own thread, by a deferred delete that runs there.
    QCoreApplication::processEvents();
    return seconds;
}

double copyAndSyncRun(const QStringList &sources, const QString &destination, bool &ok)
{
    QStringList copies;
    for (const QString &source : sources)
        copies.append(destination + QLatin1Char('/') + QFileInfo(source).fileName());
    QElapsedTimer timer;
    timer.start();
    ok = ok && QProcess::execute(QStringLiteral("cp"), QStringList(sources) << destination) == 0;
    ok = ok && QProcess::execute(QStringLiteral("sync"), copies) == 0;
    return timer.nsecsElapsed() / 1e9;
}

// False when a copy failed or differs from its source, or the goal was missed.
bool runSet(const QString &base, const TrackSet &set)
{
    const QString sourceDir = base + "/source";
    const QString destination = base + "/destination";
    const QString disk = base + "/watch/";
    QDir(base).removeRecursively();
    const QStringList sources = makeSources(sourceDir, set);
    warm(sources);
    bool ok = true;
    std::vector<double> writer, reference;
    for (int run = 0; run < kRuns; ++run) {
        empty(disk);
        writer.push_back(playlistWriterRun(sources, disk, ok));
        ok = ok && sameAsSources(sources, playlistFolder(disk), { QStringLiteral("PLAYLIST.m3u8") });
        empty(disk);
        empty(destination);
        reference.push_back(copyAndSyncRun(sources, destination, ok));
        ok = ok && sameAsSources(sources, destination);
    }
    QDir(base).removeRecursively();

    const double megabytes = double(set.tracks) * set.trackBytes / 1e6;
    const double writerRate = megabytes / median(writer);
    const double referenceRate = megabytes / median(reference);
    const double ratio = writerRate / referenceRate;
    std::printf("music_copy, %s: %d x %d bytes in %s\n", set.name, set.tracks, set.trackBytes, qPrintable(base));
    std::printf("  playlist writer (new tracks synced at once, then the playlist files): %8.1f MB/s (median of %d)\n", writerRate, kRuns);
    std::printf("  reference cp + sync:                                                  %8.1f MB/s (median of %d)\n", referenceRate, kRuns);
    std::printf("  ratio writer / (cp + sync): %.3f (goal >= %.2f) %s%s\n", ratio, set.goal,
        ratio >= set.goal ? "met" : "MISSED", ok ? "" : " [copy FAILED or differs]");
    return ok && ratio >= set.goal;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QCoreApplication::applicationDirPath() + "/music_copy_data";
    bool ok = true;
    for (const TrackSet &set : kSets)
        ok = runSet(base, set) && ok;
    return ok ? 0 : 1;
}
