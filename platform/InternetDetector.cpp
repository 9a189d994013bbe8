/*
 * Wraps a NetworkNotifier and passes its online changes on as the detector's own signal.
 * StartDetection and StopDetection merely open and close the notifier's gate.
 */
#include "InternetDetector.h"

#include "Logger.h"
#include "NetworkNotifier.h"

InternetDetector::InternetDetector(QObject *parent, const std::string &ip, int ping, int timeout)
    : QObject(parent)
{
    Logger::LogInformation("InternetDetector::InternetDetector",
        QStringLiteral("IP %1 ping %2 timeout %3").arg(QString::fromStdString(ip)).arg(ping).arg(timeout));
    // Created without a parent, so the destructor has to release it.
    m_notifier = new NetworkNotifier(ip, ping, timeout);
    connect(m_notifier, &NetworkNotifier::onlineStateChanged, this, &InternetDetector::onlineStateChanged);
}

InternetDetector::~InternetDetector()
{
    // deleteLater leaves the notifier alive until its deferred deletion is handled; stopping it
    // first keeps it silent until then.
    m_notifier->stop();
    m_notifier->deleteLater();
}

void InternetDetector::StartDetection(long windowId)
{
    Logger::LogInformation("InternetDetector::StartDetection", QStringLiteral("aWinId=%1").arg(windowId));
    m_windowId = windowId;
    m_notifier->start();
}

void InternetDetector::StopDetection()
{
    m_notifier->stop();
}

bool InternetDetector::ForwardEvent(void *)
{
    return false;
}
