#pragma once

#include "PlaylistStore.h"

// The playlists of the watch disk: playlist files as found, and folders of tracks adopted as
// playlists with a playlist file of their own, within the watch's maximum.
class MUSIC_EXPORT WatchPlaylistStore : public PlaylistStore
{
    Q_OBJECT

public:
    explicit WatchPlaylistStore(QObject *parent = nullptr);

    void setMaximumPlaylists(int maximum);
    void setVolumePath(const QString &path);

    QSharedPointer<IPlaylist> checkPlaylist(QSharedPointer<IPlaylist> aPlaylist) override;

private:
    int m_maximumPlaylists = 0;
    QString m_volumePath;
};

using WatchPlaylistStorePtr = QSharedPointer<WatchPlaylistStore>;
