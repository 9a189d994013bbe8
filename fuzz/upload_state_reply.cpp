// The activity service's answer to an upload or a poll of its processing state, read as the
// upload request reads it: UTF-8 up to the first NUL.
#include "FuzzCheck.h"
#include "UploadStateReply.h"

#include <QByteArray>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const UploadStateReply reply = UploadStateReply::read(QString::fromUtf8(bytes));
    switch (reply.kind) {
    case UploadStateReply::Kind::Pending:
        if (reply.state != QLatin1String("PENDING"))
            fuzzFail("a pending reply of another state", bytes);
        break;
    case UploadStateReply::Kind::Finished:
        if (reply.state != QLatin1String("FINISHED"))
            fuzzFail("a finished reply of another state", bytes);
        break;
    case UploadStateReply::Kind::OtherState:
        if (reply.state == QLatin1String("PENDING") || reply.state == QLatin1String("FINISHED"))
            fuzzFail("another state named pending or finished", bytes);
        break;
    case UploadStateReply::Kind::TypeError:
        if (reply.error.isEmpty())
            fuzzFail("a type error without its text", bytes);
        break;
    case UploadStateReply::Kind::NotJson:
        break;
    }
    return 0;
}
