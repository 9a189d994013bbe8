/*
 * Carries commands to the watch and matches its replies. A command is laid out in the context's
 * outgoing message, written as one HID report, and answered through the read thread, which fills
 * the context's reply message. A reply counts only when its sequence number equals the one last
 * prepared. The same context holds the debug text that these steps append to and that a caller
 * collects separately.
 */
#include "CorvelTransport_p.h"

#include <hidapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr int kMaxReceiveRetries = 5;
constexpr int kMaxResends = 5;

enum class WriteFailure { Timeout, Io, Other };

// hidapi's libusb back end does not say why a write failed; only a named kind other than a
// time-out or an I/O error fails at once, anything unnamed is treated as a time-out.
WriteFailure classify(const wchar_t *error)
{
    if (!error)
        return WriteFailure::Timeout;
    if (std::wcsstr(error, L"LIBUSB_ERROR_IO") || std::wcsstr(error, L"Input/Output"))
        return WriteFailure::Io;
    // Must come before the general prefix test below, since LIBUSB_ERROR_TIMEOUT also contains
    // LIBUSB_ERROR_ and would otherwise get no retries.
    if (std::wcsstr(error, L"TIMEOUT") || std::wcsstr(error, L"timed out"))
        return WriteFailure::Timeout;
    if (std::wcsstr(error, L"LIBUSB_ERROR_"))
        return WriteFailure::Other;
    return WriteFailure::Timeout;
}

int retriesFor(WriteFailure kind)
{
    switch (kind) {
    case WriteFailure::Io:
        return 1;
    case WriteFailure::Timeout:
        return 3;
    case WriteFailure::Other:
        break;
    }
    return 0;
}

int writeReport(Context *ctx)
{
    const auto *report = reinterpret_cast<const unsigned char *>(&ctx->outMsg);
    int result = hid_write(ctx->device, report, ctx->reportLength);
    if (result >= 0)
        return result;
    // The first failure fixes the number of retries: a time-out allows three, so four writes in
    // all, even if a later attempt fails with an I/O error.
    const int retries = retriesFor(classify(hid_error(ctx->device)));
    for (int retry = 1; retry <= retries; ++retry) {
        // The retry line is this layer's own output on stdout, not a log line.
        std::printf("hid_write() returned %d, retry %d...", result, retry);
        std::fflush(stdout);
        result = hid_write(ctx->device, report, ctx->reportLength);
        if (result >= 0 || retriesFor(classify(hid_error(ctx->device))) == 0)
            break;
    }
    return result;
}

// A write whose reply is waited for next: the reader hands a quick reply straight over.
int sendExpectingReply(Context *ctx)
{
    if (ctx->readThread)
        ctx->readThread->ExpectResponse();
    const int sent = CorvelClient_SendMsg(ctx);
    // A failed write brings no reply, so the announced waiter is taken back; left in place, it
    // would let the reader overwrite the reply message with nobody waiting.
    if (!sent && ctx->readThread)
        ctx->readThread->WithdrawResponse();
    return sent;
}

} // namespace

// Call this before CorvelClient_PrepLongMsg, because it clears the payload. The length byte also
// counts the sequence and command bytes, so a payload of 4 gives 6. The sequence number wraps from
// 255 to 0.
void CorvelClient_PrepMsg(Context *ctx, unsigned char payloadLength, unsigned char command)
{
    std::memset(ctx->outMsg.payload, 0, kCorvelPayloadSize);
    ctx->outMsg.reportId = 0x09;
    ctx->outMsg.length = static_cast<unsigned char>(payloadLength + 2);
    ctx->outMsg.sequence = ++ctx->sequence;
    ctx->outMsg.command = command;
}

void CorvelClient_PrepLongMsg(Context *ctx, unsigned char length, const unsigned char *data)
{
    std::memcpy(ctx->outMsg.payload, data, std::min<unsigned>(length, kCorvelPayloadSize));
}

int CorvelClient_SendMsg(Context *ctx)
{
    const int result = writeReport(ctx);
    if (result < 0) {
        const wchar_t *error = hid_error(ctx->device);
        log(ctx, "HID write error: %d %ls\n", result, error ? error : L"");
        return 0;
    }
    return 1;
}

// Returns 1 once the reply message holds the matching reply, otherwise 0. A resend repeats the
// outgoing message with its sequence number unchanged, so a late reply to an earlier copy still
// matches. The sixth mismatch in one call gives up.
int CorvelClient_WaitMsg(Context *ctx)
{
    if (!ctx->readThread)
        return 0;
    int receiveRetries = 0;
    int resends = 0;
    for (;;) {
        const int result = ctx->readThread->WaitHidResponse();
        if (result == CorvelReadThread::Failure)
            return 0;
        // As this wait has no deadline, the result here is Stopped; the next wait then finds the
        // thread ended and returns Failure.
        if (result != CorvelReadThread::Response) {
            if (receiveRetries == kMaxReceiveRetries)
                return 0;
            log(ctx, "Failed to receive, retry %d\n", ++receiveRetries);
            continue;
        }
        if (ctx->replyMsg.sequence == ctx->sequence)
            return 1;
        if (resends == kMaxResends)
            return 0;
        log(ctx, "Received %d bytes but with USB sequence error, sent : %d, rxd: %d, resending\n",
            int(ctx->replyMsg.length), int(ctx->sequence), int(ctx->replyMsg.sequence));
        if (!sendExpectingReply(ctx))
            return 0;
        ++resends;
    }
}

int CorvelClient_SendAndWaitForMsg(Context *ctx)
{
    // The short circuit matters: after a failed write, the wait without a deadline could block
    // indefinitely.
    return sendExpectingReply(ctx) && CorvelClient_WaitMsg(ctx);
}

void CorvelClient_DumpMsg(Context *ctx, const _CorvelMessage *message)
{
    log(ctx, "repId: %02x\n", message->reportId);
    log(ctx, "len  : %02x\n", message->length);
    log(ctx, "seq  : %02x\n", message->sequence);
    log(ctx, "cmd  : %02x\n", message->command);
    // Never beyond what one report of this watch carries.
    const int count = std::min(int(message->length) - 2, int(ctx->reportLength) - 4);
    // A length below 2 makes the count negative, so nothing is printed.
    for (int i = 0; i < count; ++i)
        log(ctx, "%02x %c ", message->payload[i], message->payload[i]);
    log(ctx, "\n");
}

void log(Context *ctx, const char *format, ...)
{
    if (!ctx || !ctx->logBuffer)
        return;
    const int room = kCorvelLogBufferSize - 2 - ctx->logFill;
    if (room <= 0)
        return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(ctx->logBuffer.get() + ctx->logFill, size_t(room), format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length, so it is capped at what was stored. An empty
    // buffer has room 1022: at most 1021 characters plus the space, leaving index 1022 for the
    // terminator.
    ctx->logFill += std::min(n, room - 1);
    ctx->logBuffer[ctx->logFill++] = ' ';
}

void CorvelClient_EnabledExternalLogging(Context *ctx, bool on)
{
    if (on) {
        ctx->logBuffer.reset(new char[kCorvelLogBufferSize]());
    } else {
        ctx->logBuffer.reset();
    }
    ctx->logFill = 0;
}

// The text stays in the context's buffer, and the next log call overwrites it from the start, so
// use or copy it first.
const char *CorvelClient_GetLoggingBuffer(Context *ctx)
{
    if (!ctx->logBuffer)
        return nullptr;
    ctx->logBuffer[ctx->logFill] = '\0';
    ctx->logFill = 0;
    return ctx->logBuffer.get();
}

int delta_t(timespec *result, const timespec *start, const timespec *end)
{
    result->tv_sec = end->tv_sec - start->tv_sec;
    result->tv_nsec = end->tv_nsec - start->tv_nsec;
    // One borrow suffices when both inputs have nanoseconds below one second: 1.9 s to 3.2 s gives
    // 2 s and -700000000 ns, then 1 s and 300000000 ns.
    if (result->tv_nsec < 0) {
        result->tv_nsec += 1000000000L;
        result->tv_sec -= 1;
        return 1;
    }
    return 0;
}
