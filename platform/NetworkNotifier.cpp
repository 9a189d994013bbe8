#include "NetworkNotifier.h"

#include <QNetworkConfigurationManager>

// Qt 5.15 marks the bearer classes deprecated, yet they remain Qt 5's one source of the
// online state.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

NetworkNotifier::NetworkNotifier(const std::string &, int, int)
    : m_manager(new QNetworkConfigurationManager(this))
{
    connect(m_manager, &QNetworkConfigurationManager::onlineStateChanged, this,
        &NetworkNotifier::onOnlineStateChanged);
}

void NetworkNotifier::start()
{
    m_stopped = false;
}

void NetworkNotifier::stop()
{
    m_stopped = true;
}

void NetworkNotifier::onOnlineStateChanged(bool isOnline)
{
    if (!m_stopped)
        emit onlineStateChanged(isOnline);
}

QT_WARNING_POP
