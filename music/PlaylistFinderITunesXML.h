#pragma once

#include "IPlaylistFinder.h"

#include <QMap>
#include <QUrl>
#include <QVector>

class QXmlStreamReader;

// Reports the playlists of an iTunes library XML file (a property list) as computer playlists
// of the tracks that exist here and can be played.
class MUSIC_EXPORT PlaylistFinderITunesXML : public IPlaylistFinder
{
    Q_OBJECT

public:
    struct TrackInfo
    {
        unsigned int trackId = 0;
        QString name;
        int duration = 0;
        QString location;
        quint64 persistentId = 0;
    };

    explicit PlaylistFinderITunesXML(const QString &path, QObject *parent = nullptr);

    QString getName() const override;
    QString getPath() const { return m_path; }
    // Fills the track table only.
    void initAllTrackInfo();
    // The location of the first track (by id) with that persistent id; empty for none.
    QString getTrackLocation(quint64 persistentId) const;
    // The URL's local file, with a leading "//localhost" removed once.
    static QString getLocalPath(const QUrl &url);

public slots:
    void onStart() override;
    void onStop() override;

private:
    void parse(bool withPlaylists);
    void parseTracks(QXmlStreamReader &reader);
    void parseTrack(QXmlStreamReader &reader, QMap<QString, QString> &values);
    void parsePlaylists(QXmlStreamReader &reader);
    bool parsePlaylist(QXmlStreamReader &reader, QString &name, QVector<unsigned int> &ids);
    void parsePlaylistTracks(QXmlStreamReader &reader, QVector<unsigned int> &ids);

    const QString m_path;
    QMap<unsigned int, TrackInfo> m_tracks;
};
