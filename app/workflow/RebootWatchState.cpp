/*
 * Runs the reboot in one or two steps. Entry looks for a music device and a current music manager;
 * with both, the eject starts and its completion signal leads to the reboot slot, otherwise that
 * slot is called directly. The session then receives the reboot request, and no signal is emitted
 * from here.
 */
#include "RebootWatchState.h"

#include "FitnessDeviceInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "MusicManager.h"
#include "WatchData.h"

RebootWatchState::RebootWatchState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent)
    : HandlerState(0, parent)
    , m_watchData(watchData)
    , m_session(session)
    , m_musicHolder(musicHolder)
{ }

RebootWatchState::~RebootWatchState() = default;

void RebootWatchState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    setProgress(-1, false);
    // Without device information nothing says the watch has a disk: it reboots at once.
    const QSharedPointer<FitnessDeviceInfo> info =
        m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    const QSharedPointer<MusicManager> music = manager();
    if (info && info->isMusicDevice() && music) {
        Logger::LogInformation("RebootWatchState::onEntry", QStringLiteral("Ejecting music storage before reboot"));
        // Whatever the eject's result, the reboot follows.
        connect(music.data(), &MusicManager::restartEjectDone, this, &RebootWatchState::onReboot);
        music->ejectBeforeRestart();
        return;
    }
    onReboot();
}

void RebootWatchState::onReboot()
{
    Logger::LogInformation("RebootWatchState::onReboot", QStringLiteral("Rebooting device"));
    // Dropping the connection keeps a second eject signal from asking for another reboot.
    if (const QSharedPointer<MusicManager> music = manager())
        music->disconnect(this);
    if (m_session)
        m_session->onReboot();
}

QSharedPointer<MusicManager> RebootWatchState::manager() const
{
    // The holder is shared and read at each call, so a manager put into it after construction is
    // still found.
    return m_musicHolder ? *m_musicHolder : QSharedPointer<MusicManager>();
}
