#pragma once

#include "IPlaylistFinder.h"

#include <QPointer>

class PlaylistFinderITunesXML;

// Asks the user for an iTunes library XML file and reports its playlists; onStart() returns
// before the user has chosen.
class MUSIC_EXPORT PlaylistFinderDialog : public IPlaylistFinder
{
    Q_OBJECT

public:
    explicit PlaylistFinderDialog(QObject *parent = nullptr);
    ~PlaylistFinderDialog() override;

    QString getName() const override;
    PlaylistFinderITunesXML *libraryFinder() const { return m_libraryFinder; }

public slots:
    void onStart() override;
    void onStop() override;
    void onGotPath(QString path);

private:
    QPointer<PlaylistFinderITunesXML> m_libraryFinder;
};
