#pragma once

#include "IPlaylist.h"

#include <QList>
#include <QString>
#include <mutex>
#include <vector>

// One track of a computer or watch playlist: the title shown, seconds, the path as added.
struct PlaylistItem
{
    QString name;
    int duration = 0;
    QString path;
};

// A playlist's name and items under one lock, each operation taking it for itself alone.
class PlaylistItems
{
public:
    explicit PlaylistItems(const QString &name)
        : m_name(name)
    { }

    QString name() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_name;
    }
    void setName(const QString &name)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_name = name;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return int(m_items.size());
    }
    void append(const PlaylistItem &item)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.push_back(item);
    }
    // A default item for an index outside the list.
    PlaylistItem at(int index) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)] : PlaylistItem();
    }
    // Takes out, in order, the items the predicate names, and returns them.
    template<typename Predicate>
    QList<PlaylistItem> takeIf(Predicate drop)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        QList<PlaylistItem> taken;
        for (auto it = m_items.begin(); it != m_items.end();) {
            if (drop(*it)) {
                taken.append(*it);
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

private:
    mutable std::mutex m_lock;
    QString m_name;
    std::vector<PlaylistItem> m_items;
};

// A playlist that keeps a name and its items (the computer's and the watch's playlists with a
// playlist file).
class MUSIC_EXPORT ItemListPlaylist : public IPlaylist
{
    Q_OBJECT

public:
    using Item = PlaylistItem;

    void setName(const QString &name) override;
    QString getName() const override;
    int getNumItems() const override;
    void addItem(const QString &name, int durationSecs, const QString &path) override;
    QString getItemName(int index) const override;
    int getItemDuration(int index) const override;
    // The path as it was added.
    QString getItemPath(int index) const override;

protected:
    ItemListPlaylist(const QString &name, QObject *parent);

    PlaylistItems m_items;
};
