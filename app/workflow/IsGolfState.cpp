/*
 * Decides once, on entry, and sends exactly one of its two signals, so the state never waits for
 * anything. Without watch data, or when the device info is gone, the watch counts as not golf.
 */
#include "IsGolfState.h"

#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "WatchData.h"

IsGolfState::IsGolfState(const QSharedPointer<WatchData> &watchData, QState *parent)
    : QState(parent)
    , m_watchData(watchData)
{ }

IsGolfState::~IsGolfState() = default;

void IsGolfState::onEntry(QEvent *event)
{
    const char category[] = "IsGolfState::onEntry";
    QState::onEntry(event);
    const QSharedPointer<FitnessDeviceInfo> info =
        m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    if (info && info->isGolfDevice()) {
        Logger::LogInformation(category, QStringLiteral("Is Golf"));
        emit IsGolf();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Not Golf"));
    emit NotGolf();
}
