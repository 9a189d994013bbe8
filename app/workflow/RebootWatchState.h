#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class MusicManager;
class WatchData;

// Asks the watch to reboot, ejecting its music disk first when it has one; the watch's
// return, not a signal of this state, moves the machine on.
class HEARTH_EXPORT RebootWatchState : public HandlerState
{
    Q_OBJECT

public:
    RebootWatchState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent = nullptr);
    ~RebootWatchState() override;

public slots:
    void onReboot();

protected:
    void onEntry(QEvent *event) override;

private:
    QSharedPointer<MusicManager> manager() const;

    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<QSharedPointer<MusicManager>> m_musicHolder;
};
