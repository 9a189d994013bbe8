#pragma once

#include "IWatchConnection.h"
#include "Mutex.h"
#include "tether_export.h"

#include <memory>
#include <string>

class ICorvelClient;
class IConnectionManager;
class ILogger;

// The connection to one watch over USB HID (or, for a "SYSTEST" MUID, to a simulated watch).
// Every operation runs under the manager's use lock and inactivity watchdog, records the
// client call it is making and, on failure, a message with the HID library's error text.
class TETHER_EXPORT CorvelUSBConnection : public IWatchConnection
{
public:
    // Pauses of the open search, the retried write and the golf payload wait, and the length of
    // each wait for a prod's notification; tests shorten them.
    static int sOpenRoundPauseMs;
    static int sWriteRetryPauseMs;
    static int sPayloadPollPauseMs;
    static int sProdWaitMs;

    // Opens the watch at once; without success isConnected() is false and LastError says why.
    CorvelUSBConnection(const WatchID &id, IConnectionManager *manager, const IWatchConnection::Info &info);
    ~CorvelUSBConnection() override;

    const WatchID &getID() const override;
    bool isConnected() const override;
    bool GetDeviceInfo(FitnessDeviceInfo &info) const override;
    bool ListFiles(std::vector<WatchFile> &files) const override;
    bool ReadFile(WatchFile &file, IFileProgressCallback *progress) const override;
    bool WriteFile(const WatchFile &file, bool verify, IFileProgressCallback *progress) override;
    bool DoDeleteFile(const WatchFile &file) override;
    bool StatFile(WatchFile &file) const override;
    bool GetTime(int &seconds) const override;
    bool SetTime(int seconds) override;
    bool Format() override;
    bool HardwareReset(std::string &status) override;
    bool Reboot() override;
    bool UpdateEphemeris(std::string &status) override;
    bool GetEphemerisState(bool &notDecoded) override;
    bool GetSettings(const SessionSettings &request, SessionSettings &answer) override;
    bool ProdUI(int kind, WatchFile &file, int seconds) override;
    Error LastError(bool clear) const override;
    void Timeout() override;

private:
    class Frame;
    friend class Frame;

    CorvelUSBConnection(const CorvelUSBConnection &) = delete;
    CorvelUSBConnection &operator=(const CorvelUSBConnection &) = delete;

    bool createClient();
    bool initClient();
    bool deleteClient();
    bool openSimulated(const std::string &muid);
    bool openUsb();
    void setError(const wchar_t *message) const;
    void usbLogging(const char *name) const;

    // Stores the step text, makes the call and on failure records `failure`; true on success.
    template <typename Call>
    bool step(const wchar_t *text, const wchar_t *failure, Call call) const;

    bool StatFile_nolock(WatchFile &file) const;
    bool DoDeleteFile_nolock(const WatchFile &file);
    bool readRemoteFile(WatchFile &file, IFileProgressCallback *progress) const;
    bool WaitForPayloadProcessing_nolock(const WatchFile &file, bool verify, IFileProgressCallback *progress);
    bool writeAttempt(const WatchFile &file, FileProgress &record, IFileProgressCallback *progress);

    WatchID mId;
    std::unique_ptr<ICorvelClient> mClient;
    mutable bool mCrcSupported = false;
    mutable Error mLastError;
    IConnectionManager *mManager;
    std::unique_ptr<ILogger> mLogger;
    int mDebugLevel;
    std::string mSystemTestDir;
    // Guards the error record and the client pointer against the watchdog's Timeout().
    mutable Mutex mErrorMutex;
};
