#pragma once

#include "hearth_export.h"

#include <QObject>
#include <QString>

// One playlist tile of the music page. Its two actions turn a click into the request that
// fits the tile's copy state; the music controller connects those requests.
class HEARTH_EXPORT PlaylistViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int trackCount READ trackCount WRITE setTrackCount NOTIFY trackCountChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(int colourIndex READ colourIndex CONSTANT)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool fakeHover READ fakeHover NOTIFY fakeHoverChanged)

public:
    enum State : int {
        OnComputer = 0,
        Adding = 1,
        AddComplete = 2,
        OnWatch = 3,
        Removing = 4,
        OutOfSync = 5,
        Refreshing = 6,
        LAST_PLAYLIST_STATE = 7,
    };
    Q_ENUM(State)

    PlaylistViewModel();
    PlaylistViewModel(const QString &name, int trackCount);
    ~PlaylistViewModel() override;

    QString name() const { return m_name; }
    int trackCount() const { return m_trackCount; }
    State state() const { return m_state; }
    int progress() const { return m_progress; }
    // Which of the four tile colour sets; fixed by the name.
    int colourIndex() const { return m_colourIndex; }
    bool enabled() const { return m_enabled; }
    bool fakeHover() const { return m_fakeHover; }

    void setTrackCount(int count);
    void setState(State state);
    void setProgress(int progress);
    void setEnabled(bool enabled);

    // The enumerator's name; empty for a value without one.
    static QString stateToQString(State state);

    Q_INVOKABLE void action();
    Q_INVOKABLE void secondaryAction();

signals:
    void trackCountChanged();
    void stateChanged();
    void progressChanged();
    void enabledChanged();
    void fakeHoverChanged();

    void addToWatch();
    void cancelAddToWatch();
    void removeFromWatch();
    void cancelRemoveFromWatch();
    void refreshPlaylist();

private:
    QString m_name;
    int m_trackCount = 0;
    State m_state = OnComputer;
    int m_progress = 0;
    int m_colourIndex = 0;
    bool m_enabled = true;
    bool m_fakeHover = false;
};
