/*
 * Tags are kept as a dynamic property on the states themselves, so looking one up means finding
 * the single active state and reading that property. Edges are built as gated transitions whose
 * pending signal is passed on through the machine, which gives listeners one place to receive the
 * blockers.
 */
#include "TaggedStateMachineBase.h"

#include "ErrorState.h"
#include "GatedStateTransition.h"

#include <QAbstractState>
#include <QMetaMethod>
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
    // A nested state is active together with its parent; that makes two, and the result is null.
    return active.size() == 1 ? *active.constBegin() : nullptr;
}

QVariant TaggedStateMachineBase::stateTag() const
{
    const QAbstractState *state = currentState();
    return state ? state->property("Tag") : QVariant();
}

void TaggedStateMachineBase::gatedTransition(QState *source, QObject *sender, const char *signal, QAbstractState *target)
{
    // A failure signal with a text names its detail; connected first, so the detail is there
    // before the error state can be entered.
    if (auto *error = qobject_cast<ErrorState *>(target); error && sender && signal && *signal) {
        const QMetaObject *meta = sender->metaObject();
        // SIGNAL() puts one code character before the signature, so "2failed(QString)" is looked
        // up as "failed(QString)". An unknown signal gives index -1 and an invalid method without
        // parameters, which skips the connection.
        const int index = meta->indexOfSignal(QMetaObject::normalizedSignature(signal + 1).constData());
        const QMetaMethod method = index < 0 ? QMetaMethod() : meta->method(index);
        if (method.parameterCount() == 1 && method.parameterType(0) == QMetaType::QString) {
            const QMetaObject *errorMeta = error->metaObject();
            connect(sender, method, error, errorMeta->method(errorMeta->indexOfSlot("onFailureDetail(QString)")));
        }
    }
    auto *transition = new GatedStateTransition(sender, signal, source);
    transition->setTargetState(target);
    connect(transition, &GatedStateTransition::stateTransitionPending, this,
        &TaggedStateMachineBase::stateTransitionPending);
}

void TaggedStateMachineBase::onNamedStateEntered()
{
    emit enteredState();
}
