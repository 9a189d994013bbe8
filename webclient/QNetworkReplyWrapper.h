#pragma once

#include "INetworkReply.h"
#include "wharf_export.h"

#include <QPointer>

class IResendableRequest;
class QTimer;

// The one INetworkReply: holds the reply of the latest send and the request that can send it
// again. A connection closed by the server is re-sent up to sResendCount times, sResendDelaySecs
// apart, before its users see the error. An answer that its service is busy until a time is
// noted for the whole process (ServiceBusy); a request held back by such a time is a wrapper
// without a reply that fails at once.
class WHARF_EXPORT QNetworkReplyWrapper : public INetworkReply
{
    Q_OBJECT

public:
    // Takes over both (each deleted later by the destructor).
    QNetworkReplyWrapper(QPointer<IResendableRequest> request, QPointer<QNetworkReply> reply,
        QObject *parent = nullptr);
    // A request not sent: its service is busy until `heldUntilSecs`. It reports the error
    // and its end from the event loop, as a sent one would.
    QNetworkReplyWrapper(QPointer<IResendableRequest> request, qint64 heldUntilSecs, QObject *parent = nullptr);
    ~QNetworkReplyWrapper() override;

    static void setResendCount(int count);
    static void setResendDelaySecs(int secs);
    static int resendCount();
    static int resendDelaySecs();

    // Both the reader below and the signal.
    using INetworkReply::error;

    QByteArray readAll() override;
    QVariant attribute(QNetworkRequest::Attribute code) const override;
    const QList<QNetworkReply::RawHeaderPair> &rawHeaderPairs() const override;
    QNetworkReply::NetworkError error() const override;
    QString errorReport() const override;
    void ignoreSslErrors() override;
    QSslConfiguration sslConfiguration() const override;
    qint64 heldBackUntilSecs() const override { return m_heldUntilSecs; }

public slots:
    void onDownloadProgress(qint64 curBytes, qint64 totalBytes);
    void onUploadProgress(qint64 curBytes, qint64 totalBytes);
    void onError(QNetworkReply::NetworkError aError);
    void onFinished();
    void onResendRequest();
    void abort() override;

private:
    void connectReply(QPointer<QNetworkReply> reply);
    void reportProgress(qint64 curBytes, qint64 totalBytes);
    // Ends as held back until `untilSecs`, from the event loop.
    void holdBack(qint64 untilSecs);

    static int sResendCount;
    static int sResendDelaySecs;

    QPointer<IResendableRequest> m_request;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_resendTimer;
    int m_resendsLeft;
    bool m_started = false;
    qint64 m_heldUntilSecs = 0;
};
