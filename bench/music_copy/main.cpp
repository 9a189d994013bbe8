// Copying tracks (incompressible) into a folder with FileWriter, as the playlist writer does
// (1,024,000-byte blocks on a worker thread's event loop, a flush per block, an fsync and a
// rename per track), against cp of the same files followed by sync of the copies. Same run,
// same file system, warm source cache, the destination emptied before each run, five
// alternating runs of each; medians; the copies compared with their sources after each run.
// Two sets: 400 small tracks of 50 KB, where the cost per file shows (goal: FileWriter
// throughput >= 0.8 x (cp + sync)), and 40 large tracks of 5 MB (goal >= 0.95 x).
//   bench_music_copy [folder]   (default: music_copy_data beside the program)

#include "FileReader.h"
#include "FileWriter.h"
#include "BenchStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <vector>

namespace {

constexpr unsigned long kBlock = 1024000;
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

// Every copy has its source's bytes, and nothing else is in the folder.
bool sameAsSources(const QStringList &sources, const QString &destination)
{
    if (QDir(destination).entryList(QDir::Files | QDir::Hidden).size() != sources.size())
        return false;
    for (const QString &source : sources) {
        QFile original(source);
        QFile copy(destination + QLatin1Char('/') + QFileInfo(source).fileName());
        if (!original.open(QIODevice::ReadOnly) || !copy.open(QIODevice::ReadOnly) || original.readAll() != copy.readAll())
            return false;
    }
    return true;
}

// Copies every track in turn, each one started when the previous one reported its end.
class Copier : public QObject
{
public:
    Copier(const QStringList &sources, const QString &destination)
        : m_sources(sources)
        , m_destination(destination)
    {
        // A child, so that it moves to the worker thread with the copier.
        m_writer->setParent(this);
        connect(m_writer, &FileWriter::fileWritten, this, &Copier::next);
        connect(m_writer, &FileWriter::fileError, this, [this](const QString &error) {
            std::fprintf(stderr, "copy failed: %s\n", qPrintable(error));
            m_ok = false;
            done();
        });
    }
    void next()
    {
        if (m_index == m_sources.size()) {
            done();
            return;
        }
        const QString source = m_sources.at(m_index++);
        m_writer->start(m_destination + QLatin1Char('/') + QFileInfo(source).fileName(), new FileReader(source), kBlock);
    }
    bool ok() const { return m_ok; }

private:
    // Back to the main thread, which deletes the copier once the worker has ended.
    void done()
    {
        moveToThread(QCoreApplication::instance()->thread());
        QThread::currentThread()->quit();
    }

    QStringList m_sources;
    QString m_destination;
    FileWriter *m_writer = new FileWriter;
    int m_index = 0;
    bool m_ok = true;
};

double fileWriterRun(const QStringList &sources, const QString &destination, bool &ok)
{
    QThread worker;
    Copier copier(sources, destination);
    copier.moveToThread(&worker);
    QObject::connect(&worker, &QThread::started, &copier, [&copier] { copier.next(); });
    QElapsedTimer timer;
    timer.start();
    worker.start();
    worker.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    ok = ok && copier.ok();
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
    QDir(base).removeRecursively();
    const QStringList sources = makeSources(sourceDir, set);
    warm(sources);
    bool ok = true;
    std::vector<double> writer, reference;
    for (int run = 0; run < kRuns; ++run) {
        empty(destination);
        writer.push_back(fileWriterRun(sources, destination, ok));
        ok = ok && sameAsSources(sources, destination);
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
    std::printf("  FileWriter (1,024,000-byte blocks, fsync + rename per track): %8.1f MB/s (median of %d)\n", writerRate, kRuns);
    std::printf("  reference cp + sync:                                       %8.1f MB/s (median of %d)\n", referenceRate, kRuns);
    std::printf("  ratio FileWriter / (cp + sync): %.3f (goal >= %.2f) %s%s\n", ratio, set.goal,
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
