#include "TaggedStateMachineBase.h"

#include "GatedStateTransition.h"

#include <QAbstractState>
#include <QState>

TaggedStateMachineBase::TaggedStateMachineBase() = default;

TaggedStateMachineBase::~TaggedStateMachineBase() = default;

void TaggedStateMachineBase::doAddState(QAbstractState *state, const QVariant &tag)
{
    state->setProperty("Tag", tag);
    addState(state);
    connect(state, &QAbstractState::entered, this, &TaggedStateMachineBase::onNamedStateEntered);
}

QAbstractState *TaggedStateMachineBase::currentState() const
{
    const QSet<QAbstractState *> active = configuration();
    return active.size() == 1 ? *active.constBegin() : nullptr;
}

QVariant TaggedStateMachineBase::stateTag() const
{
    const QAbstractState *state = currentState();
    return state ? state->property("Tag") : QVariant();
}

void TaggedStateMachineBase::gatedTransition(QState *source, QObject *sender, const char *signal, QAbstractState *target)
{
    auto *transition = new GatedStateTransition(sender, signal, source);
    transition->setTargetState(target);
    connect(transition, &GatedStateTransition::stateTransitionPending, this,
        &TaggedStateMachineBase::stateTransitionPending);
}

void TaggedStateMachineBase::onNamedStateEntered()
{
    emit enteredState();
}
