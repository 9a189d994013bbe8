/*
 * Exercises a real MusicController and MusicViewModel against a fake music manager and playlists
 * kept in memory. A test reports playlists through the manager's signals, presses tiles or answers
 * the error panel through the view models, then compares the tiles shown, the requests the manager
 * recorded and the lines logged. Signals and slots run inside the emit, so a result can be checked
 * on the next line unless it hangs on the controller's timer. For timed steps, such as the grace
 * period before a removal and the hold after a copy, a test waits for a request or for the scan
 * button to be enabled again.
 */
#include "MusicController.h"

#include "IPlaylist.h"
#include "LogCapture.h"
#include "MusicViewModel.h"
#include "PlaylistViewModel.h"
#include "PlaylistsListModel.h"
#include "PostedEvents.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QUuid>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

using State = PlaylistViewModel::State;
using PlaylistPtr = QSharedPointer<IPlaylist>;

// A playlist held in memory: a name and item names.
class TestPlaylist : public IPlaylist
{
    Q_OBJECT

public:
    // The state and the id are not set here. They live in IPlaylist and are changed through
    // onSetState and setId, which lets a test decide whether the controller sees them before or
    // after the playlist is reported.
    TestPlaylist(const QString &name, const QStringList &items)
        : m_name(name)
        , m_items(items)
    { }

    void setName(const QString &name) override { m_name = name; }
    QString getName() const override { return m_name; }
    // This count is what tells an in-sync pair from an outdated copy: two playlists that share an
    // id but differ in this number show as OutOfSync.
    int getNumItems() const override { return m_items.size(); }
    // Keeps the name and drops the duration and the path, which the getters below make up instead.
    void addItem(const QString &name, int, const QString &) override { m_items << name; }
    // An index out of range gives an empty string, because QStringList::value returns a default
    // instead of asserting.
    QString getItemName(int index) const override { return m_items.value(index); }
    int getItemDuration(int) const override { return 60; }
    QString getItemPath(int index) const override { return QStringLiteral("/music/") + m_items.value(index); }
    void validateItems(const IItemValidator *) override { }
    bool remove(const MassStorageInfo &) override { return true; }

private:
    QString m_name;
    QStringList m_items;
};

// Two calls with the same name and the default items give separate objects with equal content,
// which the controller pairs into one row. Pass other items to keep them apart.
PlaylistPtr playlist(const QString &name, const QStringList &items = { "a", "b" })
{
    return PlaylistPtr(new TestPlaylist(name, items));
}

// Stands in for the watch's music manager: the same signals, and slots that record each request
// and may answer inside the request, as the real manager does.
class TestManager : public QObject
{
    Q_OBJECT

public:
    // One line per request in order of arrival, such as "add Run". Tests compare the whole list,
    // so an extra or repeated request fails them as surely as a lacking one.
    QStringList requests;
    // The four hooks are empty until a test sets them. With an empty hook the request is recorded
    // and nothing is reported back, which the controller has to cope with too.
    std::function<void(PlaylistPtr)> onAdd;
    std::function<void(PlaylistPtr)> onCancel;
    std::function<void(PlaylistPtr)> onRemove;
    std::function<void(PlaylistPtr, PlaylistPtr)> onRefresh;

    // The connections the watch connector makes.
    void connectTo(MusicController &controller)
    {
        // Sender and receiver live in one thread, so these default connections are direct: the
        // controller is still inside its emit while a slot here, and whatever its hook emits,
        // runs.
        connect(&controller, &MusicController::addPlaylistToWatch, this, &TestManager::onAddPlaylistToWatch);
        // Cancelling a copy goes to a slot of its own, so the request list tells "cancel Run" from
        // "remove Run".
        connect(&controller, &MusicController::cancelAddPlaylistToWatch, this,
            &TestManager::onRemovePlaylistFromWatchAndQueue);
        connect(&controller, &MusicController::removePlaylistFromWatch, this, &TestManager::onRemovePlaylistFromWatch);
        connect(&controller, &MusicController::refreshPlaylist, this, &TestManager::onRefreshPlaylistOnWatch);
        connect(&controller, &MusicController::scanForPlaylists, this, &TestManager::onRefreshPlaylists);
        connect(&controller, &MusicController::ejectStorage, this, &TestManager::onEjectStorage);

        // The way back: the manager's reports enter the controller's slots. Connecting by member
        // pointer makes the compiler check that the arguments fit.
        connect(this, &TestManager::gotWatchStorage, &controller, &MusicController::onGotWatchStorage);
        connect(this, &TestManager::lostWatchStorage, &controller, &MusicController::onLostWatchStorage);
        connect(this, &TestManager::itunesLibraryPath, &controller, &MusicController::onITunesLibraryPath);
        connect(this, &TestManager::watchDiskSpaceChanged, &controller, &MusicController::onWatchDiskSpaceChanged);
        connect(this, &TestManager::addedComputerPlaylist, &controller, &MusicController::onAddedComputerPlaylist);
        connect(this, &TestManager::addedWatchPlaylist, &controller, &MusicController::onAddedWatchPlaylist);
        connect(this, &TestManager::removedWatchPlaylist, &controller, &MusicController::onRemovedWatchPlaylist);
        connect(this, &TestManager::replacedWatchPlaylist, &controller, &MusicController::onReplacedWatchPlaylist);
        connect(this, &TestManager::clearedComputerPlaylists, &controller, &MusicController::onClearedComputerPlaylists);
        connect(this, &TestManager::clearedWatchPlaylists, &controller, &MusicController::onClearedWatchPlaylists);
        connect(this, &TestManager::startingRefreshPlaylists, &controller, &MusicController::onStartingScanningPlaylists);
        connect(this, &TestManager::finishedRefreshPlaylists, &controller, &MusicController::onFinishedScanningPlaylists);
        connect(this, &TestManager::writeQueueStarted, &controller, &MusicController::onWriteQueueStarted);
        connect(this, &TestManager::writeQueueFinished, &controller, &MusicController::onWriteQueueFinished);
        connect(this, &TestManager::maxWatchPlaylists, &controller, &MusicController::onMaxWatchPlaylists);
        connect(this, &TestManager::someTracksMissingError, &controller, &MusicController::onSomeTracksMissingError);
        connect(this, &TestManager::allTracksMissingError, &controller, &MusicController::onAllTracksMissingError);
        connect(this, &TestManager::writePlaylistError, &controller, &MusicController::onWritePlaylistError);
        connect(this, &TestManager::watchFullError, &controller, &MusicController::onWatchFullError);
        connect(this, &TestManager::removePlaylistError, &controller, &MusicController::onRemovePlaylistError);
        connect(this, &TestManager::ejectDone, &controller, &MusicController::onEjectDone);
        connect(this, &TestManager::ejectFailed, &controller, &MusicController::onEjectFailed);
        connect(this, &TestManager::playlistTooLargeError, &controller, &MusicController::onPlaylistTooLargeError);
        connect(this, &TestManager::diskNotWritableError, &controller, &MusicController::onDiskNotWritableError);
    }

signals:
    // Emitted by the tests and their hooks; nothing in this class emits them by itself.
    void gotWatchStorage();
    void lostWatchStorage();
    void itunesLibraryPath(QString aPath);
    void clearedWatchPlaylists();
    void clearedComputerPlaylists();
    void addedWatchPlaylist(QSharedPointer<IPlaylist>);
    void addedComputerPlaylist(QSharedPointer<IPlaylist>);
    void removedWatchPlaylist(QSharedPointer<IPlaylist>);
    void maxWatchPlaylists(bool atMax);
    void replacedWatchPlaylist(QSharedPointer<IPlaylist> aOldPlaylist, QSharedPointer<IPlaylist> aNewPlaylist);
    void watchDiskSpaceChanged(QString aVol, qlonglong aFree, qlonglong aTotal);
    void allTracksMissingError();
    void someTracksMissingError();
    void writePlaylistError(QString fileName);
    void watchFullError();
    // The name travels as text and not as a playlist pointer, so a failure can be told without a
    // row for it.
    void removePlaylistError(QString name, MusicManager::RemoveFailure failure);
    void startingRefreshPlaylists();
    void finishedRefreshPlaylists();
    void writeQueueStarted();
    void writeQueueFinished();
    void ejectDone(bool ok);
    void ejectFailed(int error);
    void playlistTooLargeError(QString name, qlonglong neededBytes, qlonglong freeBytes, qlonglong totalBytes);
    void diskNotWritableError(QString name, bool changed);

public slots:
    void onAddPlaylistToWatch(QSharedPointer<IPlaylist> source)
    {
        // Recorded before the hook runs, so the request comes ahead of others that the hook's
        // reports may cause.
        requests << "add " + source->getName();
        if (onAdd)
            onAdd(source);
    }
    void onRemovePlaylistFromWatchAndQueue(QSharedPointer<IPlaylist> copy)
    {
        // Gets the copy on the watch, not the computer's source, so a hook can hand the same
        // pointer to removedWatchPlaylist.
        requests << "cancel " + copy->getName();
        if (onCancel)
            onCancel(copy);
    }
    void onRemovePlaylistFromWatch(QSharedPointer<IPlaylist> target)
    {
        requests << "remove " + target->getName();
        if (onRemove)
            onRemove(target);
    }
    void onRefreshPlaylistOnWatch(QSharedPointer<IPlaylist> source, QSharedPointer<IPlaylist> replace)
    {
        // The playlist to replace may be null and is then written as "none". With both sides the
        // line reads "refresh Run over Run".
        requests << QStringLiteral("refresh %1 over %2").arg(source->getName(), replace ? replace->getName() : "none");
        if (onRefresh)
            onRefresh(source, replace);
    }
    void onRefreshPlaylists() { requests << "scan"; }
    void onEjectStorage() { requests << "eject"; }
};

// Builds the controller, its model and the fake manager anew for each test, with helpers that read
// the page and report playlists. Members are built in the order they are declared, so the model
// exists before the controller that takes it, and the controller is the first to be destroyed.
class MusicControllerTest : public ::testing::Test
{
protected:
    // The body runs once the members below are built, so the controller is there to be connected.
    // What a test reports reaches it only from here on.
    MusicControllerTest()
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(dir.path(), dir.path());
        manager.connectTo(controller);
    }
    // The folders are set by static calls and would outlast the fixture, so they are cleared here.
    // The body runs before dir is destroyed, and no later test is left with the path of a removed
    // folder.
    ~MusicControllerTest() override { SystemConfig::SetDesktopFolders(QString(), QString()); }

    // The tiles on the page as "name:State" (and ":progress" when asked), sorted: the page's
    // order of equal names is not fixed.
    QStringList tiles(bool withProgress = false) const
    {
        model->removePlaylists({}); // puts paced insertions in at once
        QStringList shown;
        for (int row = 0; row < model->playlists()->rowCount(); ++row) {
            const PlaylistViewModel *view = model->playlists()->get(row);
            QString text = view->name() + ':' + PlaylistViewModel::stateToQString(view->state());
            // Gives text such as "Run:OnWatch", or "A:Removing:0" with the progress, so a failed
            // comparison is readable as it stands.
            if (withProgress)
                text += ':' + QString::number(view->progress());
            shown << text;
        }
        shown.sort();
        return shown;
    }

    // Returns the first tile of that name, so use it for names that are on the page once.
    // ADD_FAILURE marks the test failed but does not stop it, and the callers use the result
    // unchecked.
    PlaylistViewModel *tile(const QString &name) const
    {
        // Puts waiting insertions in first, as tiles() does; a playlist reported a moment ago
        // might otherwise not be found.
        model->removePlaylists({});
        for (int row = 0; row < model->playlists()->rowCount(); ++row) {
            if (model->playlists()->get(row)->name() == name)
                return model->playlists()->get(row);
        }
        ADD_FAILURE() << "no tile " << name.toStdString();
        return nullptr;
    }

    // A row with both sides, in sync.
    QPair<PlaylistPtr, PlaylistPtr> pairOf(const QString &name)
    {
        // Two separate objects with equal names and items. The controller matches them by content
        // when the second is reported and gives it the first one's id.
        const PlaylistPtr computer = playlist(name);
        const PlaylistPtr watch = playlist(name);
        emit manager.addedComputerPlaylist(computer);
        emit manager.addedWatchPlaylist(watch);
        return { computer, watch };
    }

    // The items differ from the default ones of playlist(), so a computer playlist of the same
    // name does not pair with it by content.
    PlaylistPtr watchOnly(const QString &name)
    {
        const PlaylistPtr watch = playlist(name, { "only", "here" });
        emit manager.addedWatchPlaylist(watch);
        return watch;
    }

    // Waits until the pending-UI timer has stopped, which re-enables the scan button.
    bool settled() const
    {
        // qWaitFor runs the event loop while it polls, which is what lets the controller's timer
        // tick. It gives false when the bound runs out, hence the ASSERT_TRUE around the calls,
        // and returns at once if the button is enabled already.
        return QTest::qWaitFor([this] { return model->scanForPlaylistsEnabled(); }, TestSupport::waitBound());
    }

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    // Shared with the controller. The tests act as the page on this same object: they press its
    // tiles and emit its signals.
    QSharedPointer<MusicViewModel> model { new MusicViewModel };
    TestManager manager;
    MusicController controller { model };
};

// Runs both orders in one controller. The second round uses another name, so its playlists cannot
// pair with the row the first round left.
TEST_F(MusicControllerTest, equalPlaylistsPairInEitherOrderAndTheSecondTakesTheFirstOnesId)
{
    for (const bool computerFirst : { true, false }) {
        SCOPED_TRACE(computerFirst ? "computer first" : "watch first");
        const PlaylistPtr computer = playlist(computerFirst ? "Run" : "Walk", { "x", "y", "z" });
        const PlaylistPtr watch = playlist(computerFirst ? "Run" : "Walk", { "x", "y", "z" });
        const PlaylistPtr first = computerFirst ? computer : watch;
        const PlaylistPtr second = computerFirst ? watch : computer;
        // emit is an empty macro, so both branches are plain void calls and can stand in a
        // conditional expression.
        computerFirst ? emit manager.addedComputerPlaylist(first) : emit manager.addedWatchPlaylist(first);
        // Read before the second playlist is reported: the first one must have its id by then,
        // since the second is expected to take it over.
        const QString id = first->getId();
        EXPECT_TRUE(id.startsWith('{') && id.endsWith('}')) << id.toStdString();
        EXPECT_FALSE(QUuid(id).isNull());
        computerFirst ? emit manager.addedWatchPlaylist(second) : emit manager.addedComputerPlaylist(second);
        EXPECT_EQ(second->getId(), id);
    }
    EXPECT_EQ(tiles(), QStringList({ "Run:OnWatch", "Walk:OnWatch" }));
    // One line per watch playlist, whichever side came first. The computer playlists are logged by
    // another slot and do not show here.
    EXPECT_EQ(log.linesOf("MusicController::onAddedWatchPlaylist"), QStringList({ "Information|Adding: Run", "Information|Adding: Walk" }));
}

// A watch playlist pairs with one computer playlist at most. The first match joins its row and
// takes its id; the second finds the row complete and gets a new one.
TEST_F(MusicControllerTest, aSecondMatchingComputerPlaylistGetsARowOfItsOwnWithAFreshId)
{
    const PlaylistPtr watch = playlist("Run");
    emit manager.addedWatchPlaylist(watch);
    const PlaylistPtr first = playlist("Run");
    const PlaylistPtr second = playlist("Run");
    emit manager.addedComputerPlaylist(first);
    emit manager.addedComputerPlaylist(second);
    EXPECT_EQ(first->getId(), watch->getId());
    EXPECT_NE(second->getId(), watch->getId());
    // The sorted list cannot say which of the two is which; the ids checked above do that.
    EXPECT_EQ(tiles(), QStringList({ "Run:OnComputer", "Run:OnWatch" }));
}

// The row rules, first match wins; each case builds one row.
TEST_F(MusicControllerTest, rowStatesFollowTheRulesInOrder)
{
    // One row to build: which sides it has, the state each side is put in, and the tile state
    // expected. A state is ignored when its side is absent.
    struct Case
    {
        const char *name;
        bool computer;
        IPlaylist::State computerState;
        bool watch;
        IPlaylist::State watchState;
        bool sameIdOtherCount; // the watch copy shares the id but not the item count
        bool refresh;          // the refresh button was pressed before the copy began
        State expected;
    };
    // The entries differ by as little as one value. "copy writing" and "refresh writing" have the
    // same sides and states, and the earlier refresh request alone turns Adding into Refreshing.
    const Case cases[] = {
        { "computer only", true, IPlaylist::IDLE, false, IPlaylist::IDLE, false, false, PlaylistViewModel::OnComputer },
        { "computer queued", true, IPlaylist::PENDING_READ, false, IPlaylist::IDLE, false, false, PlaylistViewModel::Adding },
        { "copy pending", true, IPlaylist::IDLE, true, IPlaylist::PENDING_WRITE, false, false, PlaylistViewModel::Adding },
        { "copy writing", true, IPlaylist::IDLE, true, IPlaylist::STARTING_WRITE, false, false, PlaylistViewModel::Adding },
        { "refresh writing", true, IPlaylist::IDLE, true, IPlaylist::STARTING_WRITE, false, true, PlaylistViewModel::Refreshing },
        { "in sync", true, IPlaylist::IDLE, true, IPlaylist::IDLE, false, false, PlaylistViewModel::OnWatch },
        { "same id, other count", true, IPlaylist::IDLE, true, IPlaylist::IDLE, true, false, PlaylistViewModel::OutOfSync },
        { "watch only", false, IPlaylist::IDLE, true, IPlaylist::IDLE, false, false, PlaylistViewModel::OnWatch },
        { "watch only, written", false, IPlaylist::IDLE, true, IPlaylist::ENDED_READ, false, false, PlaylistViewModel::OnWatch },
    };
    // The rows of earlier cases stay on the page. The case's name is used as the playlist's name,
    // which keeps the rows apart and lets tile() find the right one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        PlaylistPtr computer;
        if (c.computer) {
            computer = playlist(name);
            emit manager.addedComputerPlaylist(computer);
            // Set after the report, so the row has to follow the playlist's own state change and
            // not just the state it came with.
            computer->onSetState(c.computerState);
        }
        if (c.refresh)
            emit tile(name)->refreshPlaylist(); // the row's request, whatever its tile shows
        if (c.watch) {
            const PlaylistPtr watch = playlist(name, c.sameIdOtherCount ? QStringList { "a" } : QStringList { "a", "b" });
            // Without the shared id the two would not pair here, as one has the items a and b and
            // the other just a. The id has to be set before the report, which is when the pairing
            // is made.
            if (c.sameIdOtherCount)
                watch->setId(computer->getId());
            emit manager.addedWatchPlaylist(watch);
            watch->onSetState(c.watchState);
        }
        EXPECT_EQ(tile(name)->state(), c.expected) << PlaylistViewModel::stateToQString(tile(name)->state()).toStdString();
    }
}

// Follows one removal from the press to the request. The hook reports nothing back at first, which
// shows what the row does when a request ends without a removal.
TEST_F(MusicControllerTest, aRemovalOfAPairIsSentOnceAfterTheGracePeriodWithProgressRising)
{
    const auto pair = pairOf("Run");
    PlaylistViewModel *view = tile("Run");
    QList<int> progress;
    QElapsedTimer clock;
    QObject::connect(view, &PlaylistViewModel::progressChanged, [&] {
        // The division is by whole numbers: after 1000 ms a progress of 25 is the highest allowed,
        // and 100 is not allowed before 4000 ms.
        progress << view->progress();
        // The controller's clock started after this one: elapsed ms / 40 at most.
        EXPECT_LE(view->progress(), clock.elapsed() / 40);
    });
    // Started before the press, because the handler above reads it and an unstarted QElapsedTimer
    // has no defined elapsed time.
    clock.start();
    view->action();
    EXPECT_EQ(view->state(), PlaylistViewModel::Removing);
    // Scanning stays disabled while a removal is pending; settled() relies on this to see when the
    // timer has stopped.
    EXPECT_FALSE(model->scanForPlaylistsEnabled());

    qint64 sentAfter = -1;
    // Notes when the request came and deliberately says nothing back to the controller.
    manager.onRemove = [&](PlaylistPtr) { sentAfter = clock.elapsed(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.requests.isEmpty(); }, TestSupport::waitBound()));
    // The clock has run a little longer than the controller's, so this shows the request was not
    // sent early but sets no upper limit.
    EXPECT_GT(sentAfter, MusicController::kRemoveGraceMs);
    ASSERT_TRUE(settled());
    // Lets events still queued run, so that a second request would be in the list before it is
    // compared.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(manager.requests, QStringList { "remove Run" });

    // With fewer than two changes the loop below would compare nothing and pass.
    ASSERT_GE(progress.size(), 2);
    for (int i = 1; i < progress.size(); ++i)
        EXPECT_LE(progress[i - 1], progress[i]);
    EXPECT_LE(progress.last(), 100);
    // The manager answers inside the request: one that reported no removal kept the playlist
    // on the watch, and the row shows it there; a removal reported later takes it off.
    EXPECT_EQ(view->state(), PlaylistViewModel::OnWatch);
    // Reports the watch side of the pair. The computer side keeps the row, which falls back to
    // OnComputer.
    emit manager.removedWatchPlaylist(pair.second);
    EXPECT_EQ(tiles(), QStringList { "Run:OnComputer" });
}

// A removal the manager could not do, told inside the request: the row shows the playlist where
// the manager left it, and the panel names it and what the removal left.
TEST_F(MusicControllerTest, aRemovalThatFailedKeepsTheRowWhereTheManagerLeftItAndSaysWhy)
{
    // Two rows, so that the failure of one can be seen to leave the other as it was.
    pairOf("Run");
    pairOf("Walk");
    // Emitted inside the request, before the controller's own call has returned, so the controller
    // must already be able to take the answer there.
    manager.onRemove = [&](PlaylistPtr target) { emit manager.removePlaylistError(target->getName(), MusicManager::DiskReadOnly); };
    tile("Run")->action();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.requests.isEmpty(); }, TestSupport::waitBound()));
    ASSERT_TRUE(settled());
    EXPECT_EQ(tiles(), QStringList({ "Run:OnWatch", "Walk:OnWatch" }));
    EXPECT_EQ(model->errorState(), MusicViewModel::DeleteError);
    EXPECT_EQ(model->errorTitle(), "ORVANE_MUSIC_DELETE_ERROR_TITLE");
    EXPECT_EQ(model->errorText(), "ORVANE_MUSIC_DELETE_READONLY_ERROR_MESSAGE");
    // A second failure while the panel is up leaves its words to the first.
    emit manager.removePlaylistError("Walk", MusicManager::TracksLeft);
    EXPECT_EQ(model->errorText(), "ORVANE_MUSIC_DELETE_READONLY_ERROR_MESSAGE");
    emit model->errorAction();
    // Closing the panel is also what frees it for the next failure, as its words stay with the
    // first one while it is up.
    EXPECT_EQ(model->errorState(), MusicViewModel::NoError);

    // Each thing a removal can leave has its own words (untranslated, each is its id).
    const struct
    {
        MusicManager::RemoveFailure failure;
        const char *title;
        const char *text;
    } cases[] = {
        { MusicManager::DiskReadOnly, "ORVANE_MUSIC_DELETE_ERROR_TITLE", "ORVANE_MUSIC_DELETE_READONLY_ERROR_MESSAGE" },
        { MusicManager::FilesKept, "ORVANE_MUSIC_DELETE_ERROR_TITLE", "ORVANE_MUSIC_DELETE_KEPT_ERROR_MESSAGE" },
        { MusicManager::TracksLeft, "ORVANE_MUSIC_DELETE_PARTLY_ERROR_TITLE", "ORVANE_MUSIC_DELETE_TRACKSLEFT_ERROR_MESSAGE" },
        { MusicManager::ListNotUpdated, "ORVANE_MUSIC_DELETE_PARTLY_ERROR_TITLE", "ORVANE_MUSIC_DELETE_LISTED_ERROR_MESSAGE" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        emit manager.removePlaylistError("Run", c.failure);
        EXPECT_EQ(model->errorTitle(), c.title);
        EXPECT_EQ(model->errorText(), c.text);
        // Needed between the cases: with the panel still up, the next failure would leave the
        // title and text of this one in place.
        emit model->cancelAction();
    }
}

// A second press of a tile that is Removing takes the removal back, and the pending entry must go
// with it or the request would still be sent.
TEST_F(MusicControllerTest, aRowCancelDuringTheGracePeriodSendsNothing)
{
    pairOf("Run");
    PlaylistViewModel *view = tile("Run");
    view->action();
    // Waits for the first visible progress, so the cancel falls inside a running grace period and
    // not before its first tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->progress() > 0; }, TestSupport::waitBound()));
    view->action(); // Removing: cancel
    EXPECT_EQ(view->state(), PlaylistViewModel::OnWatch);
    ASSERT_TRUE(settled());
    // The timer has stopped by now; running what is still queued gives a stray request its last
    // chance to show up.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(manager.requests.isEmpty());
}

// A playlist with no computer side would be lost for good, so its removal needs an answer first.
// Both rounds put two such removals behind one panel, and the first round cancels them.
TEST_F(MusicControllerTest, watchOnlyRemovalsWaitAtZeroForOneBannerAnswer)
{
    // Has both sides, so its removal needs no answer and can run beside the waiting ones.
    pairOf("Witness");
    for (const bool confirm : { false, true }) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        manager.requests.clear();
        const PlaylistPtr a = watchOnly("A");
        const PlaylistPtr b = watchOnly("B");
        tile("A")->action();
        tile("B")->action();
        // The second press adds to the same question; one answer below settles both playlists.
        EXPECT_EQ(model->errorState(), MusicViewModel::RemoveWatchOnly);
        // A confirmed removal beside them shows that the timer ticks; the waiting ones stay at 0.
        PlaylistViewModel *witness = tile("Witness");
        // Its progress shows that time has passed for the controller. Without it, A and B at 0
        // could just mean that the timer had not ticked yet.
        witness->action();
        ASSERT_TRUE(QTest::qWaitFor([&] { return witness->progress() > 1; }, TestSupport::waitBound()));
        witness->action(); // cancelled again
        // A cancelled removal leaves its last progress on the tile, so the expected text takes the
        // number from the tile itself.
        EXPECT_EQ(tiles(true), QStringList({ "A:Removing:0", "B:Removing:0", "Witness:OnWatch:" + QString::number(witness->progress()) }));
        EXPECT_TRUE(manager.requests.isEmpty());

        if (!confirm) {
            emit model->cancelAction();
            EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
            EXPECT_EQ(tiles(), QStringList({ "A:OnWatch", "B:OnWatch", "Witness:OnWatch" }));
            ASSERT_TRUE(settled());
            TestSupport::deliverPostedEvents();
            EXPECT_TRUE(manager.requests.isEmpty());
            // Takes A and B off the page, so the confirmed round starts with the Witness row alone
            // and tile() finds the new ones.
            emit manager.removedWatchPlaylist(a);
            emit manager.removedWatchPlaylist(b);
            continue;
        }
        // Reports the removal inside the request, so the rows are erased while the controller is
        // still sending.
        manager.onRemove = [this](PlaylistPtr target) { emit manager.removedWatchPlaylist(target); };
        emit model->errorAction();
        EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
        // The grace period starts to count with the answer, so the requests come some time after
        // errorAction and have to be waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.requests.size() == 2; }, TestSupport::waitBound()));
        ASSERT_TRUE(settled());
        TestSupport::deliverPostedEvents();
        // Pending removals are kept by playlist, not in the order they were confirmed.
        QStringList sent = manager.requests;
        sent.sort();
        EXPECT_EQ(sent, QStringList({ "remove A", "remove B" }));
        EXPECT_EQ(tiles(), QStringList { "Witness:OnWatch" });
    }
    EXPECT_TRUE(log.linesOf("MusicController::onErrorAction").contains("Information|Error state: 7"));
}

// The limit is checked when the tile is pressed, before a request is made or the row changes.
TEST_F(MusicControllerTest, atTheMaximumAnAddIsRefusedWithoutARequest)
{
    emit manager.addedComputerPlaylist(playlist("New"));
    emit manager.maxWatchPlaylists(true);
    tile("New")->action();
    EXPECT_EQ(model->errorState(), MusicViewModel::MaxPlaylists);
    // Neither the state nor the progress has moved, so the row can be pressed again as if nothing
    // had been asked.
    EXPECT_EQ(tiles(true), QStringList { "New:OnComputer:0" });
    EXPECT_TRUE(manager.requests.isEmpty());

    emit model->errorAction();
    emit manager.maxWatchPlaylists(false);
    tile("New")->action();
    // One request, for the second press: the refused one was not kept and sent once the limit was
    // lifted.
    EXPECT_EQ(manager.requests, QStringList { "add New" });
}

// Plays the manager's part of a copy step by step and checks the tile after each, up to the hold
// during which it shows AddComplete.
TEST_F(MusicControllerTest, aCopyShowsCompleteForTwoSecondsThenOnWatch)
{
    const PlaylistPtr source = playlist("Run");
    emit manager.addedComputerPlaylist(source);
    PlaylistPtr copy;
    manager.onAdd = [&](PlaylistPtr from) {
        // A copy carries its source's name and id; it is reported before it has any item.
        copy = playlist(from->getName(), {});
        copy->setId(from->getId());
        emit manager.writeQueueStarted();
        emit manager.addedWatchPlaylist(copy);
    };
    tile("Run")->action();
    // The hook ran inside the press, so the copy is there already. Stops here if not, as the lines
    // below use it.
    ASSERT_TRUE(copy);
    // The copy shares the id but has 0 items against the source's 2 and is not being written yet,
    // so the rule for differing counts applies until the state changes.
    EXPECT_EQ(tile("Run")->state(), PlaylistViewModel::OutOfSync);
    copy->onSetState(IPlaylist::STARTING_WRITE);
    EXPECT_EQ(tile("Run")->state(), PlaylistViewModel::Adding);
    emit copy->writePlaylistProgress(55);
    EXPECT_EQ(tile("Run")->progress(), 55);
    // Brings the copy to the 2 items of its source. With another count the row would end as
    // OutOfSync instead of OnWatch after the hold.
    copy->addItem("a", 1, "a");
    copy->addItem("b", 1, "b");
    QElapsedTimer clock;
    // Started before the state change that begins the hold, so the time measured is no shorter
    // than the controller's own.
    clock.start();
    copy->onSetState(IPlaylist::ENDED_WRITE);
    emit manager.writeQueueFinished();
    EXPECT_EQ(tile("Run")->state(), PlaylistViewModel::AddComplete);
    // The write queue is done, but the hold is still pending and keeps the scan button disabled.
    EXPECT_FALSE(model->scanForPlaylistsEnabled());

    ASSERT_TRUE(settled());
    EXPECT_GT(clock.elapsed(), MusicController::kAddCompleteHoldMs);
    EXPECT_EQ(tile("Run")->state(), PlaylistViewModel::OnWatch);
    EXPECT_EQ(manager.requests, QStringList { "add Run" });
    EXPECT_TRUE(log.linesOf("MusicController::onPlaylistStateChanged").contains("Information|Run, ENDED_WRITE"));
}

// The old copy is replaced by a new object in the same row. The tile must survive that and stop
// listening to the old copy.
TEST_F(MusicControllerTest, aRefreshKeepsTheTileAndTakesTheSourcesTrackCount)
{
    const PlaylistPtr source = playlist("Run", { "a", "b", "c" });
    emit manager.addedComputerPlaylist(source);
    const PlaylistPtr stale = playlist("Run", { "a" });
    // Shares the id but has 1 item against 3, which makes the row OutOfSync and so gives it a
    // refresh to ask for.
    stale->setId(source->getId());
    emit manager.addedWatchPlaylist(stale);
    PlaylistViewModel *view = tile("Run");
    EXPECT_EQ(view->state(), PlaylistViewModel::OutOfSync);

    PlaylistPtr fresh;
    manager.onRefresh = [&](PlaylistPtr from, PlaylistPtr old) {
        fresh = playlist(from->getName(), {});
        fresh->setId(from->getId());
        // Set before the replacement is reported, so the row takes this state from the new copy at
        // once and does not pass through OutOfSync.
        fresh->onSetState(IPlaylist::PENDING_WRITE);
        emit manager.replacedWatchPlaylist(old, fresh);
    };
    view->secondaryAction();
    EXPECT_EQ(manager.requests, QStringList { "refresh Run over Run" });
    ASSERT_TRUE(fresh);
    // The same object, not just one of the same name: a pointer held since before the refresh is
    // still the row's tile.
    EXPECT_EQ(tile("Run"), view);
    EXPECT_EQ(view->state(), PlaylistViewModel::Refreshing);
    // The new copy has no items yet, so the 3 can only come from the source.
    EXPECT_EQ(view->trackCount(), 3);
    EXPECT_EQ(log.linesOf("MusicController::onReplacedWatchPlaylist"), QStringList { "Information|Replacing: Run" });
    // The old copy no longer reaches the row.
    stale->onSetState(IPlaylist::ENDED_WRITE);
    EXPECT_EQ(view->state(), PlaylistViewModel::Refreshing);
}

// No playlist is reported between the start and the end of the scan, which is what opens the
// panel.
TEST_F(MusicControllerTest, anEmptyScanAsksForAFolderAndAChosenOneIsStoredAndScanned)
{
    emit manager.startingRefreshPlaylists();
    EXPECT_FALSE(model->scanForPlaylistsEnabled());
    emit manager.finishedRefreshPlaylists();
    EXPECT_TRUE(log.linesOf("MusicController::onFinishedScanningPlaylists").contains("Information|Showing no playlists found message"));
    EXPECT_EQ(model->errorState(), MusicViewModel::NoPlaylists);
    EXPECT_TRUE(model->scanForPlaylistsEnabled());

    // Set before the button is pressed, because the folder chooser is asked to open at the stored
    // folder.
    SystemConfig::SetPlaylistFolderRoot(dir.filePath("music"));
    QSignalSpy browse(model.data(), &MusicViewModel::browseForPlaylistFolder);
    emit model->errorAction();
    // Stops the test if nothing was emitted; the next line takes the first entry without a check.
    ASSERT_EQ(browse.size(), 1);
    EXPECT_EQ(browse[0][0].toUrl(), QUrl::fromLocalFile(dir.filePath("music")));
    EXPECT_EQ(model->errorState(), MusicViewModel::NoError);

    // An empty address leaves the stored folder as it was and starts no scan.
    emit model->setPlaylistFolder(QUrl());
    EXPECT_TRUE(manager.requests.isEmpty());
    EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), dir.filePath("music"));
    emit model->setPlaylistFolder(QUrl::fromLocalFile(dir.filePath("other")));
    // One scan for the two calls. The chosen folder comes as a file URL and is stored as a local
    // path.
    EXPECT_EQ(manager.requests, QStringList { "scan" });
    EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), dir.filePath("other"));
}

// Pairing by content comes first, while the scan runs. What is left over is paired by name alone
// when the scan ends.
TEST_F(MusicControllerTest, attheEndOfAScanAWatchPlaylistTakesAComputerOneOfItsName)
{
    emit manager.startingRefreshPlaylists();
    watchOnly("Run");
    emit manager.addedComputerPlaylist(playlist("Run", { "other", "tracks", "now" }));
    // The watch playlist has 2 items and the computer one 3, all of them different, so they stay
    // two rows for as long as the scan runs.
    EXPECT_EQ(tiles(), QStringList({ "Run:OnComputer", "Run:OnWatch" }));
    emit manager.finishedRefreshPlaylists();
    // Joined by name, the two sides still differ, so the single row offers a refresh instead of
    // claiming to be in sync.
    EXPECT_EQ(tiles(), QStringList { "Run:OutOfSync" });
    EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
}

// The loss of the disk and the clearing of its playlists are two reports: the first changes the
// connection shown, the second takes the watch sides off the rows.
TEST_F(MusicControllerTest, losingTheDiskLeavesComputerRowsOnComputer)
{
    pairOf("Both");
    watchOnly("Only");
    emit manager.lostWatchStorage();
    EXPECT_FALSE(model->storageConnected());
    emit manager.clearedWatchPlaylists();
    // "Both" keeps its computer side and its row. "Only" had no other side, so its row goes.
    EXPECT_EQ(tiles(), QStringList { "Both:OnComputer" });
    emit manager.gotWatchStorage();
    EXPECT_TRUE(model->storageConnected());
}

// Pending work is kept apart from the rows, so an entry can come due when its row has lost the
// playlist. The controller then logs that and carries on.
TEST_F(MusicControllerTest, pendingEntriesOutliveTheirRows)
{
    const auto pair = pairOf("Run");
    tile("Run")->action();
    // Comes within the grace period, so the row loses its watch side while the removal is still
    // counting.
    emit manager.clearedWatchPlaylists();
    // Kept as it was asked for: the removal still goes after the grace period.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.requests.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(manager.requests, QStringList { "remove Run" });
    EXPECT_TRUE(log.linesOf("MusicController::onProcessPendingUI").contains("Error|Couldn't find playlist to update progress"));

    const PlaylistPtr copy = playlist("Copy");
    emit manager.addedWatchPlaylist(copy);
    // Starts the hold of a finished copy, and the next line takes the copy's row away before the
    // hold is over.
    copy->onSetState(IPlaylist::ENDED_WRITE);
    emit manager.removedWatchPlaylist(copy);
    ASSERT_TRUE(settled());
    // Logged once: the entry is dropped even though its row was not found. If it were kept, the
    // timer would go on and settled() would not return true.
    EXPECT_EQ(log.linesOf("MusicController::onProcessPendingUI").count("Error|Couldn't find playlist to remove complete UI"), 1);

    emit manager.removedWatchPlaylist(pair.second);
    // The watch side was cleared above, so this removal matches no row. It is logged as an error
    // and changes nothing.
    EXPECT_EQ(log.linesOf("MusicController::onRemovedWatchPlaylist").last(), "Error|Couldn't find Run");
}

// Each report must open the panel in its own state, starting from a closed one.
TEST_F(MusicControllerTest, bannerErrorsFromTheManager)
{
    const struct
    {
        // Takes the manager as an argument, so the lambdas capture nothing and the table can stand
        // apart from the fixture's members.
        std::function<void(TestManager &)> report;
        MusicViewModel::ErrorState state;
    } cases[] = {
        { [](TestManager &m) { emit m.someTracksMissingError(); }, MusicViewModel::SomeTracksMissing },
        { [](TestManager &m) { emit m.allTracksMissingError(); }, MusicViewModel::AllTracksMissing },
        { [](TestManager &m) { emit m.writePlaylistError("x.mp3"); }, MusicViewModel::WriteError },
        { [](TestManager &m) { emit m.watchFullError(); }, MusicViewModel::WatchFull },
        { [](TestManager &m) { emit m.removePlaylistError("Run", MusicManager::DiskReadOnly); }, MusicViewModel::DeleteError },
        { [](TestManager &m) { emit m.ejectDone(false); }, MusicViewModel::EjectError },
        { [](TestManager &m) { emit m.diskNotWritableError("Walk", false); }, MusicViewModel::DiskNotWritable },
    };
    for (const auto &c : cases) {
        c.report(manager);
        EXPECT_EQ(model->errorState(), c.state);
        // Closes the panel, so the next report is judged from NoError and not by what the one
        // before it left.
        emit model->cancelAction();
        EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
    }
    // An eject that worked is told by the disk going; the page shows no banner for it.
    emit manager.ejectDone(true);
    EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
    EXPECT_TRUE(model->storageConnected());
    emit manager.itunesLibraryPath("/lib.xml");
    EXPECT_EQ(log.linesOf("MusicController::onITunesLibraryPath"), QStringList { "Information|ITunes Library: /lib.xml" });
    emit manager.watchDiskSpaceChanged("vol", 1024LL * 1024 * 1024, 4LL * 1024 * 1024 * 1024);
    // The expected values fit a unit of 1000 * 1048576 bytes rounded to one decimal: 1073741824
    // bytes give 1.024, shown as 1.0, and 4294967296 bytes give 4.096, shown as 4.1.
    EXPECT_FLOAT_EQ(model->freeStorage(), 1.0f);
    EXPECT_FLOAT_EQ(model->totalStorage(), 4.1f);
}

// A failed eject says why, by the kernel's reason that comes before the answer; one that worked
// leaves the disk marked as ejected until a disk comes again.
TEST_F(MusicControllerTest, anEjectSaysWhyItFailedOrThatItWorked)
{
    // Three errno values have words of their own. EIO stands for the rest, which share one
    // message.
    const struct
    {
        int error;
        const char *message;
    } cases[] = {
        { EBUSY, "ORVANE_MUSIC_EJECT_ERROR_MESSAGE" },
        { EPERM, "ORVANE_MUSIC_EJECT_DENIED_ERROR_MESSAGE" },
        { EINVAL, "ORVANE_MUSIC_EJECT_NOTMOUNTED_ERROR_MESSAGE" },
        { EIO, "ORVANE_MUSIC_EJECT_OTHER_ERROR_MESSAGE" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        // The order matters: the reason is only kept here, and the answer on the next line opens
        // the panel that uses it.
        emit manager.ejectFailed(c.error);
        emit manager.ejectDone(false);
        EXPECT_EQ(model->errorState(), MusicViewModel::EjectError);
        EXPECT_EQ(model->errorText(), c.message);
        // A failed eject must not mark the disk as ejected, since it is still in use.
        EXPECT_FALSE(model->storageEjected());
        emit model->errorAction();
        EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
    }
    emit manager.ejectDone(true);
    // The mark has to outlast the loss of the disk, which is what tells an ejected disk from one
    // that was just pulled out.
    emit manager.lostWatchStorage();
    EXPECT_TRUE(model->storageEjected());
    EXPECT_FALSE(model->storageConnected());
    emit manager.gotWatchStorage();
    EXPECT_FALSE(model->storageEjected());
}

// A copy refused for its size says how much room it needs, and whether removing a playlist
// would make that room.
TEST_F(MusicControllerTest, aRefusedCopySaysWhetherRemovingAPlaylistMakesRoom)
{
    // The sizes below are in bytes; the factor keeps them readable and makes them 64-bit.
    const qlonglong mb = 1048576;
    emit manager.addedComputerPlaylist(playlist("Big"));
    EXPECT_EQ(tiles(), QStringList({ "Big:OnComputer" }));
    // 300 MB are needed, 20 are free and the disk holds 1024. The copy would fit on an emptier
    // disk, but there is no playlist on the watch to remove.
    emit manager.playlistTooLargeError("Big", 300 * mb, 20 * mb, 1024 * mb);
    EXPECT_EQ(model->errorState(), MusicViewModel::PlaylistTooLarge);
    EXPECT_EQ(model->errorText(), "ORVANE_MUSIC_TOOLARGE_ERROR_MESSAGE");
    emit model->errorAction();
    // 3000 MB exceed the whole disk of 1024, so no removal could help and the text says that
    // instead.
    emit manager.playlistTooLargeError("Big", 3000 * mb, 20 * mb, 1024 * mb);
    EXPECT_EQ(model->errorText(), "ORVANE_MUSIC_LARGERTHANWATCH_ERROR_MESSAGE");
    emit model->errorAction();
    // Puts a playlist on the watch. The same sizes as in the first report now lead to the text for
    // a lack of room that a removal can ease.
    pairOf("Run");
    emit manager.playlistTooLargeError("Big", 300 * mb, 20 * mb, 1024 * mb);
    EXPECT_EQ(model->errorText(), "ORVANE_MUSIC_NOROOM_ERROR_MESSAGE");
    emit model->errorAction();
    EXPECT_EQ(model->errorState(), MusicViewModel::NoError);
}

// While the grid has no tile it says why: a scan under way, none found, or no match.
TEST_F(MusicControllerTest, theEmptyGridSaysWhatTheScanFound)
{
    // Holds before the first scan is reported: the page starts out as scanning and not as empty.
    EXPECT_EQ(model->emptyText(), "ORVANE_MUSIC_PAGE_SCANNING");
    // With a folder stored, the text for a scan under way is the one that speaks of the folder.
    SystemConfig::SetPlaylistFolderRoot(dir.path());
    emit manager.startingRefreshPlaylists();
    EXPECT_EQ(model->emptyText(), "ORVANE_MUSIC_PAGE_SCANNING_FOLDER");
    emit manager.finishedRefreshPlaylists();
    // The panel of none found says so first; the sentence once the panel is answered.
    EXPECT_EQ(model->errorState(), MusicViewModel::NoPlaylists);
    // Empty while the panel is up, so the page does not say the same thing twice.
    EXPECT_EQ(model->emptyText(), "");
    emit model->cancelAction();
    EXPECT_EQ(model->emptyText(), "ORVANE_MUSIC_PAGE_NONE_FOUND");
    emit manager.startingRefreshPlaylists();
    emit manager.addedComputerPlaylist(playlist("Run"));
    emit manager.finishedRefreshPlaylists();
    // Calling tiles() also puts the new tile in at once, so the grid is known to be filled when
    // its text is read next.
    EXPECT_EQ(tiles(), QStringList({ "Run:OnComputer" }));
    EXPECT_EQ(model->emptyText(), "");
    // The row still exists but the filter hides it, so the text speaks of no match and not of none
    // found.
    model->onSearchText("walk");
    EXPECT_EQ(model->emptyText(), "ORVANE_MUSIC_PAGE_NO_MATCH");
    // Matches "Run" in spite of the small letter, so the tile is back and the text goes.
    model->onSearchText("ru");
    EXPECT_EQ(model->emptyText(), "");
}

// The manager answers inside the emitting call, and what it reports there adds and erases rows.
TEST_F(MusicControllerTest, reportsInsideRequestsLeaveConsistentRows)
{
    // Numbers are padded to two digits, C00 to C19, so that the sorted tiles come in the order the
    // loops count.
    for (int i = 0; i < 20; ++i)
        emit manager.addedComputerPlaylist(playlist(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'))));
    const PlaylistPtr gone = watchOnly("Gone");
    QList<PlaylistPtr> copies;
    int extra = 0;
    manager.onAdd = [&](PlaylistPtr from) {
        // A row appended and one erased while the request runs.
        emit manager.addedWatchPlaylist(playlist(QStringLiteral("W%1").arg(extra++, 2, 10, QLatin1Char('0'))));
        const PlaylistPtr copy = playlist(from->getName());
        // The shared id puts the copy into its source's row; set before the report, like the state
        // on the next line, it makes the row show Adding at once.
        copy->setId(from->getId());
        copy->onSetState(IPlaylist::PENDING_WRITE);
        copies << copy;
        emit manager.addedWatchPlaylist(copy);
        // extra was raised above, so it is 1 during the first request alone and "Gone" is reported
        // removed just once.
        if (extra == 1)
            emit manager.removedWatchPlaylist(gone);
    };
    manager.onCancel = [&](PlaylistPtr copy) { emit manager.removedWatchPlaylist(copy); };
    // Looks the tile up again for each press, since the rows move while the requests add and erase
    // them.
    for (int i = 0; i < 20; ++i)
        tile(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')))->action();
    // Each press must have led to a copy before the next loop cancels some of them.
    ASSERT_EQ(copies.size(), 20);
    for (int i = 0; i < 20; i += 2)
        tile(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')))->action(); // Adding: cancel

    QStringList expected;
    // Even rows were cancelled and odd ones are still being copied: C00:OnComputer, C01:Adding,
    // and so on. They come before the W rows, as in the sorted tiles.
    for (int i = 0; i < 20; ++i)
        expected << QStringLiteral("C%1:%2").arg(i, 2, 10, QLatin1Char('0')).arg(i % 2 ? "Adding" : "OnComputer");
    for (int i = 0; i < 20; ++i)
        expected << QStringLiteral("W%1:OnWatch").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(tiles(), expected);

    // The removal pass erases the rows it sends for while it walks its entries.
    manager.onRemove = [&](PlaylistPtr target) { emit manager.removedWatchPlaylist(target); };
    // These have no computer side, so the 20 presses wait behind one panel and the single
    // errorAction below confirms them together.
    for (int i = 0; i < 20; ++i)
        tile(QStringLiteral("W%1").arg(i, 2, 10, QLatin1Char('0')))->action();
    emit model->errorAction();
    // 50 requests in total: 20 adds, 10 cancels of the even rows and 20 removals.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.requests.count() == 50; }, TestSupport::waitBound()));
    ASSERT_TRUE(settled());
    // Keeps the 20 C rows. The W rows are gone, and erasing them must not have changed the state
    // of the others.
    expected = expected.mid(0, 20);
    EXPECT_EQ(tiles(), expected);
}

} // namespace

#include "MusicControllerTest.moc"
