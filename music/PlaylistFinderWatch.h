#pragma once

#include "IPlaylistFinder.h"

// Finds the playlist files ("*.m3u8") in the watch disk's music folder; their playlist files
// and items are relative to the volume root and to the playlist's folder.
class MUSIC_EXPORT PlaylistFinderWatch : public IPlaylistFinder
{
    Q_OBJECT

public:
    // `volume` is the disk's mount path, ending in "/".
    explicit PlaylistFinderWatch(const QString &volume, QObject *parent = nullptr);

    QString getName() const override;

public slots:
    void onStart() override;
    void onStop() override;

private:
    const QString m_volume;
};
