/*
 * Joins the computer's playlist store, the watch's store, the write queue and the disk watcher,
 * and relays their signals. storageAdded() makes the write queue and storageRemoved() drops it, so
 * m_writeQueue is null without a disk and is tested before use. A scan starts by itself once disk
 * and maximum are known, or on request; it asks the iTunes locator while no library path is known
 * and ends in onSearchFinished() when both stores are done. Copies go through the queue, removals
 * act on the disk directly, and both then update the watch store.
 */
#include "MusicManager.h"

#include "DiskSpaceWatcher.h"
#include "FolderWalk_p.h"
#include "ITunesLibraryLocator.h"
#include "Logger.h"
#include "PLFinderFactoryLinux.h"
#include "PlaylistFinderAutoWatch.h"
#include "PlaylistFinderWatch.h"
#include "PlaylistStore.h"
#include "PlaylistWriteQueue.h"
#include "SystemConfig.h"
#include "VolumeHelper.h"
#include "WatchPlaylist.h"
#include "WatchPlaylistStore.h"
#include "WatchStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/statvfs.h>

namespace {

// Brings paths to one spelling so that they can be compared as set entries: "/mnt/w//Music/a.mp3"
// and "/mnt/w/Music/a.mp3" become the same text.
QString diskPath(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

} // namespace

// Milliseconds to wait for a disk after start(). The constructor reads it, so a change reaches
// only managers made afterwards.
int MusicManager::sStorageWaitMs = 5000;

// The stores, the watcher and the volume helper go by deferred delete, so dropping the last
// pointer inside a slot does not destroy an object that is still emitting. The locator belongs to
// this object as its parent.
MusicManager::MusicManager(QObject *parent)
    : QObject(parent)
    , m_computerStore(new PlaylistStore, &QObject::deleteLater)
    , m_watchStore(new WatchPlaylistStore, &QObject::deleteLater)
    , m_diskSpaceWatcher(new DiskSpaceWatcher, &QObject::deleteLater)
    , m_volumeHelper(new VolumeHelper, &QObject::deleteLater)
    , m_libraryLocator(new ITunesLibraryLocator(this))
    , m_storageTimer(this)
{
    connect(m_watchStore.data(), &PlaylistStore::clearedPlaylists, this, &MusicManager::clearedWatchPlaylists);
    connect(m_watchStore.data(), &PlaylistStore::addedPlaylist, this, &MusicManager::onAddedWatchPlaylist);
    connect(m_watchStore.data(), &PlaylistStore::removedPlaylist, this, &MusicManager::removedWatchPlaylist);
    connect(m_watchStore.data(), &PlaylistStore::replacedPlaylist, this, &MusicManager::replacedWatchPlaylist);
    connect(m_watchStore.data(), &PlaylistStore::finishedSearch, this, &MusicManager::onSearchFinished);
    connect(m_computerStore.data(), &PlaylistStore::clearedPlaylists, this, &MusicManager::clearedComputerPlaylists);
    connect(m_computerStore.data(), &PlaylistStore::addedPlaylist, this, &MusicManager::onAddedComputerPlaylist);
    connect(m_computerStore.data(), &PlaylistStore::finishedSearch, this, &MusicManager::onSearchFinished);
    // A failed eject before a restart is only logged, while one the user asked for is reported.
    // onEjectDone() clears mRestartEject, so the choice holds for a failure that arrives before
    // ejectDone.
    connect(m_volumeHelper.data(), &VolumeHelper::ejectFailed, this, [this](int error) {
        if (mRestartEject)
            Logger::LogInformation("MusicManager::ejectBeforeRestart", QStringLiteral("Not ejected (Error %1)").arg(error));
        else
            emit ejectFailed(error);
    });
    connect(m_volumeHelper.data(), &VolumeHelper::ejectDone, this, &MusicManager::onEjectDone);
    connect(m_volumeHelper.data(), &VolumeHelper::eraseDone, this, &MusicManager::formatDone);
    connect(m_diskSpaceWatcher.data(), &DiskSpaceWatcher::spaceChanged, this, &MusicManager::onWatchDiskSpaceChanged);
    // Wired signal to signal: when no disk turns up in time, listeners get the same
    // lostWatchStorage as after a removal.
    connect(&m_storageTimer, &QTimer::timeout, this, &MusicManager::lostWatchStorage);
    connect(m_libraryLocator.data(), &ITunesLibraryLocator::Done, this, &MusicManager::onITunesLibraryFound);
    connect(m_libraryLocator.data(), &ITunesLibraryLocator::Error, this, &MusicManager::onITunesLibraryError);
    m_storageTimer.setInterval(sStorageWaitMs);
    m_storageTimer.setSingleShot(true);
    mIsFirstTimeUse = !SystemConfig::GetHasSuccessfullyScannedForPlaylists();
}

MusicManager::~MusicManager()
{
    Logger::LogInformation("MusicManager::~MusicManager", QString());
    // The queue is deleted later and can outlive this object, so its connections to it are cut
    // before the pointer is released.
    if (m_writeQueue) {
        m_writeQueue->disconnect(this);
        m_writeQueue.reset();
    }
}

void MusicManager::start()
{
    Logger::LogInformation("MusicManager::start", QString());
    m_storageTimer.start();
}

void MusicManager::storageAdded(const MassStorageInfo &info)
{
    Logger::LogInformation("MusicManager::storageAdded", QStringLiteral("Volume added %1: %2").arg(info.serialNumber, info.mountPath));
    // The storage fields are set before gotWatchStorage goes out, so that a receiver calling
    // hasStorage() or hasRefreshed() already sees the new disk.
    m_storageTimer.stop();
    m_storage = info;
    mHasStorage = true;
    mRefreshed = false;
    emit gotWatchStorage();

    QVector<QSharedPointer<IPlaylistFinder>> finders { QSharedPointer<IPlaylistFinder>(new PlaylistFinderWatch(info.mountPath)) };
    if (!SystemConfig::GetDisableWatchAutoPlaylists())
        finders.append(QSharedPointer<IPlaylistFinder>(new PlaylistFinderAutoWatch(info.mountPath)));
    // Finders, volume path, queue and watcher must all be in place before tryInitialScan() at the
    // end, which can start the search within this call.
    m_watchStore->setFinders(finders);
    m_watchStore->setVolumePath(info.mountPath);

    // A second disk reported without a removal in between replaces the queue; the old one must no
    // longer report to this object.
    if (m_writeQueue)
        m_writeQueue->disconnect(this);
    m_writeQueue.reset(new PlaylistWriteQueue(m_storage, m_watchStore), &QObject::deleteLater);
    // Each copy's end (the next one is scheduled, or the queue is done) reads the disk, before
    // the page hears of it.
    connect(m_writeQueue.data(), &PlaylistWriteQueue::writeNextPlaylist, this, &MusicManager::readDiskSpace);
    // Must stay above the connection that relays writeQueueFinished: Qt calls slots in the order
    // they were connected.
    connect(m_writeQueue.data(), &PlaylistWriteQueue::writeQueueFinished, this, &MusicManager::readDiskSpace);
    connect(m_writeQueue.data(), &PlaylistWriteQueue::writePlaylistError, this, &MusicManager::writePlaylistError);
    connect(m_writeQueue.data(), &PlaylistWriteQueue::watchFullError, this, &MusicManager::watchFullError);
    connect(m_writeQueue.data(), &PlaylistWriteQueue::playlistTooLargeError, this, &MusicManager::playlistTooLargeError);
    connect(m_writeQueue.data(), &PlaylistWriteQueue::diskNotWritableError, this, &MusicManager::diskNotWritableError);
    connect(m_writeQueue.data(), &PlaylistWriteQueue::writeQueueStarted, this, &MusicManager::writeQueueStarted);
    connect(m_writeQueue.data(), &PlaylistWriteQueue::writeQueueFinished, this, &MusicManager::writeQueueFinished);
    connect(m_writeQueue.data(), &PlaylistWriteQueue::removePlaylistFromWatch, this, &MusicManager::onRemovePlaylistFromWatch);

    m_diskSpaceWatcher->setPath(info.mountPath);
    m_diskSpaceWatcher->start(kIdlePollSecs);
    Logger::LogInformation("MusicManager::storageAdded", QStringLiteral("Started iDiskSpaceWatcher"));
    tryInitialScan();
}

void MusicManager::storageRemoved(const MassStorageInfo &info)
{
    const char *category = "MusicManager::storageRemoved";
    // After a successful eject onEjectDone() has already called this method, so a later notice of
    // the same removal ends here and lostWatchStorage is not emitted twice.
    if (!mHasStorage) {
        Logger::LogInformation(category, QStringLiteral("No storage, trying to remove %1: %2").arg(m_storage.serialNumber, info.mountPath));
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Volume removed %1: %2").arg(m_storage.serialNumber, info.mountPath));
    m_storageTimer.stop();
    if (m_writeQueue) {
        // The copy in progress is not cancelled: the disk is gone, and whatever it reports
        // now reaches nobody.
        m_writeQueue->disconnect();
        m_writeQueue.reset();
    }
    m_diskSpaceWatcher->stop();
    m_watchStore->setFinders({});
    m_watchStore->clearPlaylists();
    // `info` can be a reference to m_storage itself, as in the call from onEjectDone(), so it must
    // not be read after this reset.
    m_storage = MassStorageInfo();
    mHasStorage = false;
    // With the maximum back at 0, a newly added disk is not scanned until setMaximumPlaylists()
    // has been called again.
    mMaximumPlaylists = 0;
    emit lostWatchStorage();
}

void MusicManager::setMaximumPlaylists(int maximum)
{
    Logger::LogInformation("MusicManager::setMaximumPlaylists", QStringLiteral("Set max to %1").arg(maximum));
    mMaximumPlaylists = maximum;
    m_watchStore->setMaximumPlaylists(maximum);
    // The stored maximum is used by both calls that follow. The disk and the maximum may arrive in
    // either order: storageAdded() and this method both try the initial scan, and whichever comes
    // second finds the conditions met.
    checkMaximumPlaylists();
    tryInitialScan();
}

bool MusicManager::hasStorage() const
{
    return mHasStorage;
}

bool MusicManager::isFirstTimeUse() const
{
    return mIsFirstTimeUse;
}

void MusicManager::readDiskSpace()
{
    if (mHasStorage)
        m_diskSpaceWatcher->checkNow();
}

bool MusicManager::isAwaitingStorage() const
{
    return m_storageTimer.isActive();
}

int MusicManager::getDiskSpacePollTime() const
{
    return m_diskSpaceWatcher->getPollTime();
}

bool MusicManager::isRefreshing() const
{
    return m_watchStore->isSearching() || m_computerStore->isSearching();
}

bool MusicManager::hasRefreshed() const
{
    return mRefreshed;
}

void MusicManager::checkMaximumPlaylists()
{
    // Reports "full" as soon as the count reaches the maximum: with a maximum of 10, 9 playlists
    // give false and 10 give true. While the maximum is still 0 the answer is true even for an
    // empty watch.
    emit maxWatchPlaylists(m_watchStore->getNumPlaylists() >= mMaximumPlaylists);
}

void MusicManager::tryInitialScan()
{
    Logger::LogTrace("MusicManager::tryInitialScan",
        QStringLiteral("mIsFirstTimeUse %1, mHasStorage %2, mMaximumPlaylists %3").arg(int(mIsFirstTimeUse)).arg(int(mHasStorage)).arg(mMaximumPlaylists));
    // On first use nothing is scanned automatically; the scan then waits for a call of
    // onRefreshPlaylists().
    if (!mIsFirstTimeUse && mHasStorage && mMaximumPlaylists >= 1)
        onRefreshPlaylists();
}

void MusicManager::onRefreshPlaylists()
{
    // A path once found is kept, so later refreshes skip the locator. After an error it stays
    // empty and the next refresh asks again.
    if (!m_libraryPath.isEmpty()) {
        refreshPlaylists();
        return;
    }
    // Without a locator there is nobody to ask: the same as the locator's error.
    if (!m_libraryLocator) {
        onITunesLibraryError();
        return;
    }
    Logger::LogInformation("MusicManager::onRefreshPlaylists", QStringLiteral("Locate iTunes libarary"));
    m_libraryLocator->start();
}

void MusicManager::onITunesLibraryFound(QString aPath)
{
    Logger::LogInformation("MusicManager::onITunesLibraryFound", QStringLiteral("Found ITunes Library: %1").arg(aPath));
    m_libraryPath = aPath;
    emit itunesLibraryPath(aPath);
    refreshPlaylists();
}

void MusicManager::onITunesLibraryError()
{
    Logger::LogInformation("MusicManager::onITunesLibraryError", QStringLiteral("Cound not find iTunes library"));
    emit itunesLibraryPath(QString());
    refreshPlaylists();
}

void MusicManager::refreshPlaylists()
{
    const char *category = "MusicManager::refreshPlaylists";
    Logger::LogInformation(category, QString());
    // A second request is dropped without a signal; the search under way still ends with
    // finishedRefreshPlaylists.
    if (isRefreshing()) {
        Logger::LogError(0, category, QStringLiteral("Refresh triggered while refresh in progress"));
        return;
    }
    // A refresh without a disk searches the computer alone in effect, so it does not count as a
    // refresh of the watch.
    mRefreshed = mHasStorage;
    readDiskSpace();
    emit startingRefreshPlaylists();
    {
        // New finders are made for each refresh because an aborted finder stays aborted. They are
        // held by shared pointers and outlive the factory, which goes at the end of this block.
        PLFinderFactoryLinux factory;
        m_computerStore->setFinders(factory.create());
    }
    m_computerStore->startSearch();
    m_watchStore->startSearch();
    if (m_writeQueue)
        m_writeQueue->clear();
}

void MusicManager::onSearchFinished()
{
    // Both stores report here. The first to finish finds the other still searching and returns;
    // the second passes and closes the refresh.
    if (isRefreshing())
        return;
    // Finding no playlist on the computer leaves first use in force, so the next start again does
    // not scan by itself.
    if (mIsFirstTimeUse && m_computerStore->getNumPlaylists() > 0) {
        mIsFirstTimeUse = false;
        if (!SystemConfig::SetHasSuccessfullyScannedForPlaylists())
            Logger::LogWarning("MusicManager::onSearchFinished", QStringLiteral("First scan not stored: the next start scans as the first"));
    }
    checkMaximumPlaylists();
    if (mHasStorage) {
        // Written before the disk is read, so that the space reported includes the new master
        // playlist.
        updateMasterPlaylist();
        readDiskSpace();
    }
    emit finishedRefreshPlaylists();
}

bool MusicManager::isDiskReadOnly() const
{
    struct statvfs disk;
    // A disk that cannot be queried counts as not read-only, so a failed removal is then reported
    // as FilesKept.
    return ::statvfs(QFile::encodeName(m_storage.mountPath).constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY);
}

bool MusicManager::updateMasterPlaylist()
{
    // A disk with no music folder and no playlist has nothing to list: it stays as it is (a copy
    // refused before it began leaves it so too).
    if (m_watchStore->getNumPlaylists() > 0 || QFileInfo::exists(m_storage.mountPath + QLatin1String(WatchStorage::MUSIC_DIR)))
        return WatchStorage::writeMasterPlaylist(m_watchStore.data(), m_storage.mountPath);
    // Having nothing to write counts as success, so onRemovePlaylistFromWatch() does not report
    // ListNotUpdated for it.
    return true;
}

void MusicManager::onAddPlaylistToWatch(QSharedPointer<IPlaylist> sourcePlaylist)
{
    // An empty second pointer means that nothing is replaced, and the copy joins the watch store
    // as a new entry.
    onRefreshPlaylistOnWatch(sourcePlaylist, QSharedPointer<IPlaylist>());
}

void MusicManager::onRefreshPlaylistOnWatch(QSharedPointer<IPlaylist> sourcePlaylist, QSharedPointer<IPlaylist> replacePlaylist)
{
    const char *category = "MusicManager::onRefreshPlaylistOnWatch";
    if (!m_writeQueue) {
        Logger::LogInformation(category, QStringLiteral("Watch storage not connected yet"));
        return;
    }
    if (!sourcePlaylist)
        return;
    const int before = sourcePlaylist->getNumItems();
    if (SystemConfig::GetDisableTrackCheck())
        sourcePlaylist->validateItems(nullptr);
    const int after = sourcePlaylist->getNumItems();
    // No tracks left ends the request before anything is queued, and a playlist that was empty
    // from the start ends here too. A partial loss only warns: if 12 tracks became 9,
    // someTracksMissingError goes out and the copy continues with the 9.
    if (after == 0) {
        Logger::LogError(0, category, QStringLiteral("None of the tracks could not be found"));
        emit allTracksMissingError();
        return;
    }
    if (after != before) {
        Logger::LogError(0, category, QStringLiteral("Some of the tracks could not be found"));
        emit someTracksMissingError();
    }
    const QSharedPointer<WatchPlaylist> created = m_writeQueue->addPlaylist(sourcePlaylist, replacePlaylist);
    // The queue may return null; the watch store then stays unchanged. Otherwise the new entry
    // takes the place of the old one, or is added when there is none to replace.
    if (created) {
        if (replacePlaylist)
            m_watchStore->onReplacePlaylist(replacePlaylist, created);
        else
            m_watchStore->onAddPlaylist(created);
    }
    // The faster polling lasts until onWatchDiskSpaceChanged() finds the queue empty and returns
    // to the idle period.
    m_diskSpaceWatcher->start(kBusyPollSecs);
}

// Removes the files first and lets the result decide what the store shows. A failed removal with
// the playlist file still on disk keeps the entry and reports DiskReadOnly or FilesKept; with that
// file gone the entry goes and TracksLeft is reported. A complete removal reports an error only
// when the master playlist could not be written, as ListNotUpdated.
void MusicManager::onRemovePlaylistFromWatch(QSharedPointer<IPlaylist> aPlaylist)
{
    const char *category = "MusicManager::onRemovePlaylistFromWatch";
    if (!m_writeQueue) {
        Logger::LogInformation(category, QStringLiteral("Watch storage not connected yet"));
        return;
    }
    if (!aPlaylist)
        return;
    const QString name = aPlaylist->getName();
    Logger::LogInformation(category, QStringLiteral("Removing watch playlist: %1").arg(name));
    if (!aPlaylist->remove(m_storage)) {
        // The cast gives null for any other kind of playlist, which then takes the TracksLeft
        // branch without a search for a playlist file.
        const QSharedPointer<WatchPlaylist> onDisk = aPlaylist.dynamicCast<WatchPlaylist>();
        // The watch lists a playlist by its playlist file: while that is there, so is the
        // playlist, with the tracks the disk still holds, and the master playlist stays as it is.
        if (onDisk && onDisk->isListedOn(m_storage)) {
            const int gone = onDisk->dropItemsNotOn(m_storage);
            const RemoveFailure failure = isDiskReadOnly() ? DiskReadOnly : FilesKept;
            Logger::LogError(0, category, QStringLiteral("Still on the watch: %1 (%2 of its tracks removed%3)")
                .arg(name).arg(gone).arg(failure == DiskReadOnly ? QStringLiteral(", the disk is read-only") : QString()));
            emit removePlaylistError(name, failure);
        } else {
            m_watchStore->onRemovePlaylist(aPlaylist);
            updateMasterPlaylist();
            Logger::LogError(0, category, QStringLiteral("Tracks left on the watch: %1").arg(name));
            emit removePlaylistError(name, TracksLeft);
        }
    } else {
        // The entry has to leave the store before updateMasterPlaylist(), which writes the list
        // from the store and would otherwise name the removed playlist again.
        m_watchStore->onRemovePlaylist(aPlaylist);
        // Not rewritten, the master playlist is the old one, whole: the watch still lists the playlist.
        if (!updateMasterPlaylist()) {
            Logger::LogError(0, category, QStringLiteral("Master playlist still lists: %1").arg(name));
            emit removePlaylistError(name, ListNotUpdated);
        }
    }
    checkMaximumPlaylists();
    m_diskSpaceWatcher->start(kBusyPollSecs);
}

void MusicManager::onRemovePlaylistFromWatchAndQueue(QSharedPointer<IPlaylist> aPlaylist)
{
    Logger::LogInformation("MusicManager::onRemovePlaylistFromWatchAndQueue",
        QStringLiteral("Removing watch playlist: %1").arg(aPlaylist ? aPlaylist->getName() : QString()));
    // Taken off the queue before its files are deleted; in the other order a copy still waiting
    // could write them again.
    if (m_writeQueue)
        m_writeQueue->removePlaylist(aPlaylist);
    onRemovePlaylistFromWatch(aPlaylist);
}

void MusicManager::onWatchDiskSpaceChanged(QString aVol, qlonglong aFree, qlonglong aTotal)
{
    // The poll time is tested as well as the queue: with the queue test alone, every report from
    // an idle watch would be swallowed here and restart the watcher. The first report after the
    // last copy is dropped in favour of the one that follows the restart.
    if (m_writeQueue && m_writeQueue->isEmpty() && m_diskSpaceWatcher->getPollTime() == kBusyPollSecs) {
        // The restart's own check reports again, now at the idle period.
        m_diskSpaceWatcher->start(kIdlePollSecs);
        return;
    }
    emit watchDiskSpaceChanged(aVol, aFree, aTotal);
}

void MusicManager::onEjectStorage()
{
    Logger::LogInformation("MusicManager::onEjectStorage", QString());
    ejectDisk(false);
}

void MusicManager::ejectBeforeRestart()
{
    Logger::LogInformation("MusicManager::ejectBeforeRestart", QString());
    ejectDisk(true);
}

void MusicManager::ejectDisk(bool forRestart)
{
    // Remembered for the answer, which arrives by signal: the failure handler and onEjectDone()
    // choose by it whom to tell.
    mRestartEject = forRestart;
    // Polling and copying stop before the unmount, since a file held open on the disk would keep
    // it busy. The queue is cancelled but not released, so it is still there if the eject fails.
    m_diskSpaceWatcher->stop();
    if (m_writeQueue)
        m_writeQueue->cancel();
    m_volumeHelper->eject(m_storage.mountPath);
}

void MusicManager::onFormatStorage()
{
    Logger::LogInformation("MusicManager::onFormatStorage", QString());
    m_diskSpaceWatcher->stop();
    // As with an eject, the copy is cancelled before the disk beneath it is erased.
    if (m_writeQueue)
        m_writeQueue->cancel();
    m_volumeHelper->erase(m_storage.mountPath);
}

void MusicManager::onEjectDone(bool aOk)
{
    Logger::LogInformation("MusicManager::onEjectDone", QStringLiteral("EJECT: %1").arg(aOk ? QStringLiteral("YES") : QStringLiteral("NO")));
    // Copied and cleared before the signals, so that a receiver starting another eject from its
    // slot sets a fresh value that is not overwritten here.
    const bool restart = mRestartEject;
    mRestartEject = false;
    if (restart)
        emit restartEjectDone(aOk);
    else
        emit ejectDone(aOk);
    if (aOk) {
        // Runs after the signal, so receivers hear of the eject while hasStorage() is still true,
        // and of the lost storage afterwards.
        storageRemoved(m_storage);
        return;
    }
    // Still mounted (busy, or not ours to unmount): the disk stays in use, and the user may try
    // again.
    if (mHasStorage)
        m_diskSpaceWatcher->start(kIdlePollSecs);
}

void MusicManager::onAddedWatchPlaylist(QSharedPointer<IPlaylist> playlist)
{
    Logger::LogInformation("MusicManager::onAddedWatchPlaylist", QStringLiteral("Added to model: %1").arg(playlist->getName()));
    // The new count is checked first, so listeners know whether the watch is full before they are
    // handed the playlist. The pointer must not be null, as it is used unchecked.
    checkMaximumPlaylists();
    emit addedWatchPlaylist(playlist);
}

void MusicManager::onAddedComputerPlaylist(QSharedPointer<IPlaylist> playlist)
{
    Logger::LogInformation("MusicManager::onAddedComputerPlaylist", QStringLiteral("Added to model: %1").arg(playlist->getName()));
    emit addedComputerPlaylist(playlist);
}

// Returns the paths on which disk and playlists disagree: files that no watch playlist accounts
// for, and expected files that are absent. With a and b on the disk and b and c expected, the
// result is a and c.
QSet<QString> MusicManager::compareMassStorageWithWatchPlaylists() const
{
    const QString root = m_storage.mountPath;
    QSet<QString> onDisk;
    // An empty mount path is not walked, so every expected path then counts as absent. The null
    // abort flag means the walk runs to its end on the calling thread.
    if (!root.isEmpty())
        FolderWalk::files(root, {}, nullptr, [&](const QFileInfo &file) { onDisk.insert(diskPath(file.absoluteFilePath())); });

    QSet<QString> expected;
    expected.insert(diskPath(root + QLatin1String(WatchStorage::MUSIC_DIR) + QLatin1String(WatchStorage::MASTER_PLAYLIST_NAME)));
    const QList<IPlaylistPtr> playlists = m_watchStore->getPlaylists();
    for (const IPlaylistPtr &playlist : playlists) {
        // Other kinds of playlist add nothing to the expected set; their tracks appear in the
        // result unless a WatchPlaylist lists them too.
        const auto *watchPlaylist = qobject_cast<const WatchPlaylist *>(playlist.data());
        if (!watchPlaylist)
            continue;
        expected.insert(diskPath(WatchStorage::getPlaylistFile(root + watchPlaylist->getPlaylistDir())));
        for (int i = 0; i < watchPlaylist->getNumItems(); ++i) {
            // An item path may be full or relative to the disk. With the root "/mnt/w",
            // "/Music/a.mp3" becomes "/mnt/w/Music/a.mp3", and a path that already starts with the
            // root is kept. A relative path needs its leading slash, as none is inserted.
            const QString path = watchPlaylist->getItemPath(i);
            expected.insert(diskPath(path.startsWith(root) ? path : root + path));
        }
    }
    return (onDisk - expected) + (expected - onDisk);
}
