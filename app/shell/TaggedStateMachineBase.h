#pragma once

#include "StateTransitionBlocker.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QStateMachine>
#include <QVariant>

class QAbstractState;
class QState;

// A state machine whose states carry a tag (their property "Tag") and whose gated edges let
// the user interface hold a transition back until it releases a blocker.
class HEARTH_EXPORT TaggedStateMachineBase : public QStateMachine
{
    Q_OBJECT

public:
    TaggedStateMachineBase();
    ~TaggedStateMachineBase() override;

    void doAddState(QAbstractState *state, const QVariant &tag);
    // The active state when exactly one is active, else null.
    QAbstractState *currentState() const;
    // The tag of currentState(); invalid without one.
    QVariant stateTag() const;
    // An edge from `source` to `target` on (sender, signal) that waits for its blocker.
    // `signal` is in SIGNAL() form and must outlive the machine: pass a literal.
    void gatedTransition(QState *source, QObject *sender, const char *signal, QAbstractState *target);

signals:
    // Each time a state added here has been entered; currentState() is that state.
    void enteredState();
    void stateTransitionPending(QSharedPointer<StateTransitionBlocker> blocker);

public slots:
    void onNamedStateEntered();
};
