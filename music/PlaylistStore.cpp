#include "PlaylistStore.h"

#include "Logger.h"
#include "PlaylistDiscovery.h"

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
    return m_playlists.size();
}

QSharedPointer<IPlaylist> PlaylistStore::getPlaylist(int index) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return index >= 0 && index < m_playlists.size() ? m_playlists.at(index) : QSharedPointer<IPlaylist>();
}

QList<QSharedPointer<IPlaylist>> PlaylistStore::getPlaylists() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_playlists;
}

void PlaylistStore::clearPlaylists()
{
    Logger::LogInformation("PlaylistStore::clearPlaylists", QString());
    emit clearedPlaylists();
    QList<IPlaylistPtr> old;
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
    const IPlaylistPtr kept = checkPlaylist(aPlaylist);
    if (!kept)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_playlists.append(kept);
    }
    emit addedPlaylist(kept);
}

void PlaylistStore::onRemovePlaylist(QSharedPointer<IPlaylist> aPlaylist)
{
    const char *category = "PlaylistStore::onRemovePlaylist";
    Logger::LogInformation(category, QStringLiteral("Removing %1").arg(aPlaylist ? aPlaylist->getName() : QString()));
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const int at = m_playlists.indexOf(aPlaylist);
            if (!aPlaylist || at < 0)
                return;
            m_playlists.removeAt(at);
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
    if (aCurPlaylist == aNewPlaylist)
        return;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const int at = m_playlists.indexOf(aCurPlaylist);
            if (at < 0)
                return;
            m_playlists[at] = aNewPlaylist;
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
