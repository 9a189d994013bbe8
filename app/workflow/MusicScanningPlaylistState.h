#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class MusicManager;

// Waits for the playlist scan of the watch disk.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT MusicScanningPlaylistState : public HandlerState
{
    Q_OBJECT

public:
    MusicScanningPlaylistState(
        const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent = nullptr);
    ~MusicScanningPlaylistState() override;

signals:
    void Done();

private:
    QSharedPointer<QSharedPointer<MusicManager>> m_musicHolder;
};
