/*
 * Turns file, listing and cluster operations into request and reply exchanges with the watch. A
 * function fills ctx->outMsg, sends it through the transport and then decodes ctx->replyMsg, so
 * the context carries one exchange at a time and a reply must be read before the next request goes
 * out. Simple commands go through exchangeWords and test the status word. Listings loop in
 * walkListing, and ReadClusters repeats ClusterDataRead until the announced total has arrived.
 */
#include "CorvelCommands_p.h"

#include "ByteOrder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Byte offset of the status word in replies that carry one; zero means success. FileRead, FileCrc
// and the cluster reads have reply layouts of their own and do not test it.
constexpr unsigned kStatusOffset = 16;

unsigned char *payload(Context *ctx)
{
    return ctx->outMsg.payload;
}

// Sends a command whose payload is the given words and waits for its reply.
int exchangeWords(Context *ctx, unsigned char command, std::initializer_list<unsigned> words)
{
    // Each word takes four bytes, so two selectors declare 8 bytes, at offsets 0 and 4, and an
    // empty list declares none. The code goes out as given: a command in the range that
    // CorvelClient_CommandCode changes must be mapped by the caller.
    CorvelClient_PrepMsg(ctx, static_cast<unsigned char>(words.size() * 4), command);
    unsigned offset = 0;
    for (unsigned w : words) {
        platform_put_nl(payload(ctx) + offset, w);
        offset += 4;
    }
    return CorvelClient_SendAndWaitForMsg(ctx);
}

bool statusOk(const Context *ctx)
{
    return CorvelClient_ReplyWord(ctx, kStatusOffset) == 0;
}

_CorvelClient_stat entry(const Context *ctx)
{
    _CorvelClient_stat stat;
    stat.word0 = CorvelClient_ReplyWord(ctx, 0);
    stat.fileId = CorvelClient_ReplyWord(ctx, 4);
    stat.size = CorvelClient_ReplyWord(ctx, 12);
    return stat;
}

// Runs the listing exchange: code 17 first, then 18 after every entry the callback accepts.
template <typename OnEntry>
int walkListing(Context *ctx, unsigned selector1, unsigned selector2, OnEntry onEntry)
{
    if (!exchangeWords(ctx, 17, {selector1, selector2}))
        return 0;
    // A nonzero status on the first reply means an empty listing and counts as success; on a later
    // reply the same test ends the loop.
    if (!statusOk(ctx)) {
        log(ctx, "no files\n");
        return 1;
    }
    std::size_t entries = 0;
    while (statusOk(ctx)) {
        // Entry 65536 is still accepted and the next one fails the listing, so the loop ends even
        // if the watch never reports the end.
        if (++entries > kCorvelMaxListEntries) {
            log(ctx, "dirlist: no end after %zu entries\n", kCorvelMaxListEntries);
            return 0;
        }
        if (!onEntry())
            return 0;
        CorvelClient_PrepMsg(ctx, 0, 18);
        platform_put_nl(payload(ctx), selector1);
        platform_put_nl(payload(ctx) + 4, selector2);
        if (!CorvelClient_SendAndWaitForMsg(ctx))
            return 0;
    }
    return 1;
}

// Bytes of reply payload that the report can carry from `offset` on.
unsigned replyRoom(const Context *ctx, unsigned offset)
{
    // Four bytes of the report are not payload: a report of 64 carries 60, which leaves 52 from
    // offset 8. Both steps stop at zero, since an unsigned subtraction would wrap to a huge room.
    const unsigned carried = ctx->reportLength > 4 ? ctx->reportLength - 4 : 0;
    return carried > offset ? carried - offset : 0;
}

} // namespace

unsigned char CorvelClient_CommandCode(const Context *ctx, unsigned char command)
{
    if (ctx->productId == 0x7476 && command >= 54 && command <= 60)
        return static_cast<unsigned char>(command + 178);
    return command;
}

unsigned CorvelClient_ReplyWord(const Context *ctx, unsigned offset)
{
    return platform_get_nl(ctx->replyMsg.payload + offset);
}

void CorvelClient_ReplyText(const Context *ctx, char *dst, unsigned maxChars)
{
    // The smaller limit wins: 12 characters wanted from a 64-byte report give 12, while 100 wanted
    // give 60. A text without a zero byte ends at the limit and still gets its terminator.
    const unsigned limit = std::min(maxChars, replyRoom(ctx, 0));
    unsigned n = 0;
    while (n < limit && ctx->replyMsg.payload[n] != 0) {
        dst[n] = static_cast<char>(ctx->replyMsg.payload[n]);
        ++n;
    }
    dst[n] = '\0';
}

int CorvelClient_FileCreate(Context *ctx, unsigned fileId, unsigned size)
{
    log(ctx, "FileCreate 0x%08x, size %u\n", fileId, size);
    return exchangeWords(ctx, 2, {fileId}) && statusOk(ctx);
}

int CorvelClient_FileDelete(Context *ctx, unsigned fileId)
{
    log(ctx, "FileDelete 0x%08x\n", fileId);
    return exchangeWords(ctx, 3, {fileId}) && statusOk(ctx);
}

int CorvelClient_FileAppend(Context *ctx, unsigned fileId, const unsigned char *data, unsigned char length)
{
    // 246 data bytes and the 4-byte id make 250, which fits the one-byte payload length; from 252
    // data bytes on, the sum would wrap.
    if (length > kCorvelMaxAppend) {
        log(ctx, "FileAppend: len %d too long\n", int(length));
        return 0;
    }
    CorvelClient_PrepMsg(ctx, static_cast<unsigned char>(length + 4), 4);
    platform_put_nl(payload(ctx), fileId);
    if (length)
        std::memcpy(payload(ctx) + 4, data, length);
    return CorvelClient_SendAndWaitForMsg(ctx) && statusOk(ctx);
}

int CorvelClient_FileStat(Context *ctx, unsigned fileId, _CorvelClient_stat *stat)
{
    if (!stat)
        return 0;
    *stat = _CorvelClient_stat();
    log(ctx, "CorvelClient_FileStat: 0x%08x\n", fileId);
    if (!exchangeWords(ctx, 5, {fileId}))
        return 0;
    // The fields are filled before the status is tested, so they count only when the result is 1.
    // The id is the caller's own, not one read from the reply.
    stat->word0 = CorvelClient_ReplyWord(ctx, 0);
    stat->fileId = fileId;
    stat->size = CorvelClient_ReplyWord(ctx, 12);
    return statusOk(ctx);
}

int CorvelClient_FileOpenForRead(Context *ctx, unsigned fileId)
{
    log(ctx, "FileOpenForRead 0x%08x\n", fileId);
    return exchangeWords(ctx, 6, {fileId}) && statusOk(ctx);
}

int CorvelClient_FileRead(Context *ctx, unsigned fileId, unsigned char *dst, unsigned char length, unsigned *count)
{
    if (!exchangeWords(ctx, 7, {fileId, length}))
        return 0;
    const unsigned received = CorvelClient_ReplyWord(ctx, 4);
    // A count above the request could overrun dst, and one above the report's room would read past
    // the reply, so both are refused before the copy.
    if (received > length || received > replyRoom(ctx, 8)) {
        if (count)
            *count = 0;
        return 0;
    }
    if (received)
        std::memcpy(dst, ctx->replyMsg.payload + 8, received);
    if (count)
        *count = received;
    // The reply names the file it belongs to; on a mismatch the call fails although dst and count
    // are already written.
    return CorvelClient_ReplyWord(ctx, 0) == fileId;
}

int CorvelClient_FileSeek(Context *ctx, unsigned fileId, unsigned offset)
{
    return exchangeWords(ctx, 8, {fileId, offset}) && statusOk(ctx);
}

int CorvelClient_FileClose(Context *ctx, unsigned fileId)
{
    log(ctx, "CorvelClient_FileClose\n");
    return exchangeWords(ctx, 12, {fileId}) && statusOk(ctx);
}

int CorvelClient_FileMount(Context *ctx)
{
    log(ctx, "FileMount\n");
    return exchangeWords(ctx, 13, {}) && statusOk(ctx);
}

int CorvelClient_FormatFilesystem(Context *ctx)
{
    return exchangeWords(ctx, 14, {});
}

int CorvelClient_FileCheck(Context *ctx)
{
    return exchangeWords(ctx, 15, {}) && statusOk(ctx);
}

int CorvelClient_DirList(Context *ctx, unsigned selector1, unsigned selector2, std::vector<_CorvelClient_stat> &list)
{
    list.clear();
    log(ctx, "dirlist\n");
    // If the listing fails midway, the entries received so far stay in the list, so callers must
    // go by the result.
    return walkListing(ctx, selector1, selector2, [&] {
        list.push_back(entry(ctx));
        log(ctx, "file 0x%08x len 0x%08x\n", list.back().fileId, list.back().size);
        return true;
    });
}

int CorvelClient_ClusterList(Context *ctx, unsigned selector1, unsigned selector2)
{
    return walkListing(ctx, selector1, selector2, [&] {
        const _CorvelClient_stat file = entry(ctx);
        // The start of the chain must be taken from the listing reply now, before the exchanges
        // below replace that reply.
        unsigned cluster = CorvelClient_ReplyWord(ctx, 20);
        log(ctx, "file 0x%08x len 0x%08x cluster %04d", file.fileId, file.size, int(cluster));
        // The watch keeps its listing position across the chain's own exchanges.
        std::size_t steps = 0;
        while (cluster != 0) {
            // Each reply to code 47 gives the next cluster and zero ends the chain; the cap stops
            // a chain that runs in a circle.
            if (++steps > kCorvelMaxListEntries)
                return false;
            if (!exchangeWords(ctx, 47, {cluster}))
                return false;
            cluster = CorvelClient_ReplyWord(ctx, 0);
            if (selector1 != 0)
                log(ctx, "\n[%d] %d", int(steps), int(cluster));
        }
        if (selector1 != 0)
            log(ctx, "\n\n");
        else
            log(ctx, " count %d\n", int(steps));
        return true;
    });
}

int CorvelClient_FileSystemStatus(Context *ctx)
{
    log(ctx, "filesystem status\n");
    if (!exchangeWords(ctx, 46, {}))
        return 0;
    const unsigned status = CorvelClient_ReplyWord(ctx, kStatusOffset);
    if (status != 0) {
        log(ctx, "filesystem status error %d\n", int(status));
        return 0;
    }
    log(ctx, "\n %d bytes free\n %d directory entries free \n %d directory entries invalid \n %d directory entries in use\n\n",
        int(CorvelClient_ReplyWord(ctx, 0)), int(CorvelClient_ReplyWord(ctx, 4)), int(CorvelClient_ReplyWord(ctx, 8)),
        int(CorvelClient_ReplyWord(ctx, 12)));
    return 1;
}

int CorvelClient_ClusterDataRead(Context *ctx, unsigned char *dst, unsigned char length, unsigned *count)
{
    // The request carries only a length, no position, so successive calls rely on the watch to
    // move on through the data that code 48 selected.
    if (!exchangeWords(ctx, 49, {length}))
        return 0;
    const unsigned received = CorvelClient_ReplyWord(ctx, 0);
    if (received > length || received > replyRoom(ctx, 4)) {
        if (count)
            *count = 0;
        return 0;
    }
    std::memcpy(dst, ctx->replyMsg.payload + 4, received);
    if (count)
        *count = received;
    return 1;
}

int CorvelClient_ReadClusters(Context *ctx, Buffer *buffer, unsigned first, unsigned second)
{
    if (!buffer)
        return 0;
    if (!exchangeWords(ctx, 48, {first, second})) {
        log(ctx, "failed\n");
        return 0;
    }
    const unsigned total = CorvelClient_ReplyWord(ctx, 0);
    if (total == 0)
        return 0;
    buffer->size = int(total);
    // From here on a failure leaves the allocation in the buffer, so the caller has to free it
    // whatever the result.
    buffer->data = static_cast<unsigned char *>(std::malloc(total));
    if (!buffer->data) {
        log(ctx, "CorvelClient_ReadClusters: out of memory alloc %u\n", total);
        return 0;
    }
    // The length travels in one byte, hence the cap of 255. A 64-byte report gives a chunk of 54,
    // within the 56 that ClusterDataRead accepts, and a total of 120 is then asked for as 54, 54
    // and 12 if each request is filled.
    const unsigned chunk = std::min(ctx->reportLength - 10, 255u);
    unsigned done = 0;
    while (done < total) {
        const auto ask = static_cast<unsigned char>(std::min(chunk, total - done));
        unsigned got = 0;
        // An empty read counts as a failure, because done would stop growing and the loop would
        // not end.
        if (!CorvelClient_ClusterDataRead(ctx, buffer->data + done, ask, &got) || got == 0) {
            log(ctx, "CorvelClient_ReadClusters: remote error read ofs %u reading %u bytes\n", done, unsigned(ask));
            return 0;
        }
        done += got;
        log(ctx, "%08u of %08u\r", done, total);
    }
    log(ctx, "\n");
    return 1;
}

int CorvelClient_FileCrc(Context *ctx, unsigned fileId)
{
    log(ctx, "FileCrc 0x%08x\n", fileId);
    if (!exchangeWords(ctx, CVLMSG_FILECRC, {fileId}))
        return 0;
    // The error word lies at 4 here, between the length at 0 and the checksum at 8. Both values go
    // to the log, not to the caller.
    const unsigned error = CorvelClient_ReplyWord(ctx, 4);
    if (error != 0) {
        log(ctx, "file crc error %d\n", int(error));
        return 0;
    }
    log(ctx, "file 0x%08x len 0x%08x crc 0x%08x\n", fileId, CorvelClient_ReplyWord(ctx, 0), CorvelClient_ReplyWord(ctx, 8));
    return 1;
}

int CorvelClient_GetFileVolumeStatus(Context *ctx)
{
    if (!exchangeWords(ctx, CorvelClient_CommandCode(ctx, CVLMSG_FILEVOLUMESTATUS), {})) {
        log(ctx, "sending read file volume status failed\n");
        return 0;
    }
    const unsigned external = CorvelClient_ReplyWord(ctx, 0);
    const unsigned internal = CorvelClient_ReplyWord(ctx, 4);
    // A volume problem is only logged; the result is 1 once the reply has arrived.
    if (external != 0)
        log(ctx, "External Volume status problem code: %d\n", int(external));
    else
        log(ctx, "External Volume status OK\n");
    if (internal != 0)
        log(ctx, "Internal Volume status problem code: %d\n", int(internal));
    else
        log(ctx, "Internal Volume status OK\n");
    return 1;
}
