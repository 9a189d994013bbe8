/*
 * Carries out the device commands, such as time, battery, identity, test and boot mode requests,
 * and logs their outcome through the context. A request is prepared with CorvelClient_PrepMsg,
 * then its payload is filled, and then it is either sent alone or exchanged for a reply that is
 * decoded from ctx->replyMsg. Commands without a payload share the helper exchange, which also
 * maps the command code. GetTime, ReadVbat and ReadBatteryState store values for the caller, while
 * many others only log what they read. The functions at the end handle pipe messages and the host
 * clock without a context.
 */
#include "CorvelCommands_p.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

int exchange(Context *ctx, unsigned char command)
{
    // The mapping happens here, so callers use the common numbers: 55 goes out as 233 on product
    // 0x7476 and as 55 elsewhere.
    CorvelClient_PrepMsg(ctx, 0, CorvelClient_CommandCode(ctx, command));
    return CorvelClient_SendAndWaitForMsg(ctx);
}

// Sends a command that gets no reply.
int sendOnly(Context *ctx, unsigned char payloadLength, unsigned char command)
{
    CorvelClient_PrepMsg(ctx, payloadLength, CorvelClient_CommandCode(ctx, command));
    // The result tells only whether the report was sent, not whether the watch acted on it.
    return CorvelClient_SendMsg(ctx);
}

unsigned hostWord(const Context *ctx)
{
    // Takes the word in host byte order, where CorvelClient_ReplyWord reads big-endian: on a
    // little-endian host the bytes 01 00 00 00 give 1 here and 0x01000000 there. Which one fits
    // depends on the command, so the two cannot be swapped. Copying the bytes avoids an unaligned
    // read.
    unsigned value;
    std::memcpy(&value, ctx->replyMsg.payload, sizeof value);
    return value;
}

// Places a text at payload offset 0; the report declares no payload, the zero fill ends it.
void putText(Context *ctx, const char *text, size_t length)
{
    // Callers must have limited the length and called CorvelClient_PrepMsg already; there is no
    // check here, and no terminator is written.
    std::memcpy(ctx->outMsg.payload, text, length);
}

// Commands that announce themselves before sending and say only "failed" afterwards.
int announced(Context *ctx, unsigned char command, const char *announcement)
{
    // The announcements end without a line break, so "failed" completes the same log line.
    log(ctx, "%s", announcement);
    if (!exchange(ctx, command)) {
        log(ctx, "failed\n");
        return 0;
    }
    return 1;
}

} // namespace

int CorvelClient_UsbResponse(Context *ctx)
{
    if (!exchange(ctx, CVLMSG_PING)) {
        log(ctx, "USB device found, but not responding\n");
        return 0;
    }
    return 1;
}

int CorvelClient_Reboot(Context *ctx, unsigned mode)
{
    log(ctx, "Rebooting watch\n");
    CorvelClient_PrepMsg(ctx, 4, 16);
    platform_put_nl(ctx->outMsg.payload, mode);
    // No reply is awaited, so 1 means that the request went out, not that the watch has restarted.
    if (!CorvelClient_SendMsg(ctx)) {
        log(ctx, "send reboot failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_GetTime(Context *ctx, _platform_time *time)
{
    if (!time)
        return 0;
    // The first 20 is the payload length, room for five words, and the second is the command code.
    CorvelClient_PrepMsg(ctx, 20, 20);
    if (!CorvelClient_SendAndWaitForMsg(ctx)) {
        log(ctx, "err fetching time\n");
        return 0;
    }
    time->seclo = int(CorvelClient_ReplyWord(ctx, 0));
    time->sechi = int(CorvelClient_ReplyWord(ctx, 4));
    time->leapsecs = int(CorvelClient_ReplyWord(ctx, 8));
    time->timezone = int(CorvelClient_ReplyWord(ctx, 12));
    time->timedayl = int(CorvelClient_ReplyWord(ctx, 16));
    log(ctx, "Time since Jan 1, 1970:\n");
    log(ctx, "seclo   : %d     \n", time->seclo);
    log(ctx, "sechi   : %d\t \n", time->sechi);
    log(ctx, "leapsecs: %d     \n", time->leapsecs);
    log(ctx, "timezone: %d     \n", time->timezone);
    log(ctx, "timedayl: %d     \n", time->timedayl);
    // One unit of sechi stands for 0x7FFFFFFF seconds, the same split that Platform_TimeGetLocal
    // makes: sechi 1 and seclo 5 give 2147483652 before the three corrections are added. The casts
    // come before the arithmetic because that sum would overflow an int. The total is only logged.
    const long long total = (long long)time->seclo + (long long)time->sechi * 0x7FFFFFFFLL + time->leapsecs
        + time->timezone + time->timedayl;
    log(ctx, "computing total : %lld seconds\n", total);
    return 1;
}

int CorvelClient_SetTime(Context *ctx, const _platform_time *time)
{
    if (!time)
        return 0;
    CorvelClient_PrepMsg(ctx, 20, CVLMSG_SETTIME);
    // This is the order on the wire and must match the offsets that CorvelClient_GetTime reads:
    // seclo at 0, sechi at 4, leapsecs at 8, timezone at 12 and timedayl at 16.
    const int fields[] = {time->seclo, time->sechi, time->leapsecs, time->timezone, time->timedayl};
    for (unsigned i = 0; i < 5; ++i)
        platform_put_nl(ctx->outMsg.payload + 4 * i, unsigned(fields[i]));
    return CorvelClient_SendAndWaitForMsg(ctx);
}

int CorvelClient_Factorytest(Context *ctx, int mode)
{
    log(ctx, "Entering factorytest mode %d\n", mode);
    CorvelClient_PrepMsg(ctx, 4, 22);
    platform_put_nl(ctx->outMsg.payload, unsigned(mode));
    if (!CorvelClient_SendAndWaitForMsg(ctx))
        return 0;
    // The message length counts two bytes besides the payload, and the dump skips the first four
    // payload bytes, hence minus 6. The second limit keeps the loop inside the report. With a
    // length of 16 and a report of 64, the smaller of 10 and 56 gives 10 bytes. The arithmetic is
    // signed so that a short reply gives a negative count and prints nothing.
    const int count = std::min(int(ctx->replyMsg.length) - 6, int(ctx->reportLength) - 8);
    for (int i = 0; i < count; ++i)
        log(ctx, "%02x ", ctx->replyMsg.payload[4 + i]);
    log(ctx, "\n");
    return 1;
}

int CorvelClient_EnableFactoryTest(Context *ctx)
{
    if (!sendOnly(ctx, 0, 24)) {
        log(ctx, "send enable factory test failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_DisableFactoryTest(Context *ctx)
{
    if (!sendOnly(ctx, 0, 25)) {
        log(ctx, "send disable factory test failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_ReadVbat(Context *ctx, unsigned *millivolts)
{
    if (!exchange(ctx, 26)) {
        log(ctx, "send read voltage test failed\n");
        return 0;
    }
    // The pointer may be null when the caller only wants to know whether the watch answers.
    if (millivolts)
        *millivolts = CorvelClient_ReplyWord(ctx, 0);
    return 1;
}

int CorvelClient_ReadBatteryState(Context *ctx, unsigned char *percent, unsigned char *charging, unsigned char *error)
{
    if (!exchange(ctx, CVLMSG_BATTERYSTATE)) {
        log(ctx, "send read battery state test failed\n");
        return 0;
    }
    // The three values are single bytes at offsets 0, 1 and 2, not words, and each pointer may be
    // null on its own.
    if (percent)
        *percent = ctx->replyMsg.payload[0];
    if (charging)
        *charging = ctx->replyMsg.payload[1];
    if (error)
        *error = ctx->replyMsg.payload[2];
    return 1;
}

int CorvelClient_ShowVoltageVbat(Context *ctx)
{
    unsigned millivolts = 0;
    unsigned char percent = 0, charging = 0, error = 0;
    // Each call copies its values out before the next exchange replaces the reply. If one fails,
    // the summary is left out, as that call has already logged its own message.
    if (!CorvelClient_ReadVbat(ctx, &millivolts) || !CorvelClient_ReadBatteryState(ctx, &percent, &charging, &error))
        return 0;
    log(ctx, "Battery state: %u mV, %u %%, %s, %s\n", millivolts, unsigned(percent),
        charging ? "charging" : "not charging", error ? "error" : "no error");
    return 1;
}

int CorvelClient_ShowDeviceSN(Context *ctx)
{
    if (!exchange(ctx, 27)) {
        log(ctx, "send read device SN test failed\n");
        return 0;
    }
    // Twelve characters plus the terminator; this size and the limit passed to
    // CorvelClient_ReplyText must change together.
    char serial[13];
    CorvelClient_ReplyText(ctx, serial, 12);
    log(ctx, "SN: '%12s'\n", serial);
    return 1;
}

int CorvelClient_ShowBitmap(Context *ctx, unsigned bitmapId)
{
    CorvelClient_PrepMsg(ctx, 4, 28);
    platform_put_nl(ctx->outMsg.payload, bitmapId);
    if (!CorvelClient_SendAndWaitForMsg(ctx)) {
        log(ctx, "send show bitmap 0x%08x failed\n", bitmapId);
        return 0;
    }
    return 1;
}

int CorvelClient_UpdateEphemeris(Context *ctx)
{
    if (!exchange(ctx, 29)) {
        log(ctx, "send update ephemeris failed\n");
        return 0;
    }
    char status[13];
    CorvelClient_ReplyText(ctx, status, 12);
    log(ctx, "Ephemeris update status: '%12s'\n", status);
    return 1;
}

int CorvelClient_ResetGSD(Context *ctx)
{
    if (!exchange(ctx, 30)) {
        log(ctx, "send reset GSD failed\n");
        return 0;
    }
    char status[13];
    CorvelClient_ReplyText(ctx, status, 12);
    log(ctx, "Reset GSD status: '%12s'\n", status);
    return 1;
}

int CorvelClient_GetHwRevision(Context *ctx)
{
    if (!exchange(ctx, 31)) {
        log(ctx, "send gethwrevision failed\n");
        return 0;
    }
    // This reply is read in host order, as are the product id, the screenshot's file id and the
    // platform config id.
    log(ctx, "gethwrevision: '0x%08x'\n", hostWord(ctx));
    return 1;
}

int CorvelClient_GetProductId(Context *ctx)
{
    if (!exchange(ctx, 32)) {
        log(ctx, "send getproductid failed\n");
        return 0;
    }
    log(ctx, "getproductid: '0x%08x'\n", hostWord(ctx));
    return 1;
}

int CorvelClient_GetSwVersion(Context *ctx)
{
    if (!exchange(ctx, 33)) {
        log(ctx, "sending read software version failed\n");
        return 0;
    }
    char version[51];
    CorvelClient_ReplyText(ctx, version, 50);
    log(ctx, "Software Version: '%50s'\n", version);
    return 1;
}

int CorvelClient_GetRecoverMode(Context *ctx)
{
    if (!exchange(ctx, CVLMSG_GETRECOVERYMODE)) {
        log(ctx, "sending read recovery mode failed\n");
        return 0;
    }
    // Only the first payload byte holds the mode; reading a whole word here would mix in the bytes
    // after it.
    log(ctx, "Recovery mode: '%d'\n", int(ctx->replyMsg.payload[0]));
    return 1;
}

int CorvelClient_UserEvent(Context *ctx, const _userevent *event)
{
    if (!event)
        return 0;
    CorvelClient_PrepMsg(ctx, 12, 36);
    platform_put_nl(ctx->outMsg.payload, event->word0);
    platform_put_nl(ctx->outMsg.payload + 4, event->word1);
    platform_put_nl(ctx->outMsg.payload + 8, event->word2);
    if (!CorvelClient_SendAndWaitForMsg(ctx))
        return 0;
    // A reply alone is not success: a nonzero first word is an error reported by the watch, and it
    // fails the call.
    const unsigned result = CorvelClient_ReplyWord(ctx, 0);
    if (result != 0) {
        log(ctx, "UI messageQ err:%d\n", int(result));
        return 0;
    }
    return 1;
}

int CorvelClient_Screenshot(Context *ctx)
{
    log(ctx, "Screenshot ");
    // A file id of zero counts as a failure just like a missing reply. The order of the two tests
    // matters, since the reply may be read only after the exchange has succeeded.
    if (!exchange(ctx, 37) || hostWord(ctx) == 0) {
        log(ctx, "failed\n");
        return 0;
    }
    log(ctx, "file id: '0x%08x'\n", hostWord(ctx));
    return 1;
}

int CorvelClient_SetAutoTestMode(Context *ctx, const _autotest_Mode *mode)
{
    if (!mode)
        return 0;
    log(ctx, "aM.tm = 0x%x\n", mode->tm);
    CorvelClient_PrepMsg(ctx, 0, 38);
    platform_put_nl(ctx->outMsg.payload, mode->tm);
    if (!CorvelClient_SendMsg(ctx)) {
        log(ctx, "send set auto test mode failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_AutotestPlaybackEvent(Context *ctx, const _playback_event *event)
{
    // The four words and the count fill 20 bytes, so 58 data words end at 20 + 4 * 58 = 252, and
    // the limit keeps the writes below from going further. A null data pointer is accepted only
    // with a count of zero.
    if (!event || event->count > kCorvelMaxPlaybackWords || (event->count && !event->data)) {
        log(ctx, "send auto test playback event failed\n");
        return 0;
    }
    CorvelClient_PrepMsg(ctx, 0, 39);
    unsigned char *p = ctx->outMsg.payload;
    for (unsigned i = 0; i < 4; ++i)
        platform_put_nl(p + 4 * i, event->words[i]);
    platform_put_nl(p + 16, event->count);
    for (unsigned i = 0; i < event->count; ++i)
        platform_put_nl(p + 20 + 4 * i, event->data[i]);
    if (!CorvelClient_SendMsg(ctx)) {
        log(ctx, "send auto test playback event failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_ShowBluetoothVersion(Context *ctx)
{
    if (!exchange(ctx, CVLMSG_BLUETOOTHVERSION)) {
        log(ctx, "send read bluetooth version test failed\n");
        return 0;
    }
    log(ctx, "Version: '%d'\n", int(CorvelClient_ReplyWord(ctx, 0)));
    return 1;
}

int CorvelClient_ShowJenkinsInfo(Context *ctx)
{
    struct Item
    {
        unsigned char command;
        const char *line;
        const char *failure;
    };
    // The rows stand in the order in which they are logged, not in code order. Each line is used
    // as a format string, so it must contain exactly one %s.
    static const Item items[] = {
        {41, "BldId  : %s\n", "send read jenkins bld id failed\n"},
        {43, "Branch : %s\n", "send read p4 branch failed\n"},
        {44, "CL     : @%s\n", "send read p4 changelist failed\n"},
        {42, "Node   : %s\n", "send read p4 changelist failed\n"},
    };
    char text[kCorvelPayloadSize + 1];
    for (const Item &item : items) {
        // Each row costs one exchange. The first failure ends the run, and the lines logged before
        // it remain.
        if (!exchange(ctx, item.command)) {
            log(ctx, "%s", item.failure);
            return 0;
        }
        CorvelClient_ReplyText(ctx, text, kCorvelPayloadSize);
        // The reply is passed as an argument and not as the format, so a percent sign in it is
        // printed as it is.
        log(ctx, item.line, text);
    }
    return 1;
}

int CorvelClient_RunTest(Context *ctx, const char *text)
{
    const size_t length = text ? std::strlen(text) : 0;
    // An overlong text is refused before anything is sent, not cut. Exactly 250 characters still
    // pass, and a null text goes out as an empty one.
    if (length > kCorvelMaxRunTestText) {
        log(ctx, "string too long max %d bytes\n", int(kCorvelMaxRunTestText));
        return 0;
    }
    CorvelClient_PrepMsg(ctx, 0, 45);
    putText(ctx, text ? text : "", length);
    if (!CorvelClient_SendAndWaitForMsg(ctx)) {
        log(ctx, "send unit test command failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_GetPayloadStatus(Context *ctx)
{
    if (!exchange(ctx, 51)) {
        log(ctx, "send read payload status failed\n");
        return 0;
    }
    log(ctx, "Payload state: %u : %u of %u processed\n", CorvelClient_ReplyWord(ctx, 0), CorvelClient_ReplyWord(ctx, 4),
        CorvelClient_ReplyWord(ctx, 8));
    return 1;
}

int CorvelClient_GetGenericPipe(Context *ctx, const char *text)
{
    CorvelClient_PrepMsg(ctx, 0, 53);
    // Unlike in CorvelClient_RunTest, a long text is cut. The copy stops at the payload size and
    // the last byte is then zeroed, so at most kCorvelPayloadSize - 1 characters go out, and they
    // are terminated.
    if (text)
        putText(ctx, text, strnlen(text, kCorvelPayloadSize));
    ctx->outMsg.payload[kCorvelPayloadSize - 1] = 0;
    if (!CorvelClient_SendAndWaitForMsg(ctx)) {
        log(ctx, "generic pipe failed\n");
        return 0;
    }
    // One byte more than the payload, so that a reply that fills it still has room for its
    // terminator.
    char reply[kCorvelPayloadSize + 1];
    CorvelClient_ReplyText(ctx, reply, kCorvelPayloadSize);
    log(ctx, "RESPONSE:%s\n", reply);
    return 1;
}

int CorvelClient_GetBootMode(Context *ctx)
{
    log(ctx, "Get boot mode\n");
    if (!exchange(ctx, 55)) {
        log(ctx, "send get boot mode failed\n");
        return 0;
    }
    // Any nonzero word is shown as rom, not just 1.
    log(ctx, "Boot mode: '%s'\n", CorvelClient_ReplyWord(ctx, 0) ? "rom" : "flash");
    return 1;
}

int CorvelClient_SetBootMode(Context *ctx, int mode, const unsigned *values)
{
    log(ctx, "Setting boot mode\n");
    // The mode at 0 and four values at 4, 8, 12 and 16 make up the 20 bytes. This function builds
    // its own report instead of using exchange, so it has to map the code itself: 56 becomes 234
    // on product 0x7476.
    CorvelClient_PrepMsg(ctx, 20, CorvelClient_CommandCode(ctx, 56));
    platform_put_nl(ctx->outMsg.payload, unsigned(mode));
    // When values is not null it must point to four words; when it is null, that part of the
    // payload stays as CorvelClient_PrepMsg left it.
    for (unsigned i = 0; values && i < 4; ++i)
        platform_put_nl(ctx->outMsg.payload + 4 + 4 * i, values[i]);
    if (!CorvelClient_SendMsg(ctx)) {
        log(ctx, "send set boot mode failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_GetPlatformConfigId(Context *ctx)
{
    if (!exchange(ctx, 57)) {
        log(ctx, "send getplatformconfigid failed\n");
        return 0;
    }
    log(ctx, "getplatformconfigid: '0x%08x'\n", hostWord(ctx));
    return 1;
}

int CorvelClient_ScreenDescription(Context *ctx)
{
    return announced(ctx, 58, "Screen Description ");
}

int CorvelClient_MockPause(Context *ctx)
{
    return announced(ctx, 59, "Pause Sensor Mocking Playback ");
}

int CorvelClient_MockResume(Context *ctx)
{
    return announced(ctx, 60, "Resume Sensor Mocking Playback ");
}

int CorvelClient_SendUiProd(Context *ctx, unsigned char length, const unsigned char *data)
{
    if (!data)
        return 0;
    // A longer record is cut to the payload size without a log entry. The same n is declared and
    // copied, so the announced length matches the data.
    const auto n = static_cast<unsigned char>(std::min<unsigned>(length, kCorvelPayloadSize));
    CorvelClient_PrepMsg(ctx, n, CVLMSG_UIPROD);
    std::memcpy(ctx->outMsg.payload, data, n);
    if (!CorvelClient_SendAndWaitForMsg(ctx)) {
        log(ctx, "send Rest Api command failed\n");
        return 0;
    }
    return 1;
}

int CorvelClient_ShowMundroInfo(Context *ctx)
{
    if (!exchange(ctx, 63)) {
        log(ctx, "send read D21 info test failed\n");
        return 0;
    }
    // Both numbers are single payload bytes, version first and flags second, so neither can exceed
    // 255.
    log(ctx, "D21 software version: %d, D21 feature flags: %d\n", int(ctx->replyMsg.payload[0]),
        int(ctx->replyMsg.payload[1]));
    return 1;
}

int CorvelClient_PrepreTransportMode(Context *ctx)
{
    // This code lies outside the range 54 to 60, so the mapping leaves it unchanged on product
    // 0x7476 too.
    if (!exchange(ctx, 231)) {
        log(ctx, "sending prepare transport mode failed\n");
        return 0;
    }
    log(ctx, "prepare for transport sent, disconnect vbus now\n");
    return 1;
}

int CorvelClient_ProcessUsbPipeInMsg(const _CorvelMessage *message, unsigned char *dst, unsigned *length)
{
    // Two of the counted bytes are not payload, so a length below 3 means there is nothing to
    // copy, which still counts as success.
    if (message->length < 3) {
        *length = 0;
        return 1;
    }
    // A length of 10 gives 8 bytes. The size of dst is not passed in, so the caller must provide
    // room for the whole payload.
    const unsigned n = message->length - 2u;
    std::memcpy(dst, message->payload, n);
    *length += n;
    return 1;
}

int CorvelClient_DumpToFromUsbPipe(const unsigned char *, unsigned, unsigned char *, unsigned, unsigned *)
{
    return 0;
}

int Platform_TimeGetLocal(_platform_time *time)
{
    if (!time)
        return 0;
    const long long now = static_cast<long long>(std::time(nullptr));
    *time = _platform_time();
    // Splits the seconds so that each part fits an int: 2147483650 becomes seclo 3 and sechi 1,
    // and seclo + sechi * 0x7FFFFFFF gives the number back. The leap second, zone and daylight
    // fields keep their defaults.
    time->seclo = int(now % 0x7FFFFFFF);
    time->sechi = int(now / 0x7FFFFFFF);
    return 1;
}

void Platform_TimeDump(const _platform_time *time)
{
    // Prints to standard output, since there is no context to log through; time must not be null.
    std::printf("sec lo\t\t:\t%d \n", time->seclo);
    std::printf("sec hi\t\t:\t%d \n", time->sechi);
    std::printf("sec leapsec :\t%d \n", time->leapsecs);
    std::printf("sec zoneofs :\t%d \n", time->timezone);
    std::printf("sec dayl    :\t%d \n", time->timedayl);
}
