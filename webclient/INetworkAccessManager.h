#pragma once

#include "INetworkReply.h"
#include "wharf_export.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

class QHttpMultiPartCreator;

// The access manager every request goes through. Each send returns a reply that can be sent
// again after a dropped connection; the caller owns it.
class WHARF_EXPORT INetworkAccessManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~INetworkAccessManager() override;

    virtual QPointer<INetworkReply> get(const QNetworkRequest &request) = 0;
    virtual QPointer<INetworkReply> post(const QNetworkRequest &request, const QByteArray &body) = 0;
    virtual QPointer<INetworkReply> post(const QNetworkRequest &request, QHttpMultiPartCreator *body) = 0;
    virtual QPointer<INetworkReply> put(const QNetworkRequest &request, const QByteArray &body) = 0;
    virtual QPointer<INetworkReply> put(const QNetworkRequest &request, QHttpMultiPartCreator *body) = 0;
};
