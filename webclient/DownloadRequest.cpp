/*
 * Supplies the GET for each attempt of a download; the base class handles timing, retries and the
 * outcome.
 */
#include "DownloadRequest.h"

#include "ConfigService.h"
#include "INetworkAccessManager.h"
#include "Logger.h"

DownloadRequest::DownloadRequest(const ConfigService *cfg, QString url, int retries, int timeoutSecs,
    QString token, QString secret, bool preferCache)
    : INetworkRequest(cfg, std::move(url), retries, timeoutSecs, std::move(token), std::move(secret))
    , m_preferCache(preferCache)
{
}

QPointer<INetworkReply> DownloadRequest::createReply()
{
    const ConfigService *cfg = configService();
    // Null tells the base class that nothing was sent; the attempt then runs into its time-out.
    if (!cfg || !cfg->getNetworkAccess())
        return nullptr;
    QNetworkRequest request = cfg->getRequest(getUrl(), token(), secret(), m_preferCache);
    if (m_disableCompression) {
        Logger::LogInformation("DownloadRequest::createReply",
            QStringLiteral("Disabling compression for download of '%1'").arg(getUrl()));
        // Setting this header by hand also stops Qt from decompressing the body itself.
        request.setRawHeader("Accept-Encoding", "identity");
    }
    return cfg->getNetworkAccess()->get(request);
}
