#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class MusicManager;
class WatchData;

// Asks about a first playlist scan only on a music watch whose manager has never found a
// playlist on the computer; every other watch continues at once. Once waiting, the user's
// choice on the music page moves on, not a later change of the manager.
class HEARTH_EXPORT MusicFirstTimeUseState : public HandlerState
{
    Q_OBJECT

public:
    MusicFirstTimeUseState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent = nullptr);
    ~MusicFirstTimeUseState() override;

signals:
    void Continue();

protected:
    void onEntry(QEvent *event) override;

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<QSharedPointer<MusicManager>> m_musicHolder;
};
