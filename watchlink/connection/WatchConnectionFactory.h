#pragma once

#include "IWatchConnection.h"
#include "tether_export.h"

#include <QMutex>
#include <string>

class DeviceDetails;
class ISession;
class QThread;

// Makes the connection of each watch session, and owns the "ConnectManager" thread on which
// the inactivity watchdogs of all connections run.
class TETHER_EXPORT WatchConnectionFactory
{
public:
    WatchConnectionFactory();
    virtual ~WatchConnectionFactory();

    // For connections made from now on.
    void setDebugLevel(int level);
    void setSystemTestDir(const std::string &folder);

    // Owned by the caller; opened or not (see isConnected). Null for anything but a USB watch.
    IWatchConnection *createConnection(const DeviceDetails &device, ISession *session);

    // The thread of every connection's watchdog; it ends and is deleted with the factory.
    QThread *watchdogThread() const { return mThread; }

private:
    WatchConnectionFactory(const WatchConnectionFactory &) = delete;
    WatchConnectionFactory &operator=(const WatchConnectionFactory &) = delete;

    QThread *mThread;
    // Set on the manager's thread, copied on the sessions' threads.
    mutable QMutex mInfoLock;
    IWatchConnection::Info mInfo;
};
