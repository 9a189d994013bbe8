/*
 * Drives one watch through the ICorvelClient interface and adds a group of test, display and pipe
 * commands declared without override. The protocol state sits behind the forward-declared
 * Protocol, so code that includes this header needs none of the protocol headers. The protocol
 * layer reaches that state through protocol(), while the class keeps the serial number, product id
 * and report length beside it.
 */
#pragma once

#include "ICorvelClient.h"
#include "tether_export.h"

#include <cwchar>
#include <memory>

struct _CorvelMessage;

// The protocol client of one open watch: owns the protocol context and its read thread from
// construction to destruction. It never opens or closes the device; its owner closes the
// device after deleting the client.
class TETHER_EXPORT CorvelClient : public ICorvelClient
{
public:
    CorvelClient(hid_device *device, unsigned short productId);
    // Protocol is incomplete in this header, so the destructor has to be defined where the full
    // struct is visible; unique_ptr cannot delete an incomplete type.
    ~CorvelClient() override;

    unsigned getMaxReadLen() const override;
    unsigned getMaxAppendLen() const override;
    hid_device *CorvelClient_GetHidHandle() const override;
    // The command functions that take a Context share many of these names. Inside a member body
    // the plain name finds the member first, so reaching the command function needs a leading ::.
    int CorvelClient_TryCmdSupported(unsigned char command) override;
    int CorvelClient_FileCheck() override;
    int CorvelClient_DirList(unsigned selector1, unsigned selector2, std::vector<_CorvelClient_stat> &list) override;
    int CorvelClient_FileCreate(unsigned fileId, unsigned size) override;
    // The command function of the same name accepts at most 246 bytes a call, so 500 bytes need
    // three appends of 246, 246 and 8.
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
    int CorvelClient_GetFileVolumeStatus(unsigned &internalStatus, unsigned &externalStatus) override;
    int CorvelClient_GetRecoverMode(unsigned &mode) override;
    int CorvelClient_ShowVoltageVbat(BatteryState &state) override;
    int CorvelClient_ShowBluetoothVersion(unsigned &version) override;
    int CorvelClient_RunTest(const char *text) override;
    int CorvelClient_SendUiProd(_CvlUiProdMsg &prod) override;
    int CorvelClient_WaitForNotification(_CvlUiProdNotify &notify) override;
    // Both overloads are declared because declaring only one would hide the other from calls made
    // through CorvelClient.
    int CorvelClient_WaitForNotification(_CvlUiProdNotify &notify, unsigned ms) override;
    int CorvelClient_EnabledExternalLogging(bool on) override;
    const char *CorvelClient_GetLoggingBuffer() override;

    int CorvelClient_Factorytest(int mode);
    int CorvelClient_FileSeek(unsigned fileId, unsigned offset);
    int CorvelClient_EnableFactoryTest();
    int CorvelClient_DisableFactoryTest();
    int CorvelClient_ShowDeviceSN();
    int CorvelClient_ShowJenkinsInfo();
    int CorvelClient_ShowBitmap(unsigned bitmapId);
    int CorvelClient_ProcessUsbPipeInMsg(_CorvelMessage *message, unsigned char *dst, unsigned *length);
    int CorvelClient_DumpToFromUsbPipe(const unsigned char *out, unsigned outLength, unsigned char *in,
                                       unsigned inLength, unsigned *received);

    // Stops the read thread ahead of the destructor (the stand-alone disconnect does so).
    void StopReadThread();

    // The protocol state of this watch; only the protocol layer sees inside it
    // (CorvelClient_ContextOf).
    struct Protocol;
    // The pointer is borrowed: the client keeps ownership, and it dangles once the client is
    // destroyed.
    Protocol *protocol() { return m_protocol.get(); }

    static unsigned CrcCalculateCrc32(const unsigned char *data, int length);

private:
    CorvelClient(const CorvelClient &) = delete;
    CorvelClient &operator=(const CorvelClient &) = delete;

    void copyNotification(_CvlUiProdNotify &notify);

    std::unique_ptr<Protocol> m_protocol;
    // Zero-filled, so it reads as an empty string until it is set; it holds 254 characters and a
    // terminator.
    wchar_t m_serialNumber[255] = {};
    // This field and the next have no default value, so the constructor must set both.
    unsigned short m_productId;
    unsigned short m_reportLength;
};
