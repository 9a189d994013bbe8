#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class MusicManager;
class WatchData;

// Offers music on a music watch the first time.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT MusicFirstTimeUseState : public HandlerState
{
    Q_OBJECT

public:
    MusicFirstTimeUseState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent = nullptr);
    ~MusicFirstTimeUseState() override;

signals:
    void Continue();

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<QSharedPointer<MusicManager>> m_musicHolder;
};
