/*
 * Encodes a field map as a form body and sends it by PUT or POST. The base class calls
 * createReply() for each attempt, which encodes the fields and builds the request from the service
 * key.
 */
#include "FormRequest.h"

#include "ConfigService.h"
#include "INetworkAccessManager.h"
#include "Logger.h"

namespace {

// QUrl::toPercentEncoding keeps "~", which this form encodes.
void appendEncoded(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : text.toUtf8()) {
        // Where char is signed, bytes above 0x7F are negative and would index outside hex. As
        // unsigned, "é" (0xC3 0xA9) becomes "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out.append(c);
        } else if (byte == ' ') {
            out.append('+');
        } else {
            out.append('%').append(hex[byte >> 4]).append(hex[byte & 0xF]);
        }
    }
}

} // namespace

FormRequest::FormRequest(const ConfigService *cfg, const char *key, const QMap<QString, QString> &fields,
    FormRequest::Method method, int retries, int timeoutSecs)
    : INetworkRequest(cfg, cfg ? cfg->getServiceUrl(QString::fromUtf8(key)) : QString(), retries, timeoutSecs,
        QString(), QString())
    , m_method(method)
    , m_fields(fields)
    , m_key(QString::fromUtf8(key))
{
}

QByteArray FormRequest::encode(const QMap<QString, QString> &fields)
{
    QByteArray body;
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        appendEncoded(body, field.key());
        body.append('=');
        appendEncoded(body, field.value());
        // The last field gets its "&" too: a="1 2" and b="~" give "a=1+2&b=%7E&". An empty map
        // gives an empty body.
        body.append('&');
    }
    return body;
}

QPointer<INetworkReply> FormRequest::createReply()
{
    m_body = encode(m_fields);
    Logger::LogInformation("FormRequest::createReply", QStringLiteral("%1 bytes to %2").arg(m_body.size()).arg(m_key));
    const ConfigService *cfg = configService();
    // Any other method number returns null, so the attempt ends by time-out.
    if (!cfg || !cfg->getNetworkAccess() || (m_method != PUT && m_method != POST))
        return nullptr;
    QNetworkRequest request = cfg->getServiceRequest(m_key, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    INetworkAccessManager *network = cfg->getNetworkAccess();
    return m_method == PUT ? network->put(request, m_body) : network->post(request, m_body);
}
