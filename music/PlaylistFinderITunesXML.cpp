/*
 * Reads an iTunes library file in one forward pass and turns its playlists into FilePlaylist
 * objects. parse() looks for the section keys; parseTracks() fills m_tracks with the usable
 * tracks, and parsePlaylists() then looks up each playlist's track IDs there, so the tracks have
 * to come first in the file. The parsing methods share one stream reader, and each must leave it
 * just past the element it handled, or its caller would mistake an inner closing tag for its own.
 */
#include "PlaylistFinderITunesXML.h"

#include "FilePlaylist.h"
#include "Logger.h"
#include "PlaylistHelper.h"
#include "QITunesXML.h"

#include <QDir>
#include <QXmlStreamReader>

namespace {

// Keys as the library file spells them; they are compared exactly, so case and spaces matter.
const QString kTrackId = QStringLiteral("Track ID");
const QString kName = QStringLiteral("Name");
const QString kLocation = QStringLiteral("Location");
const QString kTotalTime = QStringLiteral("Total Time");
const QString kProtected = QStringLiteral("Protected");
const QString kPersistentId = QStringLiteral("Persistent ID");
const QString kVisible = QStringLiteral("Visible");
const QString kMaster = QStringLiteral("Master");
const QString kDistinguishedKind = QStringLiteral("Distinguished Kind");

bool isStart(const QXmlStreamReader &reader, const char *name)
{
    return reader.isStartElement() && reader.name() == QLatin1String(name);
}

bool isEnd(const QXmlStreamReader &reader, const char *name)
{
    return reader.isEndElement() && reader.name() == QLatin1String(name);
}

} // namespace

PlaylistFinderITunesXML::PlaylistFinderITunesXML(const QString &path, QObject *parent)
    : IPlaylistFinder(parent)
    , m_path(path)
{ }

QString PlaylistFinderITunesXML::getName() const
{
    return QStringLiteral("iTunes XML");
}

void PlaylistFinderITunesXML::onStart()
{
    Logger::LogInformation("PlaylistFinderITunesXML::onStart", QString());
    if (!m_path.isEmpty())
        parse(true);
}

// Nothing to do: the parsing loops poll isAborted().
void PlaylistFinderITunesXML::onStop() { }

// Loads the track table without reporting playlists, for callers that only need
// getTrackLocation().
void PlaylistFinderITunesXML::initAllTrackInfo()
{
    Logger::LogInformation("PlaylistFinderITunesXML::initAllTrackInfo", QString());
    if (!m_path.isEmpty())
        parse(false);
}

// Searches linearly because m_tracks is keyed by track ID, not by persistent ID. Returns an empty
// string when no track matches, which is also the case before a parse has filled the table.
QString PlaylistFinderITunesXML::getTrackLocation(quint64 persistentId) const
{
    for (const TrackInfo &track : m_tracks) {
        if (track.persistentId == persistentId)
            return track.location;
    }
    return QString();
}

QString PlaylistFinderITunesXML::getLocalPath(const QUrl &url)
{
    const QString path = url.toLocalFile();
    // Drops the 11 characters of "//localhost" but keeps the slash after it:
    // "//localhost/home/a.mp3" becomes "/home/a.mp3".
    return path.startsWith(QLatin1String("//localhost/")) ? path.mid(11) : path;
}

void PlaylistFinderITunesXML::parse(bool withPlaylists)
{
    const char *category = "PlaylistFinderITunesXML::parse";
    Logger::LogInformation(category, m_path);
    QITunesXML device(m_path);
    QXmlStreamReader reader(&device);
    // atEnd() also turns true after an XML error, so a malformed file ends the loop; playlists
    // emitted by then stay reported.
    while (!reader.atEnd() && !isAborted()) {
        reader.readNext();
        if (!isStart(reader, "key"))
            continue;
        // Moves the reader to the closing key tag, so the section's own element is still ahead for
        // the method called below.
        const QString key = reader.readElementText();
        if (key == QLatin1String("Tracks"))
            parseTracks(reader);
        else if (key == QLatin1String("Playlists") && withPlaylists)
            parsePlaylists(reader);
    }
    if (reader.hasError())
        Logger::LogInformation(category, QStringLiteral("XML ERROR: %1").arg(reader.errorString()));
}

void PlaylistFinderITunesXML::parseTracks(QXmlStreamReader &reader)
{
    const char *category = "PlaylistFinderITunesXML::parseTracks";
    Logger::LogInformation(category, QString());
    while (!reader.atEnd()) {
        reader.readNext();
        // parseTrack() consumes the closing tag of each track, so a closing dict seen here ends
        // the whole track section.
        if (isEnd(reader, "dict") || isAborted())
            return;
        // The first opening dict is the one around all tracks. parseTrack() reads on through it
        // into the first track, where the number used as that track's key is overwritten by "Track
        // ID", and returns at that track's end. From the second track on, the dict matched here is
        // the track's own.
        if (!isStart(reader, "dict"))
            continue;
        QMap<QString, QString> values;
        parseTrack(reader, values);

        bool ok = false;
        const unsigned int id = values.value(kTrackId).toUInt(&ok);
        if (!ok) {
            Logger::LogInformation(category, QStringLiteral("Failed to get Track ID: %1").arg(values.value(kTrackId)));
            continue;
        }
        const QString name = values.value(kName);
        if (name.isEmpty()) {
            Logger::LogInformation(category, QStringLiteral("Track %1 no name").arg(id));
            continue;
        }
        if (values.value(kProtected) == QLatin1String("true")) {
            Logger::LogTrace(category, QStringLiteral("Track %1, %2 is protected").arg(id).arg(name));
            continue;
        }
        // The location is stored percent-encoded, so "%20" has to be decoded to a space. A track
        // without a location gives an empty URL, which is not a local file and is skipped below.
        const QUrl url = QUrl::fromEncoded(values.value(kLocation).toUtf8(), QUrl::TolerantMode);
        if (!url.isLocalFile()) {
            Logger::LogTrace(category, QStringLiteral("Track %1 not local %2").arg(id).arg(url.toString()));
            continue;
        }
        const QString location = getLocalPath(url);
        // "file:music/a.mp3" names no file of its own: it would resolve against our folder.
        if (!QDir::isAbsolutePath(location)) {
            Logger::LogTrace(category, QStringLiteral("Track %1 not local %2").arg(id).arg(url.toString()));
            continue;
        }
        if (!PlaylistHelper::isTrackPlayable(location)) {
            Logger::LogTrace(category, QStringLiteral("Track %1, %2, missing/unplayable (%3)").arg(id).arg(name, location));
            continue;
        }
        TrackInfo track;
        track.trackId = id;
        track.name = name;
        // Milliseconds to whole seconds, rounded down: 215999 gives 215. A missing time gives 0.
        track.duration = values.value(kTotalTime).toInt() / 1000;
        track.location = location;
        // Written in hexadecimal, so "00000000000000FF" is 255; a missing or malformed value gives
        // 0.
        track.persistentId = values.value(kPersistentId).toULongLong(nullptr, 16);
        m_tracks.insert(id, track);
        Logger::LogTrace(category,
            QStringLiteral("Track[%1]=%2 (%5), %3 (%4 secs)")
                .arg(id)
                .arg(name, location)
                .arg(track.duration)
                .arg(track.persistentId, 0, 16));
    }
}

// Collects a track's values as text up to the next closing dict. Booleans are empty elements whose
// tag name is the value, so the name itself is stored, which is why parseTracks() compares with
// "true". Elements of other types are passed over, and the next key replaces theirs.
void PlaylistFinderITunesXML::parseTrack(QXmlStreamReader &reader, QMap<QString, QString> &values)
{
    Logger::LogTrace("PlaylistFinderITunesXML::parseTrack", QString());
    QString key;
    while (!reader.atEnd()) {
        reader.readNext();
        if (isEnd(reader, "dict"))
            return;
        if (!reader.isStartElement())
            continue;
        if (isStart(reader, "key"))
            key = reader.readElementText();
        else if (isStart(reader, "integer") || isStart(reader, "string"))
            values.insert(key, reader.readElementText());
        else if (isStart(reader, "true") || isStart(reader, "false"))
            values.insert(key, reader.name().toString());
    }
}

void PlaylistFinderITunesXML::parsePlaylists(QXmlStreamReader &reader)
{
    const char *category = "PlaylistFinderITunesXML::parsePlaylists";
    Logger::LogInformation(category, QString());
    while (!reader.atEnd()) {
        reader.readNext();
        // The item array inside a playlist is consumed by parsePlaylistTracks(), so this closing
        // array is that of the playlist list. An abort is noticed between playlists, not within
        // one.
        if (isEnd(reader, "array") || isAborted())
            return;
        if (!isStart(reader, "dict"))
            continue;
        QString name;
        QVector<unsigned int> ids;
        if (!parsePlaylist(reader, name, ids)) {
            Logger::LogTrace(category, QStringLiteral("Playlist %1 not added").arg(name));
            continue;
        }
        if (ids.isEmpty()) {
            Logger::LogTrace(category, QStringLiteral("Playlist %1 has no tracks").arg(name));
            continue;
        }
        QSharedPointer<FilePlaylist> playlist(new FilePlaylist(name));
        for (unsigned int id : qAsConst(ids)) {
            const auto track = m_tracks.constFind(id);
            // Tracks that parseTracks() rejected, such as protected or missing files, are absent
            // from the table; the playlist simply goes on without them.
            if (track == m_tracks.constEnd()) {
                Logger::LogTrace(category, QStringLiteral("Track ID %1 not found for playlist %2").arg(id).arg(name));
                continue;
            }
            playlist->addItem(track->name, track->duration, track->location);
            Logger::LogTrace(category, QStringLiteral("...Add track %1, %2 (%3 secs)").arg(track->name, track->location).arg(track->duration));
        }
        // A playlist whose tracks were all rejected is not reported.
        if (playlist->getNumItems() > 0) {
            Logger::LogInformation(category, QStringLiteral("Found playlist: %1 (%2 items)").arg(name).arg(playlist->getNumItems()));
            emit foundPlaylist(playlist);
        }
    }
}

// Reads one playlist and returns whether to report it: hidden ones, the master one, those of
// distinguished kind 4 and those without a name are refused. A refusal does not stop the reading,
// because the reader must still reach the playlist's closing dict. The name is filled in even
// then, for the caller's log line.
bool PlaylistFinderITunesXML::parsePlaylist(QXmlStreamReader &reader, QString &name, QVector<unsigned int> &ids)
{
    Logger::LogTrace("PlaylistFinderITunesXML::parsePlaylist", QString());
    bool keep = true;
    QString key;
    while (!reader.atEnd()) {
        reader.readNext();
        if (isEnd(reader, "dict"))
            break;
        if (!reader.isStartElement())
            continue;
        // The order of the tests matters: readElementText() moves the reader on, so the last test
        // calls it only after the key and element type have matched.
        if (isStart(reader, "key"))
            key = reader.readElementText();
        else if (isStart(reader, "array"))
            parsePlaylistTracks(reader, ids);
        else if (key == kName && isStart(reader, "string"))
            name = reader.readElementText();
        else if ((key == kVisible && isStart(reader, "false")) || (key == kMaster && isStart(reader, "true")))
            keep = false;
        else if (key == kDistinguishedKind && isStart(reader, "integer") && reader.readElementText().toInt() == 4)
            keep = false;
    }
    return keep && !name.isEmpty();
}

// Appends the track IDs in file order and keeps duplicates, so a track listed twice appears twice
// in the playlist. The dict around each item needs no handling, as only the key and the integer
// after it count. An ID that is not a number is logged and skipped.
void PlaylistFinderITunesXML::parsePlaylistTracks(QXmlStreamReader &reader, QVector<unsigned int> &ids)
{
    Logger::LogTrace("PlaylistFinderITunesXML::parsePlaylistTracks", QString());
    QString key;
    while (!reader.atEnd()) {
        reader.readNext();
        if (isEnd(reader, "array"))
            return;
        if (isStart(reader, "key")) {
            key = reader.readElementText();
        } else if (key == kTrackId && isStart(reader, "integer")) {
            const QString text = reader.readElementText();
            bool ok = false;
            const unsigned int id = text.toUInt(&ok);
            if (ok)
                ids.append(id);
            else
                Logger::LogInformation("PlaylistFinderITunesXML::parsePlaylistTracks", QStringLiteral("Failed to get track id: %1").arg(text));
        }
    }
}
