#pragma once

#include "linkwatch_export.h"

#include <QObject>
#include <string>

class NetworkNotifier;

// Tells its owner when the computer goes online or offline, between start and stop.
class LINKWATCH_EXPORT InternetDetector : public QObject
{
    Q_OBJECT

public:
    InternetDetector(QObject *parent, const std::string &ip, int ping, int timeout);
    ~InternetDetector() override;

    void StartDetection(long windowId);
    void StopDetection();
    bool ForwardEvent(void *event);

    NetworkNotifier *notifier() const { return m_notifier; }

signals:
    void internetAdapterAdded();
    void onlineStateChanged(bool isOnline);

private:
    NetworkNotifier *m_notifier;
    long m_windowId = 0;
};
