#pragma once

#include "IConnectionManager.h"
#include "tether_export.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QThread;
class QTimer;

// Use lock and inactivity watchdog of one connection. The callers run on the session thread;
// the timer and the slots live on the shared watchdog thread. Progress and cancels only record
// what happened: the timer, when it fires, restarts itself for the time left since the last
// progress (or stops, when cancelled), so no event crosses threads per step. Unlocking and
// changing the limit wait for the watchdog thread, so a timer never fires for an operation that
// has ended: never call them on the watchdog thread itself.
class TETHER_EXPORT ConnectionManager : public QObject, public IConnectionManager
{
    Q_OBJECT
    Q_INTERFACES(IConnectionManager)

public:
    // Nanoseconds of a steady clock; tests pass a clock they move by hand.
    using Clock = std::function<std::int64_t()>;

    // Moves itself and its timer to `watchdogThread`, which must run an event loop.
    ConnectionManager(ITimeoutCallback *callback, QThread *watchdogThread, Clock clock = Clock());
    ~ConnectionManager() override;

    void DeleteLater() override;
    void SetCallback(ITimeoutCallback *callback) override;
    void LockConnection(int timeoutMs) override;
    void UnlockConnection() override;
    void StillUsingConnection() override;
    void CancelTimer() override;
    int GetTimeout() const override;
    void SetTimeout(int timeoutMs) override;

    // What the watchdog thread last did with the timer: whether it runs, and for how long it
    // was last started. A cancelled timer runs until it next fires, then stops.
    bool IsTimerActive() const { return m_timerActive; }
    int TimerInterval() const { return m_timerInterval; }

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
    std::int64_t now() const;
    // On the watchdog thread.
    void startFor(std::int64_t leftNs);
    void stop();

    std::atomic<ITimeoutCallback *> m_callback;
    std::unique_ptr<QTimer> m_timer;
    QMutex m_lock;
    std::atomic<int> m_timeoutMs {30000};
    std::atomic<std::uint64_t> m_progress {0};
    std::uint64_t m_armedProgress = 0;
    const Clock m_clock;
    // Time of the last progress, written on the session thread.
    std::atomic<std::int64_t> m_lastProgressNs {0};
    // When the watchdog thread last started the count afresh (a lock, a re-arm, a new limit).
    std::int64_t m_startedNs = 0;
    // True from a start being asked for until the timer is stopped or has timed out; a
    // progress while it is false asks for a start.
    std::atomic<bool> m_armed {false};
    // Set by CancelTimer, cleared by the next progress or stop.
    std::atomic<bool> m_cancelled {false};
    std::atomic<bool> m_timerActive {false};
    std::atomic<int> m_timerInterval {0};
};
