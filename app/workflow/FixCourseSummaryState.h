#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;

// Repairs a damaged golf course index: deletes the course summary file and asks for a reboot
// at once; the delete is queued in the session ahead of the reboot.
class HEARTH_EXPORT FixCourseSummaryState : public HandlerState
{
    Q_OBJECT

public:
    explicit FixCourseSummaryState(const QSharedPointer<IFilteredSessionManager> &session, QState *parent = nullptr);
    ~FixCourseSummaryState() override;

signals:
    void Reboot();

protected:
    void onEntry(QEvent *event) override;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
};
