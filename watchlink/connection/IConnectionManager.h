#pragma once

#include "tether_export.h"

#include <QObject>

// The use lock and inactivity watchdog of one watch connection.
class TETHER_EXPORT IConnectionManager
{
public:
    class TETHER_EXPORT ITimeoutCallback
    {
    public:
        virtual ~ITimeoutCallback();
        // A whole time limit passed without progress; runs on the watchdog thread.
        virtual void ConnectionTimeout() = 0;
    };

    virtual void DeleteLater() = 0;
    virtual void SetCallback(ITimeoutCallback *callback) = 0;
    virtual void LockConnection(int timeoutMs) = 0;
    virtual void UnlockConnection() = 0;
    virtual void StillUsingConnection() = 0;
    virtual void CancelTimer() = 0;
    virtual int GetTimeout() const = 0;
    virtual void SetTimeout(int timeoutMs) = 0;
    virtual ~IConnectionManager();
};

Q_DECLARE_INTERFACE(IConnectionManager, "IConnectionManager")
