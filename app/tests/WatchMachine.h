#pragma once

// The test machine of the watch's tags, for the tests of the workflow states.

#include "TestMachine.h"
#include "WatchHandler.h"

#include <QList>
#include <QObject>

// The handler's own tags.
using WatchTag = WatchHandler;

using WatchTags = QList<WatchTag::StateTag>;

class WatchCommands : public QObject
{
    Q_OBJECT

signals:
    void start();
    // The handler's restartStateMachine(): a plain edge back to INITIAL.
    void restart();
    // Not the handler's: takes a test out of a state by an edge of its own.
    void leave();
};

class WatchMachine : public TestMachine<WatchTag::StateTag, WatchCommands>
{
public:
    // An immediate edge, as the restart and reset edges are.
    void plainEdge(QState *from, QObject *sender, const char *signal, QAbstractState *to)
    {
        from->addTransition(sender, signal, to);
    }
    // A state to go to on commands.leave(), tagged ERRORSTATE.
    HandlerState *leaveTo(QState *from)
    {
        HandlerState *elsewhere = add(new HandlerState(0), WatchTag::ERRORSTATE);
        plainEdge(from, &commands, SIGNAL(leave()), elsewhere);
        return elsewhere;
    }

    using TestMachine::startInto;
    // Starts into `first` and waits until it is entered.
    bool startInto(QAbstractState *first, WatchTag::StateTag tag) { return startInto(first) && waitFor(tag); }

    // Leaves the current state by commands.leave() and waits for the state leaveTo() made.
    bool leave()
    {
        emit commands.leave();
        return waitFor(WatchTag::ERRORSTATE);
    }
};
