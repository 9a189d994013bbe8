#pragma once

#include "linkwatch_export.h"

#include <QObject>
#include <string>

class QNetworkConfigurationManager;

// Passes Qt's online-state changes on while started.
class LINKWATCH_EXPORT NetworkNotifier : public QObject
{
    Q_OBJECT

public:
    // The address, ping interval and time-out are accepted for callers that name a probe; Qt's
    // own online state needs none of them.
    NetworkNotifier(const std::string &ip, int ping, int timeout);

    void start();
    void stop();

signals:
    void onlineStateChanged(bool isOnline);

public slots:
    void onOnlineStateChanged(bool isOnline);

private:
    QNetworkConfigurationManager *m_manager;
    bool m_stopped = true;
};
