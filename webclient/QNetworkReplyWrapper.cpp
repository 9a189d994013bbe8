/*
 * Shows the sender one lasting reply while the network reply beneath it may be replaced. When the
 * server closes the connection, onFinished() withholds error and finished and starts a one-shot
 * timer; onResendRequest() then sends the request again and connects the new reply, until no
 * resends are left. If the service is busy, holdBack() drops the network reply and ends with
 * ServiceUnavailableError instead. The wrapper deletes both the request and the reply.
 */
#include "QNetworkReplyWrapper.h"

#include "IResendableRequest.h"
#include "Logger.h"
#include "OrvaneHelper.h"
#include "RequestFailure.h"
#include "ServiceBusy.h"
#include "Time.h"

#include <QDateTime>
#include <QTimer>

// Read when a wrapper is constructed, so a change affects later wrappers only. With 3, a request
// whose connection closes every time goes out four times: the first send and three resends.
int QNetworkReplyWrapper::sResendCount = 3;
// Read at each resend, so a change also reaches wrappers already waiting for their reply.
int QNetworkReplyWrapper::sResendDelaySecs = 10;

namespace {

// A queued connection can carry these signal arguments only if their types are registered. The
// static initialiser does it once per process, at the first wrapper.
void registerSignalTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<QNetworkReply::NetworkError>();
        qRegisterMetaType<QList<QSslError>>();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace

INetworkReply::~INetworkReply() = default;

// Without a request there is nothing to send again, so the resend count is 0 and a closed
// connection is reported at once.
QNetworkReplyWrapper::QNetworkReplyWrapper(QPointer<IResendableRequest> request, QPointer<QNetworkReply> reply,
    QObject *parent)
    : INetworkReply(parent)
    , m_request(request)
    , m_resendTimer(new QTimer(this))
    , m_resendsLeft(request ? sResendCount : 0)
{
    registerSignalTypes();
    connectReply(reply);
    m_resendTimer->setSingleShot(true);
    connect(m_resendTimer, &QTimer::timeout, this, &QNetworkReplyWrapper::onResendRequest);
}

// For a request that is not sent at all: the timer stays unconnected, and the request is kept only
// to be deleted with the wrapper.
QNetworkReplyWrapper::QNetworkReplyWrapper(QPointer<IResendableRequest> request, qint64 heldUntilSecs, QObject *parent)
    : INetworkReply(parent)
    , m_request(request)
    , m_resendTimer(new QTimer(this))
    , m_resendsLeft(0)
{
    registerSignalTypes();
    m_resendTimer->setSingleShot(true);
    holdBack(heldUntilSecs);
}

// The reply and the request go by deleteLater() because the wrapper may be deleted in a slot that
// the reply's own signal led to, where deleting the reply directly is not allowed.
QNetworkReplyWrapper::~QNetworkReplyWrapper()
{
    m_resendTimer->stop();
    disconnect(m_resendTimer, nullptr, this, nullptr);
    m_resendTimer->deleteLater();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
    }
    if (m_request)
        m_request->deleteLater();
}

void QNetworkReplyWrapper::setResendCount(int count)
{
    sResendCount = count;
    Logger::LogInformation("QNetworkReplyWrapper::setResendCount", QStringLiteral("%1 resends").arg(count));
}

void QNetworkReplyWrapper::setResendDelaySecs(int secs)
{
    sResendDelaySecs = secs;
    Logger::LogInformation("QNetworkReplyWrapper::setResendDelaySecs", QStringLiteral("%1 secs").arg(secs));
}

int QNetworkReplyWrapper::resendCount()
{
    return sResendCount;
}

int QNetworkReplyWrapper::resendDelaySecs()
{
    return sResendDelaySecs;
}

void QNetworkReplyWrapper::connectReply(QPointer<QNetworkReply> reply)
{
    if (m_reply) {
        // Must come before abort(), which can emit finished at once; the old reply's end would
        // otherwise be taken for the end of the request.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_reply = reply;
    if (!m_reply)
        return;
    connect(m_reply, &QNetworkReply::downloadProgress, this, &QNetworkReplyWrapper::onDownloadProgress);
    connect(m_reply, &QNetworkReply::uploadProgress, this, &QNetworkReplyWrapper::onUploadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &QNetworkReplyWrapper::onFinished);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &QNetworkReplyWrapper::onError);
    connect(m_reply, &QNetworkReply::sslErrors, this, &INetworkReply::sslErrors);
}

QByteArray QNetworkReplyWrapper::readAll()
{
    return m_reply ? m_reply->readAll() : QByteArray();
}

QVariant QNetworkReplyWrapper::attribute(QNetworkRequest::Attribute code) const
{
    return m_reply ? m_reply->attribute(code) : QVariant();
}

const QList<QNetworkReply::RawHeaderPair> &QNetworkReplyWrapper::rawHeaderPairs() const
{
    // The method returns a reference, so the empty answer has to outlive the call.
    static const QList<QNetworkReply::RawHeaderPair> none;
    return m_reply ? m_reply->rawHeaderPairs() : none;
}

QNetworkReply::NetworkError QNetworkReplyWrapper::error() const
{
    // Tested before m_reply, which is null once the request is held back and would give
    // UnknownServerError.
    if (m_heldUntilSecs > 0)
        return QNetworkReply::ServiceUnavailableError;
    return m_reply ? m_reply->error() : QNetworkReply::UnknownServerError;
}

QString QNetworkReplyWrapper::errorReport() const
{
    if (m_heldUntilSecs > 0) {
        return QStringLiteral("Not sent: the service asked to wait until %1")
            .arg(QDateTime::fromSecsSinceEpoch(m_heldUntilSecs, Qt::UTC).toString(Qt::ISODate));
    }
    return m_reply ? OrvaneHelper::getErrorReport(m_reply.data()) : QStringLiteral("Error REPLY object NULL");
}

// Ends the request without the network. The queued call has this wrapper as its context, so it is
// dropped if the wrapper is deleted first.
void QNetworkReplyWrapper::holdBack(qint64 untilSecs)
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    // Set before errorReport() is logged, which chooses its text by it: 86400 gives "until
    // 1970-01-02T00:00:00Z".
    m_heldUntilSecs = untilSecs;
    Logger::LogInformation("QNetworkReplyWrapper::holdBack", errorReport());
    // Queued: the sender connects to the reply after it is made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit error(QNetworkReply::ServiceUnavailableError);
            emit finished();
        },
        Qt::QueuedConnection);
}

void QNetworkReplyWrapper::ignoreSslErrors()
{
    if (m_reply)
        m_reply->ignoreSslErrors();
}

QSslConfiguration QNetworkReplyWrapper::sslConfiguration() const
{
    return m_reply ? m_reply->sslConfiguration() : QSslConfiguration();
}

void QNetworkReplyWrapper::abort()
{
    // An aborted request is not sent again.
    m_resendTimer->stop();
    if (m_reply)
        m_reply->abort();
}

void QNetworkReplyWrapper::onDownloadProgress(qint64 curBytes, qint64 totalBytes)
{
    reportProgress(curBytes, totalBytes);
}

void QNetworkReplyWrapper::onUploadProgress(qint64 curBytes, qint64 totalBytes)
{
    reportProgress(curBytes, totalBytes);
}

void QNetworkReplyWrapper::reportProgress(qint64 curBytes, qint64 totalBytes)
{
    // Upload and download share this flag, and a resend does not clear it: started comes once,
    // though the byte counts begin anew with the next reply.
    if (!m_started) {
        m_started = true;
        emit started();
    }
    emit progress(curBytes, totalBytes);
}

void QNetworkReplyWrapper::onError(QNetworkReply::NetworkError aError)
{
    // A closed connection is decided on when the reply finishes.
    if (aError != QNetworkReply::RemoteHostClosedError)
        emit error(aError);
}

// The busy time is noted before any signal goes out, so a sender that reacts to finished with a
// new request comes after the note. A busy span of 120 secs seen at second 1000 is noted as 1120.
void QNetworkReplyWrapper::onFinished()
{
    const char category[] = "QNetworkReplyWrapper::onFinished";
    if (!m_reply) {
        Logger::LogInformation(category, QStringLiteral("Wrapped reply deleted"));
        return;
    }
    // A service busy until a time is not asked again before it, by this request or any other.
    if (const int busySecs = RequestFailure::busySecsOf(this); busySecs > 0)
        ServiceBusy::note(m_reply->url(), qint64(Util::Time::now().getSecs()) + busySecs);
    const bool closed = m_reply->error() == QNetworkReply::RemoteHostClosedError;
    if (closed && m_resendsLeft > 0) {
        --m_resendsLeft;
        const int delaySecs = sResendDelaySecs;
        Logger::LogInformation(category,
            QStringLiteral("RemoteHostClosedError => Resend req in %1 secs (%2 resends left), url: %3")
                .arg(delaySecs)
                .arg(m_resendsLeft)
                .arg(m_reply->url().toString()));
        // QTimer counts milliseconds: 10 secs become 10000. The closed reply stays in m_reply
        // during the wait, because onResendRequest() needs its URL.
        m_resendTimer->start(delaySecs * 1000);
        emit resending(delaySecs);
        return;
    }
    // onError() kept this error back; with no resends left it is the outcome, and it goes out
    // before finished as other errors do.
    if (closed)
        emit error(QNetworkReply::RemoteHostClosedError);
    emit finished();
}

void QNetworkReplyWrapper::onResendRequest()
{
    const char category[] = "QNetworkReplyWrapper::onResendRequest";
    if (!m_request) {
        Logger::LogInformation(category, QStringLiteral("Request deleted"));
        return;
    }
    // Another request may have found the service busy during the wait, so this is asked again just
    // before sending. Without a reply there is no URL to ask about, and 0 lets the resend go on.
    if (const qint64 busyUntil = m_reply ? ServiceBusy::until(m_reply->url()) : 0) {
        holdBack(busyUntil);
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Resending"));
    QPointer<QNetworkReply> reply = m_request->send();
    if (!reply) {
        // Nothing was sent: the closed connection is the outcome after all.
        Logger::LogError(0, category, QStringLiteral("Resend sent nothing"));
        emit error(QNetworkReply::RemoteHostClosedError);
        emit finished();
        return;
    }
    // Drops the closed reply and routes the new one to the same slots, so another closed
    // connection returns to onFinished() with the lowered count.
    connectReply(reply);
}
