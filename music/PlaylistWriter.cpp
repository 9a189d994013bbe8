/*
 * Copies one playlist onto a watch disk: its tracks, then its M3U file, then the master playlist,
 * on a thread the writer starts for itself. onDoWrite checks the disk and picks the folder. After
 * that onWrite takes one step per call and comes back through the queued doNextWrite, or through
 * the FileWriter's signals while a track is copied. m_trackIndex counts the finished tracks, and
 * m_playlistFileFailed carries a list failure to the end. Errors and cancelling leave this loop
 * and run straight to an ending, which resets the playlists' states, sets m_finished and emits one
 * result signal.
 */
#include "PlaylistWriter.h"

#include "DiskSpace.h"
#include "EndingThreads.h"
#include "FileReader.h"
#include "FileWriter.h"
#include "Logger.h"
#include "PlaylistHelper.h"
#include "PlaylistStore.h"
#include "VolumePaths_p.h"
#include "WatchStorage.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// 0 when the folder takes new names, or the errno that says why not (EROFS on a read-only disk).
int writeRefusal(const QString &folder)
{
    // Making a name in a folder takes both write and search permission. AT_EACCESS asks for the
    // effective user, the one the later writes are judged by, where the default would ask for the
    // real one.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

} // namespace

// The writer has no parent because Qt does not move an object that has one to another thread. It
// is moved before the thread starts, so onStart and the queued slots run on the new thread.
PlaylistWriter::PlaylistWriter(const PlaylistStore *store)
    : QObject(nullptr)
    , m_store(store)
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("PlaylistWriter"));
    moveToThread(thread);
    connect(thread, &QThread::started, this, &PlaylistWriter::onStart);
    // Direct: the writer goes on its own thread, which must end then even while the main
    // thread's loop does not run; nothing can wait for it there, so the application's
    // teardown does.
    connect(this, &QObject::destroyed, thread, [thread] {
        EndingThreads::deleteAtExit(thread);
        thread->quit();
    }, Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    // Queued although both ends are this object: each step returns to the event loop first, so a
    // cancel can come in between two steps, and a long playlist does not nest one onWrite call
    // inside another.
    connect(this, &PlaylistWriter::doNextWrite, this, &PlaylistWriter::onWrite, Qt::QueuedConnection);
}

// Keeps a share of the store for the writer's lifetime. With the raw pointer constructor the
// caller must keep the store alive until the copy has ended.
PlaylistWriter::PlaylistWriter(const QSharedPointer<const PlaylistStore> &store)
    : PlaylistWriter(store.data())
{
    m_storeHeld = store;
}

PlaylistWriter::~PlaylistWriter() = default;

// Gives the name a track has on the watch. A line starting with # is a comment in an M3U file, so
// "#1 Song.mp3" becomes "-1 Song.mp3". Form C gives accented letters one spelling, whether the
// source has them composed or in parts. The copy, the size estimate and the playlist entry must
// all use this name.
QString PlaylistWriter::trackFileName(const QString &sourceFileName)
{
    QString name = sourceFileName;
    name.replace(QLatin1Char('#'), QLatin1Char('-'));
    return name.normalized(QString::NormalizationForm_C);
}

void PlaylistWriter::onStart()
{
    createFileWriter();
}

// Called from onStart so that the FileWriter belongs to the writer's own thread, and again after a
// cancel to replace the cancelled one. The deleter is deleteLater, so a replaced FileWriter goes
// only when control is back in the event loop.
void PlaylistWriter::createFileWriter()
{
    m_fileWriter.reset(new FileWriter, &QObject::deleteLater);
    connect(m_fileWriter.data(), &FileWriter::blockWritten, this, &PlaylistWriter::onTrackBlockWritten);
    connect(m_fileWriter.data(), &FileWriter::fileWritten, this, &PlaylistWriter::onTrackWritten);
    connect(m_fileWriter.data(), &FileWriter::fileError, this, &PlaylistWriter::onWritePlaylistError);
}

void PlaylistWriter::updateProgress(int percent)
{
    Logger::LogTrace("PlaylistWriter::updateProgress", QStringLiteral("Percent %1").arg(percent));
    emit writePlaylistProgress(percent);
}

// Prepares the copy and takes its first step. The checks go from cheap to costly, and nothing is
// written until the permission and space checks have passed. Once the playlists are connected,
// each early return must go through refuse or endRefused, so that both states return to IDLE and a
// result is emitted.
void PlaylistWriter::onDoWrite(QString aStorageRoot, QSharedPointer<WatchPlaylist> aDestPlaylist,
    QSharedPointer<IPlaylist> aSourcePlaylist, QSharedPointer<IPlaylist> aCurPlaylist)
{
    const char *category = "PlaylistWriter::write";
    if (!aDestPlaylist || !aSourcePlaylist)
        return;
    Logger::LogInformation(category,
        QStringLiteral("Write %1 to %2, path %3 (Existing: %4)")
            .arg(aSourcePlaylist->getName(), aDestPlaylist->getName(), aStorageRoot,
                aCurPlaylist ? QStringLiteral("YES") : QStringLiteral("NO")));
    const IPlaylist::State state = aDestPlaylist->getState();
    if (state != IPlaylist::IDLE && state != IPlaylist::PENDING_WRITE) {
        Logger::LogError(0, category, QStringLiteral("Not IDLE. State = %1").arg(int(state)));
        emit writePlaylistError(aSourcePlaylist->getName());
        return;
    }

    m_storageRoot = aStorageRoot;
    m_newPlaylist = aDestPlaylist;
    m_sourcePlaylist = aSourcePlaylist;
    connect(this, &PlaylistWriter::changeSourcePlaylistState, m_sourcePlaylist.data(), &IPlaylist::onSetState);
    connect(this, &PlaylistWriter::changeDestPlaylistState, m_newPlaylist.data(), &IPlaylist::onSetState);
    connect(this, &PlaylistWriter::writePlaylistProgress, m_newPlaylist.data(), &WatchPlaylist::onSetWriteProgress);

    // Progress starts at 1, the tracks share 90, the playlist file brings it to 96 and the end to
    // 100. With 4 tracks each adds 22.5, so the values shown after them are 23, 46, 68 and 91. An
    // empty playlist gets a share of 0, which avoids a division by zero.
    m_progress = 1;
    m_trackIndex = 0;
    m_playlistFileWritten = false;
    m_playlistFileFailed.clear();
    m_playlistFileErrno = 0;
    m_cancelled = false;
    const int count = m_sourcePlaylist->getNumItems();
    m_sharePerTrack = count > 0 ? 90.0f / float(count) : 0.0f;

    // The replaced playlist's folder is reused only inside the music folder: an adopted folder
    // of the user's tracks elsewhere is left alone and the copy gets a folder of its own.
    const QString musicDir = m_storageRoot + QLatin1String(WatchStorage::MUSIC_DIR);
    // The cast gives null for a null playlist and for one that is not a watch playlist; both then
    // count as nothing to reuse.
    const auto *current = qobject_cast<const WatchPlaylist *>(aCurPlaylist.data());
    const bool reuse = current && !current->getPlaylistFile().isEmpty();
    const QString reused = reuse ? m_storageRoot + current->getPlaylistDir() : QString();
    m_tracksToRemove.clear();
    m_playlistFolder.clear();
    const bool inPlace = reuse && VolumePaths::liesWithin(musicDir, reused);
    // Set only when the old folder is reused. m_tracksToRemove is filled under the same condition,
    // so surplus tracks imply a replaced playlist, which keptOfReplaced relies on.
    m_replacedPlaylist = inPlace ? aCurPlaylist : QSharedPointer<IPlaylist>();
    if (inPlace)
        m_tracksToRemove = PlaylistHelper::findTracksDifference(aCurPlaylist.data(), m_sourcePlaylist.data());

    // A disk that takes no writes (mounted read-only, or not this user's to write) is told as
    // such before anything is tried: no write could tell it later but by its errno.
    m_diskChanged = false;
    const QString writtenFolder = WholeFile::nearestFolder(inPlace ? reused : musicDir);
    const int refusal = writeRefusal(writtenFolder);
    if (refusal != 0) {
        Logger::LogError(0, category,
            QStringLiteral("%1 not copied: %2 cannot be written to (%3)").arg(m_sourcePlaylist->getName(), writtenFolder, qt_error_string(refusal)));
        m_tracksToRemove.clear();
        endRefused();
        return;
    }

    // A copy that cannot fit is refused before anything is written: cut short by a full disk it
    // would leave part of the playlist behind.
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    const qint64 needed = bytesNeeded(inPlace ? reused : QString(), m_tracksToRemove);
    // If the free space cannot be read the copy goes ahead, and a full disk then shows up as a
    // write error.
    if (DiskSpace::space(m_storageRoot, freeBytes, totalBytes) && needed > freeBytes) {
        Logger::LogError(0, category,
            QStringLiteral("%1 needs %2 bytes, %3 free of %4: not copied").arg(m_sourcePlaylist->getName()).arg(needed).arg(freeBytes).arg(totalBytes));
        m_tracksToRemove.clear();
        emit playlistTooLargeError(m_sourcePlaylist->getName(), needed, freeBytes, totalBytes);
        refuse();
        return;
    }

    emit changeDestPlaylistState(IPlaylist::STARTING_WRITE);
    emit changeSourcePlaylistState(IPlaylist::STARTING_READ);
    m_playlistFolder = inPlace ? reused : WatchStorage::getNextPlaylistDir(m_store, m_storageRoot, &m_diskChanged);
    if (m_playlistFolder.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("No playlist destination path"));
        emit writePlaylistError(m_sourcePlaylist->getName());
        refuse();
        return;
    }
    bool made = false;
    const int notMade = WatchStorage::makeFolder(m_playlistFolder, &made);
    // Or-ed in, so that a change already noted while the folder was chosen is not lost. The flag
    // later decides whether a refused copy ends as failed or as not started.
    m_diskChanged = m_diskChanged || made;
    if (notMade != 0) {
        Logger::LogError(0, category, QStringLiteral("%1 could not be made (%2)").arg(m_playlistFolder, qt_error_string(notMade)));
        if (isRefusal(notMade)) {
            endRefused();
            return;
        }
        reportFailure(m_sourcePlaylist->getName());
        refuse();
        return;
    }

    Logger::LogInformation(category, QStringLiteral("Write playlist to: %1").arg(m_playlistFolder));
    updateProgress(1);
    // Stored without the storage root. When this playlist is itself replaced later, onDoWrite puts
    // the root in front of its folder again.
    m_newPlaylist->setPlaylistFile(WatchStorage::getPlaylistFile(m_playlistFolder).mid(m_storageRoot.size()));
    onWrite();
}

// Returns an empty string when the name is not a plain file name or the path would leave the music
// folder; callers must check for that. Folder and name are joined without a separator, so
// m_playlistFolder has to end with one.
QString PlaylistWriter::destinationOf(int index) const
{
    const QString name = trackFileName(m_sourcePlaylist->getItemFileName(index));
    const QString destination = m_playlistFolder + name;
    const QString musicDir = m_storageRoot + QLatin1String(WatchStorage::MUSIC_DIR);
    if (!VolumePaths::isPlainFileName(name) || !VolumePaths::liesWithin(musicDir, destination))
        return QString();
    return destination;
}

// Plays the copy through in the order it will run and returns the highest extra space it takes at
// any point. "used" is the net change so far and may be negative, "most" is the peak. Replacing an
// 8192 byte track by one of the same size peaks at 8192 and then falls back to 0, so the sum of
// all tracks would ask for too much.
qint64 PlaylistWriter::bytesNeeded(const QString &folder, const QStringList &removed) const
{
    const qint64 block = DiskSpace::blockSize(m_storageRoot);
    // Rounds up to whole blocks: with 4096 byte blocks, 5000 bytes take 8192, 4096 stay 4096 and 0
    // stay 0.
    const auto onDisk = [block](qint64 bytes) { return (bytes + block - 1) / block * block; };
    const auto sizeOf = [&](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() ? onDisk(info.size()) : 0;
    };
    // A folder that has to be made takes a block of its own on a FAT disk.
    const QString musicDir = m_storageRoot + QLatin1String(WatchStorage::MUSIC_DIR);
    qint64 used = 0;
    if (folder.isEmpty())
        used += QFileInfo(musicDir).isDir() ? block : 2 * block;
    // The surplus tracks go first, once the replaced playlist's file, rewritten whole beside the
    // old one, no longer names them; then each track's new copy grows beside the one it replaces.
    const QString playlistFile = folder.isEmpty() ? QString() : WatchStorage::getPlaylistFile(folder);
    qint64 listed = folder.isEmpty() ? 0 : sizeOf(playlistFile);
    qint64 most = 0;
    if (!removed.isEmpty() && !folder.isEmpty() && QFileInfo(playlistFile).isFile()) {
        const qint64 kept = onDisk(WatchStorage::playlistText(*keptOfReplaced()).size());
        // The shortened playlist file and the old one exist together for a moment, so the peak
        // counts the new one in full. Only afterwards is the old one's size taken off.
        most = used + kept;
        used += kept - listed;
        listed = kept;
    }
    for (const QString &name : removed) {
        if (!folder.isEmpty() && VolumePaths::isPlainFileName(name))
            used -= sizeOf(folder + name);
    }
    // Removing tracks can push "used" below zero, but the peak never goes below zero.
    most = qMax(most, qMax<qint64>(0, used));
    QSet<QString> replaced;
    WatchPlaylist copied(m_newPlaylist->getName(), QString());
    const int count = m_sourcePlaylist->getNumItems();
    for (int i = 0; i < count; ++i) {
        used += sizeOf(m_sourcePlaylist->getItemPath(i));
        most = qMax(most, used);
        const QString name = trackFileName(m_sourcePlaylist->getItemFileName(i));
        copied.addItem(m_sourcePlaylist->getItemName(i), m_sourcePlaylist->getItemDuration(i), name);
        // A name that occurs twice in the source gives back the space of the old file only once.
        if (!folder.isEmpty() && VolumePaths::isPlainFileName(name) && !replaced.contains(name)) {
            replaced.insert(name);
            used -= sizeOf(folder + name);
        }
    }
    // Then the playlist file, and the master playlist: each new one is whole beside the old one
    // before it takes its place.
    const QString playlistFolder = folder.isEmpty() ? musicDir + QStringLiteral("playlist001/") : folder;
    used += onDisk(WatchStorage::playlistText(copied).size());
    most = qMax(most, used);
    used -= listed;
    // The old master playlist is not taken off: both are there when the new one is written, and no
    // later step needs space.
    used += onDisk(WatchStorage::masterPlaylistText(m_store, m_storageRoot, m_newPlaylist->getName(), playlistFolder).size());
    return qMax(most, used);
}

void PlaylistWriter::refuse()
{
    endUnwritten(false);
}

// Ends a copy that did not succeed. The states are sent before the disconnect, which would
// otherwise keep them from the playlists. m_finished makes later calls of onWrite and onCancel
// return, and onDoWrite does not reset it, so one writer serves one copy.
void PlaylistWriter::endUnwritten(bool wrote)
{
    emit changeDestPlaylistState(IPlaylist::IDLE);
    emit changeSourcePlaylistState(IPlaylist::IDLE);
    disconnect(this, nullptr, m_sourcePlaylist.data(), nullptr);
    disconnect(this, nullptr, m_newPlaylist.data(), nullptr);
    m_finished = true;
    if (wrote)
        emit copyFailed(m_newPlaylist);
    else
        emit copyNotStarted(m_newPlaylist);
}

// Takes the next step: all surplus tracks at once, then one track per call, then the playlist
// file, then the end. Surplus tracks and 3 new ones make 6 calls. A call still queued when the
// copy is cancelled or finished arrives here and does nothing.
void PlaylistWriter::onWrite()
{
    if (m_cancelled) {
        Logger::LogTrace("PlaylistWriter::onWrite",
            QStringLiteral("Attempting to write cancelled playlist '%1'").arg(m_newPlaylist ? m_newPlaylist->getName() : QString()));
        return;
    }
    if (!m_sourcePlaylist || m_finished)
        return;
    // removeUnwantedTracks empties the list on every path, even when a removal fails, so this
    // branch is not taken twice.
    if (!m_tracksToRemove.isEmpty()) {
        removeUnwantedTracks();
        emit doNextWrite();
        return;
    }
    const int count = m_sourcePlaylist->getNumItems();
    if (m_trackIndex >= count) {
        if (m_playlistFileWritten) {
            finishWritingPlaylist();
        } else {
            writeM3U();
            emit doNextWrite();
        }
        return;
    }

    const QString destination = destinationOf(m_trackIndex);
    if (destination.isEmpty()) {
        // Error number 0 is not a refusal, so this is handled as an ordinary failure of one track.
        trackFailed(QStringLiteral("FileWriter: no file name inside the music folder for %1")
                        .arg(m_sourcePlaylist->getItemPath(m_trackIndex)),
            0);
        return;
    }
    const QString source = m_sourcePlaylist->getItemPath(m_trackIndex);
    auto *reader = new FileReader(source);
    Logger::LogInformation("PlaylistWriter::onWrite",
        QStringLiteral("Write %1 track %2/%3: %4 (%5 bytes)")
            .arg(m_newPlaylist->getName())
            .arg(m_trackIndex + 1)
            .arg(count)
            .arg(destination)
            .arg(reader->size()));
    // A track that replaces one a playlist file names is whole before its name is taken; a new
    // one waits under its ".part" name for the one sync of all of them (placeCopiedTracks).
    const FileWriter::Placing placing = QFileInfo::exists(destination) ? FileWriter::Placing::Now : FileWriter::Placing::Later;
    // No doNextWrite here: onTrackWritten emits it once the track is done, and an error goes to
    // onWritePlaylistError instead.
    m_fileWriter->start(destination, reader, kBlockSize, placing);
}

// Syncs the contents first, then gives the tracks their names, then syncs again. Without the first
// sync a name could stand for data not yet on the disk. It stops at the first failure and leaves
// the path and error number for finishWritingPlaylist.
bool PlaylistWriter::placeCopiedTracks()
{
    const char *category = "PlaylistWriter::placeCopiedTracks";
    if (m_unplaced.empty())
        return true;
    int error = 0;
    bool placed = WholeFile::syncDisk(m_playlistFolder, &error);
    for (auto &track : m_unplaced) {
        if (!placed)
            break;
        placed = track.first->place(track.second, true, WholeFile::Access::AsReplaced, WholeFile::Sync::Later) == WholeFile::Outcome::Done;
        if (!placed) {
            error = track.first->errorNumber();
            m_playlistFileFailed = m_playlistFolder + track.second;
        }
    }
    // The names too are on the disk before a playlist file names them.
    placed = placed && WholeFile::syncDisk(m_playlistFolder, &error);
    Logger::LogInformation(category,
        QStringLiteral("%1 tracks of %2 %3").arg(m_unplaced.size()).arg(m_newPlaylist->getName(),
            placed ? QStringLiteral("synced and placed") : QStringLiteral("not placed (%1)").arg(qt_error_string(error))));
    // Those not placed go with their ".part" names.
    m_unplaced.clear();
    if (!placed) {
        if (m_playlistFileFailed.isEmpty())
            m_playlistFileFailed = m_playlistFolder;
        m_playlistFileErrno = error;
    }
    return placed;
}

// The replaced playlist without its surplus tracks: a, b and c with b to be removed gives a and c.
// m_replacedPlaylist must not be null.
QSharedPointer<WatchPlaylist> PlaylistWriter::keptOfReplaced() const
{
    QSharedPointer<WatchPlaylist> kept(new WatchPlaylist(m_replacedPlaylist->getName(), QString()));
    const int count = m_replacedPlaylist->getNumItems();
    for (int i = 0; i < count; ++i) {
        const QString name = m_replacedPlaylist->getItemFileName(i);
        if (!m_tracksToRemove.contains(name))
            kept->addItem(m_replacedPlaylist->getItemName(i), m_replacedPlaylist->getItemDuration(i), name);
    }
    return kept;
}

void PlaylistWriter::removeUnwantedTracks()
{
    // The replaced playlist's file stops naming them before they go: a copy killed in between
    // leaves it naming only tracks that are there. Not rewritten, it keeps them.
    if (m_replacedPlaylist && QFileInfo::exists(WatchStorage::getPlaylistFile(m_playlistFolder))) {
        if (!WatchStorage::writeM3U(keptOfReplaced(), m_playlistFolder)) {
            Logger::LogError(0, "PlaylistWriter::removeUnwantedTracks",
                QStringLiteral("%1 tracks kept: the playlist file still names them").arg(m_tracksToRemove.size()));
            m_tracksToRemove.clear();
            return;
        }
        m_diskChanged = true;
    }
    for (const QString &name : qAsConst(m_tracksToRemove)) {
        const QString path = m_playlistFolder + name;
        QFile file(path);
        // The names come from a playlist, and one with a folder part could reach a file outside
        // this folder. A track already gone is no error.
        if (!VolumePaths::isPlainFileName(name) || !file.exists())
            continue;
        if (file.remove())
            m_diskChanged = true;
        else
            Logger::LogError(0, "PlaylistWriter::removeUnwantedTracks",
                QStringLiteral("Failed to remove: %1 (Error %2, %3)").arg(path).arg(int(file.error())).arg(file.errorString()));
    }
    m_tracksToRemove.clear();
}

// The index moves on last, because the destination and the list entry are both looked up with it.
// takeUnplaced gives null for a track that already has its final name, and then nothing is left to
// place.
void PlaylistWriter::onTrackWritten(QString)
{
    m_diskChanged = true;
    if (std::unique_ptr<WholeFile::Temporary> written = m_fileWriter->takeUnplaced())
        m_unplaced.emplace_back(std::move(written), QFileInfo(destinationOf(m_trackIndex)).fileName());
    m_progress += m_sharePerTrack;
    // Listed under the name it was copied as, so list, disk and later removals agree.
    m_newPlaylist->addItem(m_sourcePlaylist->getItemName(m_trackIndex), m_sourcePlaylist->getItemDuration(m_trackIndex),
        trackFileName(m_sourcePlaylist->getItemFileName(m_trackIndex)));
    updateProgress(int(m_progress));
    ++m_trackIndex;
    emit doNextWrite();
}

void PlaylistWriter::onTrackBlockWritten(int per)
{
    // "per" is the percentage of the current track. Halfway through the second of 4 tracks this is
    // 23.5 + 22.5 * 50 / 100 = 34.75, shown as 34.
    updateProgress(int(double(m_progress) + double(m_sharePerTrack) * per / 100.0));
}

void PlaylistWriter::writeM3U()
{
    Logger::LogInformation("PlaylistWriter::writeM3U", QStringLiteral("Write M3U playlist for %1").arg(m_newPlaylist->getName()));
    // Means tried, not succeeded. Set before the work so that onWrite goes on to
    // finishWritingPlaylist after a failure too, instead of trying again without end.
    m_playlistFileWritten = true;
    if (!placeCopiedTracks())
        return;
    if (!WatchStorage::writeM3U(m_newPlaylist, m_playlistFolder, &m_playlistFileErrno)) {
        m_playlistFileFailed = WatchStorage::getPlaylistFile(m_playlistFolder);
        return;
    }
    updateProgress(96);
}

void PlaylistWriter::finishWritingPlaylist()
{
    const char *category = "PlaylistWriter::finishPlaylistWriting";
    // The master playlist is touched only when the playlist's own file has not failed, so it does
    // not take up a list that could not be written.
    if (m_playlistFileFailed.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Wrote playlist %1 => update master").arg(m_newPlaylist->getName()));
        if (!WatchStorage::writeMasterPlaylist(m_store, m_storageRoot, &m_playlistFileErrno))
            m_playlistFileFailed = m_storageRoot + QLatin1String(WatchStorage::MUSIC_DIR) + QLatin1String(WatchStorage::MASTER_PLAYLIST_NAME);
    }
    if (!m_playlistFileFailed.isEmpty()) {
        failCopy();
        return;
    }
    updateProgress(100);
    emit changeDestPlaylistState(IPlaylist::ENDED_WRITE);
    emit changeDestPlaylistState(IPlaylist::IDLE);
    emit changeSourcePlaylistState(IPlaylist::ENDED_READ);
    emit changeSourcePlaylistState(IPlaylist::IDLE);
    disconnect(this, nullptr, m_sourcePlaylist.data(), nullptr);
    disconnect(this, nullptr, m_newPlaylist.data(), nullptr);
    m_finished = true;
    emit wrotePlaylist(m_newPlaylist);
}

// A playlist the watch cannot list whole is no copy: the master playlist is as it was before
// (a failed write keeps the old one), and what the copy wrote goes with its removal.
void PlaylistWriter::failCopy()
{
    Logger::LogError(0, "PlaylistWriter::failCopy",
        QStringLiteral("Copy of %1 failed: %2 not written").arg(m_newPlaylist->getName(), m_playlistFileFailed));
    // The error number decides: a refusing disk gets its own signal and no further writes,
    // anything else is reported as full or as a failed file.
    if (isRefusal(m_playlistFileErrno)) {
        endRefused();
        return;
    }
    reportFailure(QFileInfo(m_playlistFileFailed).fileName());
    endUnwritten(true);
}

// Stops the copy but keeps the tracks already finished. Cancelled during the third of 5 tracks,
// the playlist is written with two. m_cancelled stops a queued step, while the clean-up calls its
// steps directly and so still runs to the end.
void PlaylistWriter::onCancel()
{
    if (!m_newPlaylist || !m_sourcePlaylist || !m_fileWriter) {
        Logger::LogError(0, "PlaylistWriter::onCancel", QStringLiteral("Playlist write not started"));
        return;
    }
    if (m_finished) {
        Logger::LogTrace("PlaylistWriter::onCancel", QStringLiteral("Playlist '%1' already written").arg(m_newPlaylist->getName()));
        return;
    }
    Logger::LogTrace("PlaylistWriter::onCancel", QStringLiteral("Cancelling playlist '%1'").arg(m_newPlaylist->getName()));
    m_cancelled = true;
    m_fileWriter->cancel();
    cleanupPartiallyWritten();
    createFileWriter();
}

void PlaylistWriter::onWritePlaylistError(QString errStr)
{
    trackFailed(errStr, m_fileWriter ? m_fileWriter->errorNumber() : 0);
}

void PlaylistWriter::trackFailed(const QString &why, int errorNumber)
{
    const QString destination = m_sourcePlaylist ? destinationOf(m_trackIndex) : QString();
    Logger::LogInformation("PlaylistWriter::onWritePlaylistError",
        QStringLiteral("Error writing file %1, because %2. Cleaning up.").arg(destination, why));
    if (isRefusal(errorNumber)) {
        removeTrackInProgress();
        endRefused();
        return;
    }
    reportFailure(m_sourcePlaylist ? m_sourcePlaylist->getItemFileName(m_trackIndex) : QString());
    cleanupPartiallyWritten();
}

// Asked before the ".part" file goes: it holds what filled the disk.
void PlaylistWriter::reportFailure(const QString &fileName)
{
    // When the free space cannot be read, the failure is reported as an ordinary write error.
    qint64 freeBytes = 0;
    if (DiskSpace::available(m_storageRoot, freeBytes) && freeBytes <= kFullBytes)
        emit watchFullError();
    else
        emit writePlaylistError(fileName);
}

bool PlaylistWriter::isRefusal(int errorNumber)
{
    // A full disk (ENOSPC) is not among these: it goes through reportFailure, and the clean-up
    // still runs.
    return errorNumber == EROFS || errorNumber == EACCES || errorNumber == EPERM;
}

// A disk that refuses every write: nothing more is tried on it, not even the clean-up's.
void PlaylistWriter::endRefused()
{
    m_unplaced.clear();
    emit diskNotWritableError(m_sourcePlaylist->getName(), m_diskChanged);
    // If the disk was changed before it refused, the copy counts as failed, otherwise as not
    // started.
    endUnwritten(m_diskChanged);
}

void PlaylistWriter::removeTrackInProgress()
{
    // Once the last track is done the index equals the item count and no track is in progress, so
    // there is nothing to remove.
    if (m_playlistFolder.isEmpty() || m_trackIndex >= m_sourcePlaylist->getNumItems())
        return;
    const QString destination = destinationOf(m_trackIndex);
    if (destination.isEmpty())
        return;
    Logger::LogInformation("PlaylistWriter::cleanupPartiallyWritten", QStringLiteral("Removing track %1").arg(destination));
    QFile::remove(destination);
    QFile::remove(FileWriter::partialName(destination));
}

void PlaylistWriter::cleanupPartiallyWritten()
{
    removeTrackInProgress();
    // The index is also the number of finished tracks. With none finished there is no list to
    // write, and only the ending follows.
    if (m_trackIndex > 0)
        writeM3U();
    finishWritingPlaylist();
}
