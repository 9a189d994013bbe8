#pragma once

// A small machine of the application's tags for the tests of its states: the test adds the
// states and the edges it needs; `commands` stands in for the handler's own signals.

#include "HandlerState.h"
#include "TaggedStateMachine.h"

#include <QList>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

class AppTag
{
    Q_GADGET

public:
    enum StateTag {
        INITIAL,
        CHECKLEGAL,
        GETAPPCONFIG,
        CRASHREPORT,
        CRASHREPORTUPLOAD,
        CHECKINGORVANE,
        ORVANEAVAILABLE,
        ORVANEDOWNLOADING,
        WAITING,
        CONTACTINGSERVER,
        ERRORSTATE
    };
    Q_ENUM(StateTag)
};

using AppTags = QList<AppTag::StateTag>;

class AppCommands : public QObject
{
    Q_OBJECT

signals:
    void start();
    void acceptLegal();
    void sendCrashReport();
    void performOrvaneUpdate();
    void continueFromError();
    // Not the handler's: takes a test out of a state by an edge of its own.
    void leave();
};

class AppMachine
{
public:
    AppMachine()
    {
        machine.addTaggedState(initial, AppTag::INITIAL);
        QObject::connect(&machine, &TaggedStateMachineBase::enteredState, &machine,
            [this] { entries.append(machine.currentStateTag()); });
    }

    // Adds `state` (the machine owns it) and returns it.
    template <typename State>
    State *add(State *state, AppTag::StateTag tag)
    {
        machine.addTaggedState(state, tag);
        return state;
    }

    void edge(QState *from, QObject *sender, const char *signal, QAbstractState *to)
    {
        machine.gatedTransition(from, sender, signal, to);
    }

    // Starts the machine in INITIAL.
    bool start()
    {
        machine.setInitialState(initial);
        QSignalSpy started(&machine, &QStateMachine::started);
        machine.start();
        return started.wait(10000);
    }

    // Starts, then takes the edge INITIAL -> `first` on start().
    bool startInto(QAbstractState *first)
    {
        edge(initial, &commands, SIGNAL(start()), first);
        if (!start())
            return false;
        emit commands.start();
        return true;
    }

    AppTag::StateTag tag() const { return machine.currentStateTag(); }
    bool waitFor(AppTag::StateTag wanted, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return tag() == wanted; }, ms);
    }

    AppCommands commands;
    TaggedStateMachine<AppTag::StateTag> machine;
    HandlerState *initial = new HandlerState(0);
    // Tags in the order they were entered.
    AppTags entries;
};
