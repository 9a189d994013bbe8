#pragma once

// The test machine of the watch's tags, for the tests of the workflow states.

#include "TestMachine.h"

#include <QList>
#include <QObject>

// The values are the handler's; only those the tests use are here.
class WatchTag
{
    Q_GADGET

public:
    enum StateTag {
        INITIAL = 0,
        GETDEVINFO = 1,
        GETDEVPREFS = 2,
        GETDEVCONFIG = 3,
        CHECKREGISTRATION = 4,
        GETKIVALOSETTINGS = 5,
        FIRSTTIMEUSE = 6,
        REGISTRATION = 7,
        CHECKINGORVANE = 8,
        CHECKINGFIRMWARE = 11,
        UPLOADWORKOUTS = 16,
        UPLOADSTEPS = 17,
        CHARGING = 21,
        UPLOADANON = 31,
        PROCESSMANIFEST = 32,
        UPLOADREQUESTED = 37,
        CONFIRMDECLINEREGISTRATION = 48,
        REGISTRATIONDECLINED = 49,
        ERRORSTATE = 50,
    };
    Q_ENUM(StateTag)
};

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
