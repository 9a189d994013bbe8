/*
 * Holds one request for its owner: init() stores it, isRequest() matches a signal's sender against
 * it, and finished() or abort() lets it go.
 */
#include "INetworkRequestContainer.h"

#include "Logger.h"

INetworkRequestContainer::~INetworkRequestContainer()
{
    abort();
}

void INetworkRequestContainer::init(INetworkRequest *request)
{
    if (m_request)
        Logger::LogError(0, "INetworkRequestContainer::init", QStringLiteral("Request already set"));
    m_request = request;
}

bool INetworkRequestContainer::isRequest(QObject *sender) const
{
    // The null checks keep a missing sender from matching an empty container.
    return m_request && sender && qobject_cast<INetworkRequest *>(sender) == m_request.data();
}

void INetworkRequestContainer::finished()
{
    if (m_request)
        m_request->deleteLater();
    m_request = nullptr;
}

void INetworkRequestContainer::abort()
{
    if (!m_request)
        return;
    // Disconnected first, so the owner hears nothing more from it.
    m_request->disconnect();
    m_request->abort();
    m_request->deleteLater();
    m_request = nullptr;
}
