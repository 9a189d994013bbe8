#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class MusicManager;
class WatchData;

// Ejects the music disk and reboots the watch; the watch's return ends it.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT RebootWatchState : public HandlerState
{
    Q_OBJECT

public:
    RebootWatchState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent = nullptr);
    ~RebootWatchState() override;

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<QSharedPointer<MusicManager>> m_musicHolder;
};
