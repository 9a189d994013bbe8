#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

// Makes sure the terms and conditions have been accepted: their flag file in the user-data
// folder records the acceptance across runs.
class HEARTH_EXPORT CheckLegalState : public HandlerState
{
    Q_OBJECT

public:
    explicit CheckLegalState(QState *parent = nullptr);

public slots:
    // The user accepted: records it and goes on, even when the record cannot be written.
    void onAcceptLegal();

signals:
    void AcceptLegal();
    void Waiting();

protected:
    void onEntry(QEvent *event) override;
};
