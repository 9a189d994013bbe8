/*
 * On entry either sends Continue or returns without a signal, and that silence is what keeps the
 * machine in this state. A missing device info or music manager means there is nothing to ask.
 */
#include "MusicFirstTimeUseState.h"

#include "FitnessDeviceInfo.h"
#include "MusicManager.h"
#include "WatchData.h"

MusicFirstTimeUseState::MusicFirstTimeUseState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent)
    : HandlerState(0, parent)
    , m_watchData(watchData)
    , m_musicHolder(musicHolder)
{ }

MusicFirstTimeUseState::~MusicFirstTimeUseState() = default;

void MusicFirstTimeUseState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    setProgress(0, true);
    const QSharedPointer<FitnessDeviceInfo> info =
        m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    // The holder is read at entry, so a manager put in after construction is found.
    const QSharedPointer<MusicManager> manager = m_musicHolder ? *m_musicHolder : QSharedPointer<MusicManager>();
    if (info && info->isMusicDevice() && manager && manager->isFirstTimeUse())
        return;
    emit Continue();
}
