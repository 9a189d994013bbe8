// The reply headers that ask a client to come back later ("Retry-After", "Date"), as raw
// header lines "<name>: <value>": a header is found in any letter case, its name and value end
// at a zero byte, and a retry time is -1 (none) or seconds to wait. Each input reads up to two
// dates, whose parser keeps its ICU formatters per thread: no formatter is built per input.
#include "INetworkReply.h"
#include "OrvaneHelper.h"

#include <cstdio>
#include <cstdlib>

namespace {

class Reply : public INetworkReply
{
public:
    explicit Reply(const QList<QNetworkReply::RawHeaderPair> &headers)
        : m_headers(headers)
    {
    }
    QByteArray readAll() override { return QByteArray(); }
    QVariant attribute(QNetworkRequest::Attribute code) const override
    {
        return code == QNetworkRequest::HttpStatusCodeAttribute ? QVariant(503) : QVariant();
    }
    const QList<QNetworkReply::RawHeaderPair> &rawHeaderPairs() const override { return m_headers; }
    QNetworkReply::NetworkError error() const override { return QNetworkReply::ServiceUnavailableError; }
    QString errorReport() const override { return QString(); }
    void ignoreSslErrors() override { }
    QSslConfiguration sslConfiguration() const override { return QSslConfiguration(); }
    void abort() override { }

private:
    QList<QNetworkReply::RawHeaderPair> m_headers;
};

void fail(const char *what, const QString &value)
{
    std::fprintf(stderr, "%s: %s\n", what, value.toUtf8().constData());
    std::abort();
}

// The value of the first header of that name, as a reader of the raw lines sees it.
QByteArray upToZero(const QByteArray &text)
{
    const int zero = text.indexOf('\0');
    return zero < 0 ? text : text.left(zero);
}

QByteArray firstValue(const QList<QNetworkReply::RawHeaderPair> &headers, const QByteArray &name)
{
    for (const QNetworkReply::RawHeaderPair &header : headers)
        if (upToZero(header.first).toLower() == name)
            return upToZero(header.second);
    return QByteArray();
}

bool isDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QNetworkReply::RawHeaderPair> headers;
    for (const QByteArray &line : QByteArray(reinterpret_cast<const char *>(data), int(size)).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            headers.append({ line.left(colon), line.mid(colon + 1) });
    }
    const Reply reply(headers);

    const QString retryAfter = OrvaneHelper::findHeader(QStringLiteral("Retry-After"), &reply);
    const QString date = OrvaneHelper::findHeader(QStringLiteral("date"), &reply);
    if (retryAfter != QString::fromLatin1(firstValue(headers, "retry-after")))
        fail("Retry-After found wrong", retryAfter);
    if (date != QString::fromLatin1(firstValue(headers, "date")))
        fail("Date found wrong", date);

    OrvaneHelper::getUtcTimeFromHttpDateHeader(&reply);
    const int fromDate = OrvaneHelper::convertRetryHeaderUsingRFC822Format(retryAfter, &reply);
    if (fromDate < -1)
        fail("a negative wait from a date", retryAfter);
    const int seconds = OrvaneHelper::findServiceRetryTime(&reply);
    if (seconds < -1)
        fail("a negative wait", retryAfter);
    // Plain seconds read as they stand.
    const QByteArray plain = retryAfter.trimmed().toLatin1();
    if (fromDate < 0 && isDigits(plain) && plain.size() < 10 && seconds != plain.toInt())
        fail("plain seconds read wrong", retryAfter);
    return 0;
}
