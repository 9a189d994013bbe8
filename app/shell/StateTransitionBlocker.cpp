#include "StateTransitionBlocker.h"

#include "GatedStateTransition.h"

#include <QMetaType>

namespace {
// Blockers travel as signal arguments, also through queued connections.
void registerBlockerType()
{
    qRegisterMetaType<QSharedPointer<StateTransitionBlocker>>("QSharedPointer<StateTransitionBlocker>");
}
} // namespace
Q_CONSTRUCTOR_FUNCTION(registerBlockerType)

StateTransitionBlocker::StateTransitionBlocker(GatedStateTransition *transition)
    : m_transition(transition)
{ }

StateTransitionBlocker::~StateTransitionBlocker()
{
    // Gone with its state (or the whole machine): nothing left to trigger.
    if (m_transition)
        emit m_transition->fireTransition();
}
