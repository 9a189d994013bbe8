#include "FilePlaylist.h"

#include "Logger.h"
#include "MassStorageInfo.h"

#include <QFile>

FilePlaylist::FilePlaylist(const QString &name, QObject *parent)
    : IPlaylist(parent)
    , m_items(name)
{ }

void FilePlaylist::setName(const QString &name)
{
    Logger::LogInformation("FilePlaylist::setName", QStringLiteral("Name: %1").arg(name));
    m_items.setName(name);
}

QString FilePlaylist::getName() const
{
    return m_items.name();
}

int FilePlaylist::getNumItems() const
{
    return m_items.count();
}

void FilePlaylist::addItem(const QString &name, int durationSecs, const QString &path)
{
    m_items.append({ name, durationSecs, path });
}

QString FilePlaylist::getItemName(int index) const
{
    return m_items.at(index).name;
}

int FilePlaylist::getItemDuration(int index) const
{
    return m_items.at(index).duration;
}

QString FilePlaylist::getItemPath(int index) const
{
    return m_items.at(index).path;
}

void FilePlaylist::validateItems(const IItemValidator *)
{
    const QString name = getName();
    const QList<Item> dropped = m_items.takeIf([](const Item &item) { return !QFile::exists(item.path); });
    for (const Item &item : dropped) {
        Logger::LogInformation("FilePlaylist::validateItems",
            QStringLiteral("Playlist: %1 Track: %2 does not exist").arg(name, item.path));
    }
}

bool FilePlaylist::remove(const MassStorageInfo &volume)
{
    Logger::LogError(0, "FilePlaylist::remove", QStringLiteral("Call to remove: %1 from %2").arg(getName(), volume.mountPath));
    return false;
}
