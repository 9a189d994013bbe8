#pragma once

#include "IPlaylistFinderFactory.h"

// The computer's finders: one M3U finder over the PlaylistFolderRoot setting, none without it.
class MUSIC_EXPORT PLFinderFactoryLinux : public IPlaylistFinderFactory
{
    Q_OBJECT

public:
    using IPlaylistFinderFactory::IPlaylistFinderFactory;

    QVector<QSharedPointer<IPlaylistFinder>> create() override;
};
