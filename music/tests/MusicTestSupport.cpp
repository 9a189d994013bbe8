#include "MusicTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace MusicTest {

WatchDisk::WatchDisk()
{
    QDir(m_dir.path()).mkdir(QStringLiteral("MassStorage"));
    m_root = m_dir.filePath(QStringLiteral("MassStorage")) + QLatin1Char('/');
}

MassStorageInfo WatchDisk::info() const
{
    return { QStringLiteral("SIMWATCH1"), QStringLiteral("WATCH"), m_root };
}

QString WatchDisk::write(const QString &relative, const QByteArray &bytes) const
{
    return m_dir.write(QStringLiteral("MassStorage/") + relative, bytes);
}

QByteArray WatchDisk::read(const QString &relative) const
{
    return m_dir.read(QStringLiteral("MassStorage/") + relative);
}

bool WatchDisk::exists(const QString &relative) const
{
    return QFileInfo::exists(m_root + relative);
}

QStringList WatchDisk::files() const
{
    return filesBelow(m_root);
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    const QDir base(folder);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(base.relativeFilePath(it.next()));
    files.sort();
    return files;
}

QSharedPointer<FilePlaylist> filePlaylist(const QString &name, const QStringList &titles, const QString &folder)
{
    QSharedPointer<FilePlaylist> playlist(new FilePlaylist(name));
    for (const QString &title : titles)
        playlist->addItem(title, 0, folder + title + QStringLiteral(".mp3"));
    return playlist;
}

} // namespace MusicTest
