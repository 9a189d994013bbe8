#pragma once

#include "ICorvelClient.h"
#include "tether_export.h"

#include <fstream>
#include <map>
#include <memory>
#include <string>

// A simulated watch: every watch file is a regular file "0x" + 8 hex digits in the watch's
// folder (links are never followed), and the watch's identity and behaviour come from the
// JSON file "devinfo" there.
class TETHER_EXPORT CorvelTestClient : public ICorvelClient
{
public:
    // The open streams of one watch file.
    struct FileInfo
    {
        std::ifstream reader;
        std::ofstream writer;
    };

    // Throws when a "devinfo" member has the wrong JSON type.
    CorvelTestClient(const std::string &muid, const std::string &folder);
    ~CorvelTestClient() override;

    bool isConnected() const { return !mFailToConnect; }
    std::string getWatchFile(unsigned int id) const;
    FileInfo *getFileInfo(unsigned int id, bool create);

    unsigned getMaxReadLen() const override;
    unsigned getMaxAppendLen() const override;
    hid_device *CorvelClient_GetHidHandle() const override;
    int CorvelClient_TryCmdSupported(unsigned char command) override;
    int CorvelClient_FileCheck() override;
    // Lists the regular, non-empty files named "0x" + 8 lower-case hex digits; any other
    // entry led by "0x" is passed over with a warning line.
    int CorvelClient_DirList(unsigned selector1, unsigned selector2, std::vector<_CorvelClient_stat> &list) override;
    int CorvelClient_FileCreate(unsigned fileId, unsigned size) override;
    int CorvelClient_FileAppend(unsigned fileId, const unsigned char *data, unsigned char length) override;
    int CorvelClient_FileClose(unsigned fileId) override;
    int CorvelClient_FileStat(unsigned fileId, _CorvelClient_stat *stat) override;
    int CorvelClient_FileCrc(unsigned fileId, _CvlFileCrcResponse *response) override;
    int CorvelClient_FileOpenForRead(unsigned fileId) override;
    int CorvelClient_FileRead(unsigned fileId, unsigned char *dst, unsigned char length, unsigned *count) override;
    int CorvelClient_FileDelete(unsigned fileId) override;
    int CorvelClient_FormatFilesystem() override;
    int CorvelClient_PrepreTransportMode() override;
    int CorvelClient_Reboot() override;
    int CorvelClient_GetTime(_platform_time *time) override;
    int CorvelClient_SetTime(const _platform_time *time) override;
    int CorvelClient_FileMount() override;
    int CorvelClient_UpdateEphemeris(char *status) override;
    int CorvelClient_GetPayloadStatus(PayloadStatus &status) override;
    int CorvelClient_ResetGSD(char *status) override;
    int CorvelClient_GetHwRevision(unsigned &revision) override;
    int CorvelClient_GetProductId(unsigned &productId) override;
    int CorvelClient_GetSwVersion(char *version) override;
    // Throws std::domain_error when "volumeStatus" does not hold decimal numbers.
    int CorvelClient_GetFileVolumeStatus(unsigned &internalStatus, unsigned &externalStatus) override;
    int CorvelClient_GetRecoverMode(unsigned &mode) override;
    int CorvelClient_ShowVoltageVbat(BatteryState &state) override;
    int CorvelClient_ShowBluetoothVersion(unsigned &version) override;
    int CorvelClient_RunTest(const char *text) override;
    int CorvelClient_SendUiProd(_CvlUiProdMsg &prod) override;
    int CorvelClient_WaitForNotification(_CvlUiProdNotify &notify) override;
    int CorvelClient_WaitForNotification(_CvlUiProdNotify &notify, unsigned ms) override;
    int CorvelClient_EnabledExternalLogging(bool on) override;
    const char *CorvelClient_GetLoggingBuffer() override;

private:
    std::string folderEntry(const char *name) const;
    void readDevInfo();
    void writeDevInfo() const;

    std::string mMUID;
    std::string mFolder;
    unsigned int mHwRevision = 0;
    std::string mSwVersion = "0.0.0";
    unsigned int mProductId = 0; // as reported: the "productId" value byte-reversed
    unsigned int mRecoveryMode = 1;
    unsigned int mBLEVersion = 0;
    unsigned int mBatteryPercent = 100;
    _platform_time mTime;
    std::map<unsigned int, std::unique_ptr<FileInfo>> mFiles;
    unsigned int mPayloadStatus = 2;
    unsigned int mPayloadPolls = 0;
    bool mFirmwarePending = false;
    bool mFailToConnect = false;
    int mRestStatus = 200;
    // "readDelayMs": the wait before each file opens for reading.
    unsigned int mReadDelayMs = 0;
};
