/*
 * Keeps one row per playlist, joining the computer's source, the copy on the watch or both with
 * the view that shows them. Requests from the views go out as signals to the code that does the
 * work, and its reports come back through the slots, which change the row and then recompute its
 * view state. Such a report can arrive while a request is still being emitted, so slots copy what
 * they need first. Removals and finished copies wait in two timed maps, which one timer polls
 * until both are empty. Rows left with neither playlist are dropped.
 */
#include "MusicController.h"

#include "Logger.h"
#include "MusicViewModel.h"
#include "PlaylistViewModel.h"
#include "StateHelpers.h"
#include "SystemConfig.h"

#include <QUuid>
#include <algorithm>

// The model is used unchecked throughout, so it must not be null. The timer is only configured
// here; it is started when there is a removal or a finished copy to time. A scan request from the
// model is passed on as the controller's own signal, the one a newly chosen folder raises too.
MusicController::MusicController(const QSharedPointer<MusicViewModel> &model, QObject *parent)
    : QObject(parent)
    , mModel(model)
{
    mPendingUITimer.setInterval(kPendingUIIntervalMs);
    mPendingUITimer.setSingleShot(false);
    connect(&mPendingUITimer, &QTimer::timeout, this, &MusicController::onProcessPendingUI);
    connect(mModel.data(), &MusicViewModel::scanForPlaylists, this, &MusicController::scanForPlaylists);
    connect(mModel.data(), &MusicViewModel::ejectStorage, this, &MusicController::ejectStorage);
    connect(mModel.data(), &MusicViewModel::errorAction, this, &MusicController::onErrorAction);
    connect(mModel.data(), &MusicViewModel::cancelAction, this, &MusicController::onCancelAction);
    connect(mModel.data(), &MusicViewModel::setPlaylistFolder, this, &MusicController::onPlaylistFolderSelected);
}

MusicController::~MusicController() = default;

// A timer that was never started counts as 0. In mPendingRemoves that marks a removal still
// waiting for the user's answer, which the timer's ticks leave alone.
qint64 MusicController::elapsedMs(const QElapsedTimer &time)
{
    return time.isValid() ? time.elapsed() : 0;
}

// Finds by object, not by id. The row's pointer is tested first, so a null argument matches no
// row, not even one without a source; onPlaylistProgress relies on the same test in
// findWatchPlaylist when its cast fails.
MusicController::Row MusicController::findComputerPlaylist(const IPlaylist *playlist)
{
    for (Row it = mData.begin(); it != mData.end(); ++it) {
        if (it->computerPlaylist && it->computerPlaylist.data() == playlist)
            return it;
    }
    return mData.end();
}

MusicController::Row MusicController::findWatchPlaylist(const IPlaylist *playlist)
{
    for (Row it = mData.begin(); it != mData.end(); ++it) {
        if (it->watchPlaylist && it->watchPlaylist.data() == playlist)
            return it;
    }
    return mData.end();
}

// A sender that is null or no PlaylistViewModel gives end(), so the slots can pass sender()
// straight in.
MusicController::Row MusicController::findView(const QObject *view)
{
    const auto *playlistView = qobject_cast<const PlaylistViewModel *>(view);
    for (Row it = mData.begin(); it != mData.end(); ++it) {
        if (playlistView && it->view.data() == playlistView)
            return it;
    }
    return mData.end();
}

// `matches` only tests the receiver's id, so it is asked of the row's playlist.
MusicController::Row MusicController::matchComputerPlaylist(const IPlaylist &playlist)
{
    for (Row it = mData.begin(); it != mData.end(); ++it) {
        if (it->computerPlaylist && it->computerPlaylist->matches(playlist))
            return it;
    }
    return mData.end();
}

MusicController::Row MusicController::matchWatchPlaylist(const IPlaylist &playlist)
{
    for (Row it = mData.begin(); it != mData.end(); ++it) {
        if (it->watchPlaylist && it->watchPlaylist->matches(playlist))
            return it;
    }
    return mData.end();
}

bool MusicController::haveFoundAnyComputerPlaylists() const
{
    for (const Data &data : mData) {
        if (data.computerPlaylist)
            return true;
    }
    return false;
}

// The new row holds a view but no playlist yet. The caller has to put one in before clearUnused
// runs, or the row is dropped again, and then call updatePlaylistView, as the state isn't set
// here. The name and count shown are those of the playlist passed in.
MusicController::Row MusicController::appendNewData(const QSharedPointer<IPlaylist> &playlist)
{
    QSharedPointer<PlaylistViewModel> view(new PlaylistViewModel(playlist->getName(), playlist->getNumItems()));
    connect(view.data(), &PlaylistViewModel::addToWatch, this, &MusicController::onAddToWatch);
    connect(view.data(), &PlaylistViewModel::cancelAddToWatch, this, &MusicController::onCancelAddToWatch);
    connect(view.data(), &PlaylistViewModel::removeFromWatch, this, &MusicController::onRemoveFromWatch);
    connect(view.data(), &PlaylistViewModel::cancelRemoveFromWatch, this, &MusicController::onCancelRemoveFromWatch);
    connect(view.data(), &PlaylistViewModel::refreshPlaylist, this, &MusicController::onRefreshPlaylist);
    mModel->addPlaylist(view);

    Data data;
    data.view = view;
    mData.append(data);
    return std::prev(mData.end());
}

// Derives the state from the row and mPendingRemoves, so both must be changed before the call. The
// tests run in order of precedence: a copy being written, then a pending removal, then the
// comparison with the source. A row with 12 tracks at the source and 10 on the watch is OutOfSync,
// but shows Removing while its removal is pending.
void MusicController::updatePlaylistView(const Row &row)
{
    const Data &data = *row;
    PlaylistViewModel::State state;
    if (!data.watchPlaylist) {
        // A source waiting to be read already counts as being added, before any copy exists on the
        // watch.
        const bool queued = data.computerPlaylist && data.computerPlaylist->getState() == IPlaylist::PENDING_READ;
        state = queued ? PlaylistViewModel::Adding : PlaylistViewModel::OnComputer;
    } else {
        const IPlaylist::State watchState = data.watchPlaylist->getState();
        if (watchState == IPlaylist::PENDING_WRITE || watchState == IPlaylist::STARTING_WRITE) {
            state = data.refreshing ? PlaylistViewModel::Refreshing : PlaylistViewModel::Adding;
        } else if (mPendingRemoves.contains(data.watchPlaylist)) {
            state = PlaylistViewModel::Removing;
        } else if (data.computerPlaylist) {
            // Both tests are needed: matches goes by id, so a track added at the source shows up
            // only in the count.
            const bool inSync = data.computerPlaylist->matches(*data.watchPlaylist)
                && data.computerPlaylist->getNumItems() == data.watchPlaylist->getNumItems();
            // Takes precedence over addComplete, so a copy that ended short of its source shows
            // OutOfSync and not AddComplete.
            if (!inSync)
                state = PlaylistViewModel::OutOfSync;
            else
                state = data.addComplete ? PlaylistViewModel::AddComplete : PlaylistViewModel::OnWatch;
        } else {
            state = data.addComplete ? PlaylistViewModel::AddComplete : PlaylistViewModel::OnWatch;
        }
    }
    data.view->setState(state);
}

void MusicController::updatePageView()
{
    // Scanning is held back while a removal, a completion notice, the write queue or another scan
    // is under way. The page learns of a change to these only through another call to this method.
    mModel->setScanForPlaylistsEnabled(
        mPendingRemoves.isEmpty() && mPendingAddCompletes.isEmpty() && !mWriteQueueActive && !mScanning);
}

// Needs a row with a watch playlist, which is the key of the timed entry. Clearing refreshing ends
// the refresh, so a later write to this copy shows as Adding.
void MusicController::setAsAddComplete(const Row &row)
{
    row->addComplete = true;
    row->refreshing = false;
    QElapsedTimer now;
    now.start();
    // Completing the same copy again replaces its timer and starts the hold anew.
    mPendingAddCompletes.insert(row->watchPlaylist, now);
    mPendingUITimer.start();
    updatePageView();
}

// Three passes: cut the views' signals, take the views out of the model in one call, then erase
// the rows. The list keeps the views alive until the model has let go of them. A Row held by a
// caller may be gone afterwards, so this call comes after the work on a row.
void MusicController::clearUnused()
{
    QList<QSharedPointer<PlaylistViewModel>> unused;
    for (const Data &data : qAsConst(mData)) {
        if (!data.computerPlaylist && !data.watchPlaylist) {
            disconnect(data.view.data(), nullptr, this, nullptr);
            unused.append(data.view);
        }
    }
    mModel->removePlaylists(unused);
    for (Row it = mData.begin(); it != mData.end();) {
        if (!it->computerPlaylist && !it->watchPlaylist)
            it = mData.erase(it);
        else
            ++it;
    }
}

// Copies report write progress as well; sources are connected for state changes only.
void MusicController::connectWatchPlaylist(const QSharedPointer<IPlaylist> &playlist)
{
    connect(playlist.data(), &IPlaylist::playlistStateChanged, this, &MusicController::onPlaylistStateChanged);
    connect(playlist.data(), &IPlaylist::writePlaylistProgress, this, &MusicController::onPlaylistProgress);
}

// A source joins the row of the copy it matches and takes over that copy's id. Without a match, or
// when that row has a source already, it gets a fresh id and a row of its own, so two sources
// matching one copy end up in two rows.
void MusicController::onAddedComputerPlaylist(QSharedPointer<IPlaylist> playlist)
{
    if (!playlist)
        return;
    Logger::LogInformation("MusicController::onAddedComputerPlaylist", QStringLiteral("Adding: %1").arg(playlist->getName()));
    Row row = matchWatchPlaylist(*playlist);
    // end() must be ruled out first, since it can't be dereferenced.
    if (row == mData.end() || row->computerPlaylist) {
        playlist->setId(QUuid::createUuid().toString());
        row = appendNewData(playlist);
    } else {
        playlist->setId(row->watchPlaylist->getId());
    }
    row->computerPlaylist = playlist;
    updatePlaylistView(row);
    connect(playlist.data(), &IPlaylist::playlistStateChanged, this, &MusicController::onPlaylistStateChanged);
}

// The mirror of onAddedComputerPlaylist: here the copy takes the source's id. Source and copy may
// therefore arrive in either order and still share a row.
void MusicController::onAddedWatchPlaylist(QSharedPointer<IPlaylist> playlist)
{
    if (!playlist)
        return;
    Logger::LogInformation("MusicController::onAddedWatchPlaylist", QStringLiteral("Adding: %1").arg(playlist->getName()));
    Row row = matchComputerPlaylist(*playlist);
    if (row == mData.end() || row->watchPlaylist) {
        playlist->setId(QUuid::createUuid().toString());
        row = appendNewData(playlist);
    } else {
        playlist->setId(row->computerPlaylist->getId());
    }
    row->watchPlaylist = playlist;
    updatePlaylistView(row);
    connectWatchPlaylist(playlist);
}

void MusicController::onRemovedWatchPlaylist(QSharedPointer<IPlaylist> playlist)
{
    const char category[] = "MusicController::onRemovedWatchPlaylist";
    if (!playlist)
        return;
    Logger::LogInformation(category, QStringLiteral("Removing: %1").arg(playlist->getName()));
    const Row row = findWatchPlaylist(playlist.data());
    if (row == mData.end()) {
        Logger::LogError(0, category, QStringLiteral("Couldn't find %1").arg(playlist->getName()));
        return;
    }
    // Without this the removed playlist could go on reporting to slots that no longer have a row
    // for it.
    disconnect(playlist.data(), nullptr, this, nullptr);
    row->watchPlaylist.reset();
    updatePlaylistView(row);
    // With a source the row stays and goes back to its computer state; without one it is dropped
    // together with its view.
    clearUnused();
}

void MusicController::onReplacedWatchPlaylist(QSharedPointer<IPlaylist> oldPlaylist, QSharedPointer<IPlaylist> newPlaylist)
{
    const char category[] = "MusicController::onReplacedWatchPlaylist";
    if (!oldPlaylist || !newPlaylist)
        return;
    Logger::LogInformation(category, QStringLiteral("Replacing: %1").arg(oldPlaylist->getName()));
    const Row row = findWatchPlaylist(oldPlaylist.data());
    if (row == mData.end()) {
        Logger::LogError(0, category, QStringLiteral("Couldn't find %1").arg(oldPlaylist->getName()));
        return;
    }
    disconnect(oldPlaylist.data(), nullptr, this, nullptr);
    // Swapping the copy inside the row keeps the view and the source in place. In a refresh the
    // row's refreshing flag is already set by now, so the new copy's write shows as Refreshing.
    row->watchPlaylist = newPlaylist;
    // The copy is still growing; its source is not. A row without a source keeps its count.
    if (row->computerPlaylist)
        row->view->setTrackCount(row->computerPlaylist->getNumItems());
    connectWatchPlaylist(newPlaylist);
    updatePlaylistView(row);
}

// The rows are emptied first and dropped together after the loop, as erasing inside it would upset
// the iteration. Rows with a copy on the watch keep their views through this.
void MusicController::onClearedComputerPlaylists()
{
    for (Row it = mData.begin(); it != mData.end(); ++it) {
        if (!it->computerPlaylist)
            continue;
        disconnect(it->computerPlaylist.data(), nullptr, this, nullptr);
        it->computerPlaylist.reset();
        updatePlaylistView(it);
    }
    clearUnused();
}

// Rows with a source stay and fall back to OnComputer, or to Adding if the source is waiting to be
// read.
void MusicController::onClearedWatchPlaylists()
{
    for (Row it = mData.begin(); it != mData.end(); ++it) {
        if (!it->watchPlaylist)
            continue;
        disconnect(it->watchPlaylist.data(), nullptr, this, nullptr);
        it->watchPlaylist.reset();
        updatePlaylistView(it);
    }
    clearUnused();
}

void MusicController::onStartingScanningPlaylists()
{
    Logger::LogInformation("MusicController::onStartingScanningPlaylists", QString());
    // Set before updatePageView, which reads it to block a second scan.
    mScanning = true;
    mModel->setScanning(true, SystemConfig::GetPlaylistFolderRoot());
    updatePageView();
}

void MusicController::onFinishedScanningPlaylists()
{
    const char category[] = "MusicController::onFinishedScanningPlaylists";
    Logger::LogInformation(category, QString());
    mScanning = false;

    // A watch playlist without a source takes the first unpaired computer playlist of its name.
    for (Row q = mData.begin(); q != mData.end(); ++q) {
        if (!q->watchPlaylist || q->computerPlaylist)
            continue;
        const QString name = q->watchPlaylist->getName();
        // With two copies named "Run" and one source "Run", the first copy's row takes the source.
        // The source's own row is then empty, so the search for the second copy finds nothing and
        // that copy stays unpaired.
        for (Row r = mData.begin(); r != mData.end(); ++r) {
            if (r->computerPlaylist && !r->watchPlaylist && r->computerPlaylist->getName() == name) {
                // The ids aren't brought into line here, so the state still depends on whether
                // matches accepts the pair. The source's signal is connected to the controller,
                // not to the row, and needs no renewal after the move.
                q->computerPlaylist = r->computerPlaylist;
                updatePlaylistView(q);
                r->computerPlaylist.reset();
                break;
            }
        }
    }
    // Drops the rows whose source has just moved to a copy's row.
    clearUnused();
    mModel->setScanning(false, SystemConfig::GetPlaylistFolderRoot());

    // Asked after the pairing, which moves sources but loses none. NoError also clears an error
    // shown from before.
    if (haveFoundAnyComputerPlaylists()) {
        mModel->setErrorState(MusicViewModel::NoError, QString());
    } else {
        Logger::LogInformation(category, QStringLiteral("Showing no playlists found message"));
        mModel->setErrorState(MusicViewModel::NoPlaylists, QString());
    }
    updatePageView();
}

void MusicController::onPlaylistStateChanged()
{
    auto *playlist = qobject_cast<IPlaylist *>(sender());
    if (!playlist)
        return;
    Logger::LogInformation("MusicController::onPlaylistStateChanged",
        QStringLiteral("%1, %2").arg(playlist->getName(), IPlaylist::stateToQString(playlist->getState())));
    Row row = findWatchPlaylist(playlist);
    if (row == mData.end())
        row = findComputerPlaylist(playlist);
    if (row == mData.end())
        return;
    // Only the copy's end of writing counts as an added playlist. The flag must be set before
    // updatePlaylistView, or a row in sync would show OnWatch and not AddComplete.
    if (row->watchPlaylist.data() == playlist && playlist->getState() == IPlaylist::ENDED_WRITE)
        setAsAddComplete(row);
    updatePlaylistView(row);
}

void MusicController::onPlaylistProgress(int aPercent)
{
    const Row row = findWatchPlaylist(qobject_cast<IPlaylist *>(sender()));
    if (row != mData.end())
        row->view->setProgress(aPercent);
}

void MusicController::onAddToWatch()
{
    if (mAtMaxPlaylists) {
        mModel->setErrorState(MusicViewModel::MaxPlaylists, QString());
        return;
    }
    const Row row = findView(sender());
    if (row == mData.end() || !row->computerPlaylist)
        return;
    // An own reference for the emission, during which the rows may change. The progress is zeroed
    // before it, so that the reset can't wipe out a report that arrives meanwhile.
    const QSharedPointer<IPlaylist> source = row->computerPlaylist;
    row->view->setProgress(0);
    emit addPlaylistToWatch(source);
}

void MusicController::onCancelAddToWatch()
{
    const Row row = findView(sender());
    if (row == mData.end() || !row->watchPlaylist)
        return;
    // Held here because the cancel may take the copy out of the row before the emission returns.
    const QSharedPointer<IPlaylist> copy = row->watchPlaylist;
    emit cancelAddPlaylistToWatch(copy);
}

void MusicController::onRefreshPlaylist()
{
    const Row row = findView(sender());
    if (row == mData.end() || !row->computerPlaylist)
        return;
    // The manager reports the replacement before the emission returns.
    row->refreshing = true;
    const QSharedPointer<IPlaylist> source = row->computerPlaylist;
    // onReplacedWatchPlaylist overwrites the row's copy during the emission, so the old one is
    // held here.
    const QSharedPointer<IPlaylist> replace = row->watchPlaylist;
    emit refreshPlaylist(source, replace);
}

// A copy with a source gets a running timer, and its removal is requested once the grace time is
// over, unless cancelled. One without a source gets an unstarted timer, which onErrorAction starts
// if the user agrees and onCancelAction discards.
void MusicController::onRemoveFromWatch()
{
    const Row row = findView(sender());
    if (row == mData.end() || !row->watchPlaylist)
        return;
    QElapsedTimer time;
    if (row->computerPlaylist) {
        time.start();
        mPendingUITimer.start();
    } else {
        // Only on the watch, so it would be lost: the user confirms first.
        mModel->setErrorState(MusicViewModel::RemoveWatchOnly, QString());
    }
    row->view->setProgress(0);
    // Has to come before updatePlaylistView, which finds Removing through this map.
    mPendingRemoves.insert(row->watchPlaylist, time);
    updatePlaylistView(row);
    updatePageView();
}

void MusicController::onCancelRemoveFromWatch()
{
    const Row row = findView(sender());
    if (row == mData.end() || !row->watchPlaylist)
        return;
    // Takes effect only while the removal is still waiting: once onProcessPendingUI has sent the
    // request, the entry is gone and there is nothing left to take back.
    mPendingRemoves.remove(row->watchPlaylist);
    updatePlaylistView(row);
}

void MusicController::onErrorAction()
{
    // Read first, as the call at the end resets it.
    const MusicViewModel::ErrorState state = mModel->errorState();
    Logger::LogInformation("MusicController::onErrorAction", QStringLiteral("Error state: %1").arg(int(state)));
    if (state == MusicViewModel::NoPlaylists) {
        emit mModel->browseForPlaylistFolder(QUrl::fromLocalFile(SystemConfig::GetPlaylistFolderRoot()));
    } else if (state == MusicViewModel::RemoveWatchOnly) {
        // Starts the clock for each removal that waits for an answer; those already counting keep
        // their time. One started within the same millisecond also reads 0 and loses nothing by a
        // restart.
        for (auto it = mPendingRemoves.begin(); it != mPendingRemoves.end(); ++it) {
            if (elapsedMs(it.value()) == 0)
                it.value().start();
        }
        mPendingUITimer.start();
    }
    mModel->setErrorState(MusicViewModel::NoError, QString());
}

void MusicController::onCancelAction()
{
    if (mModel->errorState() == MusicViewModel::RemoveWatchOnly) {
        // The keys are collected first because the loop below removes entries from the same map.
        // Removals already counting down aren't among them and go on.
        const QList<QSharedPointer<IPlaylist>> waiting = [this] {
            QList<QSharedPointer<IPlaylist>> keys;
            for (auto it = mPendingRemoves.cbegin(); it != mPendingRemoves.cend(); ++it) {
                if (elapsedMs(it.value()) == 0)
                    keys.append(it.key());
            }
            return keys;
        }();
        for (const QSharedPointer<IPlaylist> &playlist : waiting) {
            const Row row = findWatchPlaylist(playlist.data());
            // Removed before the view is updated, or the row would still come out as Removing.
            mPendingRemoves.remove(playlist);
            if (row != mData.end())
                updatePlaylistView(row);
            else
                Logger::LogError(0, "MusicController::onCancelAction",
                    QStringLiteral("Couldn't find playlist to cancel the Remove"));
        }
        updatePageView();
    }
    mModel->setErrorState(MusicViewModel::NoError, QString());
}

// One tick of mPendingUITimer: first the removals are moved on or sent, then the completion
// notices that have been up long enough are taken down.
void MusicController::onProcessPendingUI()
{
    const char category[] = "MusicController::onProcessPendingUI";
    // Keys are copied first: an emitted request re-enters the controller before it returns.
    const QList<QSharedPointer<IPlaylist>> removes = mPendingRemoves.keys();
    for (const QSharedPointer<IPlaylist> &playlist : removes) {
        // An emission for an earlier playlist may have changed the map, so each key is looked up
        // again.
        const auto entry = mPendingRemoves.constFind(playlist);
        if (entry == mPendingRemoves.cend())
            continue;
        const qint64 elapsed = elapsedMs(entry.value());
        if (elapsed > kRemoveGraceMs) {
            // The entry stays in the map during the emission, so an update of the row in that time
            // still shows Removing. It must be gone before the update below, or the row would be
            // stuck in that state.
            emit removePlaylistFromWatch(playlist);
            mPendingRemoves.remove(playlist);
            // A removal that failed left the playlist on the watch: its row shows it there again.
            const Row row = findWatchPlaylist(playlist.data());
            if (row != mData.end())
                updatePlaylistView(row);
        } else if (elapsed > 0) {
            // Still within the grace time: the bar shows how much of it has passed. With a grace
            // of 3000 ms, say, 1500 ms give 1500 / 30 = 50. A removal waiting for an answer reads
            // 0 and gets here no more than to the request above.
            const Row row = findWatchPlaylist(playlist.data());
            if (row != mData.end())
                row->view->setProgress(int(elapsed / (kRemoveGraceMs / 100)));
            else
                Logger::LogError(0, category, QStringLiteral("Couldn't find playlist to update progress"));
        }
    }

    const QList<QSharedPointer<IPlaylist>> completes = mPendingAddCompletes.keys();
    for (const QSharedPointer<IPlaylist> &playlist : completes) {
        // An entry that went away meanwhile reads as an unstarted timer, so as 0, and is skipped.
        if (elapsedMs(mPendingAddCompletes.value(playlist)) <= kAddCompleteHoldMs)
            continue;
        // The copy may have been removed or replaced during its hold, so a missing row is
        // possible. The entry is dropped either way, or the timer would never stop.
        const Row row = findWatchPlaylist(playlist.data());
        if (row != mData.end()) {
            row->addComplete = false;
            updatePlaylistView(row);
        } else {
            Logger::LogError(0, category, QStringLiteral("Couldn't find playlist to remove complete UI"));
        }
        mPendingAddCompletes.remove(playlist);
    }

    if (mPendingRemoves.isEmpty() && mPendingAddCompletes.isEmpty()) {
        // With the last entry gone there is nothing to poll, and the page can offer scanning again
        // if no write or scan blocks it.
        mPendingUITimer.stop();
        updatePageView();
    }
}

void MusicController::onPlaylistFolderSelected(QUrl url)
{
    // Empty for a URL that is no local file; such a choice is ignored.
    const QString path = url.toLocalFile();
    Logger::LogInformation("MusicController::onPlaylistFolderSelected", path);
    if (path.isEmpty())
        return;
    // The folder has to be stored before the scan is requested, since onStartingScanningPlaylists
    // reads it back from SystemConfig.
    if (!SystemConfig::SetPlaylistFolderRoot(path)) {
        // The folder in force stays, and its playlists with it: there is nothing new to scan.
        mModel->setFolderInForce(SystemConfig::GetPlaylistFolderRoot());
        mModel->setErrorState(
            MusicViewModel::FolderNotSaved, StateHelpers::prefsNotSaved(QStringLiteral("choose the folder again")));
        return;
    }
    emit scanForPlaylists();
}

void MusicController::onGotWatchStorage()
{
    Logger::LogInformation("MusicController::onGotWatchStorage", QString());
    // A disk that comes back ends the ejected state, so losing it later isn't put down to the
    // earlier eject.
    mModel->setStorageEjected(false);
    mModel->setStorageConnected(true);
}

void MusicController::onLostWatchStorage()
{
    Logger::LogInformation("MusicController::onLostWatchStorage", QString());
    // The ejected flag is left alone here, as it is what tells an ejected disk from a lost one.
    mModel->setStorageConnected(false);
}

void MusicController::onWatchDiskSpaceChanged(QString aVol, qlonglong aFree, qlonglong aTotal)
{
    // The volume's name isn't used: each report overwrites the same pair of figures, whichever
    // volume it came from.
    Q_UNUSED(aVol);
    mModel->setStorage(aFree, aTotal);
}

void MusicController::onITunesLibraryPath(QString aPath)
{
    Logger::LogInformation("MusicController::onITunesLibraryPath", QStringLiteral("ITunes Library: %1").arg(aPath));
}

void MusicController::onWriteQueueStarted()
{
    Logger::LogInformation("MusicController::onWriteQueueStarted", QString());
    mWriteQueueActive = true;
    updatePageView();
}

void MusicController::onWriteQueueFinished()
{
    Logger::LogInformation("MusicController::onWriteQueueFinished", QString());
    mWriteQueueActive = false;
    updatePageView();
}

void MusicController::onMaxWatchPlaylists(bool atMaximum)
{
    // Only remembered here; onAddToWatch tests it on the next request to add and then shows the
    // error.
    mAtMaxPlaylists = atMaximum;
}

void MusicController::onSomeTracksMissingError()
{
    mModel->setErrorState(MusicViewModel::SomeTracksMissing, QString());
}

void MusicController::onAllTracksMissingError()
{
    mModel->setErrorState(MusicViewModel::AllTracksMissing, QString());
}

void MusicController::onWritePlaylistError(QString fileName)
{
    mModel->setErrorState(MusicViewModel::WriteError, fileName);
}

void MusicController::onWatchFullError()
{
    mModel->setErrorState(MusicViewModel::WatchFull, QString());
}

void MusicController::onEjectDone(bool aOk)
{
    if (aOk) {
        // The disk goes next; the page then says that it was ejected, not lost.
        mModel->setStorageEjected(true);
        return;
    }
    Logger::LogInformation("MusicController::onEjectDone", QStringLiteral("Eject failed"));
    // Without a reason told before (onEjectFailed), the panel says only that it failed.
    mModel->setErrorState(MusicViewModel::EjectError, QString());
}

void MusicController::onEjectFailed(int aError)
{
    Logger::LogInformation("MusicController::onEjectFailed", QStringLiteral("Error %1").arg(aError));
    mModel->setErrorState(MusicViewModel::EjectError, QString::number(aError));
}

void MusicController::onPlaylistTooLargeError(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes)
{
    Logger::LogInformation("MusicController::onPlaylistTooLargeError",
        QStringLiteral("%1: %2 needed, %3 free of %4").arg(name).arg(neededBytes).arg(freeBytes).arg(totalBytes));
    // Removing helps only when another playlist is there to remove and the whole disk would do.
    const bool other = std::any_of(mData.cbegin(), mData.cend(),
        [&](const Data &data) { return data.watchPlaylist && data.watchPlaylist->getName() != name; });
    // The disk's total is compared first, since no removal helps beyond it: 900 needed of 800 is
    // LargerThanDisk. 500 needed of 800 is RoomByRemoving if a playlist of another name is on the
    // watch, else NothingToRemove.
    const MusicViewModel::RoomLeft room = neededBytes > totalBytes ? MusicViewModel::LargerThanDisk
        : other                                                    ? MusicViewModel::RoomByRemoving
                                                                   : MusicViewModel::NothingToRemove;
    // The figures are set before the error state, so that they are in place when the panel
    // appears.
    mModel->setMissingRoom(neededBytes, freeBytes, room);
    // The refusal's reading is the disk's latest: the ring beside it says the same.
    mModel->setStorage(freeBytes, totalBytes);
    mModel->setErrorState(MusicViewModel::PlaylistTooLarge, name);
}

void MusicController::onDiskNotWritableError(QString name, bool changed)
{
    Logger::LogInformation("MusicController::onDiskNotWritableError", QStringLiteral("%1 (changed: %2)").arg(name).arg(int(changed)));
    // Set ahead of the error state, so that the error is never raised with the answer of an
    // earlier copy.
    mModel->setCopyChangedDisk(changed);
    mModel->setErrorState(MusicViewModel::DiskNotWritable, name);
}

void MusicController::onRemovePlaylistError(QString name, MusicManager::RemoveFailure failure)
{
    Logger::LogInformation("MusicController::onRemovePlaylistError", QStringLiteral("%1: %2").arg(name).arg(int(failure)));
    // A panel already shown keeps its playlist and its words: so does a refused copy's, whose
    // tracks the same disk kept.
    if (mModel->errorState() == MusicViewModel::DeleteError || mModel->errorState() == MusicViewModel::DiskNotWritable)
        return;
    // This value stands if the failure matches none of the cases below.
    MusicViewModel::RemoveLeft left = MusicViewModel::RemovedButListed;
    switch (failure) {
    case MusicManager::DiskReadOnly:
        left = MusicViewModel::KeptReadOnly;
        break;
    case MusicManager::FilesKept:
        left = MusicViewModel::KeptFilesNotDeleted;
        break;
    case MusicManager::TracksLeft:
        left = MusicViewModel::RemovedTracksLeft;
        break;
    case MusicManager::ListNotUpdated:
        left = MusicViewModel::RemovedButListed;
        break;
    }
    mModel->setRemoveLeft(left);
    mModel->setErrorState(MusicViewModel::DeleteError, name);
}
