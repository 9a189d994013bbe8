#pragma once

#include "IPlaylist.h"
#include "MassStorageInfo.h"
#include "PlaylistStore.h"
#include "WatchPlaylist.h"

#include <QList>

class PlaylistWriter;

// The playlist copies still to be made onto one watch disk, run one at a time, each by a fresh
// PlaylistWriter on a thread of its own. Lives on the main thread.
class MUSIC_EXPORT PlaylistWriteQueue : public QObject
{
    Q_OBJECT

public:
    class MUSIC_EXPORT PendingWrite
    {
    public:
        PendingWrite() = default;
        PendingWrite(const QString &root, const QSharedPointer<WatchPlaylist> &newPlaylist,
            const QSharedPointer<IPlaylist> &source, const QSharedPointer<IPlaylist> &current);

        QString getName() const;
        QSharedPointer<IPlaylist> getSrcPlaylist() const { return m_source; }
        QSharedPointer<WatchPlaylist> getNewPlaylist() const { return m_newPlaylist; }
        QSharedPointer<IPlaylist> getCurPlaylist() const { return m_current; }
        // Hands the copy to the writer, queued onto its thread.
        void write(PlaylistWriter *writer) const;

        // The copy was handed to a writer (it is the front entry and runs or ran).
        bool started = false;

    private:
        QString m_root;
        QSharedPointer<WatchPlaylist> m_newPlaylist;
        QSharedPointer<IPlaylist> m_source;
        QSharedPointer<IPlaylist> m_current;
    };

    // Deletes the "*.part" files that a crash or an unplug left in the disk's music folder.
    PlaylistWriteQueue(MassStorageInfo &disk, const QSharedPointer<PlaylistStore> &store, QObject *parent = nullptr);
    ~PlaylistWriteQueue() override;

    bool isEmpty() const;
    // The new watch playlist, or null when a playlist of that name is queued already.
    QSharedPointer<WatchPlaylist> addPlaylist(QSharedPointer<IPlaylist> source, QSharedPointer<IPlaylist> replace);
    // Takes the playlist's entry out; the running copy is cancelled first (the call waits for
    // the writer to have cleaned up).
    void removePlaylist(QSharedPointer<IPlaylist> playlist);
    // Cancels the running copy without waiting and empties the queue.
    void cancel();
    // Empties the queue; the running copy goes on.
    void clear();

signals:
    void writePlaylistError(QString fileName);
    void watchFullError();
    void playlistTooLargeError(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes);
    void diskNotWritableError(QString name, bool changed);
    void writeNextPlaylist();
    void writeQueueStarted();
    void writeQueueFinished();
    void removePlaylistFromWatch(QSharedPointer<IPlaylist> aPlaylist);

public slots:
    void onPlaylistWritten(QSharedPointer<IPlaylist> playlist);
    void onCopyNotStarted(QSharedPointer<IPlaylist> playlist);
    void onCopyFailed(QSharedPointer<IPlaylist> playlist);
    void onWriteNextPlaylist();
    void onWatchFullError();
    void onWritePlaylistError(QString fileName);
    void onPlaylistTooLarge(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes);
    void onDiskNotWritable(QString name, bool changed);

private:
    // Takes a copy's entry off the front once the writer is done with it and starts the next.
    void endCopy(const QSharedPointer<IPlaylist> &playlist, const char *category, bool failed = false);
    int findInQueue(const QSharedPointer<IPlaylist> &playlist) const;
    int removeFromQueue(const QSharedPointer<IPlaylist> &playlist);
    void checkNextPlaylist();
    void keepReplacedPlaylist();
    void clearPendingQueue();
    void createPlaylistWriter();
    void cleanupRemovedPlaylist(const QSharedPointer<IPlaylist> &playlist);
    void removePartialFiles();

    MassStorageInfo m_disk;
    QSharedPointer<PlaylistStore> m_store;
    QSharedPointer<PlaylistWriter> m_writer;
    QList<PendingWrite> m_queue;
};

using PlaylistWriteQueuePtr = QSharedPointer<PlaylistWriteQueue>;
