#pragma once

#include "ISession.h"
#include "WatchID.h"
#include "tether_export.h"

#include <memory>

class IWatchConnection;
class WatchConnectionFactory;

// The synchronous session: performs each operation on the watch's connection and reports the
// outcome to its listener. Runs on its asynchronous session's scheduler thread, except
// ConnectionTimeout, which the watchdog thread calls.
class TETHER_EXPORT FitnessSession : public ISession
{
public:
    FitnessSession(const WatchID &id, ISessionListener *listener, WatchConnectionFactory *factory);
    ~FitnessSession() override;

    void ConnectionTimeout() override;
    // Closes the connection, reports SessionDeleted, then deletes itself.
    void DeleteLater() override;
    const WatchID &GetWatchID() const override { return mWatchID; }
    ISessionListener *GetListener() const override { return mListener; }
    void SetListener(ISessionListener *listener) override { mListener = listener; }
    void ConnectionRemoved(const DeviceDetails &device) override;
    void UpdateConnectionIfNeeded(const DeviceDetails &device) override;
    void GetDeviceInfo() override;
    void ListFiles() override;
    void ReadFile(const std::string &fileId) override;
    void WriteFile(const std::string &fileId, const QByteArray &data) override;
    void RestRequest(const std::string &url, const QByteArray &body) override;
    void DoDeleteFile(const std::string &fileId) override;
    void SetTime(int seconds) override;
    void Reboot() override;
    void Format() override;
    void HardwareReset() override;
    void UpdateEphemeris(bool wait) override;
    void CheckEphemeris() override;
    void GetSettings(const SessionSettings &request) override;
    void ClearPendingCommands() override { }

private:
    // An empty info takes the connection's own account of the failure.
    void raiseError(int code, std::wstring info, const std::string &file);
    void doRestRequest(const std::string &url, const QByteArray &body);

    WatchID mWatchID;
    ISessionListener *mListener;
    WatchConnectionFactory *mFactory;
    std::unique_ptr<IWatchConnection> mConnection;
};
