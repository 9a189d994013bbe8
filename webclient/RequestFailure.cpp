#include "RequestFailure.h"

#include "INetworkReply.h"
#include "Locales.h"
#include "Logger.h"
#include "OrvaneHelper.h"
#include "Time.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <cstring>

namespace {

// An answer of the service with an error status, by what the status means. The number and the
// server's reason phrase are no words for a person: they stay in the request's log report.
const char *answerFailureId(int httpStatus)
{
    switch (httpStatus) {
    case 401:
    case 403:
        return "ORVANE_FAILURE_REQUEST_REFUSED";
    case 404:
    case 410:
        return "ORVANE_FAILURE_NOT_FOUND";
    default:
        return httpStatus >= 500 ? "ORVANE_FAILURE_SERVICE_PROBLEM" : "ORVANE_FAILURE_REQUEST_NOT_TAKEN";
    }
}

// A failure of the way to the service, before any answer: by the access layer's error.
const char *connectionFailureId(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return "ORVANE_FAILURE_REFUSED";
    case QNetworkReply::RemoteHostClosedError:
        return "ORVANE_FAILURE_CLOSED";
    // Qt cancels a transfer that outlived its own time-out.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return "ORVANE_FAILURE_TIMED_OUT";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return "ORVANE_FAILURE_NETWORK_LOST";
    case QNetworkReply::ProtocolFailure:
        return "ORVANE_FAILURE_UNREADABLE_ANSWER";
    default:
        return "ORVANE_FAILURE_CONNECTION";
    }
}

const char *proxyFailureId(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyConnectionRefusedError:
        return "ORVANE_FAILURE_PROXY_REFUSED";
    case QNetworkReply::ProxyConnectionClosedError:
        return "ORVANE_FAILURE_PROXY_CLOSED";
    case QNetworkReply::ProxyNotFoundError:
        return "ORVANE_FAILURE_PROXY_NOT_FOUND";
    case QNetworkReply::ProxyTimeoutError:
        return "ORVANE_FAILURE_PROXY_TIMED_OUT";
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return "ORVANE_FAILURE_PROXY_AUTH";
    case QNetworkReply::UnknownProxyError:
        return "ORVANE_FAILURE_PROXY";
    default:
        return nullptr;
    }
}

} // namespace

RequestFailure::RequestFailure(Kind kind, const char *id, int httpStatus, qint64 busyUntilSecs)
    : m_kind(kind)
    , m_id(id)
    , m_httpStatus(httpStatus)
    , m_busyUntilSecs(busyUntilSecs)
{
    static const int registered = qRegisterMetaType<RequestFailure>();
    Q_UNUSED(registered)
}

QString RequestFailure::text() const
{
    if (!m_id)
        return QString();
    QString words = qtTrId(m_id);
    if (m_busyUntilSecs > 0)
        words.replace(QLatin1String("%1"), timeAt(m_busyUntilSecs));
    return words;
}

QString RequestFailure::busyUntil() const
{
    return isBusy() && m_busyUntilSecs > 0 ? timeAt(m_busyUntilSecs) : QString();
}

bool RequestFailure::operator==(const RequestFailure &other) const
{
    const bool sameWords = m_id == other.m_id || (m_id && other.m_id && std::strcmp(m_id, other.m_id) == 0);
    return m_kind == other.m_kind && sameWords && m_httpStatus == other.m_httpStatus
        && m_busyUntilSecs == other.m_busyUntilSecs;
}

RequestFailure RequestFailure::ofReply(const INetworkReply *reply, const QString &url)
{
    if (!reply)
        return RequestFailure(Kind::NoAnswer, "ORVANE_FAILURE_CONNECTION");
    // Not sent: the service had named a time before which it is not asked again.
    if (const qint64 heldUntil = reply->heldBackUntilSecs(); heldUntil > 0)
        return busyUntilTime(heldUntil, 0);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int httpStatus = status.isValid() ? status.toInt() : 0;
    const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    const RequestFailure failure = of(reply->error(), httpStatus, reason, QUrl(url).host(), busySecsOf(reply));
    // The words leave out the status and the server's phrase, and Qt's own error text does not
    // always carry the phrase (a 401's): the log keeps both beside the words shown.
    if (httpStatus >= 400) {
        Logger::LogInformation("RequestFailure::ofReply",
            QStringLiteral("HTTP %1 %2, shown as: %3")
                .arg(httpStatus)
                .arg(QString::fromLatin1(reason).simplified(), failure.text()));
    }
    return failure;
}

int RequestFailure::busySecsOf(const INetworkReply *reply)
{
    if (!reply)
        return -1;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool busy
        = OrvaneHelper::wasServerUnavailableError(reply) || (status.isValid() && status.toInt() == 429);
    return busy ? OrvaneHelper::findServiceRetryTime(reply) : -1;
}

RequestFailure RequestFailure::of(QNetworkReply::NetworkError error, int httpStatus, const QByteArray &reason,
    const QString &host, int retryAfterSecs)
{
    // A proxy's own answer (407) is no answer of the service.
    if (const char *proxy = proxyFailureId(error))
        return RequestFailure(Kind::Proxy, proxy, httpStatus);
    if (error == QNetworkReply::SslHandshakeFailedError)
        return secureConnectionFailed();
    // The reason phrase is the server's own text, never shown: the log report carries it.
    Q_UNUSED(reason)
    if (httpStatus >= 400) {
        // The service answered that it cannot take requests now: it is not "unreachable".
        if (httpStatus == 503 || httpStatus == 429) {
            if (retryAfterSecs > 0)
                return busyUntilTime(qint64(Util::Time::now().getSecs()) + retryAfterSecs, httpStatus);
            return RequestFailure(
                Kind::Busy, httpStatus == 503 ? "ORVANE_FAILURE_UNAVAILABLE" : "ORVANE_FAILURE_BUSY", httpStatus);
        }
        return RequestFailure(Kind::Answer, answerFailureId(httpStatus), httpStatus);
    }
    // The server's name means nothing to the person reading: what to check does.
    Q_UNUSED(host)
    if (error == QNetworkReply::HostNotFoundError)
        return RequestFailure(Kind::HostNotFound, "ORVANE_FAILURE_HOST_NOT_FOUND");
    const char *id = connectionFailureId(error);
    // A reply that broke the protocol came from the service all the same.
    return RequestFailure(
        std::strcmp(id, "ORVANE_FAILURE_UNREADABLE_ANSWER") == 0 ? Kind::Answer : Kind::NoAnswer, id);
}

RequestFailure RequestFailure::busyFor(int secs)
{
    return busyUntilTime(qint64(Util::Time::now().getSecs()) + qMax(secs, 0));
}

RequestFailure RequestFailure::busyUntilTime(qint64 secsSinceEpoch, int httpStatus)
{
    return RequestFailure(Kind::Busy, "ORVANE_FAILURE_BUSY_UNTIL", httpStatus, secsSinceEpoch);
}

RequestFailure RequestFailure::timedOut()
{
    return RequestFailure(Kind::NoAnswer, "ORVANE_FAILURE_TIMED_OUT");
}

RequestFailure RequestFailure::secureConnectionFailed()
{
    return RequestFailure(Kind::NoAnswer, "ORVANE_FAILURE_SECURE_CONNECTION");
}

RequestFailure RequestFailure::unreadableAnswer()
{
    return RequestFailure(Kind::Answer, "ORVANE_FAILURE_UNREADABLE_ANSWER");
}

RequestFailure RequestFailure::notProcessed()
{
    return RequestFailure(Kind::Answer, "ORVANE_FAILURE_NOT_PROCESSED");
}

RequestFailure RequestFailure::noAddress()
{
    return RequestFailure(Kind::NoAnswer, "ORVANE_FAILURE_NO_ADDRESS");
}

RequestFailure RequestFailure::notSent()
{
    return RequestFailure(Kind::NoAnswer, "ORVANE_FAILURE_NOT_SENT");
}

QString RequestFailure::timeAfter(int secs)
{
    return timeAt(qint64(Util::Time::now().getSecs()) + qMax(secs, 0));
}

QString RequestFailure::timeAt(qint64 secsSinceEpoch)
{
    const qint64 nowSecs = qint64(Util::Time::now().getSecs());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSecs, Qt::LocalTime);
    QDateTime at = QDateTime::fromSecsSinceEpoch(secsSinceEpoch, Qt::LocalTime);
    // Minutes only are shown: the minute at or after the end, so the time named has not
    // passed while the program still holds off.
    if (at.time().second() > 0)
        at = at.addSecs(60 - at.time().second());
    const QLocale locale(Locales::instance().getLocale());
    // A time of today reads as a time; only another day needs its date.
    if (at.date() == now.date())
        return locale.toString(at.time(), QLocale::ShortFormat);
    return locale.toString(at, QLocale::ShortFormat);
}
