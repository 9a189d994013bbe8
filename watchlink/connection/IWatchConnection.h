#pragma once

#include "FitnessDeviceInfo.h"
#include "IFileProgressCallback.h"
#include "SessionSettings.h"
#include "WatchFile.h"
#include "WatchID.h"
#include "tether_export.h"

#include <string>
#include <vector>

// One watch connection as its session uses it. Operations report failure as false; the
// reason is in the last-error record.
class TETHER_EXPORT IWatchConnection
{
public:
    // Settings every new connection gets from the factory.
    struct Info
    {
        int debugLevel = 0;            // bit 0: connection logging and the protocol debug log
        std::string systemTestDir;     // folder of the simulated watches
    };

    struct TETHER_EXPORT Error
    {
        ~Error();
        std::wstring message;
        std::wstring hidError;
        std::wstring step;             // the client call last started
    };

    virtual ~IWatchConnection();

    virtual const WatchID &getID() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool GetDeviceInfo(FitnessDeviceInfo &info) const = 0;
    virtual bool ListFiles(std::vector<WatchFile> &files) const = 0;
    virtual bool ReadFile(WatchFile &file, IFileProgressCallback *progress) const = 0;
    virtual bool WriteFile(const WatchFile &file, bool verify, IFileProgressCallback *progress) = 0;
    virtual bool DoDeleteFile(const WatchFile &file) = 0;
    virtual bool StatFile(WatchFile &file) const = 0;
    virtual bool GetTime(int &seconds) const = 0;
    virtual bool SetTime(int seconds) = 0;
    virtual bool Format() = 0;
    virtual bool HardwareReset(std::string &status) = 0;
    virtual bool Reboot() = 0;
    virtual bool UpdateEphemeris(std::string &status) = 0;
    virtual bool GetEphemerisState(bool &notDecoded) = 0;
    virtual bool GetSettings(const SessionSettings &request, SessionSettings &answer) = 0;
    virtual bool ProdUI(int kind, WatchFile &file, int seconds) = 0;
    // A copy of the record; `clear` then empties its message and HID text (the step stays).
    virtual Error LastError(bool clear) const = 0;
    // The watchdog's report of a whole time limit without progress.
    virtual void Timeout() = 0;
};
