/*
 * Implements the timer interface by handing each call to a private QTimer, whose timeout is wired
 * to the proxy's own signal in the constructor.
 */
#include "QProxyTimer.h"

#include <QTimer>

namespace Util {

// The QTimer has no parent because the shared pointer owns it. With deleteLater as deleter, the
// event loop deletes it, so it can be released even while its timeout is being delivered.
QProxyTimer::QProxyTimer(QObject *parent)
    : IProxyTimer(parent)
    , m_timer(new QTimer, &QObject::deleteLater)
{
    connect(m_timer.data(), &QTimer::timeout, this, &IProxyTimer::timeout);
}

QProxyTimer::~QProxyTimer()
{
    // The deferred deletion lets the timer outlive this object for a while, so it is stopped
    // first.
    m_timer->stop();
}

int QProxyTimer::interval() const
{
    return m_timer->interval();
}

bool QProxyTimer::isActive() const
{
    return m_timer->isActive();
}

bool QProxyTimer::isSingleShot() const
{
    return m_timer->isSingleShot();
}

int QProxyTimer::remainingTime() const
{
    return m_timer->remainingTime();
}

void QProxyTimer::setInterval(int msec)
{
    m_timer->setInterval(msec);
}

void QProxyTimer::setSingleShot(bool singleShot)
{
    m_timer->setSingleShot(singleShot);
}

void QProxyTimer::setTimerType(Qt::TimerType type)
{
    m_timer->setTimerType(type);
}

int QProxyTimer::timerId() const
{
    return m_timer->timerId();
}

Qt::TimerType QProxyTimer::timerType() const
{
    return m_timer->timerType();
}

void QProxyTimer::start(int msec)
{
    m_timer->start(msec);
}

void QProxyTimer::start()
{
    m_timer->start();
}

void QProxyTimer::stop()
{
    m_timer->stop();
}

} // namespace Util
