#include "RequestFailure.h"

#include "INetworkReply.h"
#include "Locales.h"
#include "OrvaneHelper.h"
#include "Time.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace {

QString text(const char *id)
{
    return qtTrId(id);
}

QString filled(const char *id, const QString &first, const QString &second = QString())
{
    return text(id).replace(QLatin1String("%1"), first).replace(QLatin1String("%2"), second);
}

// Whether `failure` is the text of `id` with its "%1" and "%2" filled by anything.
bool matchesFilled(const char *id, const QString &failure)
{
    QString pattern = QRegularExpression::escape(text(id));
    for (const QString &placeholder : { QStringLiteral("%1"), QStringLiteral("%2") })
        pattern.replace(QRegularExpression::escape(placeholder), QStringLiteral(".+"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(failure).hasMatch();
}

// The service's reason phrase as a page may show it: a few plain words, or nothing.
QString readableReason(const QByteArray &reason)
{
    constexpr int kLongest = 40;
    const QString words = QString::fromLatin1(reason).simplified();
    if (words.isEmpty() || words.size() > kLongest)
        return QString();
    for (const QChar c : words) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-')
                || c == QLatin1Char('\''))
            || c.unicode() > 0x7f)
            return QString();
    }
    return words;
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

QString RequestFailure::ofReply(const INetworkReply *reply, const QString &url)
{
    if (!reply)
        return text("ORVANE_FAILURE_CONNECTION");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int retryAfter
        = OrvaneHelper::wasServerUnavailableError(reply) ? OrvaneHelper::findServiceRetryTime(reply) : -1;
    return of(reply->error(), status.isValid() ? status.toInt() : 0,
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), QUrl(url).host(),
        retryAfter);
}

QString RequestFailure::of(QNetworkReply::NetworkError error, int httpStatus, const QByteArray &reason,
    const QString &host, int retryAfterSecs)
{
    // A proxy's own answer (407) is no answer of the service.
    if (const char *proxy = proxyFailureId(error))
        return text(proxy);
    if (error == QNetworkReply::SslHandshakeFailedError)
        return secureConnectionFailed();
    if (httpStatus >= 400) {
        // The service answered that it cannot take requests now: it is not "unreachable".
        if (httpStatus == 503)
            return retryAfterSecs > 0 ? busyFor(retryAfterSecs) : text("ORVANE_FAILURE_UNAVAILABLE");
        const QString words = readableReason(reason);
        return words.isEmpty()
            ? filled("ORVANE_FAILURE_HTTP_STATUS", QString::number(httpStatus))
            : filled("ORVANE_FAILURE_HTTP_STATUS_REASON", QString::number(httpStatus), words);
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
    return failure == text("ORVANE_FAILURE_UNAVAILABLE") || !busyUntil(failure).isEmpty();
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
    if (failure == text("ORVANE_FAILURE_UNREADABLE_ANSWER") || failure == text("ORVANE_FAILURE_NOT_PROCESSED"))
        return true;
    for (const char *id : { "ORVANE_FAILURE_HTTP_STATUS", "ORVANE_FAILURE_HTTP_STATUS_REASON" }) {
        if (matchesFilled(id, failure))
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
    const qint64 nowSecs = qint64(Util::Time::now().getSecs());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(nowSecs, Qt::LocalTime);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(nowSecs + qMax(secs, 0), Qt::LocalTime);
    const QLocale locale(Locales::instance().getLocale());
    // A time of today reads as a time; only another day needs its date.
    if (at.date() == now.date())
        return locale.toString(at.time(), QLocale::ShortFormat);
    return locale.toString(at, QLocale::ShortFormat);
}
