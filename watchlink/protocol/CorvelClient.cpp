/*
 * Puts a class in front of free protocol functions that work on a Context, which this client owns
 * as m_protocol. A typical method runs one command through the free function of the same name and
 * then picks its results out of the reply by byte offset. The reply message is shared by the
 * commands, so its values have to be taken before the next command is sent. Notifications have a
 * separate message, which is copied under the read thread's mutex. The constructor ties device,
 * report length and read thread together, and the destructor takes them apart.
 */
#include "CorvelClient.h"

#include "CorvelCommands_p.h"
#include "Crc.h"

#include <hidapi.h>

#include <cstring>

// Adds nothing to Context; deriving from it lets m_protocol.get() be passed wherever the free
// functions expect a Context.
struct CorvelClient::Protocol : Context
{
};

Context *CorvelClient_ContextOf(CorvelClient *client)
{
    return client->protocol();
}

namespace {

// The read and append limits below derive from this length, so a product given the wrong one would
// also get wrong transfer sizes.
unsigned short reportLengthFor(unsigned short productId)
{
    return productId == 0x7474 || productId == 0x7480 ? 64 : 256;
}

} // namespace

CorvelClient::CorvelClient(hid_device *device, unsigned short productId)
    : m_protocol(std::make_unique<Protocol>())
    , m_productId(productId)
    , m_reportLength(reportLengthFor(productId))
{
    // A failed query leaves an empty serial number instead of undefined content.
    if (hid_get_serial_number_string(device, m_serialNumber, 255) < 0)
        m_serialNumber[0] = L'\0';
    // Guarantees a terminator even if the library filled all 255 elements it was offered.
    m_serialNumber[254] = L'\0';
    m_protocol->device = device;
    m_protocol->reportLength = m_reportLength;
    m_protocol->productId = productId;
    // The read thread receives the addresses of both message buffers inside the Context, so the
    // Context has to outlive it.
    m_protocol->readThread = std::make_unique<CorvelReadThread>(device, &m_protocol->replyMsg, &m_protocol->notifyMsg,
                                                              m_reportLength);
}

CorvelClient::~CorvelClient()
{
    // The read thread object is destroyed while the message buffers it points to still exist. The
    // device pointer is merely cleared afterwards; there is no hid_close() call here.
    m_protocol->logBuffer.reset();
    m_protocol->readThread.reset();
    m_protocol->device = nullptr;
}

unsigned CorvelClient::getMaxReadLen() const
{
    // Gives 50 for 64-byte reports and 242 for 256-byte ones; both fit the unsigned char length of
    // CorvelClient_FileRead().
    return m_reportLength - 14u;
}

unsigned CorvelClient::getMaxAppendLen() const
{
    // Gives 54 or 246, which fit the unsigned char length of CorvelClient_FileAppend(). Longer
    // data has to be split by the caller.
    return m_reportLength - 10u;
}

hid_device *CorvelClient::CorvelClient_GetHidHandle() const
{
    return m_protocol->device;
}

// Probes a command by sending it and waiting for an answer. A 0 can mean that the device does not
// respond, that sending failed or that the wait failed, so it does not prove that the command is
// unsupported.
int CorvelClient::CorvelClient_TryCmdSupported(unsigned char command)
{
    Context *ctx = m_protocol.get();
    if (!::CorvelClient_UsbResponse(ctx)) {
        log(ctx, "USB device found, but not responding to vendor-specific requests\n");
        return 0;
    }
    CorvelClient_PrepMsg(ctx, 0, command);
    if (!CorvelClient_SendMsg(ctx)) {
        log(ctx, "USB device found, but error sending vendor-specific request 0x%02x\n", unsigned(command));
        return 0;
    }
    // The reply's content is not examined here; a successful wait is enough to count as supported.
    if (!CorvelClient_WaitMsg(ctx)) {
        log(ctx, "CorvelClient_WaitMsg() failed error\n");
        return 0;
    }
    return 1;
}

int CorvelClient::CorvelClient_FileCheck()
{
    // The leading :: selects the free function; without it, name lookup would stop at this member
    // of the same name. The other forwarding methods depend on this too.
    return ::CorvelClient_FileCheck(m_protocol.get());
}

int CorvelClient::CorvelClient_DirList(unsigned selector1, unsigned selector2, std::vector<_CorvelClient_stat> &list)
{
    return ::CorvelClient_DirList(m_protocol.get(), selector1, selector2, list);
}

int CorvelClient::CorvelClient_FileCreate(unsigned fileId, unsigned size)
{
    return ::CorvelClient_FileCreate(m_protocol.get(), fileId, size);
}

int CorvelClient::CorvelClient_FileAppend(unsigned fileId, const unsigned char *data, unsigned char length)
{
    return ::CorvelClient_FileAppend(m_protocol.get(), fileId, data, length);
}

int CorvelClient::CorvelClient_FileClose(unsigned fileId)
{
    return ::CorvelClient_FileClose(m_protocol.get(), fileId);
}

int CorvelClient::CorvelClient_FileStat(unsigned fileId, _CorvelClient_stat *stat)
{
    return ::CorvelClient_FileStat(m_protocol.get(), fileId, stat);
}

int CorvelClient::CorvelClient_FileCrc(unsigned fileId, _CvlFileCrcResponse *response)
{
    const int result = ::CorvelClient_FileCrc(m_protocol.get(), fileId);
    // Filled whatever the result, so check the return value before using the fields. `response`
    // may be null when only the result matters.
    if (response) {
        response->length = CorvelClient_ReplyWord(m_protocol.get(), 0);
        response->error = CorvelClient_ReplyWord(m_protocol.get(), 4);
        response->crc = CorvelClient_ReplyWord(m_protocol.get(), 8);
    }
    return result;
}

int CorvelClient::CorvelClient_FileOpenForRead(unsigned fileId)
{
    return ::CorvelClient_FileOpenForRead(m_protocol.get(), fileId);
}

int CorvelClient::CorvelClient_FileRead(unsigned fileId, unsigned char *dst, unsigned char length, unsigned *count)
{
    return ::CorvelClient_FileRead(m_protocol.get(), fileId, dst, length, count);
}

int CorvelClient::CorvelClient_FileDelete(unsigned fileId)
{
    return ::CorvelClient_FileDelete(m_protocol.get(), fileId);
}

int CorvelClient::CorvelClient_FormatFilesystem()
{
    return ::CorvelClient_FormatFilesystem(m_protocol.get());
}

int CorvelClient::CorvelClient_PrepreTransportMode()
{
    return ::CorvelClient_PrepreTransportMode(m_protocol.get());
}

int CorvelClient::CorvelClient_Reboot()
{
    return ::CorvelClient_Reboot(m_protocol.get(), 0);
}

int CorvelClient::CorvelClient_GetTime(_platform_time *time)
{
    return ::CorvelClient_GetTime(m_protocol.get(), time);
}

int CorvelClient::CorvelClient_SetTime(const _platform_time *time)
{
    return ::CorvelClient_SetTime(m_protocol.get(), time);
}

int CorvelClient::CorvelClient_FileMount()
{
    return ::CorvelClient_FileMount(m_protocol.get());
}

int CorvelClient::CorvelClient_UpdateEphemeris(char *status)
{
    const int result = ::CorvelClient_UpdateEphemeris(m_protocol.get());
    // `status` may be null and is left untouched on failure. The size of the caller's buffer is
    // not known here; a fixed 12 is passed as the limit.
    if (result && status)
        CorvelClient_ReplyText(m_protocol.get(), status, 12);
    return result;
}

int CorvelClient::CorvelClient_GetPayloadStatus(PayloadStatus &status)
{
    const int result = ::CorvelClient_GetPayloadStatus(m_protocol.get());
    // The three words at offsets 0, 4 and 8 are copied even when the command failed, so they mean
    // something only with a successful result.
    status.state = CorvelClient_ReplyWord(m_protocol.get(), 0);
    status.processed = CorvelClient_ReplyWord(m_protocol.get(), 4);
    status.total = CorvelClient_ReplyWord(m_protocol.get(), 8);
    return result;
}

int CorvelClient::CorvelClient_ResetGSD(char *status)
{
    const int result = ::CorvelClient_ResetGSD(m_protocol.get());
    if (result && status)
        CorvelClient_ReplyText(m_protocol.get(), status, 12);
    return result;
}

int CorvelClient::CorvelClient_GetHwRevision(unsigned &revision)
{
    const int result = ::CorvelClient_GetHwRevision(m_protocol.get());
    // Only the first payload element is used. On failure `revision` keeps its old value, so
    // callers should initialise it.
    if (result)
        revision = m_protocol->replyMsg.payload[0];
    return result;
}

int CorvelClient::CorvelClient_GetProductId(unsigned &productId)
{
    const int result = ::CorvelClient_GetProductId(m_protocol.get());
    if (result)
        productId = CorvelClient_ReplyWord(m_protocol.get(), 0);
    return result;
}

int CorvelClient::CorvelClient_GetSwVersion(char *version)
{
    const int result = ::CorvelClient_GetSwVersion(m_protocol.get());
    // Same rule as for the other text replies, but with a limit of 50.
    if (result && version)
        CorvelClient_ReplyText(m_protocol.get(), version, 50);
    return result;
}

int CorvelClient::CorvelClient_GetFileVolumeStatus(unsigned &internalStatus, unsigned &externalStatus)
{
    const int result = ::CorvelClient_GetFileVolumeStatus(m_protocol.get());
    // The reply carries the external status first, at offset 0, and the internal one at offset 4,
    // the reverse of the parameter order. Both are written even on failure.
    internalStatus = CorvelClient_ReplyWord(m_protocol.get(), 4);
    externalStatus = CorvelClient_ReplyWord(m_protocol.get(), 0);
    return result;
}

int CorvelClient::CorvelClient_GetRecoverMode(unsigned &mode)
{
    const int result = ::CorvelClient_GetRecoverMode(m_protocol.get());
    // Assigned regardless of the result, unlike in CorvelClient_GetHwRevision().
    mode = m_protocol->replyMsg.payload[0];
    return result;
}

// Reads the voltage first, then probes for the battery state command and reads the state only if
// the probe succeeds. A return of 0 may still leave a new millivolts value in `state`.
int CorvelClient::CorvelClient_ShowVoltageVbat(BatteryState &state)
{
    Context *ctx = m_protocol.get();
    if (!CorvelClient_ReadVbat(ctx, &state.millivolts))
        return 0;
    // A failed probe still counts as success because the voltage is known. Callers recognise this
    // case by error 2, with percent and charging set to 0 as placeholders rather than
    // measurements.
    if (!CorvelClient_TryCmdSupported(CVLMSG_BATTERYSTATE)) {
        state.percent = 0;
        state.charging = 0;
        state.error = 2;
        log(ctx, "Battery state: %u mV. State not supported\n", state.millivolts);
        return 1;
    }
    if (!CorvelClient_ReadBatteryState(ctx, &state.percent, &state.charging, &state.error)) {
        log(ctx, "send read battery state failed\n");
        return 0;
    }
    log(ctx, "Battery state: %u mV, %u %%, %s, %s\n", state.millivolts, unsigned(state.percent),
        state.charging ? "charging" : "not charging", state.error ? "error" : "no error");
    return 1;
}

int CorvelClient::CorvelClient_ShowBluetoothVersion(unsigned &version)
{
    const int result = ::CorvelClient_ShowBluetoothVersion(m_protocol.get());
    version = CorvelClient_ReplyWord(m_protocol.get(), 0);
    return result;
}

int CorvelClient::CorvelClient_RunTest(const char *text)
{
    return ::CorvelClient_RunTest(m_protocol.get(), text);
}

int CorvelClient::CorvelClient_SendUiProd(_CvlUiProdMsg &prod)
{
    // Sends the struct's bytes exactly as they lie in memory, so its layout is the message format:
    // reordering or resizing a field changes what goes to the watch.
    return ::CorvelClient_SendUiProd(m_protocol.get(), sizeof prod, reinterpret_cast<const unsigned char *>(&prod));
}

// Holding the read thread's mutex keeps the message from changing halfway through the copy. The
// read thread is dereferenced unchecked, so callers test it for null first.
void CorvelClient::copyNotification(_CvlUiProdNotify &notify)
{
    pthread_mutex_t *mutex = m_protocol->readThread->notificationMutex();
    pthread_mutex_lock(mutex);
    std::memcpy(&notify, m_protocol->notifyMsg.payload, sizeof notify);
    pthread_mutex_unlock(mutex);
}

// Reduces the outcome to 1 for a notification and 0 for anything else, and writes `notify` only in
// the first case.
int CorvelClient::CorvelClient_WaitForNotification(_CvlUiProdNotify &notify)
{
    if (!m_protocol->readThread)
        return 0;
    if (m_protocol->readThread->WaitHidNotify() != CorvelReadThread::Notify)
        return 0;
    copyNotification(notify);
    return 1;
}

// Unlike the overload without a time limit, this returns the read thread's own result code, so
// compare it with CorvelReadThread::Notify instead of treating it as a 0 or 1 answer.
int CorvelClient::CorvelClient_WaitForNotification(_CvlUiProdNotify &notify, unsigned ms)
{
    if (!m_protocol->readThread)
        return CorvelReadThread::Failure;
    const int result = m_protocol->readThread->WaitHidNotify(ms);
    if (result == CorvelReadThread::Notify)
        copyNotification(notify);
    return result;
}

int CorvelClient::CorvelClient_EnabledExternalLogging(bool on)
{
    ::CorvelClient_EnabledExternalLogging(m_protocol.get(), on);
    // Returns 1 for switching on and off alike; it carries no information about the outcome.
    return 1;
}

const char *CorvelClient::CorvelClient_GetLoggingBuffer()
{
    return ::CorvelClient_GetLoggingBuffer(m_protocol.get());
}

int CorvelClient::CorvelClient_Factorytest(int mode)
{
    return ::CorvelClient_Factorytest(m_protocol.get(), mode);
}

int CorvelClient::CorvelClient_FileSeek(unsigned fileId, unsigned offset)
{
    return ::CorvelClient_FileSeek(m_protocol.get(), fileId, offset);
}

int CorvelClient::CorvelClient_EnableFactoryTest()
{
    return ::CorvelClient_EnableFactoryTest(m_protocol.get());
}

int CorvelClient::CorvelClient_DisableFactoryTest()
{
    return ::CorvelClient_DisableFactoryTest(m_protocol.get());
}

int CorvelClient::CorvelClient_ShowDeviceSN()
{
    return ::CorvelClient_ShowDeviceSN(m_protocol.get());
}

int CorvelClient::CorvelClient_ShowJenkinsInfo()
{
    return ::CorvelClient_ShowJenkinsInfo(m_protocol.get());
}

int CorvelClient::CorvelClient_ShowBitmap(unsigned bitmapId)
{
    return ::CorvelClient_ShowBitmap(m_protocol.get(), bitmapId);
}

int CorvelClient::CorvelClient_ProcessUsbPipeInMsg(_CorvelMessage *message, unsigned char *dst, unsigned *length)
{
    // Works purely on the caller's arguments; this client's Context is not involved.
    return ::CorvelClient_ProcessUsbPipeInMsg(message, dst, length);
}

int CorvelClient::CorvelClient_DumpToFromUsbPipe(const unsigned char *out, unsigned outLength, unsigned char *in,
                                                 unsigned inLength, unsigned *received)
{
    return ::CorvelClient_DumpToFromUsbPipe(out, outLength, in, inLength, received);
}

void CorvelClient::StopReadThread()
{
    // The read thread object stays in place after stopping and is destroyed only with the client,
    // so the null checks in the notification methods do not detect a stopped thread.
    if (m_protocol->readThread)
        m_protocol->readThread->StopAndWaitToFinish();
}

unsigned CorvelClient::CrcCalculateCrc32(const unsigned char *data, int length)
{
    // Needs neither device nor Context, only `length` readable bytes at `data`.
    return crc_calculate_crc32(data, length);
}
