#pragma once

#include "IPlaylist.h"
#include "PlaylistItems_p.h"

// A playlist on the watch disk with a playlist file; its file and relative item paths are
// relative to the volume root.
class MUSIC_EXPORT WatchPlaylist : public IPlaylist
{
    Q_OBJECT

public:
    using Item = PlaylistItem;

    WatchPlaylist(const QString &name, const QString &playlistFile, QObject *parent = nullptr);

    void setName(const QString &name) override;
    QString getName() const override;
    int getNumItems() const override;
    void addItem(const QString &name, int durationSecs, const QString &path) override;
    QString getItemName(int index) const override;
    int getItemDuration(int index) const override;
    // An absolute stored path as it is, else the playlist folder followed by it.
    QString getItemPath(int index) const override;
    void validateItems(const IItemValidator *validator) override;
    // Deletes the tracks, the playlist file and the emptied folder; only inside the volume.
    bool remove(const MassStorageInfo &volume) override;
    // The folder of the playlist file followed by "/"; empty without a playlist file.
    virtual QString getPlaylistDir() const;

    QString getPlaylistFile() const;
    void setPlaylistFile(const QString &playlistFile);

public slots:
    void onSetWriteProgress(int percent);

private:
    PlaylistItems m_items;
    mutable std::mutex m_fileLock;
    QString m_playlistFile;
};

using WatchPlaylistPtr = QSharedPointer<WatchPlaylist>;
