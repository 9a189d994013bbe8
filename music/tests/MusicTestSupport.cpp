/*
 * Gives the music tests a simulated watch folder, playlists and track files to copy, and ways to
 * inspect the result. The disk helpers share one temporary folder, and listings come back relative
 * and sorted so that tests can compare them directly. The gated playlist pauses a copying thread
 * at a chosen item: a test starts the copy, waits until it is held, checks or changes something,
 * then releases it.
 */
#include "MusicTestSupport.h"
#include "TestWait.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QCoreApplication>

namespace MusicTest {

WatchDisk::WatchDisk()
{
    QDir(m_dir.path()).mkdir(QStringLiteral("MassStorage"));
    // The trailing slash matters: exists() appends relative paths to the root directly.
    m_root = m_dir.filePath(QStringLiteral("MassStorage")) + QLatin1Char('/');
}

MassStorageInfo WatchDisk::info() const
{
    return { QStringLiteral("SIMWATCH1"), QStringLiteral("WATCH"), m_root };
}

QString WatchDisk::write(const QString &relative, const QByteArray &bytes) const
{
    return m_dir.write(QStringLiteral("MassStorage/") + relative, bytes);
}

QByteArray WatchDisk::read(const QString &relative) const
{
    return m_dir.read(QStringLiteral("MassStorage/") + relative);
}

bool WatchDisk::exists(const QString &relative) const
{
    return QFileInfo::exists(m_root + relative);
}

QStringList WatchDisk::files() const
{
    return filesBelow(m_root);
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    // Directory iteration has no guaranteed order.
    files.sort();
    return files;
}

QSharedPointer<FilePlaylist> filePlaylist(const QString &name, const QStringList &titles, const QString &folder)
{
    QSharedPointer<FilePlaylist> playlist(new FilePlaylist(name));
    for (const QString &title : titles)
        playlist->addItem(title, 0, folder + title + QStringLiteral(".mp3"));
    return playlist;
}

QString writeTrack(const QString &path, int size, int seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray data(size, Qt::Uninitialized);
    char *bytes = data.data();
    // The i / 1000 term shifts the pattern, which would otherwise repeat every 256 bytes. With
    // seed 0, byte 1000 is 25 instead of 24, so misplaced blocks show up.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 17 + i / 1000) & 0xff);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != size)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

int threadCount(const QString &name)
{
    const QString tasks = QStringLiteral("/proc/self/task/");
    int count = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + task + QStringLiteral("/comm"));
        // A thread that ends after the listing fails to open here and is not counted.
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++count;
    }
    return count;
}

GatedPlaylist::GatedPlaylist(const QString &name, int gate)
    : FilePlaylist(name)
    , m_gate(gate)
{ }

GatedPlaylist::~GatedPlaylist()
{
    release();
}

QString GatedPlaylist::getItemName(int index) const
{
    // The main thread passes freely, since it has to run the event loop and call release().
    if (index == m_gate && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The first ask is the room check's, which writes the playlist file's text in advance.
        if (!m_held && !m_released && ++m_asked == 2) {
            m_held = true;
            m_changed.notify_all();
            // Waiting gives up the lock, so waitUntilHeld() and release() can take it. On timeout
            // the title is returned anyway.
            m_changed.wait_for(lock, std::chrono::milliseconds(TestSupport::waitBound()), [this] { return m_released; });
        }
    }
    return FilePlaylist::getItemName(index);
}

bool GatedPlaylist::waitUntilHeld() const
{
    // The main loop goes on meanwhile: the copy is started from it.
    return QTest::qWaitFor([this] {
        std::lock_guard<std::mutex> lock(m_lock);
        // Stays true after release, as the gate holds only once.
        return m_held;
    }, TestSupport::waitBound());
}

void GatedPlaylist::release()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Set before the second ask, this keeps the gate from ever closing.
    m_released = true;
    m_changed.notify_all();
}

} // namespace MusicTest
