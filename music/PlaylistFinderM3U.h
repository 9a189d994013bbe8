#pragma once

#include "IPlaylistFinder.h"

// Finds the M3U and M3U8 playlists below a folder of the computer; items get absolute paths.
class MUSIC_EXPORT PlaylistFinderM3U : public IPlaylistFinder
{
    Q_OBJECT

public:
    explicit PlaylistFinderM3U(const QString &root, QObject *parent = nullptr);

    QString getName() const override;

public slots:
    void onStart() override;
    void onStop() override;

private:
    const QString m_root;
};
