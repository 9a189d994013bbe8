/*
 * Defines the command set through which a connection drives a watch, whether the implementation
 * talks to hardware or imitates it. Results come back through reference or pointer arguments,
 * while the int return reports how the call went. File work is split into create, append and close
 * for writing, and open and read for reading, each step naming the file by its id. UI prods are
 * sent with one call, and their notifications are collected with another.
 */
#pragma once

#include "CorvelRecords.h"
#include "tether_export.h"

#include <vector>

// Declared here in the same form as in hidapi, so that users of the interface need not include the
// library's header.
struct hid_device_;
typedef struct hid_device_ hid_device;

// One watch as the connection sees it: one operation per command. CorvelClient speaks to a
// real watch over HID; the simulated watch answers from a folder.
class TETHER_EXPORT ICorvelClient
{
public:
    struct BatteryState
    {
        unsigned millivolts = 0;
        unsigned char percent = 0;
        unsigned char charging = 0;  // 0 not charging, 1 charging
        unsigned char error = 0;     // 0 none, 1 error, 2 the watch cannot report it
    };

    // The counters start at 0, so code that turns processed and total into a fraction must first
    // test total.
    struct PayloadStatus
    {
        unsigned state = 0;
        unsigned processed = 0;
        unsigned total = 0;
    };

    // Virtual, so that a client can be deleted through a pointer to this interface.
    virtual ~ICorvelClient() = default;

    virtual unsigned getMaxReadLen() const = 0;
    virtual unsigned getMaxAppendLen() const = 0;
    virtual hid_device *CorvelClient_GetHidHandle() const = 0;
    virtual int CorvelClient_TryCmdSupported(unsigned char command) = 0;
    virtual int CorvelClient_FileCheck() = 0;
    virtual int CorvelClient_DirList(unsigned selector1, unsigned selector2, std::vector<_CorvelClient_stat> &list) = 0;
    virtual int CorvelClient_FileCreate(unsigned fileId, unsigned size) = 0;
    // The length is an unsigned char, so one call carries at most 255 bytes and larger data takes
    // several calls. A length of 256 would arrive as 0, whatever getMaxAppendLen returns.
    virtual int CorvelClient_FileAppend(unsigned fileId, const unsigned char *data, unsigned char length) = 0;
    virtual int CorvelClient_FileClose(unsigned fileId) = 0;
    virtual int CorvelClient_FileStat(unsigned fileId, _CorvelClient_stat *stat) = 0;
    virtual int CorvelClient_FileCrc(unsigned fileId, _CvlFileCrcResponse *response) = 0;
    virtual int CorvelClient_FileOpenForRead(unsigned fileId) = 0;
    // The same 255-byte limit holds here; count is separate from the requested length, so a short
    // read can be told apart.
    virtual int CorvelClient_FileRead(unsigned fileId, unsigned char *dst, unsigned char length, unsigned *count) = 0;
    virtual int CorvelClient_FileDelete(unsigned fileId) = 0;
    virtual int CorvelClient_FormatFilesystem() = 0;
    virtual int CorvelClient_PrepreTransportMode() = 0;
    virtual int CorvelClient_Reboot() = 0;
    virtual int CorvelClient_GetTime(_platform_time *time) = 0;
    virtual int CorvelClient_SetTime(const _platform_time *time) = 0;
    virtual int CorvelClient_FileMount() = 0;
    virtual int CorvelClient_UpdateEphemeris(char *status) = 0;
    virtual int CorvelClient_GetPayloadStatus(PayloadStatus &status) = 0;
    virtual int CorvelClient_ResetGSD(char *status) = 0;
    virtual int CorvelClient_GetHwRevision(unsigned &revision) = 0;
    virtual int CorvelClient_GetProductId(unsigned &productId) = 0;
    virtual int CorvelClient_GetSwVersion(char *version) = 0;
    virtual int CorvelClient_GetFileVolumeStatus(unsigned &internalStatus, unsigned &externalStatus) = 0;
    virtual int CorvelClient_GetRecoverMode(unsigned &mode) = 0;
    virtual int CorvelClient_ShowVoltageVbat(BatteryState &state) = 0;
    virtual int CorvelClient_ShowBluetoothVersion(unsigned &version) = 0;
    virtual int CorvelClient_RunTest(const char *text) = 0;
    virtual int CorvelClient_SendUiProd(_CvlUiProdMsg &prod) = 0;
    // The two overloads share a name: a class that overrides just one hides the other from callers
    // that use the class type directly.
    virtual int CorvelClient_WaitForNotification(_CvlUiProdNotify &notify) = 0;
    // Wait result: 2 notification, 3 stopped, 4 time-out, 5 failure.
    virtual int CorvelClient_WaitForNotification(_CvlUiProdNotify &notify, unsigned ms) = 0;
    virtual int CorvelClient_EnabledExternalLogging(bool on) = 0;
    virtual const char *CorvelClient_GetLoggingBuffer() = 0;
};
