#include "PlaylistHelper.h"

#include "Logger.h"
#include "RegularFile_p.h"
#include "SystemConfig.h"
#include "WatchStorage.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTextCodec>
#include <mutex>

namespace PlaylistHelper {

namespace {

const QStringList audioExtensions { QStringLiteral("mp3"), QStringLiteral("adts"), QStringLiteral("m4a"),
    QStringLiteral("mp4"), QStringLiteral("aac") };

std::once_flag trackCheckRead;
std::atomic<bool> trackCheckOff { false };

bool trackCheckDisabled()
{
    std::call_once(trackCheckRead, [] { trackCheckOff.store(SystemConfig::GetDisableTrackCheck()); });
    return trackCheckOff.load();
}

// The whole file as text: UTF-8 for the suffix "m3u8", the local 8-bit encoding otherwise,
// unless a byte-order mark names its own encoding.
bool readText(const QString &path, QString &text)
{
    const char *category = "PlaylistHelper::populatePlaylist";
    QFile file;
    int errorCode = 0;
    QString errorText;
    if (!RegularFile::openForReading(file, path, errorCode, errorText)) {
        Logger::LogWarning(category, QStringLiteral("Failed to open: %1 Error %2").arg(path).arg(errorCode));
        return false;
    }
    if (file.size() > kMaxPlaylistFileBytes) {
        Logger::LogWarning(category, QStringLiteral("Playlist too large, skipped: %1 (%2 bytes)").arg(path).arg(file.size()));
        return false;
    }
    // read(n) allocates n bytes first: what the file holds, and more only if it grew.
    QByteArray bytes = file.read(file.size());
    if (!file.atEnd())
        bytes += file.read(kMaxPlaylistFileBytes + 1 - bytes.size());
    if (bytes.size() > kMaxPlaylistFileBytes) {
        Logger::LogWarning(category, QStringLiteral("Playlist too large, skipped: %1").arg(path));
        return false;
    }
    QTextCodec *fallback = QFileInfo(path).suffix() == QLatin1String("m3u8") ? QTextCodec::codecForName("UTF-8")
                                                                             : QTextCodec::codecForLocale();
    QTextCodec *codec = QTextCodec::codecForUtfText(bytes, fallback);
    // Without IgnoreHeader a byte-order mark is dropped. A byte that does not decode becomes a
    // NUL, which no file name holds, so that the line is known as undecodable.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    text = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut off by the end of the file is kept in the state, not in the text.
    if (state.remainingChars > 0)
        text.append(QChar::Null);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return true;
}

// Lines split at CR, LF or CR LF; empty lines dropped, none trimmed.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    int start = 0;
    const int size = text.size();
    for (int i = 0; i <= size; ++i) {
        if (i < size && text.at(i) != QLatin1Char('\r') && text.at(i) != QLatin1Char('\n'))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    return lines;
}

// An entry names a file of the disk: only a leading "/" makes it absolute. Qt alone would also
// take ":" for its resource system, and the two readings would then name different files.
QString resolveEntry(const QString &folder, const QString &entry)
{
    return QDir::cleanPath(entry.startsWith(QLatin1Char('/')) ? entry : folder + QLatin1Char('/') + entry);
}

} // namespace

QStringList audioFileExtensions()
{
    return audioExtensions;
}

void setTrackCheckDisabled(bool disabled)
{
    std::call_once(trackCheckRead, [] { });
    trackCheckOff.store(disabled);
}

bool isTrackPlayable(const QString &path)
{
    const char *category = "PlaylistHelper::isTrackPlayable";
    if (!trackCheckDisabled() && !QFileInfo(path).isFile())
        return false;
    Logger::LogTrace(category, path);
    const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1);
    const bool playable = audioExtensions.contains(extension.toLower());
    Logger::LogTrace(category, QStringLiteral("%1 => %2").arg(extension, playable ? QStringLiteral("YES") : QStringLiteral("NO")));
    return playable;
}

bool populatePlaylist(const QString &path, IPlaylist *playlist, bool absolutePaths, const std::atomic<bool> &abort)
{
    const char *category = "PlaylistHelper::populatePlaylist";
    if (!playlist)
        return false;
    Logger::LogTrace(category, QStringLiteral("Parse %1").arg(path));
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QDir folderDir(folder);
    playlist->setName(info.completeBaseName());

    QString text;
    const QStringList lines = readText(path, text) ? splitLines(text) : QStringList();
    text.clear();

    const QString nameTag = QLatin1String(WatchStorage::MK_M3UTAG_PLAYLIST_NAME);
    QString title;
    int duration = 0;
    for (const QString &read : lines) {
        if (abort.load(std::memory_order_relaxed)) {
            Logger::LogTrace(category, QStringLiteral("Aborting"));
            break;
        }
        // A tag is only shown: there the usual mark stands for what did not decode.
        const bool undecodable = read.contains(QChar::Null);
        const QString line = undecodable ? QString(read).replace(QChar::Null, QChar::ReplacementCharacter) : read;
        Logger::LogTrace(category, QStringLiteral("line:%1").arg(line));
        if (line.startsWith(QLatin1Char('#'))) {
            if (line.startsWith(QLatin1String("#EXTM3U"))) {
                Logger::LogTrace(category, QStringLiteral("Found Extended m3u file"));
            } else if (line.startsWith(nameTag)) {
                const QString name = line.mid(nameTag.size()).trimmed();
                playlist->setName(name);
                Logger::LogTrace(category, QStringLiteral("Playlist name:%1").arg(name));
            } else if (line.startsWith(QLatin1String("#EXTINF:"))) {
                const int colon = line.indexOf(QLatin1Char(':'));
                const int comma = line.indexOf(QLatin1Char(','));
                const QString seconds = comma < 0 ? line.mid(colon + 1) : line.mid(colon + 1, comma - colon - 1);
                bool ok = false;
                duration = seconds.toInt(&ok);
                if (!ok)
                    duration = 0;
                title = comma < 0 ? line.trimmed() : line.mid(comma + 1).trimmed();
                Logger::LogTrace(category, QStringLiteral("Track name:%1").arg(title));
            }
            continue;
        }
        // Any guess at the bytes that did not decode could name another file.
        if (undecodable) {
            Logger::LogWarning(category, QStringLiteral("Track path not in the playlist's encoding, skipped: %1").arg(line));
            title.clear();
            duration = 0;
            continue;
        }
        const QString resolved = resolveEntry(folder, line);
        if (title.isEmpty())
            title = QFileInfo(resolved).completeBaseName();
        Logger::LogTrace(category, QStringLiteral("Track file: %1").arg(resolved));
        if (isTrackPlayable(resolved))
            playlist->addItem(title, duration, absolutePaths ? resolved : folderDir.relativeFilePath(resolved));
        title.clear();
        duration = 0;
    }
    return playlist->getNumItems() > 0;
}

QStringList findTracksDifference(const IPlaylist *a, const IPlaylist *b)
{
    QStringList result;
    if (!a || !b)
        return result;
    QSet<QString> present;
    const int bCount = b->getNumItems();
    for (int i = 0; i < bCount; ++i)
        present.insert(b->getItemFileName(i));
    const int aCount = a->getNumItems();
    for (int i = 0; i < aCount; ++i) {
        const QString name = a->getItemFileName(i);
        if (!present.contains(name))
            result.append(name);
    }
    return result;
}

QStringList findPlaylistFiles(const QString &folder, const QStringList &patterns)
{
    const char *category = "PlaylistHelper::findPlaylistFiles";
    Logger::LogInformation(category, QStringLiteral("Scanning %1").arg(folder));
    QStringList found;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found.append(it.next());
        Logger::LogTrace(category, QStringLiteral("...found %1").arg(found.last()));
    }
    return found;
}

} // namespace PlaylistHelper
