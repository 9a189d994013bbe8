#pragma once

#include "IPlaylistFinder.h"

// Finds every folder on the watch disk that directly holds audio files, as a WatchAutoPlaylist
// of those files; all are reported after the whole volume has been walked.
class MUSIC_EXPORT PlaylistFinderAutoWatch : public IPlaylistFinder
{
    Q_OBJECT

public:
    // `root` is the disk's mount path, ending in "/".
    explicit PlaylistFinderAutoWatch(const QString &root, QObject *parent = nullptr);

    QString getName() const override;

public slots:
    void onStart() override;
    void onStop() override;

private:
    const QString m_root;
};
