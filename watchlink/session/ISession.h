/*
 * Sets the interface of a watch session, which is also a timeout callback for connections. That
 * base lets a session be passed to a connection and hear when a call takes too long. A device is
 * offered through UpdateConnectionIfNeeded before operations are asked for.
 */
#pragma once

#include "IConnectionManager.h"
#include "tether_export.h"

#include <QByteArray>
#include <string>

// Forward declarations are enough, as these types appear below only as pointers or references.
class DeviceDetails;
class ISessionListener;
class SessionSettings;
class WatchID;

// What can be asked of one watch session. Operations return nothing: each outcome reaches the
// listener.
class TETHER_EXPORT ISession : public IConnectionManager::ITimeoutCallback
{
public:
    ~ISession() override;

    // FitnessSession frees itself in this call, so its pointer must not be used or deleted
    // afterwards.
    virtual void DeleteLater() = 0;
    virtual const WatchID &GetWatchID() const = 0;
    virtual ISessionListener *GetListener() const = 0;
    virtual void SetListener(ISessionListener *listener) = 0;
    virtual void ConnectionRemoved(const DeviceDetails &device) = 0;
    virtual void UpdateConnectionIfNeeded(const DeviceDetails &device) = 0;
    virtual void GetDeviceInfo() = 0;
    virtual void ListFiles() = 0;
    virtual void ReadFile(const std::string &fileId) = 0;
    virtual void WriteFile(const std::string &fileId, const QByteArray &data) = 0;
    virtual void RestRequest(const std::string &url, const QByteArray &body) = 0;
    virtual void DoDeleteFile(const std::string &fileId) = 0;
    virtual void SetTime(int seconds) = 0;
    virtual void Reboot() = 0;
    virtual void Format() = 0;
    virtual void HardwareReset() = 0;
    virtual void UpdateEphemeris(bool wait) = 0;
    virtual void CheckEphemeris() = 0;
    virtual void GetSettings(const SessionSettings &request) = 0;
    virtual void ClearPendingCommands() = 0;
};
