#pragma once

#include "IPlaylistFinder.h"

// Makes the finders of the computer's playlists, new ones on every call.
class MUSIC_EXPORT IPlaylistFinderFactory : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QVector<QSharedPointer<IPlaylistFinder>> create() = 0;
};
