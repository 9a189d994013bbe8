/*
 * Holds what all playlists share: the copy state in an atomic, the id under its own lock, and a
 * comparison built on the virtual item getters. The first playlist constructed registers the types
 * that queued signals carry.
 */
#include "IPlaylist.h"

#include <QFileInfo>
#include <QMetaEnum>

namespace {

void registerTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<IPlaylist>>("QSharedPointer<IPlaylist>");
        qRegisterMetaType<IPlaylist::State>("IPlaylist::State");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

IPlaylist::IPlaylist(QObject *parent)
    : QObject(parent)
{
    registerTypes();
}

IPlaylist::State IPlaylist::getState() const
{
    return State(m_state.load());
}

QString IPlaylist::getItemFileName(int index) const
{
    return QFileInfo(getItemPath(index)).fileName();
}

QString IPlaylist::getId() const
{
    std::lock_guard<std::mutex> lock(m_idLock);
    return m_id;
}

void IPlaylist::setId(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_idLock);
    m_id = id;
}

bool IPlaylist::matches(const IPlaylist &other) const
{
    // Working on a copied id keeps the two id locks from being held together, so a matching b
    // while b matches a cannot deadlock. Unless the ids are equal and not empty, name, count and
    // item names in order must agree.
    const QString id = getId();
    if (!id.isEmpty() && id == other.getId())
        return true;
    return getName() == other.getName() && getNumItems() == other.getNumItems() && contents() == other.contents();
}

QString IPlaylist::stateToQString(IPlaylist::State state)
{
    const char *key = QMetaEnum::fromType<IPlaylist::State>().valueToKey(state);
    return key ? QString::fromLatin1(key) : QString();
}

QStringList IPlaylist::contents() const
{
    QStringList names;
    const int count = getNumItems();
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(getItemName(i));
    return names;
}

void IPlaylist::onSetState(IPlaylist::State aState)
{
    m_state.store(aState);
    emit playlistStateChanged();
}
