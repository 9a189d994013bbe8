#pragma once

#include "IPlaylist.h"

#include <QSharedPointer>
#include <QVector>
#include <atomic>

// Finds playlists in one place. onStart() runs the whole scan on the calling thread (a store's
// discovery thread); abortScan() may come from another thread and ends the scan at its next
// check. An aborted finder stays aborted.
class MUSIC_EXPORT IPlaylistFinder : public QObject
{
    Q_OBJECT

public:
    explicit IPlaylistFinder(QObject *parent = nullptr);

    virtual QString getName() const = 0;
    virtual void abortScan();

    bool isAborted() const { return m_abort.load(std::memory_order_relaxed); }
    const std::atomic<bool> &abortFlag() const { return m_abort; }

public slots:
    virtual void onStart() = 0;
    virtual void onStop() = 0;

signals:
    void foundPlaylist(QSharedPointer<IPlaylist> aPlaylist);

private:
    std::atomic<bool> m_abort { false };
};

using IPlaylistFinderPtr = QSharedPointer<IPlaylistFinder>;
using PlaylistFinderList = QVector<QSharedPointer<IPlaylistFinder>>;
