/*
 * Checks what two music states signal once the machine enters them, and when. One must either wait
 * for the user or send Continue straight away; the other must send Done, but not before its
 * minimum scan time, however quickly the playlist refresh ends. Each state is given a holder whose
 * manager the test fills in before starting the machine. That manager's signals stay blocked, so
 * the test alone decides when a refresh ends, and a SignalRecorder on the state tells what came
 * out.
 */
#include "MusicFirstTimeUseState.h"
#include "MusicManager.h"
#include "MusicScanningPlaylistState.h"
#include "PostedEvents.h"
#include "SignalRecorder.h"
#include "SystemConfig.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

constexpr unsigned int kMusicWatch = 2001;
constexpr unsigned int kPlainWatch = 2012;

class MusicEntryStatesTest : public WorkflowTest
{
protected:
    // A manager whose own signals stay back: the test emits the ones the states wait for.
    static QSharedPointer<MusicManager> silentManager(bool firstTimeUse = true)
    {
        // Set before the manager exists, so the scan is already on record whenever the manager
        // looks.
        if (!firstTimeUse)
            SystemConfig::SetHasSuccessfullyScannedForPlaylists();
        QSharedPointer<MusicManager> manager(new MusicManager);
        // Blocking mutes emissions only. Calls into the manager still run, which is why a test can
        // find refreshPlaylists in the log.
        manager->blockSignals(true);
        return manager;
    }
    static void finishRefresh(MusicManager *manager)
    {
        // Signals pass for this one emit. Blocking again afterwards loses nothing: direct slots
        // have run by then and queued calls are already posted.
        manager->blockSignals(false);
        emit manager->finishedRefreshPlaylists();
        manager->blockSignals(true);
    }

    // A pointer to a pointer, because a state receives the outer one when it is built and the test
    // may put a manager inside later. Until then the inner pointer is null.
    QSharedPointer<QSharedPointer<MusicManager>> musicHolder { new QSharedPointer<MusicManager> };
};

TEST_F(MusicEntryStatesTest, onlyAMusicWatchWhoseManagerIsStillNewWaitsForTheUser)
{
    struct Case
    {
        const char *name;
        unsigned int product;
        bool manager;
        bool firstTimeUse;
        const char *signal;
    } cases[] = {
        { "first use", kMusicWatch, true, true, "" },
        { "disk not added yet", kMusicWatch, false, true, "Continue" },
        { "no music on the watch", kPlainWatch, true, true, "Continue" },
        // Last: the scan is remembered in prefs.ini.
        { "not the first use", kMusicWatch, true, false, "Continue" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        watchData->seedFitnessDeviceInfo(device(c.product));
        *musicHolder = c.manager ? silentManager(c.firstTimeUse) : QSharedPointer<MusicManager>();
        // Machine, state and recorder are made anew for each case, so no signal carries over from
        // the one before.
        WatchMachine machine;
        auto *state = machine.add(new MusicFirstTimeUseState(watchData, musicHolder), WatchTag::MUSICFIRSTTIMEUSE);
        SignalRecorder recorded(state);
        QSignalSpy progress(state, &HandlerState::progress);
        ASSERT_TRUE(machine.startInto(state, WatchTag::MUSICFIRSTTIMEUSE));
        // Nothing waits here, so Continue must already be recorded when startInto returns. An
        // empty text means the state stays and waits.
        EXPECT_EQ(recorded.text(), c.signal);
        EXPECT_EQ(progress.size(), 1);
        EXPECT_EQ(state->getProgress(), 0);
    }
}

class MusicScanningStateTest : public MusicEntryStatesTest
{
protected:
    // The members below are initialised before this body runs, in the order they are declared: the
    // state needs the machine, and the recorder needs the state.
    MusicScanningStateTest() { machine.leaveTo(state); }

    // Enters, and has the refresh end `finishMs` after the entry (none when negative). The
    // time from the entry to Done().
    qint64 scanTook(int finishMs, int leaveMs = -1)
    {
        // Null when the test left the holder empty. The refresh is sent through this pointer, so
        // such a test must pass a negative finishMs.
        MusicManager *manager = musicHolder->data();
        // Started before the entry, so it never shows less than the state waited.
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(machine.startInto(state, WatchTag::MUSICSCANNINGPLAYLIST));
        if (finishMs >= 0)
            QTimer::singleShot(finishMs, Qt::PreciseTimer, manager, [manager] { finishRefresh(manager); });
        if (leaveMs >= 0)
            QTimer::singleShot(leaveMs, Qt::PreciseTimer, &machine.commands, [this] { emit machine.commands.leave(); });
        // A timeout returns -1, which fails the callers' check against kMinimumScanMs.
        if (!QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()))
            return -1;
        return clock.elapsed();
    }

    WatchMachine machine;
    MusicScanningPlaylistState *state =
        machine.add(new MusicScanningPlaylistState(musicHolder), WatchTag::MUSICSCANNINGPLAYLIST);
    SignalRecorder recorded { state };
};

TEST_F(MusicScanningStateTest, aQuickRefreshEndsTwoSecondsAfterTheEntry)
{
    *musicHolder = silentManager();
    MusicManager *manager = musicHolder->data();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(machine.startInto(state, WatchTag::MUSICSCANNINGPLAYLIST));
    // Started after the entry, so the state has been in at least as long.
    QElapsedTimer sinceEntry;
    sinceEntry.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceEntry.elapsed() >= 300; }, TestSupport::waitBound()));
    // A lower bound on the time spent in the state, which gives an upper bound on the rest: with
    // 300 of 2000 ms gone, at most 1700 may remain. If a slow run has used up the minimum, or Done
    // is already out, there is no timer to inspect and the block below is skipped.
    const qint64 inBeforeFinish = sinceEntry.elapsed();
    finishRefresh(manager);
    // The end waits for what is left of two seconds from the entry, not two from the refresh.
    if (inBeforeFinish < MusicScanningPlaylistState::kMinimumScanMs && recorded.names.isEmpty()) {
        const auto *rest = state->findChild<QTimer *>(QStringLiteral("minimumScanTimer"));
        ASSERT_TRUE(rest);
        EXPECT_TRUE(rest->isActive());
        EXPECT_TRUE(rest->isSingleShot());
        EXPECT_GT(rest->interval(), 0);
        EXPECT_LE(rest->interval(), MusicScanningPlaylistState::kMinimumScanMs - inBeforeFinish);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_GE(clock.elapsed(), MusicScanningPlaylistState::kMinimumScanMs);
    EXPECT_EQ(recorded.text(), "Done");
    EXPECT_EQ(state->getProgress(), -1);
    // The refresh was asked of the manager.
    EXPECT_EQ(log.linesOf("MusicManager::refreshPlaylists").size(), 1);
}

TEST_F(MusicScanningStateTest, aSlowRefreshEndsTheStateAtOnce)
{
    *musicHolder = silentManager();
    MusicManager *manager = musicHolder->data();
    ASSERT_TRUE(machine.startInto(state, WatchTag::MUSICSCANNINGPLAYLIST));
    bool doneInside = false;
    // 3500 ms is past the two-second minimum, so Done has to come from inside the emit in
    // finishRefresh. The flag is read right there, which a Done sent later by a timer would not
    // satisfy.
    QTimer::singleShot(3500, Qt::PreciseTimer, manager, [&] {
        finishRefresh(manager);
        doneInside = recorded.text() == "Done";
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_TRUE(doneInside);
}

TEST_F(MusicScanningStateTest, aDelayedEndStillComesAfterTheStateWasLeft)
{
    *musicHolder = silentManager();
    // The refresh ends at 300 ms and the machine leaves at 600 ms, so the Done due at about 2000
    // ms comes from a state that is no longer current.
    const qint64 took = scanTook(300, 600);
    EXPECT_GE(took, MusicScanningPlaylistState::kMinimumScanMs);
    EXPECT_EQ(machine.tag(), WatchTag::ERRORSTATE);
    EXPECT_EQ(recorded.text(), "Done");
    // The state let go of the manager on the way out.
    finishRefresh(musicHolder->data());
    // Queued calls run only here, so without this line a second Done that was merely posted would
    // go unnoticed.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(recorded.text(), "Done");
}

TEST_F(MusicScanningStateTest, withoutAManagerTheStateStillEndsAfterTwoSeconds)
{
    // The holder still contains a null manager, so no refresh can end and the state has to time
    // itself.
    const qint64 took = scanTook(-1);
    EXPECT_GE(took, MusicScanningPlaylistState::kMinimumScanMs);
    EXPECT_EQ(recorded.text(), "Done");
    EXPECT_EQ(log.linesOf("MusicScanningPlaylistState::onEntry").size(), 1);
}

} // namespace
