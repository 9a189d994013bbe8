/*
 * Gives finders their shared parts: the first construction registers the list type for queued
 * signals, and abortScan() raises a flag that nothing here lowers.
 */
#include "IPlaylistFinder.h"

#include "Logger.h"

IPlaylistFinder::IPlaylistFinder(QObject *parent)
    : QObject(parent)
{
    static const bool registered = [] {
        qRegisterMetaType<PlaylistFinderList>("QVector<QSharedPointer<IPlaylistFinder> >");
        return true;
    }();
    Q_UNUSED(registered);
}

void IPlaylistFinder::abortScan()
{
    Logger::LogInformation("IPlaylistFinder::abortScan", QStringLiteral("Playlist scan aborted for %1").arg(getName()));
    m_abort.store(true);
}
