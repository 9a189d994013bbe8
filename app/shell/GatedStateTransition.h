#pragma once

#include "StateTransitionBlocker.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QSignalTransition>

class QState;

// A signal transition that offers a StateTransitionBlocker each time its watched signal
// arrives and is taken only once the last reference to that blocker is released. To the
// state machine it is a plain signal transition on its own fireTransition().
class HEARTH_EXPORT GatedStateTransition : public QSignalTransition
{
    Q_OBJECT

public:
    // `signal` is in SIGNAL() form ("2start()"). Only the pointer is kept: pass a literal.
    GatedStateTransition(const QObject *sender, const char *signal, QState *source);

    const char *getOriginalSignal() const;
    QObject *getOriginalSender() const;

signals:
    void stateTransitionPending(QSharedPointer<StateTransitionBlocker> blocker);
    void fireTransition();

public slots:
    void onOriginalSignal();

private:
    const char *m_signal;
    const QObject *m_sender;
    QState *m_source;
};
