#include "ConnectionManager.h"

#include "Logger.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

IConnectionManager::ITimeoutCallback::~ITimeoutCallback() = default;
IConnectionManager::~IConnectionManager() = default;

namespace {

constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ConnectionManager::ConnectionManager(ITimeoutCallback *callback, QThread *watchdogThread, Clock clock)
    : m_callback(callback)
    , m_timer(std::make_unique<QTimer>())
    , m_clock(clock ? std::move(clock) : Clock(&steadyNow))
{
    m_timer->setSingleShot(false);
    // A coarse timer may fire 5 % early or late; the limit is meant to the millisecond.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->moveToThread(watchdogThread);
    moveToThread(watchdogThread);
    connect(m_timer.get(), &QTimer::timeout, this, &ConnectionManager::onTimeout);
    connect(this, &ConnectionManager::startTimer, this, &ConnectionManager::onStartTimer);
    connect(this, &ConnectionManager::stopTimer, this, &ConnectionManager::onStopTimer, Qt::BlockingQueuedConnection);
    connect(this, &ConnectionManager::changedTimeout, this, &ConnectionManager::onChangedTimeout,
            Qt::BlockingQueuedConnection);
}

ConnectionManager::~ConnectionManager()
{
    m_timer.release()->deleteLater();
}

void ConnectionManager::DeleteLater()
{
    m_timer->disconnect();
    deleteLater();
}

void ConnectionManager::SetCallback(ITimeoutCallback *callback)
{
    m_callback = callback;
}

std::int64_t ConnectionManager::now() const
{
    return m_clock();
}

void ConnectionManager::LockConnection(int timeoutMs)
{
    m_lock.lock();
    m_timeoutMs = timeoutMs;
    m_armed = true;
    emit startTimer();
}

void ConnectionManager::UnlockConnection()
{
    emit stopTimer();
    m_lock.unlock();
}

void ConnectionManager::StillUsingConnection()
{
    m_lastProgressNs = now();
    ++m_progress;
    m_cancelled = false;
    // Only a stopped or timed-out timer needs the watchdog thread; a running one finds the
    // progress when it fires.
    if (!m_armed.exchange(true))
        emit startTimer();
}

void ConnectionManager::CancelTimer()
{
    // No time-out from here until the next progress. The timer itself stops when it next
    // fires, so a cancel before every progress report costs no round trip to its thread.
    m_cancelled = true;
}

int ConnectionManager::GetTimeout() const
{
    return m_timeoutMs;
}

void ConnectionManager::SetTimeout(int timeoutMs)
{
    m_timeoutMs = timeoutMs;
    emit changedTimeout();
}

void ConnectionManager::startFor(std::int64_t leftNs)
{
    // Whole milliseconds, rounded up: the timer never fires before the limit has passed.
    const std::int64_t ms = std::max<std::int64_t>(0, (leftNs + kNsPerMs - 1) / kNsPerMs);
    m_timer->start(int(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
    m_timerInterval = m_timer->interval();
    m_timerActive = true;
}

void ConnectionManager::stop()
{
    m_timer->stop();
    m_timerActive = false;
    m_armed = false;
}

void ConnectionManager::onStartTimer()
{
    m_armedProgress = m_progress;
    m_startedNs = now();
    startFor(std::int64_t(m_timeoutMs) * kNsPerMs);
}

void ConnectionManager::onStopTimer()
{
    m_cancelled = false;
    stop();
}

void ConnectionManager::onChangedTimeout()
{
    if (!m_timer->isActive() || m_cancelled)
        return;
    m_armedProgress = m_progress;
    m_startedNs = now();
    startFor(std::int64_t(m_timeoutMs) * kNsPerMs);
}

void ConnectionManager::onTimeout()
{
    if (!m_timer->isActive())
        return;
    // From here a progress asks for a start of its own; one made before has cleared the cancel
    // and is in the time read below.
    m_armed = false;
    if (m_cancelled) {
        stop();
        return;
    }
    const std::int64_t since = std::max(m_lastProgressNs.load(), m_startedNs);
    const std::int64_t leftNs = std::int64_t(m_timeoutMs) * kNsPerMs - (now() - since);
    if (leftNs <= 0) {
        stop();
        if (ITimeoutCallback *callback = m_callback)
            callback->ConnectionTimeout();
        return;
    }
    m_armed = true;
    const std::uint64_t progress = m_progress;
    if (progress != m_armedProgress) {
        Logger::LogInformation("ConnectionManager::onTimeout", QStringLiteral("Still using => RECHECK"));
        m_armedProgress = progress;
    }
    startFor(leftNs);
}
