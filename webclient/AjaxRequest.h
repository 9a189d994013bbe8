#pragma once

#include "INetworkRequest.h"
#include "wharf_export.h"

#include <QByteArray>

// Sends a JSON text by PUT (verb 0) or POST (verb 1) to the URL of a service key, without
// authorization.
class WHARF_EXPORT AjaxRequest : public INetworkRequest
{
    Q_OBJECT

public:
    AjaxRequest(const ConfigService *cfg, const char *key, QString json, int verb, int retries, int timeoutSecs);

protected:
    QPointer<INetworkReply> createReply() override;

private:
    int m_verb;
    QByteArray m_body;
    QString m_key;
};
