#include "GatedStateTransition.h"

#include "Logger.h"

#include <QState>
#include <QStateMachine>

GatedStateTransition::GatedStateTransition(const QObject *sender, const char *signal, QState *source)
    : QSignalTransition(source)
    , m_signal(signal)
    , m_sender(sender)
    , m_source(source)
{
    // Handlers write their edges as tables; a misspelt signal must not lose an edge quietly.
    if (!connect(sender, signal, this, SLOT(onOriginalSignal()))) {
        Logger::LogError(0, "GatedStateTransition::GatedStateTransition",
            QStringLiteral("Cannot connect to %1 of %2")
                .arg(QString::fromLatin1(signal && *signal ? signal + 1 : ""),
                    QString::fromLatin1(sender ? sender->metaObject()->className() : "no sender")));
    }
    setSenderObject(this);
    setSignal(QByteArrayLiteral("2fireTransition()"));
}

const char *GatedStateTransition::getOriginalSignal() const
{
    return m_signal;
}

QObject *GatedStateTransition::getOriginalSender() const
{
    return const_cast<QObject *>(m_sender);
}

void GatedStateTransition::onOriginalSignal()
{
    // The configuration, not QAbstractState::active(): a state emitting its own signal from
    // onEntry is already in the configuration but not yet active.
    const QStateMachine *machine = m_source->machine();
    const bool sourceActive = machine && machine->configuration().contains(m_source);
    if (!sourceActive && m_sender != m_source)
        return;

    QSharedPointer<StateTransitionBlocker> blocker(new StateTransitionBlocker(this));
    emit stateTransitionPending(blocker);
    // Unless a receiver kept a copy, the blocker goes here and triggers the transition.
}
