#include "ConnectionManager.h"

#include "Logger.h"

#include <QThread>
#include <QTimer>

IConnectionManager::ITimeoutCallback::~ITimeoutCallback() = default;
IConnectionManager::~IConnectionManager() = default;

ConnectionManager::ConnectionManager(ITimeoutCallback *callback, QThread *watchdogThread)
    : m_callback(callback)
    , m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(false);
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

void ConnectionManager::LockConnection(int timeoutMs)
{
    m_lock.lock();
    m_timeoutMs = timeoutMs;
    emit startTimer();
}

void ConnectionManager::UnlockConnection()
{
    emit stopTimer();
    m_lock.unlock();
}

void ConnectionManager::StillUsingConnection()
{
    ++m_progress;
    emit startTimer();
}

void ConnectionManager::CancelTimer()
{
    emit stopTimer();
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

void ConnectionManager::onStartTimer()
{
    m_armedProgress = m_progress;
    m_timer->start(m_timeoutMs);
}

void ConnectionManager::onStopTimer()
{
    m_timer->stop();
}

void ConnectionManager::onChangedTimeout()
{
    if (!m_timer->isActive())
        return;
    m_armedProgress = m_progress;
    m_timer->start(m_timeoutMs);
}

void ConnectionManager::onTimeout()
{
    const std::uint64_t progress = m_progress;
    if (progress == m_armedProgress) {
        m_timer->stop();
        if (ITimeoutCallback *callback = m_callback)
            callback->ConnectionTimeout();
        return;
    }
    Logger::LogInformation("ConnectionManager::onTimeout", QStringLiteral("Still using => RECHECK"));
    m_armedProgress = progress;
    m_timer->start(m_timeoutMs);
}
