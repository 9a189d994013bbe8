#pragma once

#include "IProxyTimer.h"

#include <QObject>
#include <QSharedPointer>

// Waits with a timer handed in from outside, as libCourier's retrier does, from a library of its
// own: the interface's meta-object and type information come from libBedrock.
class ProxyTimerClient : public QObject
{
    Q_OBJECT

public:
    explicit ProxyTimerClient(QSharedPointer<Util::IProxyTimer> timer);

    void waitFor(int msec);
    bool isWaiting() const;
    int interval() const;
    int timeouts() const { return m_timeouts; }
    bool isConnected() const { return m_connected; }

signals:
    void done();

private slots:
    void onTimeout();

private:
    QSharedPointer<Util::IProxyTimer> m_timer;
    int m_timeouts = 0;
    bool m_connected = false;
};
