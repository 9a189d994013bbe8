#pragma once

#include "wharf_export.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

class INetworkReply;

// What a person reads of a failed web request: one short clause that completes a page's
// sentence ("… cannot be reached: %1"), made from the failure itself, in the current language.
// The access layer's codes, its "Error %1 (HTTP=%2)" prefix, the server's reason phrase and the
// service's addresses stay in the log text, which is carried beside this one and never read back.
class WHARF_EXPORT RequestFailure
{
public:
    // A reply that ended with an error, sent to `url`: the service's answer by what its status
    // means (a problem of its own, a refused request, nothing found, a request it could not
    // take), a service not found (with what to check), a refused or closed connection, a busy
    // service (a 503 or a 429) with its time to come back where it gave one …
    static QString ofReply(const INetworkReply *reply, const QString &url);
    // The same from the pieces of a failure; retryAfterSecs < 0 when the answer names none.
    // Neither the status number nor the reason phrase is in the words.
    static QString of(QNetworkReply::NetworkError error, int httpStatus, const QByteArray &reason,
        const QString &host, int retryAfterSecs);
    // The seconds a busy service (a 503, or a 429 for too many requests) asked to wait before
    // it is asked again, the time ofReply names; -1 for another reply or one that names none.
    static int busySecsOf(const INetworkReply *reply);

    // The service asked to come back in `secs`: the time it is back.
    static QString busyFor(int secs);
    // No answer before the request's own time-out.
    static QString timedOut();
    // The TLS handshake failed (certificate errors or any other cause).
    static QString secureConnectionFailed();
    // An answer came whose body is not what the service sends.
    static QString unreadableAnswer();
    // The service answered, but could not process what was sent.
    static QString notProcessed();
    // Nothing was sent: the configuration has no address for the request.
    static QString noAddress();
    // Nothing was sent: the request could not be made.
    static QString notSent();

    // Whether a failure made here says that the service answered it is busy or not available
    // (a 503 or a 429): a page then says so instead of "cannot be reached".
    static bool isUnavailable(const QString &failure);
    // The time a busy failure made here names ("10:39" of "the service is busy until 10:39."),
    // or empty for any other failure.
    static QString busyUntil(const QString &failure);
    // Whether the service answered and could not do what was asked: an error status other
    // than a 503 or a 429, or an answer that could not be read or used. It was reached.
    static bool isAnswer(const QString &failure);
    // Whether the failure lies with the proxy on the way to the service.
    static bool isProxy(const QString &failure);
    // Whether the failure's own words already say what to check (a service not found).
    static bool namesWhatToCheck(const QString &failure);

    // The local time, in the current locale's short form, that lies `secs` from now (on the
    // process's clock, which tests can set): the time alone on the same day, else with its date.
    static QString timeAfter(int secs);
    // The same for a time given in seconds since the epoch. A time within a minute is shown as
    // the minute after it.
    static QString timeAt(qint64 secsSinceEpoch);
};
