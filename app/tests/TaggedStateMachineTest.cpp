/*
 * Checks a tagged state machine and its gated edges against real Qt event delivery. When the
 * signal of a gated edge arrives, the machine announces a shared blocker through
 * stateTransitionPending, and the edge is taken once the last reference to that blocker is
 * dropped. With no holder that happens inside the emission; with a holder it waits for the
 * release. Small helper classes supply the signals, keep or drop the blockers and record the tags
 * entered, so each test can compare the tag right after an emission with the tag after the
 * release. Edges and observers are set up before the start, because some states emit on entry.
 */
#include "GatedStateTransition.h"
#include "HandlerState.h"
#include "LogCapture.h"
#include "StateTransitionBlocker.h"
#include "TaggedStateMachine.h"
#include "TestWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Q_GADGET and Q_ENUM give the enumeration a name and keys at run time, which the tests on text
// tags and on the metatype name rely on. The order matters too: INITIAL is 0, the tag reported
// when there is no usable one, and THIRD is 3, which one test stores as a plain int.
class Flow
{
    Q_GADGET

public:
    enum StateTag { INITIAL, FIRST, SECOND, THIRD, FOURTH, ERRORSTATE };
    Q_ENUM(StateTag)
};

using Machine = TaggedStateMachine<Flow::StateTag>;

// A sender that is not a state: a handler relaying a user command.
class Commands : public QObject
{
    Q_OBJECT

signals:
    void start();
};

// A handler state with signals of its own, as the workflow's states have.
class Step : public HandlerState
{
    Q_OBJECT

public:
    // On entry emits done(), or the companion's start() when one is given.
    explicit Step(bool emitOnEntry = false, Commands *companion = nullptr)
        : HandlerState(0)
        , m_emitOnEntry(emitOnEntry)
        , m_companion(companion)
    { }

signals:
    void done();
    void doneWith(QString text);
    void aborted();

protected:
    // The base class handles the entry first, then the signal goes out while the machine is still
    // entering the state. A companion takes precedence: Step(true, &companion) emits only the
    // companion's start(), not its own done().
    void onEntry(QEvent *event) override
    {
        HandlerState::onEntry(event);
        if (m_companion)
            emit m_companion->start();
        else if (m_emitOnEntry)
            emit done();
    }

private:
    bool m_emitOnEntry;
    Commands *m_companion;
};

// Stands in for the window: sees each blocker within the emission and, when told to, keeps it.
class Window : public QObject
{
public:
    explicit Window(TaggedStateMachineBase &machine)
    {
        // The blocker is taken by value, so the lambda's copy dies when it returns. With hold
        // false nothing here outlives the slot, and the edge is free to fire as soon as the
        // emitter lets go as well.
        connect(&machine, &TaggedStateMachineBase::stateTransitionPending, this,
            [this](QSharedPointer<StateTransitionBlocker> blocker) {
                ++pending;
                // Assigning over an earlier blocker drops the window's reference to it. If that
                // was the last one, the old blocker is destroyed right here and its edge fires
                // within this slot.
                if (hold)
                    held = blocker;
            });
    }

    // Dropping the last reference takes the edge before reset() returns, so callers check the tag
    // on the next line without running the event loop.
    void release() { held.reset(); }

    bool hold = false;
    int pending = 0;
    QSharedPointer<StateTransitionBlocker> held;
};

// The tag reported by each enteredState(), read in its slot.
class Entries : public QObject
{
public:
    explicit Entries(Machine &machine)
    {
        // enteredState() is used without an argument, so the tag is read at that moment; a later
        // read could already show the next state.
        connect(&machine, &TaggedStateMachineBase::enteredState, this,
            [this, &machine] { tags.append(machine.currentStateTag()); });
    }

    QList<Flow::StateTag> tags;
};

// Returns false if the machine has not started within the bound. QStateMachine starts
// asynchronously, so the spy is attached before start() and its wait runs the event loop that
// performs the start.
bool startMachine(QStateMachine &machine, QAbstractState *initial)
{
    machine.setInitialState(initial);
    QSignalSpy started(&machine, &QStateMachine::started);
    machine.start();
    return started.wait(TestSupport::waitBound());
}

// A machine of three steps.
class Gate : public ::testing::Test
{
protected:
    Gate()
    {
        machine.addTaggedState(&first, Flow::FIRST);
        machine.addTaggedState(&second, Flow::SECOND);
        machine.addTaggedState(&third, Flow::THIRD);
    }

    // The gated edge FIRST -> SECOND on a signal of the first state, then the machine started there.
    bool startGated(const char *signal)
    {
        // Signal strings use the form produced by Qt's SIGNAL macro: a leading 2 and then the
        // signature, so SIGNAL(done()) is "2done()".
        machine.gatedTransition(&first, &first, signal, &second);
        return startMachine(machine, &first);
    }

    // The machine owns its states.
    Machine machine;
    // Held by reference because addTaggedState() makes the machine the parent, which deletes them;
    // deleting them here as well would free them twice.
    Step &first = *new Step;
    Step &second = *new Step;
    Step &third = *new Step;
    // Declared after the machine because both observers connect to it while being constructed.
    // Members are destroyed in reverse, so a blocker still held by the window is dropped while the
    // machine exists.
    Window window { machine };
    Entries entries { machine };
};

} // namespace

// Runs all eight combinations of the three flags. In the second row the active source emits its
// own signal and the window holds: one blocker, tag FIRST at once, SECOND after the release. In
// the sixth row the source is inactive: a blocker is still made and held, but the tag stays THIRD
// throughout.
TEST_F(Gate, tableOfSourceSenderAndHolder)
{
    struct Case
    {
        bool sourceActive;
        bool senderIsSource;
        bool held;
        // Number of blockers announced for the single emission; 0 only where a foreign sender
        // fires while the source is inactive.
        int pending;
        Flow::StateTag atOnce;
        Flow::StateTag afterRelease;
    };
    const Case cases[] = {
        { true, true, false, 1, Flow::SECOND, Flow::SECOND },
        { true, true, true, 1, Flow::FIRST, Flow::SECOND },
        { true, false, false, 1, Flow::SECOND, Flow::SECOND },
        { true, false, true, 1, Flow::FIRST, Flow::SECOND },
        // The source emitting its own signal makes a blocker even while inactive; it takes nothing.
        { false, true, false, 1, Flow::THIRD, Flow::THIRD },
        { false, true, true, 1, Flow::THIRD, Flow::THIRD },
        { false, false, false, 0, Flow::THIRD, Flow::THIRD },
        { false, false, true, 0, Flow::THIRD, Flow::THIRD },
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "active " << c.sourceActive << ", sender is source "
                                          << c.senderIsSource << ", held " << c.held);
        Commands commands;
        // These locals hide the fixture's machine and window, so each row starts from a fresh
        // machine. The commands object is declared first and therefore outlives the machine whose
        // edge listens to it.
        Machine machine;
        Step &source = *new Step;
        Step &target = *new Step;
        Step &elsewhere = *new Step;
        machine.addTaggedState(&source, Flow::FIRST);
        machine.addTaggedState(&target, Flow::SECOND);
        machine.addTaggedState(&elsewhere, Flow::THIRD);
        if (c.senderIsSource)
            machine.gatedTransition(&source, &source, "2done()", &target);
        else
            machine.gatedTransition(&source, &commands, "2start()", &target);
        Window window(machine);
        window.hold = c.held;
        // Starting in the third state is what makes the source inactive. That state has no
        // outgoing edge, so its tag can change only if the gated edge fires wrongly.
        ASSERT_TRUE(startMachine(machine, c.sourceActive ? &source : &elsewhere));

        if (c.senderIsSource)
            emit source.done();
        else
            emit commands.start();
        EXPECT_EQ(window.pending, c.pending);
        EXPECT_EQ(machine.currentStateTag(), c.atOnce);
        // A blocker is kept only if the window was told to hold and one was announced; the last
        // row holds but has 0 pending, so the pointer stays null.
        EXPECT_EQ(window.held.isNull(), !(c.held && c.pending));

        // In rows without a held blocker this resets an empty pointer and does nothing, which is
        // why both expected tags are equal there.
        window.release();
        EXPECT_EQ(machine.currentStateTag(), c.afterRelease);
    }
}

TEST_F(Gate, unheldTransitionIsTakenBeforeTheEmissionReturns)
{
    ASSERT_TRUE(startGated("2done()"));
    // Connected after the edge: sees the machine already moved.
    Flow::StateTag seenByLaterReceiver = Flow::INITIAL;
    // Qt calls slots in the order they were connected. The lambda refers to a local and its
    // connection lasts as long as the state, so done() must not be emitted once the test body has
    // ended.
    QObject::connect(&first, &Step::done, [&] { seenByLaterReceiver = machine.currentStateTag(); });
    // Entering the initial state has already recorded FIRST; clearing leaves only what the
    // emission causes.
    entries.tags.clear();

    emit first.done();
    // No event loop has run since the emission, so the entry must have happened synchronously.
    EXPECT_EQ(entries.tags, QList<Flow::StateTag>({ Flow::SECOND }));
    EXPECT_EQ(seenByLaterReceiver, Flow::SECOND);
}

TEST_F(Gate, heldTransitionWaitsForTheRelease)
{
    ASSERT_TRUE(startGated("2done()"));
    entries.tags.clear();
    window.hold = true;

    QTimer holdTimer;
    holdTimer.setSingleShot(true);
    // Qt's default coarse timers may fire about 5% early, so 1000 ms could end near 950 and break
    // the lower bound checked below. The clock is also started before the timer, never after it.
    holdTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&holdTimer, &QTimer::timeout, &window, &Window::release);
    QElapsedTimer clock;
    clock.start();
    holdTimer.start(1000);
    emit first.done();
    EXPECT_EQ(machine.currentStateTag(), Flow::FIRST);

    // Attaching the spy this late misses nothing: the timer needs the event loop, which first runs
    // in the wait below.
    QSignalSpy entered(&machine, &TaggedStateMachineBase::enteredState);
    ASSERT_TRUE(entered.wait(TestSupport::waitBound()));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(entries.tags, QList<Flow::StateTag>({ Flow::SECOND }));
}

TEST_F(Gate, releaseAfterTheSourceWasLeftMovesNothing)
{
    // A plain edge stays immediate, whoever holds a blocker.
    first.addTransition(&first, &Step::aborted, &third);
    ASSERT_TRUE(startGated("2done()"));
    window.hold = true;

    emit first.done();
    ASSERT_FALSE(window.held.isNull());
    emit first.aborted();
    EXPECT_EQ(machine.currentStateTag(), Flow::THIRD);
    // The plain edge announces no blocker, so the count stays at the one made by done().
    EXPECT_EQ(window.pending, 1);

    // The held edge leaves from FIRST, which is no longer active, so destroying its blocker finds
    // nothing to move.
    window.release();
    EXPECT_EQ(machine.currentStateTag(), Flow::THIRD);
}

TEST_F(Gate, everyArrivalMakesItsOwnBlockerAndASwapFiresTheOld)
{
    ASSERT_TRUE(startGated("2done()"));
    window.hold = true;

    emit first.done();
    // A second owner of the first blocker. Without it, the swap during the next emission would
    // drop the last reference and move the machine at once.
    QSharedPointer<StateTransitionBlocker> alsoHeld = window.held;
    // The window swaps in the second blocker; the first is still held here.
    emit first.done();
    EXPECT_EQ(window.pending, 2);
    EXPECT_NE(window.held, alsoHeld);
    EXPECT_EQ(machine.currentStateTag(), Flow::FIRST);

    // This was the last reference to the first blocker, so the edge is taken although the window
    // still holds the second. Releasing that one later has no effect, since FIRST has been left.
    alsoHeld.reset();
    EXPECT_EQ(machine.currentStateTag(), Flow::SECOND);
    window.release();
    EXPECT_EQ(machine.currentStateTag(), Flow::SECOND);
}

TEST_F(Gate, signalsWithArgumentsGateToo)
{
    ASSERT_TRUE(startGated("2doneWith(QString)"));
    window.hold = true;
    emit first.doneWith("text");
    EXPECT_EQ(window.pending, 1);
    EXPECT_EQ(machine.currentStateTag(), Flow::FIRST);
    window.release();
    EXPECT_EQ(machine.currentStateTag(), Flow::SECOND);
}

// Follows a chain started by entry alone: the first state emits done(), the second prompts the
// companion's start(), the third emits done(), and the last emits nothing. Three gated edges give
// three blockers and four entries.
TEST(GatedMachine, statesEmittingTheirEdgeOnEntryPassOnInOrder)
{
    Machine machine;
    // The second state's edge waits for another object, which it prompts from its entry.
    Commands companion;
    Step &first = *new Step(true);
    Step &second = *new Step(true, &companion);
    Step &third = *new Step(true);
    Step &last = *new Step;
    machine.addTaggedState(&first, Flow::FIRST);
    machine.addTaggedState(&second, Flow::SECOND);
    machine.addTaggedState(&third, Flow::THIRD);
    machine.addTaggedState(&last, Flow::FOURTH);
    machine.gatedTransition(&first, &first, "2done()", &second);
    machine.gatedTransition(&second, &companion, "2start()", &third);
    machine.gatedTransition(&third, &third, "2done()", &last);
    Window window(machine);
    Entries entries(machine);

    ASSERT_TRUE(startMachine(machine, &first));
    // The started signal may arrive before the chain has run to its end, so the tag is polled
    // instead of checked once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return machine.currentStateTag() == Flow::FOURTH; }, TestSupport::waitBound()));
    EXPECT_EQ(entries.tags, QList<Flow::StateTag>({ Flow::FIRST, Flow::SECOND, Flow::THIRD, Flow::FOURTH }));
    EXPECT_EQ(window.pending, 3);
}

TEST(GatedMachine, entryTimeSignalHeldThenReleased)
{
    Machine machine;
    Step &first = *new Step(true);
    Step &second = *new Step;
    machine.addTaggedState(&first, Flow::FIRST);
    machine.addTaggedState(&second, Flow::SECOND);
    machine.gatedTransition(&first, &first, "2done()", &second);
    Window window(machine);
    // Must be set before the start, because the signal comes from the entry of the initial state
    // and its blocker would otherwise be dropped at once.
    window.hold = true;
    Entries entries(machine);

    ASSERT_TRUE(startMachine(machine, &first));
    EXPECT_EQ(window.pending, 1);
    EXPECT_EQ(machine.currentStateTag(), Flow::FIRST);
    window.release();
    EXPECT_EQ(entries.tags, QList<Flow::StateTag>({ Flow::FIRST, Flow::SECOND }));
}

TEST(GatedMachine, releaseAfterMachineAndStatesAreGoneIsHarmless)
{
    // Declared outside the block so that it outlives the machine, the states and the transition
    // they own.
    QSharedPointer<StateTransitionBlocker> kept;
    {
        auto machine = std::make_unique<Machine>();
        auto *first = new Step;
        auto *second = new Step;
        machine->addTaggedState(first, Flow::FIRST);
        machine->addTaggedState(second, Flow::SECOND);
        machine->gatedTransition(first, first, "2done()", second);
        QObject::connect(machine.get(), &TaggedStateMachineBase::stateTransitionPending,
            [&](QSharedPointer<StateTransitionBlocker> blocker) { kept = blocker; });
        ASSERT_TRUE(startMachine(*machine, first));
        emit first->done();
        ASSERT_FALSE(kept.isNull());
    }
    // The blocker is destroyed when its transition no longer exists. No expectation follows; the
    // test passes by getting through this line and the next case without a crash.
    kept.reset();

    // A blocker of no transition fires nothing either.
    QSharedPointer<StateTransitionBlocker>(new StateTransitionBlocker(nullptr)).reset();
}

TEST(TaggedMachine, tagsBeforeStartAndOfNestedOrForeignTags)
{
    Machine machine;
    // Before the start there is no active state, so the tag is an invalid QVariant, and the typed
    // getter falls back to 0, which is INITIAL.
    EXPECT_EQ(machine.currentState(), nullptr);
    EXPECT_FALSE(machine.stateTag().isValid());
    EXPECT_EQ(machine.currentStateTag(), Flow::INITIAL);

    // Several states may share a tag; a tag stored as a plain int or text is converted.
    Step &plain = *new Step;
    Step &sharedA = *new Step;
    Step &sharedB = *new Step;
    Step &keyText = *new Step;
    Step &junk = *new Step;
    // 3 is the value of THIRD, counting from INITIAL as 0. The text "SECOND" further down is
    // matched by key, while "junk" matches no key and reads as 0.
    machine.doAddState(&plain, QVariant(3));
    machine.addTaggedState(&sharedA, Flow::ERRORSTATE);
    machine.addTaggedState(&sharedB, Flow::ERRORSTATE);
    machine.doAddState(&keyText, QVariant(QStringLiteral("SECOND")));
    machine.doAddState(&junk, QVariant(QStringLiteral("junk")));
    QState &parent = *new QState;
    auto *child = new Step;
    child->setParent(&parent);
    // A state with children needs an initial child, or QStateMachine reports an error on entering
    // it. The child itself gets no tag.
    parent.setInitialState(child);
    machine.addTaggedState(&parent, Flow::FIRST);

    plain.addTransition(&plain, &Step::done, &sharedA);
    sharedA.addTransition(&sharedA, &Step::done, &sharedB);
    sharedB.addTransition(&sharedB, &Step::done, &keyText);
    keyText.addTransition(&keyText, &Step::done, &junk);
    junk.addTransition(&junk, &Step::done, &parent);

    ASSERT_TRUE(startMachine(machine, &plain));
    EXPECT_EQ(machine.currentState(), &plain);
    EXPECT_EQ(machine.currentStateTag(), Flow::THIRD);
    emit plain.done();
    EXPECT_EQ(machine.currentStateTag(), Flow::ERRORSTATE);
    emit sharedA.done();
    // Both states share a tag, so only the state pointer shows that the machine has moved.
    EXPECT_EQ(machine.currentState(), &sharedB);
    EXPECT_EQ(machine.currentStateTag(), Flow::ERRORSTATE);
    emit sharedB.done();
    EXPECT_EQ(machine.currentStateTag(), Flow::SECOND);
    emit keyText.done();
    // INITIAL alone would not tell an unconvertible tag from a missing state; the pointer shows
    // that a single state is active here.
    EXPECT_EQ(machine.currentState(), &junk);
    EXPECT_EQ(machine.currentStateTag(), Flow::INITIAL);

    // Parent and child both active: no single state, tag 0.
    emit junk.done();
    EXPECT_EQ(machine.configuration().size(), 2);
    EXPECT_EQ(machine.currentState(), nullptr);
    EXPECT_FALSE(machine.stateTag().isValid());
    EXPECT_EQ(machine.currentStateTag(), Flow::INITIAL);
}

TEST(TaggedMachine, tagHoldsTheEnumerationsOwnNamedMetaType)
{
    Machine machine;
    Step &state = *new Step;
    machine.addTaggedState(&state, Flow::SECOND);
    // The tag is stored on the state itself, as its "Tag" property, with the enumeration's own
    // type and not as an int.
    const QVariant tag = state.property("Tag");
    EXPECT_STREQ(QMetaType::typeName(tag.userType()), "Flow::StateTag");
    EXPECT_TRUE(QMetaType::typeFlags(tag.userType()) & QMetaType::IsEnumeration);
    EXPECT_EQ(QMetaType::sizeOf(tag.userType()), 4);
    EXPECT_EQ(tag.value<Flow::StateTag>(), Flow::SECOND);
    EXPECT_EQ(state.parent(), &machine);
}

TEST(GatedTransition, triggersOnItsOwnSignalAndKeepsTheLiteral)
{
    static const char signal[] = "2done()";
    Machine machine;
    Step &first = *new Step;
    Step &second = *new Step;
    machine.addTaggedState(&first, Flow::FIRST);
    machine.addTaggedState(&second, Flow::SECOND);
    machine.gatedTransition(&first, &first, signal, &second);

    ASSERT_EQ(first.transitions().size(), 1);
    auto *transition = qobject_cast<GatedStateTransition *>(first.transitions().first());
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->getOriginalSignal(), signal);
    EXPECT_EQ(transition->getOriginalSender(), &first);
    // The machine listens to the transition's own fireTransition() and not to done(). That
    // indirection lets a blocker stand between the original signal and the move; the original
    // sender and signal are kept separately.
    EXPECT_EQ(transition->senderObject(), transition);
    EXPECT_EQ(transition->signal(), QByteArray("2fireTransition()"));
    EXPECT_EQ(transition->targetState(), &second);
    EXPECT_EQ(transition->parent(), &first);
}

TEST(GatedTransition, misspeltSignalIsLoggedWithSenderClassAndSignal)
{
    // Capturing has to begin before the edge is made, since the message is logged while the
    // transition is constructed; the machine is never started here.
    TestSupport::LogCapture log;
    Machine machine;
    Step &first = *new Step;
    Step &second = *new Step;
    machine.addTaggedState(&first, Flow::FIRST);
    machine.addTaggedState(&second, Flow::SECOND);
    machine.gatedTransition(&first, &first, "2donne()", &second);
    const QStringList lines = log.linesOf("GatedStateTransition::GatedStateTransition");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("Error|")) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains("donne()"));
    EXPECT_TRUE(lines.first().contains("Step"));
}

TEST_F(Gate, blockerTravelsAsAMetaTypeConvertibleToQObject)
{
    // Looked up by name first, because qMetaTypeId() registers the type itself and would hide a
    // missing registration. Queued connections need the type to be known.
    const int type = QMetaType::type("QSharedPointer<StateTransitionBlocker>");
    ASSERT_NE(type, QMetaType::UnknownType);
    EXPECT_EQ(type, qMetaTypeId<QSharedPointer<StateTransitionBlocker>>());

    ASSERT_TRUE(startGated("2done()"));

    // Through a queued connection the blocker is held until the receiver has run.
    QObject receiver;
    QObject *seen = nullptr;
    Flow::StateTag tagInReceiver = Flow::INITIAL;
    QObject::connect(&machine, &TaggedStateMachineBase::stateTransitionPending, &receiver,
        [&](QSharedPointer<StateTransitionBlocker> blocker) {
            // Converts through QVariant to a QObject pointer, as a receiver that doesn't know the
            // blocker's class would. The pointer is later compared only with null, since the
            // blocker is gone by then.
            seen = QVariant::fromValue(blocker).value<QObject *>();
            tagInReceiver = machine.currentStateTag();
        },
        Qt::QueuedConnection);
    emit first.done();
    // The queued call owns a copy of the blocker, so the emission returns with the edge still
    // waiting. The edge is taken when that call has been delivered and its copy destroyed.
    EXPECT_EQ(machine.currentStateTag(), Flow::FIRST);
    ASSERT_TRUE(QTest::qWaitFor([&] { return machine.currentStateTag() == Flow::SECOND; }, TestSupport::waitBound()));
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(tagInReceiver, Flow::FIRST);
    machine.stop();
}

#include "TaggedStateMachineTest.moc"
