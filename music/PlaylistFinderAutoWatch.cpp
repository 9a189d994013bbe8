/*
 * Groups the disk's audio files by folder: one walk fills a map from folder path to files, then
 * each entry becomes a playlist and is emitted in path order. An abort during the walk reports
 * nothing; a later one keeps the playlists already emitted.
 */
#include "PlaylistFinderAutoWatch.h"

#include "FolderWalk_p.h"
#include "Logger.h"
#include "PlaylistHelper.h"
#include "WatchAutoPlaylist.h"

#include <QDir>
#include <QMap>

PlaylistFinderAutoWatch::PlaylistFinderAutoWatch(const QString &root, QObject *parent)
    : IPlaylistFinder(parent)
    , m_root(root)
{ }

QString PlaylistFinderAutoWatch::getName() const
{
    return QStringLiteral("Marlek Music Watch Auto Find");
}

void PlaylistFinderAutoWatch::onStart()
{
    const char *category = "PlaylistFinderAutoWatch::onStart";
    Logger::LogInformation(category, QString());
    QStringList patterns;
    for (const QString &extension : PlaylistHelper::audioFileExtensions())
        patterns.append(QStringLiteral("*.") + extension);

    QMap<QString, QStringList> folders;
    const int rootLength = m_root.size();
    const bool complete = FolderWalk::files(m_root, patterns, &abortFlag(), [&](const QFileInfo &file) {
        // The key is the path below the root: with root "/media/W/", the file "/media/W/Run/a.mp3"
        // goes under "Run", and a file in the root itself under an empty key.
        folders[file.dir().absolutePath().mid(rootLength)].append(file.absoluteFilePath());
    });
    if (!complete)
        return;

    for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (isAborted())
            return;
        QStringList &files = it.value();
        files.sort(Qt::CaseInsensitive);
        QSharedPointer<WatchAutoPlaylist> playlist(new WatchAutoPlaylist(it.key()));
        QStringList names;
        for (const QString &file : qAsConst(files)) {
            const QString name = QFileInfo(file).baseName();
            // The length is passed as 0 because nothing here reads it from the file.
            playlist->addItem(name, 0, file);
            names.append(name);
        }
        Logger::LogTrace(category, QStringLiteral("%1: %2").arg(it.key(), names.join(QStringLiteral(", "))));
        Logger::LogInformation(category, QStringLiteral("Found playlist: %1 (%2 items)").arg(playlist->getName()).arg(playlist->getNumItems()));
        emit foundPlaylist(playlist);
    }
}

// Nothing to do: onStart() polls the abort flag itself.
void PlaylistFinderAutoWatch::onStop() { }
