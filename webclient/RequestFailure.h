#pragma once

#include "wharf_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QNetworkReply>
#include <QString>

class INetworkReply;

// A failed web request as the program decides on it and as a person reads it. Its kind (no
// answer, a service not found, the proxy's, a busy service and until when, an answer of the
// service with its status) is data made where the failure is made; the words, one short clause
// that completes a page's sentence ("… cannot be reached: %1"), are only shown, in the language
// current when they are read. The access layer's codes, its "Error %1 (HTTP=%2)" prefix, the
// server's reason phrase and the service's addresses stay in the log text carried beside it.
class WHARF_EXPORT RequestFailure
{
public:
    enum class Kind {
        // No failure.
        None,
        // Nothing came back from the service: refused, closed, timed out, a lost network, a
        // failed handshake, or nothing sent.
        NoAnswer,
        // The service's name was not found: the words say what to check.
        HostNotFound,
        // The proxy on the way to the service failed or refused.
        Proxy,
        // The service answered it is busy or not available (a 503 or a 429), maybe until a time.
        Busy,
        // The service answered and could not do what was asked: an error status other than a
        // 503 or a 429, or an answer that could not be read or used.
        Answer,
    };

    RequestFailure() = default;

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::None; }
    // The words shown, in the current language; empty for no failure.
    QString text() const;
    // The status the service answered with; 0 when there was no answer or none was read.
    int httpStatus() const { return m_httpStatus; }
    // A busy service's time to be asked again (seconds since 1970 on the process's clock); 0
    // when it named none or the failure is another.
    qint64 busyUntilSecs() const { return m_busyUntilSecs; }

    // The service answered it is busy or not available: a page says so instead of "cannot be
    // reached".
    bool isBusy() const { return m_kind == Kind::Busy; }
    // The time a busy service named, as the words show it ("10:39"); empty for any other.
    QString busyUntil() const;
    bool isAnswer() const { return m_kind == Kind::Answer; }
    bool isProxy() const { return m_kind == Kind::Proxy; }
    // The failure's own words already say what to check (a service not found).
    bool namesWhatToCheck() const { return m_kind == Kind::HostNotFound; }

    bool operator==(const RequestFailure &other) const;
    bool operator!=(const RequestFailure &other) const { return !(*this == other); }

    // A reply that ended with an error, sent to `url`: the service's answer by what its status
    // means (a problem of its own, a refused request, nothing found, a request it could not
    // take), a service not found (with what to check), a refused or closed connection, a busy
    // service (a 503 or a 429) with its time to come back where it gave one, a request held
    // back inside a busy time of its service …
    static RequestFailure ofReply(const INetworkReply *reply, const QString &url);
    // The same from the pieces of a failure; retryAfterSecs < 0 when the answer names none.
    // Neither the status number nor the reason phrase is in the words.
    static RequestFailure of(QNetworkReply::NetworkError error, int httpStatus, const QByteArray &reason,
        const QString &host, int retryAfterSecs);
    // The seconds a busy service (a 503, or a 429 for too many requests) asked to wait before
    // it is asked again, the time ofReply names; -1 for another reply or one that names none.
    static int busySecsOf(const INetworkReply *reply);

    // The service asked to come back in `secs`: busy until then.
    static RequestFailure busyFor(int secs);
    // Busy until the given time (seconds since 1970).
    static RequestFailure busyUntilTime(qint64 secsSinceEpoch, int httpStatus = 503);
    // No answer before the request's own time-out.
    static RequestFailure timedOut();
    // The TLS handshake failed (certificate errors or any other cause).
    static RequestFailure secureConnectionFailed();
    // An answer came whose body is not what the service sends.
    static RequestFailure unreadableAnswer();
    // The service answered, but could not process what was sent.
    static RequestFailure notProcessed();
    // Nothing was sent: the configuration has no address for the request.
    static RequestFailure noAddress();
    // Nothing was sent: the request could not be made.
    static RequestFailure notSent();

    // The local time, in the current locale's short form, that lies `secs` from now (on the
    // process's clock, which tests can set): the time alone on the same day, else with its date.
    static QString timeAfter(int secs);
    // The same for a time given in seconds since the epoch. A time within a minute is shown as
    // the minute after it.
    static QString timeAt(qint64 secsSinceEpoch);

private:
    RequestFailure(Kind kind, const char *id, int httpStatus = 0, qint64 busyUntilSecs = 0);

    Kind m_kind = Kind::None;
    // The catalogue id of the words: a literal, read in the language of the moment.
    const char *m_id = nullptr;
    int m_httpStatus = 0;
    qint64 m_busyUntilSecs = 0;
};

Q_DECLARE_METATYPE(RequestFailure)
