/*
 * Runs the update states inside small Qt state machines against a fake update manager, whose
 * signals the tests emit by hand in place of a real check or download. A verdict travels from the
 * manager to a state, which relays it while active, and a machine edge turns that relay into a
 * move; tests then read the machine's configuration, signal spies and captured log lines.
 * Behaviour of the fake has to be set before the state that reads it is entered. The notice states
 * share one static time of last showing, so tests of the notice set it before they build a
 * machine.
 */
#include "AppMachine.h"
#include "ErrorState.h"
#include "FakeUpdateManager.h"
#include "FitnessDeviceInfo.h"
#include "LogCapture.h"
#include "OrvaneUpdateAvailableState.h"
#include "OrvaneUpdateCheckState.h"
#include "OrvaneUpdateDownloadState.h"
#include "OrvaneUpdateOSUnsupportedState.h"
#include "Preferences.h"
#include "WatchData.h"

#include <QDateTime>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <functional>

namespace {

// The three update states with the edges of the application's machine that touch them; the
// error pages are stand-ins, the operating-system notice among them. The handler's
// performOrvaneUpdate() reaches the available state at all times.
class UpdateMachine
{
public:
    // The body can use the states at once because the members below are initialised first, in the
    // order they are declared. An edge reads: leave the first state when the second object emits
    // the signal, and go to the fourth argument.
    UpdateMachine()
    {
        app.edge(check, check, SIGNAL(orvaneCompatible()), waiting);
        app.edge(check, check, SIGNAL(orvaneUpdateRequired()), available);
        app.edge(available, available, SIGNAL(downloadStarted()), download);
        // Three states can report an incompatible version, and each gets a target of its own.
        // Reaching notCompatible2, for example, proves that the available state made the relay,
        // which one common error page could not show.
        app.edge(check, check, SIGNAL(orvaneNotCompatible(QString)), notCompatible1);
        app.edge(check, check, SIGNAL(orvaneUnsupportedOS()), osNotice);
        app.edge(available, available, SIGNAL(orvaneNotCompatible(QString)), notCompatible2);
        app.edge(download, download, SIGNAL(orvaneNotCompatible(QString)), notCompatible3);
        app.edge(download, download, SIGNAL(orvaneUpdateDownloadFailed(QString)), downloadFailed);
        app.edge(download, download, SIGNAL(orvaneUpdateDownloadFailedBelowMinimum(QString)), downloadFailedBelowMinimum);
        // The way back into the download after a failure. The page for a failure below the minimum
        // has no edge out of it here.
        app.edge(downloadFailed, &app.commands, SIGNAL(continueFromError()), download);
        // A direct connection to the slot and not an edge, so the slot runs even when another
        // state is active. That lets a test request an update while the check is still current.
        QObject::connect(&app.commands, &AppCommands::performOrvaneUpdate, available,
            &OrvaneUpdateAvailableState::onPerformOrvaneUpdate);
    }

    // Compares state objects, not tags, because several of the pages carry the same ERRORSTATE tag
    // and a tag could not tell them apart.
    bool isIn(QAbstractState *state) const { return app.machine.configuration().contains(state); }

    // The manager and the service are declared ahead of the states, whose initialisers take them;
    // app comes before the states too, since add() is called on it. Moving any of these below the
    // states would use it before it is constructed.
    QSharedPointer<FakeUpdateManager> manager { new FakeUpdateManager };
    QSharedPointer<ConfigService> service { new ConfigService(
        ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr) };
    AppMachine app;
    OrvaneUpdateCheckState *check = app.add(
        new OrvaneUpdateCheckState(QStringLiteral("Application"), service, manager), AppTag::CHECKINGORVANE);
    OrvaneUpdateAvailableState *available = app.add(new OrvaneUpdateAvailableState(manager), AppTag::ORVANEAVAILABLE);
    OrvaneUpdateDownloadState *download = app.add(new OrvaneUpdateDownloadState(manager), AppTag::ORVANEDOWNLOADING);
    HandlerState *waiting = app.add(new HandlerState(0), AppTag::WAITING);
    HandlerState *notCompatible1 = app.add(new HandlerState(0), AppTag::ERRORSTATE);
    HandlerState *osNotice = app.add(new HandlerState(0), AppTag::ERRORSTATE);
    HandlerState *notCompatible2 = app.add(new HandlerState(0), AppTag::ERRORSTATE);
    HandlerState *notCompatible3 = app.add(new HandlerState(0), AppTag::ERRORSTATE);
    ErrorState *downloadFailed = app.add(
        new ErrorState(HandlerErrors::E_ORVANE_DOWNLOAD_FAILED, QStringLiteral("Application"), manager), AppTag::ERRORSTATE);
    ErrorState *downloadFailedBelowMinimum = app.add(
        new ErrorState(HandlerErrors::E_ORVANE_DOWNLOAD_FAILED_BELOW_MINIMUM, QStringLiteral("Application"), manager),
        AppTag::ERRORSTATE);
};

// Every relay of the check state, each as one line.
class Relays : public QObject
{
public:
    // Passing this as the context object ends the connections when the recorder is destroyed, so
    // no lambda can append to a list that is gone.
    explicit Relays(OrvaneUpdateCheckState *check)
    {
        connect(check, &OrvaneUpdateCheckState::orvaneCompatible, this, [this] { lines.append("compatible"); });
        connect(check, &OrvaneUpdateCheckState::orvaneUpdateRequired, this, [this] { lines.append("required"); });
        connect(check, &OrvaneUpdateCheckState::orvaneNotCompatible, this,
            [this](const QString &minimum) { lines.append("not compatible " + minimum); });
        connect(check, &OrvaneUpdateCheckState::orvaneUnsupportedOS, this, [this] { lines.append("unsupported"); });
    }
    // One entry per emission, in order of arrival; a relay sent twice would show up as a second
    // line.
    QStringList lines;
};

} // namespace

// Each verdict gets a machine of its own and is tried in three phases: before the check state is
// entered, while it is active, and after it has been left. Only the middle phase may add a line.
TEST(OrvaneUpdateCheckState, relaysAVerdictOnlyWhileActive)
{
    using Verdict = std::function<void(OrvaneUpdateManager &)>;
    struct Case
    {
        const char *relay;
        Verdict verdict;
        // A pointer to member, since the machine it refers to is built anew for each case and does
        // not exist yet when the table is written.
        HandlerState *UpdateMachine::*target;
    };
    // The "required" case has no target because it leads to the available state, whose type does
    // not fit a pointer to a HandlerState member. The null is resolved to m.available where the
    // result is checked.
    const Case cases[] = {
        { "compatible", [](OrvaneUpdateManager &m) { emit m.orvaneCompatible(); }, &UpdateMachine::waiting },
        { "not compatible 4.0.0", [](OrvaneUpdateManager &m) { emit m.orvaneNotCompatible("4.0.0"); },
            &UpdateMachine::notCompatible1 },
        { "unsupported", [](OrvaneUpdateManager &m) { emit m.orvaneUnsupportedOS(); }, &UpdateMachine::osNotice },
        { "required", [](OrvaneUpdateManager &m) { emit m.orvaneUpdateRequired(); }, nullptr },
    };
    // The four verdicts alone, so that the inactive phases can send all of them and not just the
    // one under test.
    const Verdict every[] = { cases[0].verdict, cases[1].verdict, cases[2].verdict, cases[3].verdict };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.relay);
        UpdateMachine m;
        Relays relays(m.check);
        ASSERT_EQ(m.check->getProgress(), 0);
        // Before the machine gets there: nobody hears it.
        m.app.edge(m.app.initial, &m.app.commands, SIGNAL(start()), m.check);
        // The machine runs but rests in its initial state, because the edge to the check waits for
        // start(). The verdicts below therefore meet a running machine with an inactive check
        // state.
        ASSERT_TRUE(m.app.start());
        for (const Verdict &verdict : every)
            verdict(*m.manager);
        EXPECT_TRUE(relays.lines.isEmpty());
        // Building the state and starting the machine must not start a check; entering the state
        // does.
        EXPECT_TRUE(m.manager->checks.isEmpty());

        // The move happens within the emit, so the state can be asserted on the next line without
        // a turn of the event loop.
        emit m.app.commands.start();
        ASSERT_TRUE(m.isIn(m.check));
        ASSERT_EQ(m.manager->checks.size(), 1);
        EXPECT_EQ(m.manager->checks[0].id, "Application");
        EXPECT_EQ(m.manager->checks[0].service, m.service);

        c.verdict(*m.manager);
        EXPECT_EQ(relays.lines, QStringList({ c.relay }));
        // The cast gives both branches of the conditional one type. For "compatible" this is
        // m.waiting; for "required", with its null target, it is m.available.
        EXPECT_TRUE(m.isIn(c.target ? static_cast<QAbstractState *>(m.*c.target) : m.available));
        // Left: later verdicts reach nobody.
        for (const Verdict &verdict : every)
            verdict(*m.manager);
        // Still the single line from the active phase, although four more verdicts were sent. The
        // unchanged number of checks also shows that leaving did not start another.
        EXPECT_EQ(relays.lines, QStringList({ c.relay }));
        EXPECT_EQ(m.manager->checks.size(), 1);
    }
}

// The check state built from a watch's data takes its id from that data and looks up the service
// at each entry, not once at construction. The two visits differ only in what the data holds at
// that moment.
TEST(OrvaneUpdateCheckState, aWatchChecksWithTheServiceItHasOnEntry)
{
    const QString muid = QStringLiteral("0x12345678");
    TestSupport::LogCapture log;
    QSharedPointer<WatchData> data(new WatchData(muid));
    QSharedPointer<FakeUpdateManager> manager(new FakeUpdateManager);
    AppMachine app;
    auto *check = app.add(new OrvaneUpdateCheckState(data, manager), AppTag::CHECKINGORVANE);
    auto *away = app.add(new HandlerState(0), AppTag::WAITING);
    app.edge(check, &app.commands, SIGNAL(leave()), away);
    app.edge(away, &app.commands, SIGNAL(continueFromError()), check);
    // The fixed progress differs by constructor: 100 for a watch, 0 for the state built with the
    // "Application" id.
    EXPECT_EQ(check->getProgress(), 100);

    // Not seeded, so the bundle holds no service: the check still starts, without one.
    ASSERT_TRUE(app.startInto(check));
    ASSERT_EQ(manager->checks.size(), 1);
    EXPECT_EQ(manager->checks[0].id, muid);
    EXPECT_FALSE(manager->checks[0].hadService);

    // Seeded by the next visit: the service the bundle has then.
    emit app.commands.leave();
    data->seedFitnessDeviceInfo(FitnessDeviceInfo(muid.toStdWString()));
    data->seedPreferences(Preferences(muid));
    // A weak pointer, so the test itself does not keep the service alive. A strong one would make
    // the last expectation fail whatever the state did.
    const QWeakPointer<ConfigService> service = data->getConfigService();
    ASSERT_FALSE(service.isNull());
    emit app.commands.continueFromError();
    ASSERT_EQ(manager->checks.size(), 2);
    EXPECT_EQ(manager->checks[1].service, service);

    // Held for the visit only: once the bundle drops it, nothing keeps it.
    emit app.commands.leave();
    // Seeding again makes the data replace its service. With the check state already left, no
    // strong reference remains and the weak pointer becomes null; a reference kept past the exit
    // would hold it.
    data->seedPreferences(Preferences(muid));
    EXPECT_TRUE(service.isNull());
}

// The same refusal is tried twice: once with a bare false, which leaves the state active, and once
// with an incompatibility signal sent during the call, which moves the machine on.
TEST(OrvaneUpdateAvailableState, aRefusedDownloadIsLoggedAndStays)
{
    const char category[] = "OrvaneUpdateAvailableState::onPerformOrvaneUpdate";
    const QString failed = "Error|Failed to start download of latest version";
    TestSupport::LogCapture log;
    UpdateMachine m;
    // The fake runs this function when asked to start a download and hands its result back to the
    // state.
    m.manager->startDownload = [] { return false; };
    ASSERT_TRUE(m.app.startInto(m.available));

    emit m.app.commands.performOrvaneUpdate();
    EXPECT_EQ(m.manager->downloadStarts, 1);
    EXPECT_EQ(log.linesOf(category), QStringList({ failed }));
    EXPECT_TRUE(m.isIn(m.available));

    // Refused because the version is below the minimum: that is relayed.
    m.manager->startDownload = [&] {
        // The signal goes out before the function returns, so the state hears the verdict while
        // its own request is still running. The false that follows is logged as before, hence two
        // equal lines at the end.
        emit m.manager->orvaneNotCompatible("4.0.0");
        return false;
    };
    QSignalSpy notCompatible(m.available, &OrvaneUpdateAvailableState::orvaneNotCompatible);
    emit m.app.commands.performOrvaneUpdate();
    ASSERT_EQ(notCompatible.count(), 1);
    EXPECT_EQ(notCompatible[0][0].toString(), "4.0.0");
    EXPECT_EQ(log.linesOf(category), QStringList({ failed, failed }));
    EXPECT_TRUE(m.isIn(m.notCompatible2));
}

// One request is made from the check state and one from the available state. Both reach the
// manager, but only the second yields downloadStarted and a move.
TEST(OrvaneUpdateAvailableState, aStartedDownloadMovesOnAndARequestWhileInactiveOnlyReachesTheManager)
{
    TestSupport::LogCapture log;
    UpdateMachine m;
    QSignalSpy started(m.available, &OrvaneUpdateAvailableState::downloadStarted);
    ASSERT_TRUE(m.app.startInto(m.check));

    // Not yet offered: the manager starts, the state relays nothing.
    emit m.app.commands.performOrvaneUpdate();
    // The slot is connected directly, so the manager is asked even though the available state is
    // not active. The count goes to 2 with the request made after the offer.
    EXPECT_EQ(m.manager->downloadStarts, 1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(m.isIn(m.check));

    emit m.manager->orvaneUpdateRequired();
    ASSERT_TRUE(m.isIn(m.available));
    emit m.app.commands.performOrvaneUpdate();
    EXPECT_EQ(m.manager->downloadStarts, 2);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(m.isIn(m.download));
    EXPECT_TRUE(log.linesOf("OrvaneUpdateAvailableState::onPerformOrvaneUpdate").isEmpty());
    // Four entries in a straight line: the early request caused no detour through the download
    // state.
    EXPECT_EQ(m.app.entries,
        AppTags({ AppTag::INITIAL, AppTag::CHECKINGORVANE, AppTag::ORVANEAVAILABLE, AppTag::ORVANEDOWNLOADING }));
}

// Follows a single visit and checks which manager signals are merely relayed and which one ends
// the visit. Finished and launched leave the state active; an incompatible version takes it to its
// page.
TEST(OrvaneUpdateDownloadState, followsTheDownloadUntilTheInstallerRuns)
{
    UpdateMachine m;
    QSignalSpy progress(m.download, &HandlerState::progress);
    QSignalSpy launched(m.download, &OrvaneUpdateDownloadState::orvaneInstallerLaunched);
    QSignalSpy downloaded(m.download, &OrvaneUpdateDownloadState::orvaneUpdateDownloaded);

    // Before the state is entered nothing reaches it.
    emit m.manager->orvaneUpdateDownloadProgress(50);
    ASSERT_TRUE(m.app.startInto(m.download));
    // Working from the start: no percentage until bytes arrive, and none of 0 %.
    ASSERT_EQ(m.download->getProgress(), -1);

    // Three reports give one progress signal: both zeros are swallowed and the 5 is passed on.
    for (int percent : { 0, 0, 5 })
        emit m.manager->orvaneUpdateDownloadProgress(percent);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(m.download->getProgress(), 5);

    emit m.manager->orvaneUpdateDownloaded();
    EXPECT_EQ(downloaded.count(), 1);
    EXPECT_TRUE(m.isIn(m.download));

    emit m.manager->orvaneInstallerLaunched();
    EXPECT_EQ(launched.count(), 1);

    emit m.manager->orvaneNotCompatible("4.0.0");
    EXPECT_TRUE(m.isIn(m.notCompatible3));
    // Sent after the state was left, so both counts must stay at 1.
    emit m.manager->orvaneUpdateDownloadProgress(60);
    emit m.manager->orvaneInstallerLaunched();
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(launched.count(), 1);
}

// A failed download leads to its page with the failure as the detail: one this version goes on
// from, or, below the minimum, the one it closes from. Started again, it waits for bytes anew.
TEST(OrvaneUpdateDownloadState, aFailedDownloadLeadsToItsPageByTheMinimum)
{
    const struct
    {
        bool belowMinimum;
        ErrorState *UpdateMachine::*page;
    } cases[] = { { false, &UpdateMachine::downloadFailed }, { true, &UpdateMachine::downloadFailedBelowMinimum } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.belowMinimum);
        UpdateMachine m;
        // Set before the entry. The failure signal sent below is the same in both cases, so this
        // flag alone decides which of the two pages is reached.
        m.manager->belowMinimum = each.belowMinimum;
        ASSERT_TRUE(m.app.startInto(m.download));
        // A percentage other than -1, so that the reset checked after the second entry cannot be
        // mistaken for a value that never changed.
        emit m.manager->orvaneUpdateDownloadProgress(40);
        ASSERT_EQ(m.download->getProgress(), 40);

        emit m.manager->orvaneUpdateDownloadFailed("the service met a problem of its own");
        ASSERT_TRUE(m.isIn(m.*each.page));
        EXPECT_EQ((m.*each.page)->getErrorInfo(), "the service met a problem of its own");
        // The machine has no way back from the page below the minimum, so the retry is tried for
        // the other case only.
        if (each.belowMinimum)
            continue;
        emit m.app.commands.continueFromError();
        ASSERT_TRUE(m.isIn(m.download));
        EXPECT_EQ(m.download->getProgress(), -1);
    }
}

TEST(OrvaneUpdateAvailableState, knowsOnEntryWhetherThisVersionMayGoOnWithoutTheUpdate)
{
    for (bool below : { false, true }) {
        SCOPED_TRACE(below);
        UpdateMachine m;
        // The state takes its answer when it is entered, so the flag has to be in place before the
        // machine starts.
        m.manager->belowMinimum = below;
        ASSERT_TRUE(m.app.startInto(m.available));
        EXPECT_EQ(m.available->isRequired(), below);
    }
}

namespace {

// The notice between the application's check state and WAITING, left by its own Continue()
// or by continueFromError(); a test-only leave() goes back to the check. "Application" is
// registered and its check stays pending (the fake starts none), and the newest description
// names the system "NEWER".
class NoticeMachine
{
public:
    // Clearing the call list at the end leaves in it only what the states ask of the manager, not
    // the registration made here as preparation.
    NoticeMachine()
    {
        manager->registerId(QStringLiteral("Application"));
        manager->describeMinimumOS(QStringLiteral("NEWER"));
        manager->calls.clear();
        app.edge(check, check, SIGNAL(orvaneUnsupportedOS()), notice);
        app.edge(notice, &app.commands, SIGNAL(continueFromError()), waiting);
        // Taken when the notice passes by itself. It leads to the same state as the user's way on,
        // so a test tells the two apart by counting Continue().
        app.edge(notice, notice, SIGNAL(Continue()), waiting);
        app.edge(waiting, &app.commands, SIGNAL(leave()), check);
        // Qt emits entered() after onEntry() has run, so the text recorded is the one this entry
        // has set. An entry that passes is recorded as an empty string.
        QObject::connect(notice, &QState::entered, notice, [this] { shown.append(notice->getErrorInfo()); });
    }

    // From the check state into the notice, and through it when it passes.
    void reach() { emit manager->orvaneUnsupportedOS(); }

    bool isIn(QAbstractState *state) const { return app.machine.configuration().contains(state); }

    QSharedPointer<FakeUpdateManager> manager { new FakeUpdateManager };
    AppMachine app;
    OrvaneUpdateCheckState *check = app.add(
        new OrvaneUpdateCheckState(QStringLiteral("Application"), QSharedPointer<ConfigService>(), manager),
        AppTag::CHECKINGORVANE);
    OrvaneUpdateOSUnsupportedState *notice = app.add(
        new OrvaneUpdateOSUnsupportedState(QStringLiteral("Application"), manager), AppTag::ERRORSTATE);
    HandlerState *waiting = app.add(new HandlerState(0), AppTag::WAITING);
    // The detail text at each entry.
    QStringList shown;
};

} // namespace

// Takes the notice through three rounds with different times of last showing: none, just under
// seven days ago, and seven days ago. The second passes silently; the others stop and show the
// text.
TEST(OrvaneUpdateOSUnsupportedState, showsOnceInSevenDaysAndKeepsTheCheckBookkeeping)
{
    // What the notice asks of the manager on its way in: whether the check is pending, then its
    // removal. The registration in givenBack follows on the way out.
    const QStringList withdrawn { "isCheckPending Application", "unregisterId Application" };
    const QStringList givenBack { "registerId Application" };
    // A null time means not shown yet. The member is static and keeps its value from one test to
    // the next, so without this line the result would depend on which test ran before.
    OrvaneUpdateOSUnsupportedState::mLastShown = QDateTime();
    NoticeMachine m;
    QSignalSpy passed(m.notice, &OrvaneUpdateOSUnsupportedState::Continue);
    EXPECT_EQ(m.notice->getError(), HandlerErrors::E_ORVANE_UNSUPPORTED_OS);
    ASSERT_TRUE(m.app.startInto(m.check));

    // First showing of the process.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    m.reach();
    ASSERT_TRUE(m.isIn(m.notice));
    EXPECT_EQ(m.shown, QStringList({ "Newer OS" }));
    EXPECT_EQ(passed.count(), 0);
    const QDateTime firstShown = OrvaneUpdateOSUnsupportedState::mLastShown;
    // The stored time must lie between a reading taken before the entry and one taken now, which
    // pins it to this showing without fixing an exact value.
    EXPECT_GE(firstShown, before);
    EXPECT_LE(firstShown, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(m.manager->calls, withdrawn);
    emit m.app.commands.continueFromError();
    ASSERT_TRUE(m.isIn(m.waiting));
    // The text is dropped on leaving, so a later silent entry cannot display the old one.
    EXPECT_EQ(m.notice->getErrorInfo(), "");
    EXPECT_EQ(m.manager->calls, withdrawn + givenBack);

    // Within the week: passes during its entry, shows nothing, keeps the time.
    const QDateTime almostAWeek = QDateTime::currentDateTimeUtc().addDays(-7).addSecs(3600);
    // Seven days back and one hour forward again, so 6 days and 23 hours ago: still within the
    // period. Writing the member directly avoids waiting for real time.
    OrvaneUpdateOSUnsupportedState::mLastShown = almostAWeek;
    m.manager->calls.clear();
    emit m.app.commands.leave();
    m.reach();
    EXPECT_EQ(passed.count(), 1);
    EXPECT_TRUE(m.isIn(m.waiting));
    EXPECT_EQ(m.shown, QStringList({ "Newer OS", "" }));
    EXPECT_EQ(OrvaneUpdateOSUnsupportedState::mLastShown, almostAWeek);
    // A silent pass makes the same three calls as a showing that the user leaves, so the check is
    // registered again either way.
    EXPECT_EQ(m.manager->calls, withdrawn + givenBack);

    // A week on: shown again, the time renewed.
    const QDateTime aWeek = QDateTime::currentDateTimeUtc().addDays(-7);
    // Seven days before this moment, so the full period has passed by the time the notice is
    // entered.
    OrvaneUpdateOSUnsupportedState::mLastShown = aWeek;
    emit m.app.commands.leave();
    m.reach();
    ASSERT_TRUE(m.isIn(m.notice));
    EXPECT_EQ(passed.count(), 1);
    EXPECT_EQ(m.shown, QStringList({ "Newer OS", "", "Newer OS" }));
    // Seven days after aWeek is the moment it was computed. One second is taken off as a margin;
    // the new time must be later than that, which the old value is not.
    EXPECT_GT(OrvaneUpdateOSUnsupportedState::mLastShown, aWeek.addDays(7).addSecs(-1));
    emit m.app.commands.continueFromError();
    EXPECT_EQ(m.notice->getErrorInfo(), "");
    // The initial state followed by three rounds of check, notice and WAITING. The silent round
    // has its own ERRORSTATE entry because the notice is entered even when it passes.
    EXPECT_EQ(m.app.entries,
        AppTags({ AppTag::INITIAL, AppTag::CHECKINGORVANE, AppTag::ERRORSTATE, AppTag::WAITING,
            AppTag::CHECKINGORVANE, AppTag::ERRORSTATE, AppTag::WAITING, AppTag::CHECKINGORVANE,
            AppTag::ERRORSTATE, AppTag::WAITING }));
}

// The two machines have separate managers and states, so the static time is the one thing through
// which the first showing can silence the second.
TEST(OrvaneUpdateOSUnsupportedState, theTimeIsSharedByEveryMachine)
{
    OrvaneUpdateOSUnsupportedState::mLastShown = QDateTime();
    NoticeMachine application;
    NoticeMachine watch;
    ASSERT_TRUE(application.app.startInto(application.check));
    ASSERT_TRUE(watch.app.startInto(watch.check));

    application.reach();
    EXPECT_EQ(application.shown, QStringList({ "Newer OS" }));
    // The watch's machine gets there next and passes silently.
    watch.reach();
    EXPECT_EQ(watch.shown, QStringList({ "" }));
    EXPECT_TRUE(watch.isIn(watch.waiting));
}
