#pragma once

#include "INetworkRequest.h"
#include "wharf_export.h"

#include <QByteArray>
#include <QMap>

// Sends form fields as application/x-www-form-urlencoded to the URL of a service key,
// without authorization; the body is made afresh for every attempt.
class WHARF_EXPORT FormRequest : public INetworkRequest
{
    Q_OBJECT

public:
    // A fixed underlying type, so any number a caller passes is a value (one that sends nothing).
    enum Method : int { PUT = 0, POST = 1 };

    FormRequest(const ConfigService *cfg, const char *key, const QMap<QString, QString> &fields, FormRequest::Method method,
        int retries, int timeoutSecs);

    // "name=value&" per field in name order; letters, digits and "*-._" kept, a space as "+",
    // every other byte of the UTF-8 text as "%XX".
    static QByteArray encode(const QMap<QString, QString> &fields);

protected:
    QPointer<INetworkReply> createReply() override;

private:
    Method m_method;
    QMap<QString, QString> m_fields;
    QString m_key;
    QByteArray m_body;
};
