/*
 * Waits on a timer handed in from outside: waitFor() arms it for a single shot, and each timeout
 * is counted before done() is emitted.
 */
#include "ProxyTimerClient.h"

ProxyTimerClient::ProxyTimerClient(QSharedPointer<Util::IProxyTimer> timer)
    : m_timer(std::move(timer))
{
    m_connected = connect(m_timer.data(), SIGNAL(timeout()), this, SLOT(onTimeout()));
}

void ProxyTimerClient::waitFor(int msec)
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(msec);
    m_timer->start();
}

bool ProxyTimerClient::isWaiting() const
{
    return m_timer->isActive();
}

int ProxyTimerClient::interval() const
{
    return m_timer->interval();
}

void ProxyTimerClient::onTimeout()
{
    ++m_timeouts;
    emit done();
}
