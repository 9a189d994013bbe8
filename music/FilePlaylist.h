#pragma once

#include "ItemListPlaylist.h"

// A playlist on the computer: read from an M3U file or from an iTunes library.
class MUSIC_EXPORT FilePlaylist : public ItemListPlaylist
{
    Q_OBJECT

public:
    explicit FilePlaylist(const QString &name, QObject *parent = nullptr);

    // Drops the items whose files do not exist; the validator is not consulted.
    void validateItems(const IItemValidator *validator) override;
    // A computer playlist is never removed from a watch: logs and fails.
    bool remove(const MassStorageInfo &volume) override;
};
