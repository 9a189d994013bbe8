#include "AjaxRequest.h"

#include "ConfigService.h"
#include "INetworkAccessManager.h"
#include "Logger.h"

namespace {
enum Verb { Put = 0, Post = 1 };
}

AjaxRequest::AjaxRequest(const ConfigService *cfg, const char *key, QString json, int verb, int retries,
    int timeoutSecs)
    : INetworkRequest(cfg, cfg ? cfg->getServiceUrl(QString::fromUtf8(key)) : QString(), retries, timeoutSecs,
        QString(), QString())
    , m_verb(verb)
    , m_body(json.toUtf8())
    , m_key(QString::fromUtf8(key))
{
    Logger::LogInformation("AjaxRequest::AjaxRequest", QStringLiteral("%1 bytes to %2").arg(m_body.size()).arg(m_key));
}

QPointer<INetworkReply> AjaxRequest::createReply()
{
    const ConfigService *cfg = configService();
    if (!cfg || !cfg->getNetworkAccess() || (m_verb != Put && m_verb != Post))
        return nullptr;
    QNetworkRequest request = cfg->getServiceRequest(m_key, false);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Content-Length", QByteArray::number(m_body.size()));
    INetworkAccessManager *network = cfg->getNetworkAccess();
    return m_verb == Put ? network->put(request, m_body) : network->post(request, m_body);
}
