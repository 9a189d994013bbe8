#pragma once

#include "CorvelRecords.h"
#include "CorvelTransport_p.h"

#include <cstdint>
#include <vector>

// The Corvel command set: one function per command, each preparing its report, exchanging it
// and reading the reply from the context. Every one returns 1 on success and 0 on failure.

// Cluster reader output; the caller frees `data` with free().
struct Buffer
{
    unsigned char *data = nullptr;
    int size = 0;
};

struct _userevent
{
    unsigned word0 = 0;
    unsigned word1 = 0;
    unsigned word2 = 0;
};

struct _autotest_Mode
{
    unsigned tm = 0;
};

struct _playback_event
{
    unsigned words[4] = {};
    unsigned count = 0;
    const unsigned *data = nullptr;
};

// Largest data of one append, and the bounds of the text and record commands.
constexpr unsigned kCorvelMaxAppend = 246;
constexpr unsigned kCorvelMaxRunTestText = 250;
constexpr unsigned kCorvelMaxPlaybackWords = 58;
// A listing that never ends would grow without bound; the watch holds far fewer files.
constexpr std::size_t kCorvelMaxListEntries = 65536;

// The code actually sent: product 0x7476 uses 232 to 238 for 54 to 60.
unsigned char CorvelClient_CommandCode(const Context *ctx, unsigned char command);
// The reply's payload word at `offset`, big-endian.
unsigned CorvelClient_ReplyWord(const Context *ctx, unsigned offset);
// Copies the reply text at payload offset 0 into `dst` (room for maxChars + 1), never
// reading beyond the reply report.
void CorvelClient_ReplyText(const Context *ctx, char *dst, unsigned maxChars);

// --- File commands ---------------------------------------------------------------------------
int CorvelClient_FileCreate(Context *ctx, unsigned fileId, unsigned size);
int CorvelClient_FileDelete(Context *ctx, unsigned fileId);
int CorvelClient_FileAppend(Context *ctx, unsigned fileId, const unsigned char *data, unsigned char length);
int CorvelClient_FileStat(Context *ctx, unsigned fileId, _CorvelClient_stat *stat);
int CorvelClient_FileOpenForRead(Context *ctx, unsigned fileId);
int CorvelClient_FileRead(Context *ctx, unsigned fileId, unsigned char *dst, unsigned char length, unsigned *count);
int CorvelClient_FileSeek(Context *ctx, unsigned fileId, unsigned offset);
int CorvelClient_FileClose(Context *ctx, unsigned fileId);
int CorvelClient_FileMount(Context *ctx);
int CorvelClient_FormatFilesystem(Context *ctx);
int CorvelClient_FileCheck(Context *ctx);
int CorvelClient_DirList(Context *ctx, unsigned selector1, unsigned selector2, std::vector<_CorvelClient_stat> &list);
int CorvelClient_ClusterList(Context *ctx, unsigned selector1, unsigned selector2);
int CorvelClient_FileSystemStatus(Context *ctx);
int CorvelClient_ReadClusters(Context *ctx, Buffer *buffer, unsigned first, unsigned second);
int CorvelClient_ClusterDataRead(Context *ctx, unsigned char *dst, unsigned char length, unsigned *count);
int CorvelClient_FileCrc(Context *ctx, unsigned fileId);
int CorvelClient_GetFileVolumeStatus(Context *ctx);

// --- Device commands -------------------------------------------------------------------------
int CorvelClient_UsbResponse(Context *ctx);
int CorvelClient_Reboot(Context *ctx, unsigned mode);
int CorvelClient_GetTime(Context *ctx, _platform_time *time);
int CorvelClient_SetTime(Context *ctx, const _platform_time *time);
int CorvelClient_Factorytest(Context *ctx, int mode);
int CorvelClient_EnableFactoryTest(Context *ctx);
int CorvelClient_DisableFactoryTest(Context *ctx);
int CorvelClient_ReadVbat(Context *ctx, unsigned *millivolts);
int CorvelClient_ReadBatteryState(Context *ctx, unsigned char *percent, unsigned char *charging, unsigned char *error);
int CorvelClient_ShowVoltageVbat(Context *ctx);
int CorvelClient_ShowDeviceSN(Context *ctx);
int CorvelClient_ShowBitmap(Context *ctx, unsigned bitmapId);
int CorvelClient_UpdateEphemeris(Context *ctx);
int CorvelClient_ResetGSD(Context *ctx);
int CorvelClient_GetHwRevision(Context *ctx);
int CorvelClient_GetProductId(Context *ctx);
int CorvelClient_GetSwVersion(Context *ctx);
int CorvelClient_GetRecoverMode(Context *ctx);
int CorvelClient_UserEvent(Context *ctx, const _userevent *event);
int CorvelClient_Screenshot(Context *ctx);
int CorvelClient_SetAutoTestMode(Context *ctx, const _autotest_Mode *mode);
int CorvelClient_AutotestPlaybackEvent(Context *ctx, const _playback_event *event);
int CorvelClient_ShowBluetoothVersion(Context *ctx);
int CorvelClient_ShowJenkinsInfo(Context *ctx);
int CorvelClient_RunTest(Context *ctx, const char *text);
int CorvelClient_GetPayloadStatus(Context *ctx);
int CorvelClient_GetGenericPipe(Context *ctx, const char *text);
int CorvelClient_GetBootMode(Context *ctx);
int CorvelClient_SetBootMode(Context *ctx, int mode, const unsigned *values);
int CorvelClient_GetPlatformConfigId(Context *ctx);
int CorvelClient_ScreenDescription(Context *ctx);
int CorvelClient_MockPause(Context *ctx);
int CorvelClient_MockResume(Context *ctx);
int CorvelClient_SendUiProd(Context *ctx, unsigned char length, const unsigned char *data);
int CorvelClient_ShowMundroInfo(Context *ctx);
int CorvelClient_PrepreTransportMode(Context *ctx);

int CorvelClient_ProcessUsbPipeInMsg(const _CorvelMessage *message, unsigned char *dst, unsigned *length);
int CorvelClient_DumpToFromUsbPipe(const unsigned char *out, unsigned outLength, unsigned char *in,
                                   unsigned inLength, unsigned *received);

int Platform_TimeGetLocal(_platform_time *time);
void Platform_TimeDump(const _platform_time *time);
