// The activity service's final reply to a workout upload, read for its name and exports.
#include "UploadResultReply.h"

#include <QByteArray>
#include <QString>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const UploadResultReply reply = UploadResultReply::read(QString::fromUtf8(bytes));
    if (!reply.parsed && (reply.named || !reply.exports.isEmpty() || !reply.typeError.isEmpty()))
        std::abort();
    if (reply.startMSecs < 0 || (!reply.named && (reply.startMSecs != 0 || !reply.type.isEmpty())))
        std::abort();
    for (const UploadResultReply::Export &entry : reply.exports) {
        if (entry.isFile && entry.exporter.isNull())
            std::abort();
    }
    return 0;
}
