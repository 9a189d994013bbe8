#pragma once

#include "INetworkAccessManager.h"
#include "wharf_export.h"

#include <QPointer>

class QNetworkAccessManager;
class QResendableRequest;
class QUrl;

// Sends through one QNetworkAccessManager, which it takes as a child: verbs 0 GET, 1 PUT,
// 2 POST, each reply detached from the manager and wrapped with its resendable request.
class WHARF_EXPORT QNetworkAccessManagerWrapper : public INetworkAccessManager
{
    Q_OBJECT

public:
    explicit QNetworkAccessManagerWrapper(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~QNetworkAccessManagerWrapper() override;

    QPointer<INetworkReply> get(const QNetworkRequest &request) override;
    QPointer<INetworkReply> post(const QNetworkRequest &request, const QByteArray &body) override;
    QPointer<INetworkReply> post(const QNetworkRequest &request, QHttpMultiPartCreator *body) override;
    QPointer<INetworkReply> put(const QNetworkRequest &request, const QByteArray &body) override;
    QPointer<INetworkReply> put(const QNetworkRequest &request, QHttpMultiPartCreator *body) override;

    QNetworkAccessManager *manager() const { return m_manager; }

private:
    QPointer<INetworkReply> send(const QUrl &url, QResendableRequest *request);

    QPointer<QNetworkAccessManager> m_manager;
};
