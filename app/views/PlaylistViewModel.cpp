/*
 * Keeps the values one playlist tile shows and turns its clicks into request signals. A click
 * leaves the state as it is: the tile moves on only when setState() is called from outside.
 */
#include "PlaylistViewModel.h"

#include "Logger.h"
#include "ViewProperties_p.h"

#include <QHash>

PlaylistViewModel::PlaylistViewModel() = default;

// The fixed seed 0 gives a name the same colour in every run, and & 3 keeps the hash's two low
// bits: a hash of 14 gives 2.
PlaylistViewModel::PlaylistViewModel(const QString &name, int trackCount)
    : m_name(name)
    , m_trackCount(trackCount)
    , m_colourIndex(int(qHash(name, 0) & 3))
{ }

PlaylistViewModel::~PlaylistViewModel() = default;

void PlaylistViewModel::setTrackCount(int count)
{
    assignAndNotify(this, m_trackCount, count, &PlaylistViewModel::trackCountChanged);
}

void PlaylistViewModel::setState(State state)
{
    assignAndNotify(this, m_state, state, &PlaylistViewModel::stateChanged);
}

void PlaylistViewModel::setProgress(int progress)
{
    assignAndNotify(this, m_progress, progress, &PlaylistViewModel::progressChanged);
}

void PlaylistViewModel::setEnabled(bool enabled)
{
    assignAndNotify(this, m_enabled, enabled, &PlaylistViewModel::enabledChanged);
}

QString PlaylistViewModel::stateToQString(State state)
{
    return enumKeyName(state);
}

void PlaylistViewModel::action()
{
    Logger::LogInformation("PlaylistViewModel::action",
                           QStringLiteral("Playlist '%1', state: %2").arg(m_name, stateToQString(m_state)));
    switch (m_state) {
    case OnComputer:
        emit addToWatch();
        break;
    case Adding:
        emit cancelAddToWatch();
        break;
    // An out-of-sync copy is removed here too; refreshing it is the request of secondaryAction().
    case OnWatch:
    case OutOfSync:
        emit removeFromWatch();
        break;
    case Removing:
        emit cancelRemoveFromWatch();
        break;
    // No request fits these; without a default label, a compiler can warn when a new state is not
    // handled.
    case AddComplete:
    case Refreshing:
    case LAST_PLAYLIST_STATE:
        break;
    }
}

void PlaylistViewModel::secondaryAction()
{
    Logger::LogInformation("PlaylistViewModel::secondaryAction",
                           QStringLiteral("Playlist '%1', state: %2").arg(m_name, stateToQString(m_state)));
    if (m_state == OutOfSync)
        emit refreshPlaylist();
}
