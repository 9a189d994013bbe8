/*
 * Builds a fresh finder list from the folder setting; an empty setting gives an empty list rather
 * than a null finder.
 */
#include "PLFinderFactoryLinux.h"

#include "PlaylistFinderM3U.h"
#include "SystemConfig.h"

QVector<QSharedPointer<IPlaylistFinder>> PLFinderFactoryLinux::create()
{
    QVector<QSharedPointer<IPlaylistFinder>> finders;
    const QString root = SystemConfig::GetPlaylistFolderRoot();
    if (!root.isEmpty())
        finders.append(QSharedPointer<IPlaylistFinder>(new PlaylistFinderM3U(root)));
    return finders;
}
