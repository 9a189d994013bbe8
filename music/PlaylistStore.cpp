/*
 * Holds the list of found playlists and tells listeners about each change. startSearch() empties
 * the list and passes the finders to the discovery object, whose signals lead back to
 * onAddPlaylist() and onFinishedSearch(). Adding, removing and replacing change the list under
 * m_lock and emit only after releasing it: the mutex is not recursive, so a directly connected
 * slot that calls getPlaylist() would otherwise lock up.
 */
#include "PlaylistStore.h"

#include "Logger.h"
#include "PlaylistDiscovery.h"

#include <algorithm>

PlaylistStore::PlaylistStore(QObject *parent)
    : QObject(parent)
    , m_discovery(new PlaylistDiscovery)
{
    connect(m_discovery.data(), &PlaylistDiscovery::addPlaylist, this, &PlaylistStore::onAddPlaylist);
    connect(m_discovery.data(), &PlaylistDiscovery::finished, this, &PlaylistStore::onFinishedSearch);
    Logger::LogInformation("PlaylistStore::PlaylistStore", QString());
}

PlaylistStore::~PlaylistStore() = default;

void PlaylistStore::setFinders(const QVector<QSharedPointer<IPlaylistFinder>> &finders)
{
    m_finders = finders;
}

void PlaylistStore::startSearch()
{
    Logger::LogInformation("PlaylistStore::start", QString());
    clearPlaylists();
    m_searching = true;
    PlaylistDiscovery *discovery = m_discovery.data();
    // The lambda takes its own copy of the list, so a later setFinders() cannot change it while
    // the call waits in the discovery thread's event queue.
    const PlaylistFinderList finders = m_finders;
    QMetaObject::invokeMethod(discovery, [discovery, finders] { discovery->startSearch(finders); }, Qt::AutoConnection);
}

bool PlaylistStore::isSearching() const
{
    return m_searching;
}

int PlaylistStore::getNumPlaylists() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_playlists.size());
}

QSharedPointer<IPlaylist> PlaylistStore::getPlaylist(int index) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return index >= 0 && index < int(m_playlists.size()) ? m_playlists[size_t(index)] : QSharedPointer<IPlaylist>();
}

QList<QSharedPointer<IPlaylist>> PlaylistStore::getPlaylists() const
{
    QList<IPlaylistPtr> copy;
    std::lock_guard<std::mutex> lock(m_lock);
    copy.reserve(int(m_playlists.size()));
    for (const IPlaylistPtr &playlist : m_playlists)
        copy.append(playlist);
    return copy;
}

void PlaylistStore::clearPlaylists()
{
    Logger::LogInformation("PlaylistStore::clearPlaylists", QString());
    // Sent while the list is still full, so directly connected listeners can look at the old
    // playlists one last time.
    emit clearedPlaylists();
    // Declared outside the locked block: the last references to the old playlists may go with this
    // vector, and their destructors then run without the lock.
    std::vector<IPlaylistPtr> old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        old.swap(m_playlists);
    }
}

QSharedPointer<IPlaylist> PlaylistStore::checkPlaylist(QSharedPointer<IPlaylist> aPlaylist)
{
    return aPlaylist;
}

void PlaylistStore::onAddPlaylist(QSharedPointer<IPlaylist> aPlaylist)
{
    if (!aPlaylist)
        return;
    Logger::LogInformation("PlaylistStore::onAddPlaylist",
        QStringLiteral("Playlist number %1: %2 (%3 items)").arg(getNumPlaylists() + 1).arg(aPlaylist->getName()).arg(aPlaylist->getNumItems()));
    // A subclass may return another playlist than the one found; the returned one is stored and
    // announced.
    const IPlaylistPtr kept = checkPlaylist(aPlaylist);
    if (!kept)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_playlists.push_back(kept);
    }
    emit addedPlaylist(kept);
}

void PlaylistStore::onRemovePlaylist(QSharedPointer<IPlaylist> aPlaylist)
{
    const char *category = "PlaylistStore::onRemovePlaylist";
    Logger::LogInformation(category, QStringLiteral("Removing %1").arg(aPlaylist ? aPlaylist->getName() : QString()));
    // Removes one match per round, because the lock has to be released for the signal and a slot
    // may change the list meanwhile. The search starts afresh each time, and a playlist held twice
    // is announced twice.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const auto at = std::find(m_playlists.begin(), m_playlists.end(), aPlaylist);
            if (!aPlaylist || at == m_playlists.end())
                return;
            m_playlists.erase(at);
        }
        Logger::LogInformation(category, QStringLiteral("...Found => Removed"));
        emit removedPlaylist(aPlaylist);
    }
}

void PlaylistStore::onReplacePlaylist(QSharedPointer<IPlaylist> aCurPlaylist, QSharedPointer<IPlaylist> aNewPlaylist)
{
    const char *category = "PlaylistStore::onReplacedPlaylist";
    if (!aCurPlaylist || !aNewPlaylist)
        return;
    Logger::LogInformation(category,
        QStringLiteral("Replace %1 (%2 items) with %3 (%4 items)")
            .arg(aCurPlaylist->getName())
            .arg(aCurPlaylist->getNumItems())
            .arg(aNewPlaylist->getName())
            .arg(aNewPlaylist->getNumItems()));
    // Without this return the loop below would never end: each round would put back the very
    // pointer it searches for.
    if (aCurPlaylist == aNewPlaylist)
        return;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const auto at = std::find(m_playlists.begin(), m_playlists.end(), aCurPlaylist);
            if (at == m_playlists.end())
                return;
            *at = aNewPlaylist;
        }
        Logger::LogInformation(category, QStringLiteral("...Found => replaced"));
        emit replacedPlaylist(aCurPlaylist, aNewPlaylist);
    }
}

void PlaylistStore::onFinishedSearch()
{
    Logger::LogInformation("PlaylistStore::onFinishedSearch", QString());
    m_searching = false;
    emit finishedSearch();
}
