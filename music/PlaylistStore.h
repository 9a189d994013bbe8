#pragma once

#include "IPlaylistFinder.h"

#include <QList>
#include <mutex>
#include <vector>

class PlaylistDiscovery;

// The playlists found in one place. A search hands the finders to the store's discovery
// thread; the playlists arrive back on the store's thread, pass checkPlaylist() and are kept in
// arrival order. The list is changed on the store's thread only, but writer threads read it:
// it is guarded, and getPlaylists() gives them a copy of their own.
class MUSIC_EXPORT PlaylistStore : public QObject
{
    Q_OBJECT

public:
    explicit PlaylistStore(QObject *parent = nullptr);
    ~PlaylistStore() override;

    // For the next search; a running one keeps the finders it was given.
    void setFinders(const QVector<QSharedPointer<IPlaylistFinder>> &finders);
    void startSearch();
    bool isSearching() const;
    int getNumPlaylists() const;
    // Null for a position outside the list.
    QSharedPointer<IPlaylist> getPlaylist(int index) const;
    QList<QSharedPointer<IPlaylist>> getPlaylists() const;
    void clearPlaylists();
    // The playlist to keep for one that was found, or null to reject it.
    virtual QSharedPointer<IPlaylist> checkPlaylist(QSharedPointer<IPlaylist> aPlaylist);

signals:
    void clearedPlaylists();
    void addedPlaylist(QSharedPointer<IPlaylist> aPlaylist);
    void removedPlaylist(QSharedPointer<IPlaylist> aPlaylist);
    void replacedPlaylist(QSharedPointer<IPlaylist> aOldPlaylist, QSharedPointer<IPlaylist> aNewPlaylist);
    void finishedSearch();

public slots:
    void onAddPlaylist(QSharedPointer<IPlaylist> aPlaylist);
    void onRemovePlaylist(QSharedPointer<IPlaylist> aPlaylist);
    void onReplacePlaylist(QSharedPointer<IPlaylist> aCurPlaylist, QSharedPointer<IPlaylist> aNewPlaylist);
    void onFinishedSearch();

private:
    QVector<QSharedPointer<IPlaylistFinder>> m_finders;
    mutable std::mutex m_lock;
    std::vector<QSharedPointer<IPlaylist>> m_playlists;
    QSharedPointer<PlaylistDiscovery> m_discovery;
    bool m_searching = false;
};

using PlaylistStorePtr = QSharedPointer<PlaylistStore>;
