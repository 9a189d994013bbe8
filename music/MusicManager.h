#pragma once

#include "IPlaylist.h"
#include "MassStorageInfo.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QTimer>

class DiskSpaceWatcher;
class ITunesLibraryLocator;
class PlaylistStore;
class PlaylistWriteQueue;
class VolumeHelper;
class WatchPlaylistStore;

// The music service of one watch that shows up as a USB disk: the playlists found on the
// computer and on the disk, copies onto the disk and removals, the disk's free space, eject and
// format. Lives on the main thread; the searches and copies run on threads of their own.
class MUSIC_EXPORT MusicManager : public QObject
{
    Q_OBJECT

public:
    explicit MusicManager(QObject *parent = nullptr);
    ~MusicManager() override;

    // Starts the 5000 ms wait for the disk; without one by then, lostWatchStorage().
    void start();
    void storageAdded(const MassStorageInfo &info);
    void storageRemoved(const MassStorageInfo &info);
    void setMaximumPlaylists(int maximum);
    bool hasStorage() const;
    bool isFirstTimeUse() const;
    bool isRefreshing() const;
    // A refresh ran, or runs, since the disk was taken in: the stores hold what it found.
    bool hasRefreshed() const;
    void checkMaximumPlaylists();
    void tryInitialScan();
    void refreshPlaylists();
    // Files on the disk that no watch playlist accounts for, and expected ones that are missing.
    QSet<QString> compareMassStorageWithWatchPlaylists() const;

    // Reads the disk's free space now and reports it: the page shows the disk as it is when it
    // opens, at a refresh and after a copy or a removal, not as the last poll found it.
    void readDiskSpace();

    // The storage timer is waiting for a disk.
    bool isAwaitingStorage() const;
    // The free-space poll's period in seconds: 60 while idle, 5 while copies or removals run.
    int getDiskSpacePollTime() const;

    // How long start() waits for the disk (5000 ms; tests shorten it).
    static int sStorageWaitMs;
    static const int kIdlePollSecs = 60;
    static const int kBusyPollSecs = 5;

    // What a removal that failed left on the disk, which the page tells.
    enum RemoveFailure {
        // The disk cannot be written to: nothing went, and the playlist stays on the watch.
        DiskReadOnly,
        // Some of its files could not be deleted; its playlist file is there, so it stays.
        FilesKept,
        // Its playlist file went, but some of its tracks are still on the disk.
        TracksLeft,
        // Its files went, but the master playlist could not be rewritten and still lists it.
        ListNotUpdated,
    };
    Q_ENUM(RemoveFailure)

signals:
    void gotWatchStorage();
    void lostWatchStorage();
    void itunesLibraryPath(QString aPath);
    void clearedWatchPlaylists();
    void clearedComputerPlaylists();
    void addedWatchPlaylist(QSharedPointer<IPlaylist>);
    void addedComputerPlaylist(QSharedPointer<IPlaylist>);
    void removedWatchPlaylist(QSharedPointer<IPlaylist>);
    void maxWatchPlaylists(bool atMax);
    void replacedWatchPlaylist(QSharedPointer<IPlaylist> aOldPlaylist, QSharedPointer<IPlaylist> aNewPlaylist);
    void watchDiskSpaceChanged(QString aVol, qlonglong aFree, qlonglong aTotal);
    void allTracksMissingError();
    void someTracksMissingError();
    void writePlaylistError(QString fileName);
    void watchFullError();
    // A copy refused before it began: its tracks need more than the disk has free.
    void playlistTooLargeError(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes);
    // A copy the disk refused (read-only, or not this user's to write); `changed`: it had made or
    // removed files before the refusal.
    void diskNotWritableError(QString name, bool changed);
    // A playlist that stays on the watch is still in the watch store: no removedWatchPlaylist.
    void removePlaylistError(QString name, MusicManager::RemoveFailure failure);
    void startingRefreshPlaylists();
    void finishedRefreshPlaylists();
    void ejectDone(bool);
    // Before ejectDone(false): the kernel's reason (an errno value).
    void ejectFailed(int aError);
    // The end of an eject before the watch restarts (ejectBeforeRestart), told in place of
    // ejectDone and ejectFailed: nobody asked for it on the music page.
    void restartEjectDone(bool ok);
    void formatDone(bool);
    void writeQueueStarted();
    void writeQueueFinished();

public slots:
    void onRefreshPlaylists();
    void onEjectStorage();
    // The disk ejected because the watch restarts, not at the user's word: a failure stays in
    // the log, as the restart goes on whatever the eject's result.
    void ejectBeforeRestart();
    void onFormatStorage();
    void onAddPlaylistToWatch(QSharedPointer<IPlaylist> sourcePlaylist);
    void onRefreshPlaylistOnWatch(QSharedPointer<IPlaylist> sourcePlaylist, QSharedPointer<IPlaylist> replacePlaylist);
    void onRemovePlaylistFromWatch(QSharedPointer<IPlaylist> aPlaylist);
    void onRemovePlaylistFromWatchAndQueue(QSharedPointer<IPlaylist> aPlaylist);
    void onEjectDone(bool aOk);
    void onAddedWatchPlaylist(QSharedPointer<IPlaylist>);
    void onAddedComputerPlaylist(QSharedPointer<IPlaylist>);
    void onWatchDiskSpaceChanged(QString aVol, qlonglong aFree, qlonglong aTotal);
    void onSearchFinished();
    void onITunesLibraryError();
    void onITunesLibraryFound(QString aPath);

private:
    // False when the master playlist could not be rewritten (the old one stays, whole).
    bool updateMasterPlaylist();
    bool isDiskReadOnly() const;
    void ejectDisk(bool forRestart);

    MassStorageInfo m_storage;
    bool mHasStorage = false;
    bool mRefreshed = false;
    bool mIsFirstTimeUse = true;
    // The eject that runs is the one before a restart.
    bool mRestartEject = false;
    int mMaximumPlaylists = 0;
    QSharedPointer<PlaylistStore> m_computerStore;
    QSharedPointer<WatchPlaylistStore> m_watchStore;
    QSharedPointer<PlaylistWriteQueue> m_writeQueue;
    QSharedPointer<DiskSpaceWatcher> m_diskSpaceWatcher;
    QSharedPointer<VolumeHelper> m_volumeHelper;
    // Owned: a child of the manager.
    QPointer<ITunesLibraryLocator> m_libraryLocator;
    QTimer m_storageTimer;
    QString m_libraryPath;
};

using MusicManagerPtr = QSharedPointer<MusicManager>;
