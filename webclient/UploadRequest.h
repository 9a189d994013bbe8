#pragma once

#include "INetworkRequest.h"
#include "wharf_export.h"

#include <QByteArray>

class QHttpMultiPartCreator;

// Sends bytes (application/octet-stream) or a multipart body by PUT (verb 0) or POST (verb 1);
// any other verb sends nothing, so the attempt runs into its time-out.
class WHARF_EXPORT UploadRequest : public INetworkRequest
{
    Q_OBJECT

public:
    UploadRequest(const ConfigService *cfg, QString url, QByteArray data, int verb, int retries, int timeoutSecs,
        QString token, QString secret);
    // Takes the creator over as its child; every attempt sends a body freshly made from it.
    UploadRequest(const ConfigService *cfg, QString url, QHttpMultiPartCreator *creator, int verb, int retries,
        int timeoutSecs, QString token, QString secret);

protected:
    QPointer<INetworkReply> createReply() override;

private:
    int m_verb;
    QByteArray m_body;
    QHttpMultiPartCreator *m_creator = nullptr;
};
