/*
 * Runs finders on a worker thread that the object creates and moves itself to, so a queued
 * startSearch() executes there while the creator's thread stays free. Playlists pass through
 * onFoundPlaylist(), which hands them back to the creating thread. The destructor, called from
 * another thread, aborts the finders under the lock before it joins.
 */
#include "PlaylistDiscovery.h"

#include "Logger.h"

PlaylistDiscovery::PlaylistDiscovery()
    : QObject(nullptr)
    , m_thread(new QThread)
    , m_home(QThread::currentThread())
{
    Logger::LogInformation("PlaylistDiscovery::PlaylistDiscovery", QString());
    m_thread->setObjectName(QStringLiteral("PlaylistDiscovery"));
    // Qt moves only an object without a parent, hence the nullptr above.
    moveToThread(m_thread.get());
    m_thread->start(QThread::InheritPriority);
}

PlaylistDiscovery::~PlaylistDiscovery()
{
    const char *category = "PlaylistDiscovery::~PlaylistDiscovery";
    Logger::LogInformation(category, QStringLiteral("waiting"));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        for (const IPlaylistFinderPtr &finder : qAsConst(m_finders))
            finder->abortScan();
    }
    // quit() takes effect only once the running search has returned to the event loop, so the
    // abort has to come first.
    m_thread->quit();
    m_thread->wait();
    Logger::LogInformation(category, QStringLiteral("done"));
}

void PlaylistDiscovery::startSearch(QVector<QSharedPointer<IPlaylistFinder> > aFinders)
{
    const char *category = "PlaylistDiscovery::startSearch";
    Logger::LogInformation(category, QStringLiteral("%1 playlist finders").arg(aFinders.size()));
    {
        // A search queued behind the destructor's abort must not start unaborted finders.
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping)
            return;
        m_finders = aFinders;
    }
    for (const IPlaylistFinderPtr &finder : qAsConst(aFinders)) {
        Logger::LogInformation(category, QStringLiteral("..Starting finder: %1").arg(finder->getName()));
        // A finder searched before is still connected; a second connection would deliver its
        // playlists twice.
        disconnect(finder.data(), nullptr, this, nullptr);
        connect(finder.data(), &IPlaylistFinder::foundPlaylist, this, &PlaylistDiscovery::onFoundPlaylist);
        // Blocks until the finder returns, and runs without the lock so that the destructor can
        // reach abortScan() meanwhile.
        finder->onStart();
    }
    Logger::LogInformation(category, QStringLiteral("finished"));
    emit finished();
}

void PlaylistDiscovery::onFoundPlaylist(QSharedPointer<IPlaylist> aPlaylist)
{
    // A finder makes its playlists on this thread; they are used (states, progress) on the
    // store's thread, so they live there from now on.
    if (aPlaylist && !aPlaylist->parent() && aPlaylist->thread() == QThread::currentThread())
        aPlaylist->moveToThread(m_home);
    emit addPlaylist(aPlaylist);
}
