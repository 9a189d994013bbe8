// The device token reply "token:secret:auth": three parts give back the whole reply, anything
// else leaves the tokens untouched.
#include "JoinKivaloRequest.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), int(size));
    QString token = QStringLiteral("t"), secret = QStringLiteral("s"), auth = QStringLiteral("a");
    const int parts = JoinKivaloRequest::parseDeviceTokens(reply, token, secret, auth);
    if (parts < 1)
        std::abort();
    if (parts == 3) {
        if (token + QLatin1Char(':') + secret + QLatin1Char(':') + auth != QString::fromUtf8(reply))
            std::abort();
    } else if (token != QLatin1String("t") || secret != QLatin1String("s") || auth != QLatin1String("a")) {
        std::abort();
    }
    return 0;
}
