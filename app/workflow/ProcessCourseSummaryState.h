#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QTimer>

class IFilteredSessionManager;
class ProcessGolfCourseSummary;
class WatchData;

// Brings the golf courses of a golf watch up to date through one golf course run per entry,
// relaying the run's outcome and showing its progress every two seconds; other watches pass
// with Continue(). Leaving stops listening, not the run: a busy run goes on unheard until the
// next entry replaces it.
class HEARTH_EXPORT ProcessCourseSummaryState : public HandlerState
{
    Q_OBJECT

public:
    static constexpr int kProgressIntervalMs = 2000;

    ProcessCourseSummaryState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, bool global, QState *parent = nullptr);
    ~ProcessCourseSummaryState() override;

    const QTimer *progressTimer() const { return &m_progressTimer; }

signals:
    void Done();
    void Continue();
    void Reboot();
    void MapsNeedsFixing();
    void Error();

public slots:
    void onProgress();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    bool m_global;
    QSharedPointer<ProcessGolfCourseSummary> m_run;
    QTimer m_progressTimer;
};
