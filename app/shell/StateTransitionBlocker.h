#pragma once

#include "hearth_export.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class GatedStateTransition;

// Holds a gated transition back while anyone keeps a shared pointer to it; the transition is
// triggered when the last one goes. Owned only through QSharedPointer with a plain delete.
class HEARTH_EXPORT StateTransitionBlocker : public QObject
{
    Q_OBJECT

public:
    // A null transition gives a blocker that triggers nothing.
    explicit StateTransitionBlocker(GatedStateTransition *transition);
    ~StateTransitionBlocker() override;

private:
    QPointer<GatedStateTransition> m_transition;
};
