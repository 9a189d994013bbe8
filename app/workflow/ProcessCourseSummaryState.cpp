/*
 * Runs a golf course update for a golf watch and turns its outcome into the state's own signals.
 * onEntry builds a new ProcessGolfCourseSummary, connects it and starts it; a repeating timer then
 * has onProgress copy the run's percentage into the state's progress until onExit stops it. The
 * run object is kept after the exit, with only its signals to this state cut.
 */
#include "ProcessCourseSummaryState.h"

#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "NamedProgressGroup.h"
#include "ProcessGolfCourseSummary.h"
#include "WatchData.h"

ProcessCourseSummaryState::ProcessCourseSummaryState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, bool global, QState *parent)
    : HandlerState(1, parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_global(global)
{
    m_progressTimer.setSingleShot(false);
    connect(&m_progressTimer, &QTimer::timeout, this, &ProcessCourseSummaryState::onProgress);
}

ProcessCourseSummaryState::~ProcessCourseSummaryState()
{
    m_progressTimer.stop();
    m_progressTimer.disconnect(this);
    // Dropping m_run only schedules its deletion, so its signals are cut here first.
    if (m_run)
        m_run->disconnect(this);
}

void ProcessCourseSummaryState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    const QSharedPointer<FitnessDeviceInfo> info =
        m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    // Missing device information counts as not golf. The return comes before the timer starts, so
    // such a visit shows no run progress.
    if (!info || !info->isGolfDevice()) {
        Logger::LogInformation("ProcessCourseSummaryState::onEntry", QStringLiteral("Not a golf device"));
        emit Continue();
        return;
    }
    // The old run lives until the event loop deletes it, and must not report into the new visit.
    if (m_run)
        m_run->disconnect(this);
    m_run.reset(new ProcessGolfCourseSummary(m_session, m_watchData, m_global, nullptr), &QObject::deleteLater);
    ProcessGolfCourseSummary *run = m_run.data();
    connect(run, &ProcessGolfCourseSummary::Done, this, &ProcessCourseSummaryState::Done);
    connect(run, &ProcessGolfCourseSummary::Reboot, this, &ProcessCourseSummaryState::Reboot);
    connect(run, &ProcessGolfCourseSummary::Error, this, &ProcessCourseSummaryState::Error);
    // Raised inside start(): the machine hears it once the entry is over.
    connect(run, &ProcessGolfCourseSummary::MapsNeedFixing, this, &ProcessCourseSummaryState::MapsNeedsFixing,
        Qt::QueuedConnection);
    run->start();
    m_progressTimer.start(kProgressIntervalMs);
    // Shows a first value at once instead of after the first 2000 ms.
    onProgress();
}

void ProcessCourseSummaryState::onExit(QEvent *event)
{
    m_progressTimer.stop();
    if (m_run)
        m_run->disconnect(this);
    QState::onExit(event);
}

void ProcessCourseSummaryState::onProgress()
{
    if (!m_run)
        return;
    // The cast drops any fraction: 41.9 would show as 41.
    const int percent = int(m_run->progressMonitor()->progressPercent());
    Logger::LogTrace("ProcessCourseSummaryState::onProgress", QStringLiteral("Progress %1").arg(percent));
    setProgress(percent);
}
