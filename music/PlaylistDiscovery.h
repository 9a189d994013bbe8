#pragma once

#include "IPlaylistFinder.h"

#include <QThread>
#include <memory>
#include <mutex>

// Runs a store's finders one after another on a thread of its own and passes every playlist
// they find on, in order, followed by finished(). Destroying it aborts the finders and joins
// the thread.
class MUSIC_EXPORT PlaylistDiscovery : public QObject
{
    Q_OBJECT

public:
    PlaylistDiscovery();
    ~PlaylistDiscovery() override;

signals:
    void addPlaylist(QSharedPointer<IPlaylist> aPlaylist);
    void finished();

public slots:
    void startSearch(QVector<QSharedPointer<IPlaylistFinder> > aFinders);

private slots:
    void onFoundPlaylist(QSharedPointer<IPlaylist> aPlaylist);

private:
    std::unique_ptr<QThread> m_thread;
    // The thread the playlists are handed to: the one that created the discovery (its store's).
    QThread *const m_home;
    std::mutex m_lock;
    QVector<QSharedPointer<IPlaylistFinder>> m_finders;
    bool m_stopping = false;
};
