/*
 * Copies playlists to the watch one at a time, in the order they were added. addPlaylist() appends
 * an entry, and the front one is started through the queued writeNextPlaylist signal, which
 * creates a new PlaylistWriter and passes it the entry. The entry stays at the front until the
 * writer reports an end; endCopy() then removes it, and checkNextPlaylist() starts the next or
 * announces that the queue is finished. Errors that would hit the later copies too drop them
 * through clearPendingQueue(), which leaves the front entry to the writer's own report.
 */
#include "PlaylistWriteQueue.h"

#include "Logger.h"
#include "PlaylistHelper.h"
#include "PlaylistWriter.h"
#include "VolumePaths_p.h"
#include "WatchStorage.h"
#include "WholeFile.h"

#include <QDirIterator>
#include <QFile>

PlaylistWriteQueue::PendingWrite::PendingWrite(const QString &root, const QSharedPointer<WatchPlaylist> &newPlaylist,
    const QSharedPointer<IPlaylist> &source, const QSharedPointer<IPlaylist> &current)
    : m_root(root)
    , m_newPlaylist(newPlaylist)
    , m_source(source)
    , m_current(current)
{ }

QString PlaylistWriteQueue::PendingWrite::getName() const
{
    return m_newPlaylist ? m_newPlaylist->getName() : QString();
}

void PlaylistWriteQueue::PendingWrite::write(PlaylistWriter *writer) const
{
    // Called by name, so the slot runs on the writer's thread. A queued call carries copies of the
    // shared pointers, which keep the playlists alive even if the entry leaves the queue first.
    QMetaObject::invokeMethod(writer, "onDoWrite", Qt::AutoConnection, Q_ARG(QString, m_root),
        Q_ARG(QSharedPointer<WatchPlaylist>, m_newPlaylist), Q_ARG(QSharedPointer<IPlaylist>, m_source),
        Q_ARG(QSharedPointer<IPlaylist>, m_current));
}

PlaylistWriteQueue::PlaylistWriteQueue(MassStorageInfo &disk, const QSharedPointer<PlaylistStore> &store, QObject *parent)
    : QObject(parent)
    , m_disk(disk)
    , m_store(store)
{
    // Has to come before the first copy: later on, the same search would delete the ".part" file
    // of a running one.
    removePartialFiles();
    // Queued, so that addPlaylist() can hand the new playlist to its caller before the copy
    // begins.
    connect(this, &PlaylistWriteQueue::writeNextPlaylist, this, &PlaylistWriteQueue::onWriteNextPlaylist, Qt::QueuedConnection);
}

// Dropping the writer without a cancel: the copy in progress stops when the writer is deleted
// on its thread, and its unfinished track (a ".part" file) goes with it.
PlaylistWriteQueue::~PlaylistWriteQueue() = default;

void PlaylistWriteQueue::removePartialFiles()
{
    // A copy cut short leaves its unfinished tracks (".part") and the temporaries of the playlist
    // files it was writing (their name and a suffix); no playlist file names any of them.
    const QString musicDir = m_disk.mountPath + QLatin1String(WatchStorage::MUSIC_DIR);
    const QString playlistFile = WatchStorage::getPlaylistFile(QString());
    // Without the Hidden flag the iterator would pass over hidden files.
    QDirIterator it(musicDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Tracks are known by their suffix, temporaries by the name of the file they were to
        // become; whatever fits neither test is left alone.
        const QString written = WholeFile::targetOfTemporary(it.fileName());
        const bool track = path.endsWith(QLatin1String(".part"));
        if (!track && written != playlistFile && written != QLatin1String(WatchStorage::MASTER_PLAYLIST_NAME))
            continue;
        Logger::LogInformation("PlaylistWriteQueue::removePartialFiles",
            QString::fromLatin1(track ? "Removing unfinished track %1" : "Removing unfinished playlist file %1").arg(path));
        QFile::remove(path);
    }
}

bool PlaylistWriteQueue::isEmpty() const
{
    return m_queue.isEmpty();
}

void PlaylistWriteQueue::createPlaylistWriter()
{
    // Each copy gets a fresh writer. Dropping the previous one only calls deleteLater(), so it is
    // destroyed by the event loop of the thread it lives on, not here.
    m_writer.reset(new PlaylistWriter(QSharedPointer<const PlaylistStore>(m_store)), &QObject::deleteLater);
    connect(m_writer.data(), &PlaylistWriter::writePlaylistError, this, &PlaylistWriteQueue::onWritePlaylistError);
    connect(m_writer.data(), &PlaylistWriter::watchFullError, this, &PlaylistWriteQueue::onWatchFullError);
    connect(m_writer.data(), &PlaylistWriter::playlistTooLargeError, this, &PlaylistWriteQueue::onPlaylistTooLarge);
    connect(m_writer.data(), &PlaylistWriter::diskNotWritableError, this, &PlaylistWriteQueue::onDiskNotWritable);
    connect(m_writer.data(), &PlaylistWriter::wrotePlaylist, this, &PlaylistWriteQueue::onPlaylistWritten);
    connect(m_writer.data(), &PlaylistWriter::copyNotStarted, this, &PlaylistWriteQueue::onCopyNotStarted);
    connect(m_writer.data(), &PlaylistWriter::copyFailed, this, &PlaylistWriteQueue::onCopyFailed);
}

// Entries are matched by name, not by object, so a source playlist and the watch playlist created
// from it find the same entry. This relies on addPlaylist() refusing a name that is already
// queued.
int PlaylistWriteQueue::findInQueue(const QSharedPointer<IPlaylist> &playlist) const
{
    if (!playlist)
        return -1;
    const QString name = playlist->getName();
    for (int i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i).getName() == name)
            return i;
    }
    return -1;
}

// Returns the still empty watch playlist that the copy will fill, or null when there is no source
// or its name is already queued. `replace` is the playlist on the watch that the new one
// supersedes; it may be null.
QSharedPointer<WatchPlaylist> PlaylistWriteQueue::addPlaylist(QSharedPointer<IPlaylist> source, QSharedPointer<IPlaylist> replace)
{
    const char *category = "PlaylistWriteQueue::addPlaylist";
    if (!source)
        return {};
    Logger::LogInformation(category,
        QStringLiteral("Adding: %1 (Linked %2)").arg(source->getName(), replace ? QStringLiteral("YES") : QStringLiteral("NO")));
    if (findInQueue(source) >= 0) {
        Logger::LogError(0, category, QStringLiteral("Already in queue"));
        return {};
    }
    const QSharedPointer<WatchPlaylist> created(new WatchPlaylist(source->getName(), QString()));
    created->setId(source->getId());
    m_queue.append(PendingWrite(m_disk.mountPath, created, source, replace));
    // The new entry is already counted: 1 means that nothing was being copied. With A in progress,
    // adding B gives 2, and B waits until A's end calls checkNextPlaylist().
    if (m_queue.size() == 1) {
        Logger::LogInformation(category, QStringLiteral("Empty queue => start write"));
        emit writeQueueStarted();
        checkNextPlaylist();
    } else {
        Logger::LogInformation(category, QStringLiteral("%1 queue => pending write").arg(m_queue.size()));
        created->onSetState(IPlaylist::PENDING_WRITE);
        source->onSetState(IPlaylist::PENDING_READ);
    }
    return created;
}

void PlaylistWriteQueue::checkNextPlaylist()
{
    const char *category = "PlaylistWriteQueue::checkNextPlaylist";
    if (m_queue.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Finished writing queue"));
        // The last copy's writer and its thread are not needed any more.
        m_writer.reset();
        emit writeQueueFinished();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Schedule writing front of queue: %1").arg(m_queue.first().getName()));
    emit writeNextPlaylist();
}

void PlaylistWriteQueue::onWriteNextPlaylist()
{
    // Once per front entry: removing an entry before its copy began schedules a second start.
    if (m_queue.isEmpty() || m_queue.first().started)
        return;
    PendingWrite &front = m_queue.first();
    Logger::LogInformation("PlaylistWriteQueue::onWriteNextPlaylist", QStringLiteral("Write front of queue: %1").arg(front.getName()));
    // From here on removePlaylist() and cancel() have to stop the writer, and cleanup no longer
    // deletes the replaced playlist as a whole.
    front.started = true;
    createPlaylistWriter();
    front.write(m_writer.data());
}

// Returns the position the entry had, or -1 if there was none. It neither stops a writer nor
// starts the next copy; that is left to the callers.
int PlaylistWriteQueue::removeFromQueue(const QSharedPointer<IPlaylist> &playlist)
{
    const int index = findInQueue(playlist);
    if (index < 0)
        return -1;
    const QSharedPointer<IPlaylist> source = m_queue.at(index).getSrcPlaylist();
    // Only a source still waiting for its turn goes back to IDLE; any other state is left as it
    // is.
    if (source && source->getState() == IPlaylist::PENDING_READ)
        source->onSetState(IPlaylist::IDLE);
    m_queue.removeAt(index);
    return index;
}

void PlaylistWriteQueue::onPlaylistWritten(QSharedPointer<IPlaylist> playlist)
{
    const char *category = "PlaylistWriteQueue::onPlaylistWritten";
    if (!playlist)
        return;
    Logger::LogInformation(category, QStringLiteral("%1 changed state").arg(playlist->getName()));
    endCopy(playlist, category);
}

// A copy that could not begin (no room, no free playlist folder) would otherwise hold the queue
// until the disk goes: its empty playlist is dropped and the next copy runs.
void PlaylistWriteQueue::onCopyNotStarted(QSharedPointer<IPlaylist> playlist)
{
    const char *category = "PlaylistWriteQueue::onCopyNotStarted";
    if (!playlist)
        return;
    Logger::LogInformation(category, QStringLiteral("%1 not copied").arg(playlist->getName()));
    endCopy(playlist, category);
}

// A copy whose playlist files could not be written whole goes from the watch, tracks and all.
void PlaylistWriteQueue::onCopyFailed(QSharedPointer<IPlaylist> playlist)
{
    const char *category = "PlaylistWriteQueue::onCopyFailed";
    if (!playlist)
        return;
    Logger::LogInformation(category, QStringLiteral("%1 not copied whole").arg(playlist->getName()));
    endCopy(playlist, category, true);
}

// Common end of a copy, however it went. The entry is removed before the signals go out, so
// listeners already see the queue without it.
void PlaylistWriteQueue::endCopy(const QSharedPointer<IPlaylist> &playlist, const char *category, bool failed)
{
    const bool wasQueued = removeFromQueue(playlist) >= 0;
    Logger::LogInformation(category,
        QStringLiteral("Copy %1 - %2. %3 queue")
            .arg(failed ? QStringLiteral("failed") : QStringLiteral("finished"), playlist->getName(),
                wasQueued ? QStringLiteral("Remove from") : QStringLiteral("Not in")));
    // A report can arrive after cancel() or removePlaylist() has taken the entry away. Going on
    // would schedule the next copy a second time.
    if (!wasQueued)
        return;
    if (failed) {
        emit removePlaylistFromWatch(playlist);
    } else if (playlist->getNumItems() == 0) {
        Logger::LogInformation(category, QStringLiteral("Copy finished - %1 has 0 items").arg(playlist->getName()));
        emit removePlaylistFromWatch(playlist);
    }
    checkNextPlaylist();
}

void PlaylistWriteQueue::clearPendingQueue()
{
    // Drops from the back and spares the front: of A, B and C, first C goes, then B, while A stays
    // for endCopy().
    while (m_queue.size() > 1) {
        // A copy of the pointer, because removeFromQueue() destroys the entry and the playlist is
        // still needed for the signal and the log.
        const QSharedPointer<WatchPlaylist> dropped = m_queue.last().getNewPlaylist();
        removeFromQueue(dropped);
        emit removePlaylistFromWatch(dropped);
        Logger::LogInformation("PlaylistWriteQueue::onClearPendingQueue", QStringLiteral("Cleared playlist: %1").arg(dropped->getName()));
    }
}

void PlaylistWriteQueue::onWatchFullError()
{
    emit watchFullError();
    clearPendingQueue();
}

void PlaylistWriteQueue::onWritePlaylistError(QString fileName)
{
    Logger::LogError(0, "PlaylistWriteQueue::onWritePlaylistError", fileName);
    emit writePlaylistError(fileName);
    clearPendingQueue();
}

// Nothing was written: a refreshed playlist stays on the watch as it was, and the empty new one
// goes when the writer reports it.
void PlaylistWriteQueue::keepReplacedPlaylist()
{
    // Puts the old playlist back in the store in the new one's place. If the store does not hold
    // the new one, onReplacePlaylist() finds no match and changes nothing.
    if (!m_queue.isEmpty() && m_queue.first().started) {
        const PendingWrite &front = m_queue.first();
        if (front.getCurPlaylist())
            m_store->onReplacePlaylist(front.getNewPlaylist(), front.getCurPlaylist());
    }
}

void PlaylistWriteQueue::onPlaylistTooLarge(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes)
{
    // The waiting copies are kept, unlike after the other errors: a smaller playlist may still
    // fit.
    keepReplacedPlaylist();
    emit playlistTooLargeError(name, neededBytes, freeBytes, totalBytes);
}

// The copies behind it would meet the same disk: they go as after any failed copy.
void PlaylistWriteQueue::onDiskNotWritable(QString name, bool changed)
{
    // Once the disk has been changed, the old playlist may no longer match its files, so it is not
    // put back.
    if (!changed)
        keepReplacedPlaylist();
    emit diskNotWritableError(name, changed);
    clearPendingQueue();
}

void PlaylistWriteQueue::removePlaylist(QSharedPointer<IPlaylist> playlist)
{
    const char *category = "PlaylistWriteQueue::removePlaylist";
    if (!playlist)
        return;
    Logger::LogInformation(category, QStringLiteral("Remove: %1").arg(playlist->getName()));
    const int index = findInQueue(playlist);
    Logger::LogInformation(category,
        QStringLiteral("%1 queue. %2").arg(m_queue.size()).arg(index >= 0 ? QStringLiteral("removed") : QStringLiteral("Not found")));
    // Covers a waiting entry and, with -1, a playlist that is not queued, for which both calls do
    // nothing. Either way the front copy runs on undisturbed.
    if (index != 0) {
        cleanupRemovedPlaylist(playlist);
        removeFromQueue(playlist);
        return;
    }
    // The writer's thread never waits for this one, so blocking here cannot deadlock.
    if (m_queue.first().started && m_writer)
        QMetaObject::invokeMethod(m_writer.data(), "onCancel", Qt::BlockingQueuedConnection);
    // Comes after the blocking cancel, so onCancel has returned before files are deleted, and
    // before removeFromQueue(), because cleanup reads the entry.
    cleanupRemovedPlaylist(playlist);
    removeFromQueue(playlist);
    checkNextPlaylist();
}

// Deletes what the removed entry was to replace: the whole old playlist if the copy had not
// started, otherwise only those of its tracks that the new playlist does not list.
void PlaylistWriteQueue::cleanupRemovedPlaylist(const QSharedPointer<IPlaylist> &playlist)
{
    const char *category = "PlaylistWriteQueue::cleanup";
    const int index = findInQueue(playlist);
    if (index < 0)
        return;
    const PendingWrite &entry = m_queue.at(index);
    // Null when the entry replaces nothing or the replaced playlist is not a WatchPlaylist; there
    // is then nothing to delete.
    const QSharedPointer<WatchPlaylist> replaced = entry.getCurPlaylist().objectCast<WatchPlaylist>();
    if (!replaced)
        return;
    // Only playlists in the music folder: an adopted folder of the user's tracks stays whole.
    const QString root = m_disk.mountPath;
    const QString folder = root + replaced->getPlaylistDir();
    if (replaced->getPlaylistFile().isEmpty() || !VolumePaths::liesWithin(root + QLatin1String(WatchStorage::MUSIC_DIR), folder))
        return;
    if (index != 0 || !entry.started) {
        replaced->remove(m_disk);
        return;
    }
    // If the old playlist holds a, b and c and the new one so far b and c, only a is deleted; b
    // and c now belong to the new one.
    const QStringList names = PlaylistHelper::findTracksDifference(replaced.data(), entry.getNewPlaylist().data());
    for (const QString &name : names) {
        // Names that are not plain file names are skipped below, so an item with a path cannot
        // lead the removal out of this folder.
        QFile file(folder + name);
        if (!VolumePaths::isPlainFileName(name) || !file.exists())
            continue;
        if (!file.remove()) {
            Logger::LogError(0, category,
                QStringLiteral("Failed to remove: %1 (Error %2, %3)").arg(file.fileName()).arg(int(file.error())).arg(file.errorString()));
        }
    }
}

void PlaylistWriteQueue::cancel()
{
    if (m_queue.isEmpty())
        return;
    // Queued, unlike in removePlaylist(): no files are deleted here, so there is no need to wait
    // for the writer. Its later report finds the queue empty, and endCopy() ignores it.
    if (m_queue.first().started && m_writer)
        QMetaObject::invokeMethod(m_writer.data(), "onCancel", Qt::QueuedConnection);
    clear();
}

void PlaylistWriteQueue::clear()
{
    m_queue.clear();
}
