/*
 * Runs a batch of downloads and stores each body in its file. The constructor only queues begin(),
 * which starts one DownloadRequest per job and records it in m_active with its target path. Each
 * reply moves one entry from m_active through save() into m_results, and checkComplete() emits
 * saveDone when m_active is empty. One failed job does not stop the others.
 */
#include "DownloadAndSaverRequest.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "INetworkAccessManager.h"
#include "Logger.h"
#include "RequestFailure.h"
#include "WholeFile.h"

#include <QCryptographicHash>

// Applied to each download when begin() runs. With 3 retries and 40 s, a server that never
// responds gets four attempts and is given up after about 160 s.
int DownloadAndSaverRequest::sTimeoutSecs = 40;
int DownloadAndSaverRequest::sRetryCount = 3;

DownloadAndSaverRequest::DownloadAndSaverRequest(const QSharedPointer<ConfigService> &cfg, QString token,
    QString secret, const QList<DownloadAndSaverRequest::Req> &jobs, bool withDigest)
    : m_cfg(cfg), m_token(std::move(token)), m_secret(std::move(secret)), m_jobs(jobs), m_withDigest(withDigest)
{
    // A queued connection to saveDone, as between threads, needs the type registered under this
    // name; the static makes that happen once.
    static const int registered = qRegisterMetaType<DownloadAndSaverRequest::Results>("DownloadAndSaverRequest::Results");
    Q_UNUSED(registered);
    Logger::LogInformation("DownloadAndSaverRequest::DownloadAndSaverRequest",
        QStringLiteral("%1 download requests").arg(m_jobs.size()));
    // Moved before begin() is queued, so the requests, their replies and the saving all run on the
    // network thread.
    if (m_cfg && m_cfg->getNetworkAccess())
        moveToThread(m_cfg->getNetworkAccess()->thread());
    QMetaObject::invokeMethod(this, "begin", Qt::QueuedConnection);
}

DownloadAndSaverRequest::~DownloadAndSaverRequest()
{
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        DownloadRequest *request = it.key();
        // Disconnected first, so nothing reaches this object while it is being destroyed.
        request->disconnect();
        request->abort();
        request->deleteLater();
    }
}

void DownloadAndSaverRequest::setTimeoutSecs(int secs)
{
    sTimeoutSecs = secs;
}

void DownloadAndSaverRequest::setRetryCount(int count)
{
    sRetryCount = count;
}

int DownloadAndSaverRequest::timeoutSecs()
{
    return sTimeoutSecs;
}

int DownloadAndSaverRequest::retryCount()
{
    return sRetryCount;
}

void DownloadAndSaverRequest::begin()
{
    Logger::LogInformation("DownloadAndSaverRequest::begin", QString());
    for (const Req &job : qAsConst(m_jobs)) {
        // The request keeps a bare pointer to the service, which m_cfg holds alive. Its first
        // attempt is only queued, so the setting, the connections and the m_active entry below are
        // in place before it sends.
        auto *request = new DownloadRequest(m_cfg.data(), job.url, sRetryCount, sTimeoutSecs, m_token, m_secret, false);
        request->setDisableCompression(m_disableCompression);
        connect(request, &DownloadRequest::reply, this, &DownloadAndSaverRequest::onDownloadReply);
        // Passed on unchanged: the two numbers belong to whichever download moved, not to the
        // whole batch.
        connect(request, &DownloadRequest::progress, this, &DownloadAndSaverRequest::progress);
        m_active.insert(request, job.filePath);
    }
    // For an empty job list no reply would ever come, so this call is what emits saveDone, with no
    // results. Otherwise m_active is filled and it returns at once.
    checkComplete();
}

void DownloadAndSaverRequest::onDownloadReply()
{
    const char category[] = "DownloadAndSaverRequest::onDownloadReply";
    auto *request = qobject_cast<DownloadRequest *>(sender());
    Logger::LogInformation(category, QStringLiteral("Download of %1").arg(request ? request->getUrl() : QString()));
    // A second reply from the same request also ends here, since take() below has removed its
    // entry; a job thus yields one result.
    if (!request || !m_active.contains(request)) {
        Logger::LogError(0, category, QStringLiteral("Unknown reply received"));
        return;
    }
    const QString filePath = m_active.take(request);
    m_results.append(save(request, filePath));
    request->disconnect(this);
    // Deferred because this slot runs inside the request's own signal.
    request->deleteLater();
    checkComplete();
}

DownloadAndSaverRequest::Result DownloadAndSaverRequest::save(DownloadRequest *request, const QString &filePath)
{
    const char category[] = "DownloadAndSaverRequest::onDownloadReply";
    Result result;
    const QPointer<INetworkReply> reply = request->getReply();
    // After its last time-out a request drops its reply before it signals, so a null reply is read
    // as a time-out.
    if (!reply) {
        Logger::LogError(0, category, QStringLiteral("TIMEOUT download"));
        result.location = request->getUrl();
        result.errorText = QStringLiteral("TIMEOUT");
        result.failure = RequestFailure::timedOut();
        return result;
    }
    if (reply->error() != QNetworkReply::NoError) {
        Logger::LogInformation(category, reply->errorReport());
        result.location = request->getUrl();
        result.errorText = reply->errorReport();
        // Prefers the failure the request noted when the error came, and derives one from the
        // reply only if none was noted.
        result.failure = request->getFailure().isNull() ? RequestFailure::ofReply(reply.data(), request->getUrl())
                                                         : request->getFailure();
        return result;
    }
    const QByteArray body = reply->readAll();
    Logger::LogInformation(category, QStringLiteral("Save downloaded file %1 (%2 bytes)").arg(filePath).arg(body.size()));
    result.location = filePath;
    int error = 0;
    bool saved = false;
    if (m_saver) {
        saved = m_saver(filePath, body, &error);
    } else {
        // Whole or not at all: a full disk or a refused folder leaves any earlier file as it was
        // and reads as a failure.
        QFileDevice::FileError fileError = QFileDevice::NoError;
        saved = WholeFile::write(filePath, body, &fileError);
        error = int(fileError);
    }
    if (!saved) {
        Logger::LogError(0, category, QStringLiteral("Failed to save file %1. Error %2").arg(filePath).arg(error));
        result.errorText = QStringLiteral("FileSave error: %1").arg(error);
        return result;
    }
    result.ok = true;
    // Hashes the bytes in memory, not the file read back; a failed save has returned before this.
    if (m_withDigest)
        result.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    return result;
}

void DownloadAndSaverRequest::checkComplete()
{
    // m_done keeps saveDone to a single emission, even if begin() or a late reply leads here
    // again.
    if (m_done || !m_active.isEmpty())
        return;
    m_done = true;
    Logger::LogInformation("DownloadAndSaverRequest::checkComplete",
        QStringLiteral("All downloads complete => saveDone (%1 results)").arg(m_results.size()));
    emit saveDone(m_results);
}
