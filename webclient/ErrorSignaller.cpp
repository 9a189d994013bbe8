/*
 * Creates the shared signaller on first use and chooses between a caller's two failure kinds.
 */
#include "ErrorSignaller.h"

ErrorSignaller &ErrorSignaller::instance()
{
    static ErrorSignaller signaller;
    return signaller;
}

int ErrorSignaller::failureType(QNetworkReply::NetworkError error, int tlsType, int networkType)
{
    return error == QNetworkReply::SslHandshakeFailedError ? tlsType : networkType;
}
