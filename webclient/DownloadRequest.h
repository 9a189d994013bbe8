#pragma once

#include "INetworkRequest.h"
#include "wharf_export.h"

// Fetches a URL by GET, from the disk cache when preferCache is set and it holds an answer.
class WHARF_EXPORT DownloadRequest : public INetworkRequest
{
    Q_OBJECT

public:
    DownloadRequest(const ConfigService *cfg, QString url, int retries, int timeoutSecs, QString token,
        QString secret, bool preferCache);

    // Asks for the body as stored ("Accept-Encoding: identity") from the next attempt on.
    void setDisableCompression(bool disable) { m_disableCompression = disable; }

protected:
    QPointer<INetworkReply> createReply() override;

private:
    bool m_preferCache;
    bool m_disableCompression = false;
};
