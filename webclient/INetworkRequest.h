#pragma once

#include "INetworkReply.h"
#include "RequestFailure.h"
#include "wharf_export.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

class ConfigService;
class QTimer;

// One web request sent through a configuration service. It starts itself: the constructor
// queues the first attempt to the thread of the service's access manager, so the caller
// connects to the signals right after construction and returns to the event loop. An attempt
// that got no answer (a failed connection, a time-out) is run again while the retry budget
// lasts (retries + 1 attempts at most); an answer of the service with an error status is the
// outcome at once, as is a request held back by its service's busy time: asked again at once,
// the service would only answer the same. The outcome is reply(bool). A kind supplies
// createReply(), called once per attempt.
class WHARF_EXPORT INetworkRequest : public QObject
{
    Q_OBJECT

public:
    INetworkRequest(const ConfigService *cfg, QString url, int retries, int timeoutSecs, QString token,
        QString secret);
    ~INetworkRequest() override;

    QString getUrl() const { return m_url; }
    // The text of the last error or TLS report of any attempt; empty until one came.
    QString getErrorReport() const { return m_errorReport; }
    // The same failure as a person reads it (RequestFailure), the final time-out's included;
    // empty until an attempt failed.
    RequestFailure getFailure() const { return m_failure; }
    // After reply(bool) the reply to read; null after a final time-out and after abort().
    QPointer<INetworkReply> getReply() const { return m_reply; }

    // Ends the request where it stands, without any signal; nothing is sent afterwards.
    void abort();
    void deleteReply();

    static void setRetryCountDefault(int count);
    static void setTimeoutSecsDefault(int secs);
    static int getRetryCountDefault();
    static int getTimeoutSecsDefault();

signals:
    void progress(qint64 curBytes, qint64 totalBytes);
    void reply(bool aOk);
    void timeout();
    // Once per failing attempt, before the decision to retry.
    void failed(QString aErrorReport);

public slots:
    void doRequest();
    void onStarted();
    void onResending(int aResendSecs);
    void onReply();
    void onTimedout();
    void onReplyError(QNetworkReply::NetworkError aError);
    void onSslErrors(QList<QSslError> aSslErrors);

private slots:
    void onProgress();

protected:
    // The reply of a new attempt, already sent; null when nothing could be sent.
    virtual QPointer<INetworkReply> createReply() = 0;

    const ConfigService *configService() const { return m_cfg; }
    QString token() const { return m_token; }
    QString secret() const { return m_secret; }

private:
    static int sTimeoutSecsDefault;
    static int sRetryCountDefault;

    const ConfigService *m_cfg;
    QString m_url;
    int m_retriesLeft;
    QString m_token;
    QString m_secret;
    QTimer *m_timer;
    QPointer<INetworkReply> m_reply;
    QString m_errorReport;
    RequestFailure m_failure;
    bool m_aborted = false;
    // TLS errors came in this attempt: the handshake failure that follows adds nothing.
    bool m_sslErrorsInAttempt = false;
};
