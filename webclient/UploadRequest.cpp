/*
 * Builds the network call for one upload attempt, from either a byte array or a multipart creator.
 * The constructor used decides which: it fills m_body or m_creator, and createReply() takes the
 * multipart way whenever m_creator is set. The URL, retries, time-out and credentials are handed
 * on to INetworkRequest.
 */
#include "UploadRequest.h"

#include "ConfigService.h"
#include "INetworkAccessManager.h"
#include "Logger.h"
#include "QHttpMultiPartCreator.h"

namespace {
enum Verb { Put = 0, Post = 1 };
}

UploadRequest::UploadRequest(const ConfigService *cfg, QString url, QByteArray data, int verb, int retries,
    int timeoutSecs, QString token, QString secret)
    : INetworkRequest(cfg, std::move(url), retries, timeoutSecs, std::move(token), std::move(secret))
    , m_verb(verb)
    , m_body(std::move(data))
{
    Logger::LogInformation("UploadRequest::UploadRequest", QStringLiteral("%1 bytes").arg(m_body.size()));
}

UploadRequest::UploadRequest(const ConfigService *cfg, QString url, QHttpMultiPartCreator *creator, int verb,
    int retries, int timeoutSecs, QString token, QString secret)
    : INetworkRequest(cfg, std::move(url), retries, timeoutSecs, std::move(token), std::move(secret))
    , m_verb(verb)
    , m_creator(creator)
{
    Logger::LogInformation("UploadRequest::UploadRequest", QStringLiteral("Multi-part"));
    // A null creator is accepted; createReply() then sends the empty m_body instead.
    if (m_creator)
        m_creator->setParent(this);
}

QPointer<INetworkReply> UploadRequest::createReply()
{
    const ConfigService *cfg = configService();
    // The tests run from left to right, so cfg is known to be non-null before it is asked for its
    // access manager. A verb other than 0 or 1 ends here with a null reply.
    if (!cfg || !cfg->getNetworkAccess() || (m_verb != Put && m_verb != Post))
        return nullptr;
    QNetworkRequest request = cfg->getRequest(getUrl(), token(), secret(), false);
    INetworkAccessManager *network = cfg->getNetworkAccess();
    if (m_creator) {
        return m_verb == Put ? network->put(request, m_creator) : network->post(request, m_creator);
    }
    request.setRawHeader("Content-Type", "application/octet-stream");
    request.setRawHeader("Content-Length", QByteArray::number(m_body.size()));
    return m_verb == Put ? network->put(request, m_body) : network->post(request, m_body);
}
