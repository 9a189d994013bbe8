/*
 * Starts one-shot waits on a shared timer and turns its timeout into a count and a done() signal.
 */
#include "ProxyTimerClient.h"

ProxyTimerClient::ProxyTimerClient(QSharedPointer<Util::IProxyTimer> timer)
    : m_timer(std::move(timer))
{
    // The cast starts from QObject, so it consults the run-time meta-object; connect is tried only
    // if it succeeds.
    m_connected = qobject_cast<Util::IProxyTimer *>(static_cast<QObject *>(m_timer.data()))
        && connect(m_timer.data(), &Util::IProxyTimer::timeout, this, &ProxyTimerClient::onTimeout);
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
