#pragma once

#include "IPlaylist.h"
#include "WatchPlaylist.h"

#include <QSharedPointer>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

class FileWriter;
class PlaylistStore;
namespace WholeFile {
class Temporary;
}

// Copies one playlist onto the watch disk on a thread of its own, one step per turn of that
// thread's event loop: the folder is chosen, the replaced playlist's surplus tracks removed (its
// playlist file rewritten without them first), each track copied in blocks, the new tracks synced
// together and named, PLAYLIST.m3u8 and the master playlist written. A playlist file on the disk
// names only tracks that are there whole, whenever the copy stops. Nothing it does
// waits for the main thread, which may block on onCancel(). It writes only inside the music
// folder.
class MUSIC_EXPORT PlaylistWriter : public QObject
{
    Q_OBJECT

public:
    explicit PlaylistWriter(const PlaylistStore *store);
    // Keeps the store alive until the writer is gone: its thread may still be writing when
    // the store's owner lets go of it.
    explicit PlaylistWriter(const QSharedPointer<const PlaylistStore> &store);
    ~PlaylistWriter() override;

    static const unsigned long kBlockSize = 1024000;
    // A write error with at most this many bytes free means the watch is full.
    static const qint64 kFullBytes = 1023999;

    // The name a track is copied under and listed with: "#" as "-", composed (NFC).
    static QString trackFileName(const QString &sourceFileName);

signals:
    // The copy ran and ended (complete, cancelled or cut short): the playlist holds what it wrote.
    void wrotePlaylist(QSharedPointer<IPlaylist> playlist);
    // The copy ended before it began and wrote nothing (no room, no free playlist folder).
    void copyNotStarted(QSharedPointer<IPlaylist> playlist);
    // The copy ended without its playlist file or master playlist written whole; the playlist
    // holds the tracks it wrote, which are to be removed with it.
    void copyFailed(QSharedPointer<IPlaylist> playlist);
    void writePlaylistError(QString fileName);
    void watchFullError();
    // The copy was refused before it began, nothing written: its tracks need more room than the
    // disk has free (bytes, at the copy's fullest moment).
    void playlistTooLargeError(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes);
    // The disk refused a write (mounted read-only, or not this user's to write): the playlist was
    // not copied. `changed`: the copy had made or removed files on it before.
    void diskNotWritableError(QString name, bool changed);
    void doNextWrite();
    void changeSourcePlaylistState(IPlaylist::State state);
    void changeDestPlaylistState(IPlaylist::State state);
    void writePlaylistProgress(int per);

public slots:
    void onStart();
    void onDoWrite(QString aStorageRoot, QSharedPointer<WatchPlaylist> aDestPlaylist, QSharedPointer<IPlaylist> aSourcePlaylist,
        QSharedPointer<IPlaylist> aCurPlaylist);
    void onCancel();
    void onWrite();
    void onTrackBlockWritten(int per);
    void onTrackWritten(QString trackPath);
    void onWritePlaylistError(QString errStr);

private:
    void createFileWriter();
    void updateProgress(int percent);
    void writeM3U();
    void cleanupPartiallyWritten();
    void finishWritingPlaylist();
    void failCopy();
    void trackFailed(const QString &why, int errorNumber);
    // The error a failed write is told as: a full watch, or the file that was not written.
    void reportFailure(const QString &fileName);
    static bool isRefusal(int errorNumber);
    void endRefused();
    void removeTrackInProgress();
    // The disk synced once for the tracks copied under their ".part" names, then each placed
    // under its own and the names synced: false, with the failure noted, when any is not.
    bool placeCopiedTracks();
    void removeUnwantedTracks();
    // The replaced playlist without the tracks to remove: its playlist file while they go.
    QSharedPointer<WatchPlaylist> keptOfReplaced() const;
    // The destination of source item `index`, or empty when it would leave the music folder.
    QString destinationOf(int index) const;
    // The most room the copy takes beyond what the disk holds now, in the disk's blocks: its
    // folders, tracks, playlist file and the new master playlist, when its tracks go into
    // `folder` (a reused one holds the replaced tracks, `removed` of them deleted first).
    qint64 bytesNeeded(const QString &folder, const QStringList &removed) const;
    // Ends a copy that wrote nothing: no wrotePlaylist, the queue drops its empty playlist.
    void refuse();
    // Ends a copy with no wrotePlaylist: one that wrote nothing (copyNotStarted), or one whose
    // writes are to be taken back (copyFailed).
    void endUnwritten(bool wrote);

    const PlaylistStore *m_store;
    QSharedPointer<const PlaylistStore> m_storeHeld;
    QSharedPointer<FileWriter> m_fileWriter;
    QString m_storageRoot;
    QSharedPointer<WatchPlaylist> m_newPlaylist;
    QSharedPointer<IPlaylist> m_sourcePlaylist;
    // The watch playlist whose folder the copy reuses; null for a folder of its own.
    QSharedPointer<IPlaylist> m_replacedPlaylist;
    QString m_playlistFolder;
    QStringList m_tracksToRemove;
    // Tracks written and closed, not yet synced nor named, with the names they take.
    std::vector<std::pair<std::unique_ptr<WholeFile::Temporary>, QString>> m_unplaced;
    float m_sharePerTrack = 0;
    float m_progress = 0;
    int m_trackIndex = 0;
    bool m_playlistFileWritten = false;
    // The playlist file or master playlist that could not be written, empty while none failed.
    QString m_playlistFileFailed;
    int m_playlistFileErrno = 0;
    // The copy made, wrote or removed something on the disk.
    bool m_diskChanged = false;
    bool m_cancelled = false;
    bool m_finished = false;
};
