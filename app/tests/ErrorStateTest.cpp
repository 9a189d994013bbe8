/*
 * ErrorState is run inside a small state machine against a fake update manager that records the
 * calls made to it. On entry the state withdraws its id's check if that is still pending, so that
 * the manager can give the other ids their verdict; on exit it registers the id again. Flow holds
 * the machine and moves it with the signals of Commands, waiting after each until the target state
 * is entered. NoticeState adds a detail text, to show how long that lives.
 */
#include "ErrorState.h"
#include "FakeUpdateManager.h"
#include "LogCapture.h"
#include "TestWait.h"

#include <QSignalSpy>
#include <QStateMachine>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QSharedPointer<FakeUpdateManager> makeManager()
{
    return QSharedPointer<FakeUpdateManager>::create();
}

// Declared with Q_OBJECT in a .cpp file, which is why the generated .moc has to be included at the
// end.
class Commands : public QObject
{
    Q_OBJECT

signals:
    void fail();
    void resume();
};

// The operating-system notice sets its detail anew on each showing.
class NoticeState : public ErrorState
{
public:
    NoticeState(const QString &id, const QSharedPointer<OrvaneUpdateManager> &manager)
        : ErrorState(HandlerErrors::E_ORVANE_UNSUPPORTED_OS, id, manager)
    { }

    // Its size also numbers the next showing: empty gives "Newer System 1", one entry gives "Newer
    // System 2".
    QStringList shown;

protected:
    void onEntry(QEvent *event) override
    {
        // Set before the base class's onEntry() and read back after it, so `shown` proves that
        // entering keeps the detail. Clearing is left to the exit.
        setErrorInfo(QStringLiteral("Newer System %1").arg(shown.size() + 1));
        ErrorState::onEntry(event);
        shown << getErrorInfo();
    }
};

// A handler machine in small: idle, and the error state entered on fail() and left on resume().
struct Flow
{
    // addState() makes the machine the owner of both states, so callers pass a new state and do
    // not delete it.
    explicit Flow(ErrorState *state)
        : error(state)
    {
        machine.addState(idle);
        machine.addState(error);
        idle->addTransition(&commands, &Commands::fail, error);
        error->addTransition(&commands, &Commands::resume, idle);
        machine.setInitialState(idle);
        // The spy has to exist before start(). The machine starts once the event loop runs, which
        // wait() sees to; without it, an early signal could be lost.
        QSignalSpy started(&machine, &QStateMachine::started);
        machine.start();
        EXPECT_TRUE(started.wait(TestSupport::waitBound()));
    }

    bool enter() { return move(&Commands::fail, error); }
    bool leave() { return move(&Commands::resume, idle); }

    // True once `to` has been entered within the time limit. A state reports entered() after its
    // onEntry(), and the old state is exited before that, so the calls of both are complete when
    // this returns.
    bool move(void (Commands::*command)(), QAbstractState *to)
    {
        QSignalSpy entered(to, &QAbstractState::entered);
        emit(commands.*command)();
        return QTest::qWaitFor([&] { return entered.count() == 1; }, TestSupport::waitBound());
    }

    Commands commands;
    QStateMachine machine;
    QState *idle = new QState;
    ErrorState *error;
};

TEST(ErrorState, withdrawsOnlyAPendingCheckAndGivesItBackOnExit)
{
    // The calls are listed in the order they are made. An id that is unknown or already answered
    // is merely asked about; a pending one is withdrawn on entry and given back on exit.
    const struct
    {
        const char *name;
        bool registered;
        bool answered;
        QStringList onEntry;
        QStringList onExit;
    } cases[] = {
        { "never registered", false, false, { "isCheckPending W1" }, {} },
        { "its check answered", true, true, { "isCheckPending W1" }, {} },
        { "its check pending", true, false, { "isCheckPending W1", "unregisterId W1" }, { "registerId W1" } },
    };
    TestSupport::LogCapture log;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const auto manager = makeManager();
        if (each.registered)
            manager->registerId("W1");
        if (each.answered) {
            ASSERT_TRUE(manager->answerCheck("W1"));
        }
        // Taken before the state is shown, as the value that each exit has to restore: true in the
        // third case, false in the other two.
        const bool pendingBefore = manager->isCheckPending("W1");
        Flow flow(new ErrorState(HandlerErrors::E_NETWORK_ERROR, "W1", manager));

        // The second round shows that a check given back is withdrawn again, and that nothing is
        // left over from the first.
        for (const char *showing : { "first showing", "second showing" }) {
            SCOPED_TRACE(showing);
            manager->calls.clear();
            ASSERT_TRUE(flow.enter());
            // Compared before the test's own isCheckPending(), which the fake records as well. For
            // the same reason the list is cleared again before leaving.
            EXPECT_EQ(manager->calls, each.onEntry);
            EXPECT_FALSE(manager->isCheckPending("W1"));
            manager->calls.clear();
            ASSERT_TRUE(flow.leave());
            EXPECT_EQ(manager->calls, each.onExit);
            EXPECT_EQ(manager->isCheckPending("W1"), pendingBefore);
        }
    }
    EXPECT_FALSE(log.linesOf("OrvaneUpdateManager::registerId").join('\n').contains("Error"));
    EXPECT_FALSE(log.linesOf("OrvaneUpdateManager::unregisterId").join('\n').contains("Error"));
}

// The application's check has answered; the watch on its error page no longer holds the verdict.
TEST(ErrorState, theOtherHandlersGetTheirVerdictWhileOneShowsAnError)
{
    TestSupport::LogCapture log;
    const auto manager = makeManager();
    QSignalSpy compatible(manager.data(), &OrvaneUpdateManager::orvaneCompatible);
    manager->registerId("Application");
    manager->registerId("W1");
    ASSERT_TRUE(manager->answerCheck("Application"));
    // One of the two ids has answered and W1 is still pending, so no verdict goes out yet.
    EXPECT_EQ(compatible.count(), 0);

    Flow flow(new ErrorState(HandlerErrors::E_WATCH_CONNECTION, "W1", manager));
    ASSERT_TRUE(flow.enter());
    // Entering withdrew W1. The ids that remain have all answered, so the verdict goes out now.
    EXPECT_EQ(compatible.count(), 1);
    ASSERT_TRUE(flow.leave());
    EXPECT_TRUE(manager->isCheckPending("W1"));
    EXPECT_FALSE(manager->allUpdateChecksCompleted());
    // W1 is pending again after the exit, but registering it anew does not repeat the verdict.
    EXPECT_EQ(compatible.count(), 1);
}

TEST(ErrorState, carriesItsTypeAndADetailThatIsClearedOnExit)
{
    const auto manager = makeManager();
    auto *notice = new NoticeState("Application", manager);
    Flow flow(notice);
    // Held by the base type, so that the cast below has to find out at run time whether the state
    // is an error state. The plain idle state gives null.
    QAbstractState *active = flow.error;
    ASSERT_NE(qobject_cast<ErrorState *>(active), nullptr);
    EXPECT_EQ(qobject_cast<ErrorState *>(static_cast<QAbstractState *>(flow.idle)), nullptr);
    EXPECT_EQ(notice->getError(), HandlerErrors::E_ORVANE_UNSUPPORTED_OS);
    EXPECT_TRUE(notice->getErrorInfo().isEmpty());

    // Entering sets a new detail each time and leaving empties it, so the second showing cannot
    // display the first one's text.
    for (int showing = 1; showing <= 2; ++showing) {
        ASSERT_TRUE(flow.enter());
        EXPECT_EQ(notice->getErrorInfo(), QStringLiteral("Newer System %1").arg(showing));
        ASSERT_TRUE(flow.leave());
        EXPECT_TRUE(notice->getErrorInfo().isEmpty());
    }
    EXPECT_EQ(notice->shown, (QStringList { "Newer System 1", "Newer System 2" }));
}

TEST(ErrorState, withoutAManagerItOnlyShowsItsError)
{
    // With a null manager there is no check to withdraw or give back. Both entering and leaving
    // have to work without one, so both are tried.
    Flow flow(new ErrorState(HandlerErrors::E_INTERNAL_ERROR, "W1", QSharedPointer<OrvaneUpdateManager>()));
    ASSERT_TRUE(flow.enter());
    EXPECT_EQ(flow.error->getError(), HandlerErrors::E_INTERNAL_ERROR);
    ASSERT_TRUE(flow.leave());
}

} // namespace

#include "ErrorStateTest.moc"
