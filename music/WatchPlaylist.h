#pragma once

#include "ItemListPlaylist.h"

// A playlist on the watch disk with a playlist file; its file and relative item paths are
// relative to the volume root.
class MUSIC_EXPORT WatchPlaylist : public ItemListPlaylist
{
    Q_OBJECT

public:
    WatchPlaylist(const QString &name, const QString &playlistFile, QObject *parent = nullptr);

    // An absolute stored path as it is, else the playlist folder followed by it.
    QString getItemPath(int index) const override;
    void validateItems(const IItemValidator *validator) override;
    // Deletes the tracks, the playlist file and the emptied folder; only inside the volume.
    bool remove(const MassStorageInfo &volume) override;
    // Whether its playlist file is on the volume: the watch lists it by that file.
    bool isListedOn(const MassStorageInfo &volume) const;
    // Drops the items whose track is no longer on the volume (a removal that stopped half way),
    // so that the playlist holds what the disk holds; returns how many went.
    int dropItemsNotOn(const MassStorageInfo &volume);
    // The folder of the playlist file followed by "/"; empty without a playlist file.
    virtual QString getPlaylistDir() const;

    QString getPlaylistFile() const;
    void setPlaylistFile(const QString &playlistFile);

public slots:
    void onSetWriteProgress(int percent);

private:
    mutable std::mutex m_fileLock;
    QString m_playlistFile;
};

using WatchPlaylistPtr = QSharedPointer<WatchPlaylist>;
