/*
 * Drives a request through its attempts to one outcome. doRequest() gets a reply from
 * createReply() and starts the timer; then either onReply() or onTimedout() ends the attempt, and
 * both draw on m_retriesLeft before calling doRequest() again. The error slots only record and
 * report a failure, leaving the decision to those two. Timer and reply are handled on the access
 * manager's thread.
 */
#include "INetworkRequest.h"

#include "ConfigService.h"
#include "INetworkAccessManager.h"
#include "Logger.h"
#include "OrvaneHelper.h"
#include "RequestFailure.h"

#include <QMetaObject>
#include <QTimer>

int INetworkRequest::sTimeoutSecsDefault = 120;
int INetworkRequest::sRetryCountDefault = 1;

INetworkRequest::INetworkRequest(const ConfigService *cfg, QString url, int retries, int timeoutSecs,
    QString token, QString secret)
    : m_cfg(cfg)
    , m_url(std::move(url))
    , m_retriesLeft(retries)
    , m_token(std::move(token))
    , m_secret(std::move(secret))
    , m_timer(new QTimer(this))
{
    Logger::LogInformation("INetworkRequest::INetworkRequest",
        QStringLiteral("URI=%1 (timeout %2, retry %3)").arg(m_url).arg(timeoutSecs).arg(retries));
    // QTimer counts milliseconds: 120 s becomes 120000.
    m_timer->setInterval(timeoutSecs * 1000);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &INetworkRequest::onTimedout);
    // The timer is a child of this object and moves with it, so it fires on the same thread as the
    // replies.
    if (m_cfg && m_cfg->getNetworkAccess())
        moveToThread(m_cfg->getNetworkAccess()->thread());
    // Queued, so the caller's connections made after construction see every signal, and a
    // request deleted before its thread's event loop runs sends nothing.
    QMetaObject::invokeMethod(this, "doRequest", Qt::QueuedConnection);
}

INetworkRequest::~INetworkRequest()
{
    m_timer->stop();
    deleteReply();
}

void INetworkRequest::setRetryCountDefault(int count)
{
    sRetryCountDefault = count;
}

void INetworkRequest::setTimeoutSecsDefault(int secs)
{
    sTimeoutSecsDefault = secs;
}

int INetworkRequest::getRetryCountDefault()
{
    return sRetryCountDefault;
}

int INetworkRequest::getTimeoutSecsDefault()
{
    return sTimeoutSecsDefault;
}

void INetworkRequest::abort()
{
    // The flag stops a first attempt still waiting in the event queue, which stopping the timer
    // and dropping the reply would not reach.
    m_aborted = true;
    m_timer->stop();
    deleteReply();
}

void INetworkRequest::deleteReply()
{
    if (!m_reply)
        return;
    INetworkReply *reply = m_reply.data();
    // Cleared and disconnected before the abort, because aborting can make a reply signal finished
    // at once; onReply() would take that for a failed attempt and retry.
    m_reply = nullptr;
    reply->disconnect();
    reply->abort();
    // Deferred, since a retry comes here from inside the reply's own finished signal.
    reply->deleteLater();
}

void INetworkRequest::doRequest()
{
    if (m_aborted)
        return;
    Logger::LogInformation("INetworkRequest::doRequest", QString());
    deleteReply();
    // The flag counts for one attempt only; left set, it would hide a handshake failure of the
    // next one.
    m_sslErrorsInAttempt = false;
    m_reply = createReply();
    if (m_reply) {
        INetworkReply *reply = m_reply.data();
        connect(reply, &INetworkReply::started, this, &INetworkRequest::onStarted);
        connect(reply, &INetworkReply::progress, this, &INetworkRequest::progress);
        connect(reply, &INetworkReply::progress, this, &INetworkRequest::onProgress);
        connect(reply, &INetworkReply::resending, this, &INetworkRequest::onResending);
        connect(reply, &INetworkReply::finished, this, &INetworkRequest::onReply);
        connect(reply, qOverload<QNetworkReply::NetworkError>(&INetworkReply::error), this,
            &INetworkRequest::onReplyError);
        connect(reply, &INetworkReply::sslErrors, this, &INetworkRequest::onSslErrors);
    }
    // Started even when createReply() gave null: no reply will signal then, so the time-out is
    // what moves the request on to a retry or its end.
    m_timer->start();
}

void INetworkRequest::onStarted()
{
    Logger::LogInformation("INetworkRequest::onStarted", QString());
    onProgress();
}

void INetworkRequest::onProgress()
{
    // Each progress gives the attempt its whole time-out again: a transfer that stops moving
    // (a body sent whose answer never comes) ends in a time-out instead of hanging.
    if (m_timer->isActive())
        m_timer->start();
}

void INetworkRequest::onResending(int aResendSecs)
{
    Logger::LogInformation("INetworkRequest::onResending", QString());
    m_timer->start(aResendSecs * 1000 + m_timer->interval());
}

void INetworkRequest::onReplyError(QNetworkReply::NetworkError aError)
{
    if (aError == QNetworkReply::SslHandshakeFailedError && m_sslErrorsInAttempt)
        return;
    auto *reply = qobject_cast<INetworkReply *>(sender());
    m_errorReport = OrvaneHelper::getErrorReport(reply ? reply : m_reply.data());
    // Kept through later attempts, so getFailure() can still tell of an earlier failure after a
    // retry has worked.
    m_failure = RequestFailure::ofReply(reply ? reply : m_reply.data(), m_url);
    Logger::LogInformation("INetworkRequest::onReplyError", m_errorReport);
    emit failed(m_errorReport);
}

void INetworkRequest::onSslErrors(QList<QSslError> aSslErrors)
{
    // The errors are not ignored here, so a handshake failure normally follows; the flag makes
    // onReplyError() skip it, and failed() is emitted once, with the more exact TLS report.
    m_sslErrorsInAttempt = true;
    m_errorReport = OrvaneHelper::getSslErrorReport(aSslErrors);
    m_failure = RequestFailure::secureConnectionFailed();
    Logger::LogInformation("INetworkRequest::onSslErrors", m_errorReport);
    emit failed(m_errorReport);
}

void INetworkRequest::onReply()
{
    const char category[] = "INetworkRequest::onReply";
    auto *reply = qobject_cast<INetworkReply *>(sender());
    // Only the current attempt may decide the outcome; a finished signal from any other reply, or
    // a direct call, changes nothing.
    if (!reply || reply != m_reply.data()) {
        Logger::LogError(0, category, QStringLiteral("Unknown reply received"));
        return;
    }
    // Stopped before the decision, so the same attempt cannot also time out and use up a second
    // retry.
    m_timer->stop();
    if (reply->error() == QNetworkReply::NoError) {
        Logger::LogInformation(category, QStringLiteral("Request worked"));
        emit this->reply(true);
        return;
    }
    Logger::LogInformation(category, reply->errorReport());
    // The service answered, or said it is busy until a time: asked again at once it would
    // answer the same, so only an attempt that got no answer is run again.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 or 503 ends the request here. With no status the server was not heard, and with a
    // status such as 200 the transfer broke off later; both go on to the retry check.
    if ((status.isValid() && status.toInt() >= 400) || reply->heldBackUntilSecs() > 0) {
        Logger::LogInformation(category, QStringLiteral("Request answered => no RETRY"));
        emit this->reply(false);
        return;
    }
    // A negative count is no budget at all, as for time-outs.
    if (m_retriesLeft > 0) {
        Logger::LogInformation(category, QStringLiteral("Request failed => RETRY"));
        // With 2 retries the count goes 2, 1, 0, and the third failure is final.
        --m_retriesLeft;
        doRequest();
    } else {
        Logger::LogInformation(category, QStringLiteral("Request failed. No RETRY => FAILED"));
        emit this->reply(false);
    }
}

void INetworkRequest::onTimedout()
{
    const char category[] = "INetworkRequest::onTimedout";
    if (m_aborted)
        return;
    // Lowered before the test, which matches the budget in onReply(): with 1 retry the first
    // time-out leaves 0 and runs again, the second leaves -1 and ends the request.
    --m_retriesLeft;
    if (m_retriesLeft < 0) {
        Logger::LogInformation(category, QStringLiteral("No more retries => TIMEOUT"));
        m_failure = RequestFailure::timedOut();
        // Dropped before the signals, so receivers find getReply() null and can tell a time-out
        // from an error reply.
        deleteReply();
        // A receiver may delete the request on timeout(); reply(false) is then not for anyone.
        QPointer<INetworkRequest> self(this);
        emit timeout();
        if (self)
            emit reply(false);
    } else {
        Logger::LogInformation(category, QStringLiteral("Timedout => RETRY"));
        doRequest();
    }
}
