#pragma once

// A small tagged machine for the tests of one handler's states: the test adds the states and
// the edges it needs; `commands` (a QObject with a start() signal) stands in for the handler's
// own signals.

#include "HandlerState.h"
#include "TaggedStateMachine.h"
#include "TestWait.h"

#include <QList>
#include <QSignalSpy>
#include <QTest>

template <typename Tag, typename Commands>
class TestMachine
{
public:
    TestMachine()
    {
        machine.addTaggedState(initial, Tag(0));
        QObject::connect(&machine, &TaggedStateMachineBase::enteredState, &machine,
            [this] { entries.append(machine.currentStateTag()); });
    }

    // Adds `state` (the machine owns it) and returns it.
    template <typename State>
    State *add(State *state, Tag tag)
    {
        machine.addTaggedState(state, tag);
        return state;
    }

    void edge(QState *from, QObject *sender, const char *signal, QAbstractState *to)
    {
        machine.gatedTransition(from, sender, signal, to);
    }

    // Starts the machine in its initial state (tag 0).
    bool start()
    {
        machine.setInitialState(initial);
        QSignalSpy started(&machine, &QStateMachine::started);
        machine.start();
        return started.wait(TestSupport::waitBound());
    }

    // Starts, then takes the edge from the initial state to `first` on commands.start().
    bool startInto(QAbstractState *first)
    {
        edge(initial, &commands, SIGNAL(start()), first);
        if (!start())
            return false;
        emit commands.start();
        return true;
    }

    Tag tag() const { return machine.currentStateTag(); }
    bool waitFor(Tag wanted, int ms = TestSupport::waitBound())
    {
        return QTest::qWaitFor([&] { return tag() == wanted; }, ms);
    }

    Commands commands;
    TaggedStateMachine<Tag> machine;
    HandlerState *initial = new HandlerState(0);
    // Tags in the order they were entered.
    QList<Tag> entries;
};
