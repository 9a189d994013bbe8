#include "WatchPlaylist.h"

#include "Logger.h"
#include "MassStorageInfo.h"
#include "VolumePaths_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

enum class Deletion { Missing, Removed, Failed };

// Deletes one file of the playlist; what lies outside the volume is never touched.
Deletion deleteFile(const QString &root, const QString &path, QString &errorText, int &errorCode)
{
    QFile file(path);
    if (!file.exists())
        return Deletion::Missing;
    if (!VolumePaths::liesWithin(root, path)) {
        errorCode = int(QFileDevice::RemoveError);
        errorText = QStringLiteral("outside the volume");
        return Deletion::Failed;
    }
    if (file.remove())
        return Deletion::Removed;
    errorCode = int(file.error());
    errorText = file.errorString();
    return Deletion::Failed;
}

} // namespace

WatchPlaylist::WatchPlaylist(const QString &name, const QString &playlistFile, QObject *parent)
    : IPlaylist(parent)
    , m_items(name)
    , m_playlistFile(playlistFile)
{
    static const bool registered = [] {
        qRegisterMetaType<QSharedPointer<WatchPlaylist>>("QSharedPointer<WatchPlaylist>");
        return true;
    }();
    Q_UNUSED(registered);
    Logger::LogInformation("WatchPlaylist::WatchPlaylist", QStringLiteral("Name: %1 File: %2").arg(name, playlistFile));
}

void WatchPlaylist::setName(const QString &name)
{
    Logger::LogInformation("WatchPlaylist::setName", QStringLiteral("Name: %1").arg(name));
    m_items.setName(name);
}

QString WatchPlaylist::getName() const
{
    return m_items.name();
}

int WatchPlaylist::getNumItems() const
{
    return m_items.count();
}

void WatchPlaylist::addItem(const QString &name, int durationSecs, const QString &path)
{
    m_items.append({ name, durationSecs, path });
}

QString WatchPlaylist::getItemName(int index) const
{
    return m_items.at(index).name;
}

int WatchPlaylist::getItemDuration(int index) const
{
    return m_items.at(index).duration;
}

QString WatchPlaylist::getItemPath(int index) const
{
    const QString path = m_items.at(index).path;
    return path.startsWith(QLatin1Char('/')) ? path : getPlaylistDir() + path;
}

void WatchPlaylist::validateItems(const IItemValidator *) { }

QString WatchPlaylist::getPlaylistDir() const
{
    const QString file = getPlaylistFile();
    if (file.isEmpty()) {
        Logger::LogError(0, "WatchPlaylist::getPlaylistDir",
            QStringLiteral("XXX %1 ERROR Empty file name").arg(quintptr(this), 0, 16));
        return QString();
    }
    const QString dir = QFileInfo(file).path();
    // The volume root's own playlist file "/PLAYLIST.m3u8" has the folder "/", not "//".
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

QString WatchPlaylist::getPlaylistFile() const
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    return m_playlistFile;
}

void WatchPlaylist::setPlaylistFile(const QString &playlistFile)
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    m_playlistFile = playlistFile;
}

bool WatchPlaylist::remove(const MassStorageInfo &volume)
{
    const char *category = "WatchPlaylist::remove";
    const QString root = volume.mountPath;
    const int count = getNumItems();
    Logger::LogInformation(category, QStringLiteral("Remove %1 from %2 (%3 items)").arg(getName(), root).arg(count));

    bool ok = true;
    QString errorText;
    int errorCode = 0;
    for (int i = 0; i < count; ++i) {
        const QString path = getItemPath(i);
        const QString full = path.startsWith(root) ? path : root + path;
        switch (deleteFile(root, full, errorText, errorCode)) {
        case Deletion::Missing:
            Logger::LogInformation(category, QStringLiteral("Missing: %1").arg(full));
            break;
        case Deletion::Removed:
            Logger::LogInformation(category, QStringLiteral("Removed: %1").arg(full));
            break;
        case Deletion::Failed:
            Logger::LogError(0, category, QStringLiteral("Failed to remove: %1 (Error %2, %3)").arg(full).arg(errorCode).arg(errorText));
            ok = false;
            break;
        }
    }

    const QString playlistFile = getPlaylistFile();
    if (!playlistFile.isEmpty()) {
        const QString full = root + playlistFile;
        switch (deleteFile(root, full, errorText, errorCode)) {
        case Deletion::Missing:
            Logger::LogInformation(category, QStringLiteral("Missing: %1").arg(full));
            break;
        case Deletion::Removed:
            Logger::LogInformation(category, QStringLiteral("Removed: %1").arg(full));
            break;
        case Deletion::Failed:
            Logger::LogError(0, category, QStringLiteral("Failed to remove: %1 (Error %2)").arg(full).arg(errorCode));
            ok = false;
            break;
        }
    }

    // The volume root itself (a playlist without a file, or one adopted from the root) stays.
    const QString dir = QDir::cleanPath(root + getPlaylistDir());
    if (VolumePaths::liesWithin(root, dir) && QDir().rmdir(dir))
        Logger::LogInformation(category, QStringLiteral("Removed directory: %1").arg(dir));
    else
        Logger::LogError(0, category, QStringLiteral("Failed to remove: %1").arg(dir));
    return ok;
}

void WatchPlaylist::onSetWriteProgress(int percent)
{
    emit writePlaylistProgress(percent);
}
