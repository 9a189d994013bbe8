#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QElapsedTimer>
#include <QSharedPointer>

class MusicManager;

// Refreshes the playlists on the computer and on the watch disk and ends no sooner than
// 2000 ms after entry, so the scanning page does not merely flash. A delayed end still due
// when the state is left is not called off.
class HEARTH_EXPORT MusicScanningPlaylistState : public HandlerState
{
    Q_OBJECT

public:
    static constexpr int kMinimumScanMs = 2000;

    MusicScanningPlaylistState(
        const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent = nullptr);
    ~MusicScanningPlaylistState() override;

signals:
    void Done();

public slots:
    void onFinishedScanning();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<MusicManager> manager() const;

    QSharedPointer<QSharedPointer<MusicManager>> m_musicHolder;
    QSharedPointer<QElapsedTimer> m_scanClock;
};
