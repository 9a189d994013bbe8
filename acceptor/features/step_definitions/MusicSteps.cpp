// The music page of the current watch and its playlists.
#include "MusicViewModel.h"
#include "PlaylistViewModel.h"
#include "PlaylistsListModel.h"
#include "StepRegistry.h"
#include "SystemConfig.h"
#include "TestContext.h"

#include <QStringList>

#include <gtest/gtest.h>

WIRE_STEP("click on the Music button")
{
    const bool clicked = gTestContext.clickItem(gTestContext.currentWatchId(), QStringLiteral("musicButton"));
    // Gives the application a second to react before the next step looks at the page; a click that
    // found no item skips the pause and fails directly.
    if (clicked)
        TestContext::eventSlice(1000);
    ASSERT_TRUE(clicked) << "clickItem(" << gTestContext.currentWatchId() << ", musicButton)";
}

WIRE_STEP("there are at least ([0-9]*) playlists shown")
{
    const int playlistCount = args.get<int>(0);
    MusicViewModel *musicViewModelPointer = gTestContext.musicViewModel(gTestContext.currentWatchId());
    MusicViewModel &musicViewModel = *musicViewModelPointer;
    // More rows than asked for are fine: for 3, a list of 5 passes and one of 2 fails. The count
    // is read once, so the playlists must already be listed.
    ASSERT_GE(musicViewModel.playlists()->rowCount(), playlistCount);
}

// Compares the state at this moment without running events; the step with a time limit is the one
// that waits.
WIRE_STEP("playlist '([^']*)' is '([^']*)'")
{
    const QString name = args.get<QString>(0);
    const QString playlistState = args.get<QString>(1);
    PlaylistViewModel *playlist = gTestContext.findPlaylistByName(gTestContext.currentWatchId(), name);
    ASSERT_TRUE(playlist) << "Couldn't find playlist";
    ASSERT_EQ(playlistState, PlaylistViewModel::stateToQString(playlist->state()));
}

WIRE_STEP("I click on playlist '([^']*)'")
{
    const QString name = args.get<QString>(0);
    PlaylistViewModel *playlist = gTestContext.findPlaylistByName(gTestContext.currentWatchId(), name);
    ASSERT_TRUE(playlist) << "Couldn't find playlist";
    // Called on the view model, not through an item in the window. No event slice follows, so work
    // it queues is done in the slices of later steps.
    playlist->action();
}

WIRE_STEP("playlist '([^']*)' reaches '([^']*)' in ([0-9]*) seconds")
{
    const QString name = args.get<QString>(0);
    const QString stateName = args.get<QString>(1);
    const int timeoutSecs = args.get<int>(2);
    // Checked before the wait so that a missing playlist gets its own message; the wait would only
    // return false with an empty last state.
    PlaylistViewModel *playlist = gTestContext.findPlaylistByName(gTestContext.currentWatchId(), name);
    ASSERT_TRUE(playlist) << "Couldn't find playlist";
    QString lastState;
    const bool stateReached = gTestContext.waitForPlaylistToReachState(gTestContext.currentWatchId(), name, stateName, timeoutSecs, lastState);
    ASSERT_TRUE(stateReached) << QStringLiteral("Last state: %1").arg(lastState).toStdString();
}

WIRE_STEP("the watch playlists match the watch")
{
    // The set holds the entries on which the two sides differ, and a failure prints them one per
    // line.
    const QSet<QString> difference = gTestContext.compareMassStorageWithWatchPlaylists(gTestContext.currentWatchId());
    ASSERT_TRUE(difference.isEmpty()) << QStringList(difference.values()).join(QLatin1Char('\n')).toStdString();
}

WIRE_STEP("set the computer playlist folder to '([^']*)'")
{
    const QString folder = args.get<QString>(0);
    // The folder lies below the user data path and keeps a closing slash: with a data path of
    // /data, Music becomes /data/Music/. Only the setting changes here; no scan is started.
    SystemConfig::SetPlaylistFolderRoot(QStringLiteral("%1/%2/").arg(SystemConfig::GetUserDataPath(), folder));
}

WIRE_STEP("I scan for playlists")
{
    // Returns after the scan has run and scanning is enabled again, so the next step can look at
    // the playlists.
    ASSERT_TRUE(gTestContext.scanForPlaylists(gTestContext.currentWatchId()));
}
