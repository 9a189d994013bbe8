#include "MusicScanningPlaylistState.h"

#include "MusicManager.h"
#include "StateHelpers.h"

#include <QTimer>

MusicScanningPlaylistState::MusicScanningPlaylistState(
    const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent)
    : HandlerState(-1, parent)
    , m_musicHolder(musicHolder)
    , m_scanClock(new QElapsedTimer)
{ }

MusicScanningPlaylistState::~MusicScanningPlaylistState() = default;

void MusicScanningPlaylistState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    m_scanClock->start();
    const QSharedPointer<MusicManager> music = manager();
    if (!Util::assertNotNull("MusicScanningPlaylistState::onEntry", music)) {
        // Nothing to scan; the page still shows for its usual time.
        onFinishedScanning();
        return;
    }
    connect(music.data(), &MusicManager::finishedRefreshPlaylists, this, &MusicScanningPlaylistState::onFinishedScanning);
    music->onRefreshPlaylists();
}

void MusicScanningPlaylistState::onExit(QEvent *event)
{
    if (const QSharedPointer<MusicManager> music = manager())
        music->disconnect(this);
    HandlerState::onExit(event);
}

void MusicScanningPlaylistState::onFinishedScanning()
{
    const qint64 remaining = kMinimumScanMs - m_scanClock->elapsed();
    if (remaining > 0) {
        // A named child, so that the delayed end can be seen from outside. Precise: a coarse
        // timer of two seconds may fire up to 5% early.
        auto *timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("minimumScanTimer"));
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &MusicScanningPlaylistState::Done);
        connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
        timer->start(int(remaining));
        return;
    }
    emit Done();
}

QSharedPointer<MusicManager> MusicScanningPlaylistState::manager() const
{
    return m_musicHolder ? *m_musicHolder : QSharedPointer<MusicManager>();
}
