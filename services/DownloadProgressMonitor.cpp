/*
 * Feeds a weighted progress monitor from the signals of one network transfer. Whether built on a
 * reply or on a request, it takes byte counts in onNetworkProgress() and the end in onFinished(),
 * which completes it only if a reply without error is at hand. Both sources are held as QPointers,
 * so one destroyed early reads as null.
 */
#include "DownloadProgressMonitor.h"

#include "Logger.h"

DownloadProgressMonitor::DownloadProgressMonitor(INetworkReply* reply, unsigned int weight, QObject* parent)
    : IntProgressMonitor(weight, parent)
    , mReply(reply)
{
    // With a null source nothing is connected, so no network signal reaches this monitor.
    if (!mReply)
        return;
    connect(mReply.data(), &INetworkReply::progress, this, &DownloadProgressMonitor::onNetworkProgress);
    connect(mReply.data(), &INetworkReply::finished, this, &DownloadProgressMonitor::onFinished);
}

DownloadProgressMonitor::DownloadProgressMonitor(INetworkRequest* request, unsigned int weight, QObject* parent)
    : IntProgressMonitor(weight, parent)
    , mRequest(request)
{
    if (!mRequest)
        return;
    connect(mRequest.data(), &INetworkRequest::progress, this, &DownloadProgressMonitor::onNetworkProgress);
    connect(mRequest.data(), &INetworkRequest::reply, this, &DownloadProgressMonitor::onFinished);
}

DownloadProgressMonitor::~DownloadProgressMonitor() = default;

void DownloadProgressMonitor::onNetworkProgress(qlonglong curBytes, qlonglong totalBytes)
{
    // A total of 0 gives no ratio, so the progress reached so far is left as it was.
    if (totalBytes == 0) {
        Logger::LogInformation("DownloadProgressMonitor::onNetworkProgress", QStringLiteral("totalBytes is 0"));
        return;
    }
    // A total of -1 (no length known) reads as 0 % until the end.
    setProgressTarget(totalBytes, curBytes);
}

void DownloadProgressMonitor::onFinished()
{
    // In a monitor built on a request mReply is null, so control falls through to the request
    // below.
    if (mReply && mReply->error() == QNetworkReply::NoError) {
        ensureComplete();
        return;
    }
    // The request's current reply: the one of its last attempt, gone after a final time-out.
    if (mRequest) {
        const QPointer<INetworkReply> current = mRequest->getReply();
        if (current && current->error() == QNetworkReply::NoError)
            ensureComplete();
    }
}
