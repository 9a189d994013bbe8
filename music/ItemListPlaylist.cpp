/*
 * Forwards the playlist interface to m_items, where each call takes the lock for itself. A count
 * read earlier can thus be out of date, and an index outside the list yields empty values.
 */
#include "ItemListPlaylist.h"

#include "Logger.h"

ItemListPlaylist::ItemListPlaylist(const QString &name, QObject *parent)
    : IPlaylist(parent)
    , m_items(name)
{ }

void ItemListPlaylist::setName(const QString &name)
{
    // className() names the derived class, and the array has to live until the log call returns.
    const QByteArray category = QByteArray(metaObject()->className()) + "::setName";
    Logger::LogInformation(category.constData(), QStringLiteral("Name: %1").arg(name));
    m_items.setName(name);
}

QString ItemListPlaylist::getName() const
{
    return m_items.name();
}

int ItemListPlaylist::getNumItems() const
{
    return m_items.count();
}

void ItemListPlaylist::addItem(const QString &name, int durationSecs, const QString &path)
{
    m_items.append({ name, durationSecs, path });
}

QString ItemListPlaylist::getItemName(int index) const
{
    return m_items.at(index).name;
}

int ItemListPlaylist::getItemDuration(int index) const
{
    return m_items.at(index).duration;
}

QString ItemListPlaylist::getItemPath(int index) const
{
    return m_items.at(index).path;
}
