// The activity service's final reply to a workout upload, read for its name and exports.
#include "FuzzCheck.h"
#include "UploadResultReply.h"

#include <QByteArray>
#include <QString>

// A reply that could not be parsed must come back bare: no name, no exports and no type error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    // Cuts at the first NUL, so "ab\0cd" is read as "ab"; input without a NUL stays whole.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const UploadResultReply reply = UploadResultReply::read(QString::fromUtf8(bytes));
    if (!reply.parsed && (reply.named || !reply.exports.isEmpty() || !reply.typeError.isEmpty()))
        fuzzFail("an unparsed reply with contents", bytes);
    // The start time may not be negative even with a name; without one it must be exactly 0 and
    // the type empty.
    if (reply.startMSecs < 0 || (!reply.named && (reply.startMSecs != 0 || !reply.type.isEmpty())))
        fuzzFail("a start time or type without a name", bytes);
    for (const UploadResultReply::Export &entry : reply.exports) {
        if (entry.isFile && entry.exporter.isNull())
            fuzzFail("a file export without its name", bytes);
    }
    return 0;
}
