/*
 * Collects the absolute paths of one folder's tracks under a mutex and derives names from them on
 * request. Renaming, validating and removing have no effect here.
 */
#include "WatchAutoPlaylist.h"

#include "Logger.h"

#include <QFileInfo>

WatchAutoPlaylist::WatchAutoPlaylist(const QString &folder, QObject *parent)
    : IPlaylist(parent)
    , m_folder(folder)
{
    // A static initialiser registers the pointer type once, at the first construction, so that
    // queued signals can carry it.
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<WatchAutoPlaylist>>("QSharedPointer<WatchAutoPlaylist>");
        return true;
    }();
    Q_UNUSED(registered);
    Logger::LogInformation("WatchAutoPlaylist::WatchAutoPlaylist", QStringLiteral("Folder path: %1").arg(folder));
}

void WatchAutoPlaylist::setName(const QString &) { }

QString WatchAutoPlaylist::getName() const
{
    return QFileInfo(m_folder).fileName();
}

int WatchAutoPlaylist::getNumItems() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_paths.size();
}

void WatchAutoPlaylist::addItem(const QString &, int, const QString &path)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_paths.append(path);
}

QString WatchAutoPlaylist::getItemName(int index) const
{
    // No lock is taken here: getItemPath() takes the same non-recursive mutex, and holding it
    // twice would deadlock.
    return QFileInfo(getItemPath(index)).baseName();
}

int WatchAutoPlaylist::getItemDuration(int) const
{
    return 0;
}

QString WatchAutoPlaylist::getItemPath(int index) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The range check and the read share one lock; an index out of range gives an empty path.
    return index >= 0 && index < m_paths.size() ? m_paths.at(index) : QString();
}

void WatchAutoPlaylist::validateItems(const IItemValidator *) { }

bool WatchAutoPlaylist::remove(const MassStorageInfo &)
{
    return false;
}

QString WatchAutoPlaylist::getPlaylistDir() const
{
    return m_folder + QLatin1Char('/');
}
