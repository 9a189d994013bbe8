#pragma once

#include "IConnectionManager.h"
#include "tether_export.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

class QThread;
class QTimer;

// Use lock and inactivity watchdog of one connection. The callers run on the session thread;
// the timer and the slots live on the shared watchdog thread. Stopping the timer and changing
// its limit wait for that thread, so a timer never fires for an operation that has ended:
// never call them on the watchdog thread itself.
class TETHER_EXPORT ConnectionManager : public QObject, public IConnectionManager
{
    Q_OBJECT
    Q_INTERFACES(IConnectionManager)

public:
    // Moves itself and its timer to `watchdogThread`, which must run an event loop.
    ConnectionManager(ITimeoutCallback *callback, QThread *watchdogThread);
    ~ConnectionManager() override;

    void DeleteLater() override;
    void SetCallback(ITimeoutCallback *callback) override;
    void LockConnection(int timeoutMs) override;
    void UnlockConnection() override;
    void StillUsingConnection() override;
    void CancelTimer() override;
    int GetTimeout() const override;
    void SetTimeout(int timeoutMs) override;

signals:
    void startTimer();
    void stopTimer();
    void changedTimeout();

public slots:
    void onTimeout();
    void onStartTimer();
    void onStopTimer();
    void onChangedTimeout();

private:
    std::atomic<ITimeoutCallback *> m_callback;
    std::unique_ptr<QTimer> m_timer;
    QMutex m_lock;
    std::atomic<int> m_timeoutMs {30000};
    std::atomic<std::uint64_t> m_progress {0};
    std::uint64_t m_armedProgress = 0;
};
