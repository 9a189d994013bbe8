/*
 * Drops playlist items whose files are gone from the computer and refuses removal from a volume.
 */
#include "FilePlaylist.h"

#include "Logger.h"
#include "MassStorageInfo.h"

#include <QFile>

FilePlaylist::FilePlaylist(const QString &name, QObject *parent)
    : ItemListPlaylist(name, parent)
{ }

void FilePlaylist::validateItems(const IItemValidator *)
{
    const QString name = getName();
    // The missing items leave the list first and are then logged. A link whose target is gone
    // counts as missing, because QFile::exists follows links.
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
