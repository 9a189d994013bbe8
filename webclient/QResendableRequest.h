#pragma once

#include "IResendableRequest.h"
#include "wharf_export.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

class QHttpMultiPartCreator;

// Everything needed to send one request again: verb 0 GET, 1 PUT, 2 POST; a body of bytes or
// a multipart creator. Neither the creator nor the access manager is owned.
class WHARF_EXPORT QResendableRequest : public IResendableRequest
{
    Q_OBJECT

public:
    QResendableRequest(const QNetworkRequest &request, int verb, QNetworkAccessManager *manager);
    QResendableRequest(const QNetworkRequest &request, int verb, const QByteArray &body,
        QNetworkAccessManager *manager);
    QResendableRequest(const QNetworkRequest &request, int verb, QHttpMultiPartCreator *creator,
        QNetworkAccessManager *manager);

    // Null for a verb other than 0, 1 and 2, and once the manager or the creator is gone.
    QPointer<QNetworkReply> send() override;

private:
    QNetworkRequest m_request;
    int m_verb;
    QByteArray m_body;
    QPointer<QHttpMultiPartCreator> m_creator;
    bool m_multipart = false;
    QPointer<QNetworkAccessManager> m_manager;
};
