#pragma once

#include "wharf_export.h"

#include <QList>
#include <QSslError>
#include <QString>

class INetworkReply;
class QNetworkReply;

// One-line texts of network failures, and the readers of the "Date" and "Retry-After" headers
// by which the service asks a client to come back later.
class WHARF_EXPORT OrvaneHelper
{
public:
    // "Error %1 (HTTP=%2), %3"; "Error REPLY object NULL" without a reply.
    static QString getErrorReport(QNetworkReply *reply);
    static QString getErrorReport(INetworkReply *reply);
    // "SSL errors" followed by ":<code> <text>" per error.
    static QString getSslErrorReport(const QList<QSslError> &errors);
    static bool isAuthenicationErrorReport(const QString &report);
    static bool wasServerUnavailableError(const INetworkReply *reply);

    // The first header of that name in any letter case, up to a zero byte; empty when none.
    static QString findHeader(const QString &name, const INetworkReply *reply);
    // Seconds since 1970 UTC; 0 for an empty or unreadable text.
    static qint64 getRFC822Date(const QString &text);
    static qint64 getUtcTimeFromHttpDateHeader(const INetworkReply *reply);
    // A date less the reply's own "Date" (0 when not later); -1 when either does not read.
    static int convertRetryHeaderUsingRFC822Format(const QString &value, const INetworkReply *reply);
    // The trimmed text as a decimal integer; -1 when it is not one.
    static int convertRetryHeaderUsingPlainSecondsFormat(const QString &value);
    // Seconds that "Retry-After" asks for, as a date or as seconds; -1 when it names none.
    static int findServiceRetryTime(const INetworkReply *reply);
};

// A start-up hook; there is no sleep and wake log on this platform.
WHARF_EXPORT void StartSleepWakeEventLog();
