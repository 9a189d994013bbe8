/*
 * Builds short failure texts from replies and works out how long a server wants a client to wait.
 * findServiceRetryTime() gets the header through findHeader() and tries it first as a date, then
 * as plain seconds. A date is measured against the reply's own clock, so a wrong local clock does
 * not matter. In the retry functions -1 means no usable wait, while 0 means that a retry may come
 * at once.
 */
#include "OrvaneHelper.h"

#include "INetworkReply.h"
#include "Logger.h"
#include "RFC822Date.h"

#include <QNetworkReply>
#include <limits>

QString OrvaneHelper::getErrorReport(QNetworkReply *reply)
{
    if (!reply)
        return QStringLiteral("Error REPLY object NULL");
    // The attribute is invalid when no HTTP answer came, as on a refused connection; the report
    // then says HTTP=0.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return QStringLiteral("Error %1 (HTTP=%2), %3")
        .arg(int(reply->error()))
        .arg(status.isValid() ? status.toInt() : 0)
        .arg(reply->errorString());
}

QString OrvaneHelper::getErrorReport(INetworkReply *reply)
{
    return reply ? reply->errorReport() : QStringLiteral("Error REPLY object NULL");
}

QString OrvaneHelper::getSslErrorReport(const QList<QSslError> &errors)
{
    QString report = QStringLiteral("SSL errors");
    for (const QSslError &error : errors)
        report += QStringLiteral(":%1 %2").arg(int(error.error())).arg(error.errorString());
    return report;
}

bool OrvaneHelper::isAuthenicationErrorReport(const QString &report)
{
    // Relies on the "(HTTP=%2)" form that getErrorReport() writes, so the two must change
    // together. The brackets keep a 401 elsewhere in the text from matching.
    return report.contains(QLatin1String("Host requires authentication"))
        || report.contains(QLatin1String("(HTTP=401)")) || report.contains(QLatin1String("(HTTP=403)"));
}

bool OrvaneHelper::wasServerUnavailableError(const INetworkReply *reply)
{
    if (!reply)
        return false;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() == 503;
}

QString OrvaneHelper::findHeader(const QString &name, const INetworkReply *reply)
{
    if (!reply)
        return QString();
    for (const QNetworkReply::RawHeaderPair &header : reply->rawHeaderPairs()) {
        if (QString::fromLatin1(header.first).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const int zero = header.second.indexOf('\0');
        return QString::fromLatin1(zero < 0 ? header.second : header.second.left(zero));
    }
    return QString();
}

qint64 OrvaneHelper::getRFC822Date(const QString &text)
{
    if (text.isEmpty())
        return 0;
    return qint64(RFC822Date::parse(text.toUtf8().constData()));
}

qint64 OrvaneHelper::getUtcTimeFromHttpDateHeader(const INetworkReply *reply)
{
    return getRFC822Date(findHeader(QStringLiteral("Date"), reply));
}

int OrvaneHelper::convertRetryHeaderUsingRFC822Format(const QString &value, const INetworkReply *reply)
{
    const qint64 retryAt = getRFC822Date(value);
    const qint64 serverNow = getUtcTimeFromHttpDateHeader(reply);
    // 0 stands for an unreadable date and must not enter the subtraction: without a "Date" header
    // the wait would otherwise run to decades.
    if (retryAt == 0 || serverNow == 0)
        return -1;
    if (retryAt <= serverNow)
        return 0;
    // A "Date" of 12:00:00 and a retry time of 12:02:00 on the same day give 120. Longer spans are
    // capped at the largest int instead of wrapping.
    return int(qMin<qint64>(retryAt - serverNow, std::numeric_limits<int>::max()));
}

int OrvaneHelper::convertRetryHeaderUsingPlainSecondsFormat(const QString &value)
{
    bool ok = false;
    // " 30 " gives 30, while "1.5" or a number too large for int gives -1.
    const int seconds = value.trimmed().toInt(&ok, 10);
    // A wait below nothing names no time to wait; read as it stands it would ask for a retry
    // before the reply came.
    return ok && seconds >= 0 ? seconds : -1;
}

int OrvaneHelper::findServiceRetryTime(const INetworkReply *reply)
{
    const QString value = findHeader(QStringLiteral("Retry-After"), reply);
    if (value.isEmpty())
        return -1;
    const int fromDate = convertRetryHeaderUsingRFC822Format(value, reply);
    // The 0 of a date already past is an answer too and must not fall through to the seconds.
    if (fromDate >= 0)
        return fromDate;
    return convertRetryHeaderUsingPlainSecondsFormat(value);
}

void StartSleepWakeEventLog()
{
    Logger::LogInformation("SleepWakeEventLog", QStringLiteral("No logging on linux"));
}
