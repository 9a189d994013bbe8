#pragma once

#include "wharf_export.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QVariant>

// A reply as the request layer sees it: the reply of the latest send of a request that may
// have been sent again after the server closed the connection.
class WHARF_EXPORT INetworkReply : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~INetworkReply() override;

    // The body received so far; reading consumes it.
    virtual QByteArray readAll() = 0;
    virtual QVariant attribute(QNetworkRequest::Attribute code) const = 0;
    virtual const QList<QNetworkReply::RawHeaderPair> &rawHeaderPairs() const = 0;
    virtual QNetworkReply::NetworkError error() const = 0;
    // One line: "Error %1 (HTTP=%2), %3".
    virtual QString errorReport() const = 0;
    virtual void ignoreSslErrors() = 0;
    virtual QSslConfiguration sslConfiguration() const = 0;
    // Not sent, because its service had said it is busy until this time (seconds since 1970);
    // 0 for a reply that was sent.
    virtual qint64 heldBackUntilSecs() const { return 0; }

public slots:
    virtual void abort() = 0;

signals:
    // Once, at the first upload or download progress.
    void started();
    void resending(int aResendSecs);
    // Upload and download progress alike.
    void progress(qint64 curBytes, qint64 totalBytes);
    void finished();
    void error(QNetworkReply::NetworkError);
    void sslErrors(QList<QSslError>);
};
