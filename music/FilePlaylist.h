#pragma once

#include "IPlaylist.h"
#include "PlaylistItems_p.h"

// A playlist on the computer: read from an M3U file or from an iTunes library.
class MUSIC_EXPORT FilePlaylist : public IPlaylist
{
    Q_OBJECT

public:
    using Item = PlaylistItem;

    explicit FilePlaylist(const QString &name, QObject *parent = nullptr);

    void setName(const QString &name) override;
    QString getName() const override;
    int getNumItems() const override;
    void addItem(const QString &name, int durationSecs, const QString &path) override;
    QString getItemName(int index) const override;
    int getItemDuration(int index) const override;
    QString getItemPath(int index) const override;
    // Drops the items whose files do not exist; the validator is not consulted.
    void validateItems(const IItemValidator *validator) override;
    // A computer playlist is never removed from a watch: logs and fails.
    bool remove(const MassStorageInfo &volume) override;

private:
    PlaylistItems m_items;
};
