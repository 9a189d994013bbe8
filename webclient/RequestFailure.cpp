#include "RequestFailure.h"

#include "INetworkReply.h"
#include "Locales.h"
#include "Logger.h"
#include "OrvaneHelper.h"
#include "Time.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

namespace {

QString text(const char *id)
{
    return qtTrId(id);
}

QString filled(const char *id, const QString &first)
{
    return text(id).replace(QLatin1String("%1"), first);
}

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

// The failures that say the service answered with an error of its own.
const char *const kAnswerIds[] = { "ORVANE_FAILURE_SERVICE_PROBLEM", "ORVANE_FAILURE_REQUEST_REFUSED",
    "ORVANE_FAILURE_NOT_FOUND", "ORVANE_FAILURE_REQUEST_NOT_TAKEN", "ORVANE_FAILURE_UNREADABLE_ANSWER",
    "ORVANE_FAILURE_NOT_PROCESSED" };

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

QString RequestFailure::ofReply(const INetworkReply *reply, const QString &url)
{
    if (!reply)
        return text("ORVANE_FAILURE_CONNECTION");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int httpStatus = status.isValid() ? status.toInt() : 0;
    const QByteArray reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    const QString failure = of(reply->error(), httpStatus, reason, QUrl(url).host(), busySecsOf(reply));
    // The words leave out the status and the server's phrase, and Qt's own error text does not
    // always carry the phrase (a 401's): the log keeps both beside the words shown.
    if (httpStatus >= 400) {
        Logger::LogInformation("RequestFailure::ofReply",
            QStringLiteral("HTTP %1 %2, shown as: %3")
                .arg(httpStatus)
                .arg(QString::fromLatin1(reason).simplified(), failure));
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

QString RequestFailure::of(QNetworkReply::NetworkError error, int httpStatus, const QByteArray &reason,
    const QString &host, int retryAfterSecs)
{
    // A proxy's own answer (407) is no answer of the service.
    if (const char *proxy = proxyFailureId(error))
        return text(proxy);
    if (error == QNetworkReply::SslHandshakeFailedError)
        return secureConnectionFailed();
    // The reason phrase is the server's own text, never shown: the log report carries it.
    Q_UNUSED(reason)
    if (httpStatus >= 400) {
        // The service answered that it cannot take requests now: it is not "unreachable".
        if (httpStatus == 503)
            return retryAfterSecs > 0 ? busyFor(retryAfterSecs) : text("ORVANE_FAILURE_UNAVAILABLE");
        if (httpStatus == 429)
            return retryAfterSecs > 0 ? busyFor(retryAfterSecs) : text("ORVANE_FAILURE_BUSY");
        return text(answerFailureId(httpStatus));
    }
    // The server's name means nothing to the person reading: what to check does.
    Q_UNUSED(host)
    if (error == QNetworkReply::HostNotFoundError)
        return text("ORVANE_FAILURE_HOST_NOT_FOUND");
    return text(connectionFailureId(error));
}

QString RequestFailure::busyFor(int secs)
{
    return filled("ORVANE_FAILURE_BUSY_UNTIL", timeAfter(secs));
}

QString RequestFailure::timedOut()
{
    return text("ORVANE_FAILURE_TIMED_OUT");
}

QString RequestFailure::secureConnectionFailed()
{
    return text("ORVANE_FAILURE_SECURE_CONNECTION");
}

QString RequestFailure::unreadableAnswer()
{
    return text("ORVANE_FAILURE_UNREADABLE_ANSWER");
}

QString RequestFailure::notProcessed()
{
    return text("ORVANE_FAILURE_NOT_PROCESSED");
}

QString RequestFailure::noAddress()
{
    return text("ORVANE_FAILURE_NO_ADDRESS");
}

QString RequestFailure::notSent()
{
    return text("ORVANE_FAILURE_NOT_SENT");
}

bool RequestFailure::isUnavailable(const QString &failure)
{
    if (failure.isEmpty())
        return false;
    return failure == text("ORVANE_FAILURE_UNAVAILABLE") || failure == text("ORVANE_FAILURE_BUSY")
        || !busyUntil(failure).isEmpty();
}

QString RequestFailure::busyUntil(const QString &failure)
{
    const QStringList busy = text("ORVANE_FAILURE_BUSY_UNTIL").split(QLatin1String("%1"));
    if (busy.size() != 2 || failure.size() <= busy[0].size() + busy[1].size() || !failure.startsWith(busy[0])
        || !failure.endsWith(busy[1]))
        return QString();
    return failure.mid(busy[0].size(), failure.size() - busy[0].size() - busy[1].size());
}

bool RequestFailure::isAnswer(const QString &failure)
{
    if (failure.isEmpty())
        return false;
    for (const char *id : kAnswerIds) {
        if (failure == text(id))
            return true;
    }
    return false;
}

bool RequestFailure::isProxy(const QString &failure)
{
    for (const char *id : { "ORVANE_FAILURE_PROXY_REFUSED", "ORVANE_FAILURE_PROXY_CLOSED",
             "ORVANE_FAILURE_PROXY_NOT_FOUND", "ORVANE_FAILURE_PROXY_TIMED_OUT", "ORVANE_FAILURE_PROXY_AUTH",
             "ORVANE_FAILURE_PROXY" }) {
        if (!failure.isEmpty() && failure == text(id))
            return true;
    }
    return false;
}

bool RequestFailure::namesWhatToCheck(const QString &failure)
{
    return !failure.isEmpty() && failure == text("ORVANE_FAILURE_HOST_NOT_FOUND");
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
