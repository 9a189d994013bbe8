/*
 * Implements the session interface with empty bodies, so a test can pass it as the sender of a
 * result without a thread, a connection or a watch behind it. The id is built once from the given
 * text, and GetWatchID returns a reference to that member, so the object must outlive any use of
 * the reference.
 */
#pragma once

#include "ISession.h"
#include "WatchID.h"

// Stands in for a watch's session when a test reports results to the manager itself: only
// its watch id is read.
class ReportingSession : public ISession
{
public:
    explicit ReportingSession(const std::wstring& muid)
        : mId(muid)
    {
    }

    void ConnectionTimeout() override {}
    void DeleteLater() override {}
    const WatchID& GetWatchID() const override { return mId; }
    // Null, so there is no way back to the manager from here: tests call its listener methods
    // themselves.
    ISessionListener* GetListener() const override { return nullptr; }
    void SetListener(ISessionListener*) override {}
    void ConnectionRemoved(const DeviceDetails&) override {}
    void UpdateConnectionIfNeeded(const DeviceDetails&) override {}
    void GetDeviceInfo() override {}
    void ListFiles() override {}
    void ReadFile(const std::string&) override {}
    void WriteFile(const std::string&, const QByteArray&) override {}
    void RestRequest(const std::string&, const QByteArray&) override {}
    void DoDeleteFile(const std::string&) override {}
    void SetTime(int) override {}
    void Reboot() override {}
    void Format() override {}
    void HardwareReset() override {}
    void UpdateEphemeris(bool) override {}
    void CheckEphemeris() override {}
    void GetSettings(const SessionSettings&) override {}
    void ClearPendingCommands() override {}

private:
    WatchID mId;
};
