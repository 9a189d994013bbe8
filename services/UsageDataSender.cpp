/*
 * Posts a watch's preferences as a form upload and reports the outcome through dataSent. Send()
 * serialises the document, builds the request and leaves it in mRequest; onSentUsageData() takes
 * the reply, raises an error report if it failed, and emits the code. A request overtaken by a
 * later Send() moves to mReplaced, where it waits for its late reply or for the destructor.
 */
#include "UsageDataSender.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "Preferences.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "UploadMultiPartParams.h"
#include "UploadRequest.h"

#include <QNetworkReply>
#include <QTimer>
#include <atomic>

namespace {
// Shared by all senders and read when Send() builds a request, so a change affects later requests
// only.
std::atomic<int> sTimeoutSecs { 40 };
std::atomic<int> sRetryCount { 3 };
constexpr int Post = 1;
} // namespace

UsageDataSender::UsageDataSender(QObject *parent)
    : QObject(parent)
{
}

UsageDataSender::~UsageDataSender()
{
    Logger::LogInformation("UsageDataSender::~UsageDataSender", QString());
    for (const QPointer<QObject> &replaced : qAsConst(mReplaced)) {
        if (auto *request = qobject_cast<INetworkRequest *>(replaced.data())) {
            // Disconnected first, so that nothing the abort emits can call into this
            // half-destroyed object. Requests already deleted elsewhere show up as null and are
            // skipped.
            request->disconnect(this);
            request->abort();
            request->deleteLater();
        }
    }
}

void UsageDataSender::setTimeoutSecs(int secs)
{
    sTimeoutSecs.store(secs);
}

int UsageDataSender::timeoutSecs()
{
    return sTimeoutSecs.load();
}

void UsageDataSender::setRetryCount(int count)
{
    sRetryCount.store(count);
}

int UsageDataSender::retryCount()
{
    return sRetryCount.load();
}

bool UsageDataSender::serialise(const Preferences &preferences, QByteArray &data) const
{
    return preferences.Serialize(data);
}

void UsageDataSender::Send(const ConfigService *service, const QString &version, const Preferences &preferences,
    const FitnessDeviceInfo &info, bool populateExporters)
{
    const char category[] = "UsageDataSender::Send";
    Logger::LogInformation(category, QString());
    mMUID = service ? service->getMUID() : QString();
    mData.clear();
    // The failure is reported from the event loop, after Send() has returned, and is dropped if
    // this object is destroyed before then.
    if (!serialise(preferences, mData)) {
        Logger::LogError(0, category, QStringLiteral("Failed to serialise date for: %1").arg(mMUID));
        // The workflow waits for dataSent to move on.
        QTimer::singleShot(0, this, [this] { emit dataSent(int(QNetworkReply::UnknownContentError)); });
        return;
    }
    // With an empty MUID the address ends in "?muidError=cmuid"; with a usable one nothing is
    // added.
    const QString url = (service ? service->getServiceUrl(QLatin1String(CSKey::activity_upload)) : QString())
        + UploadMultiPartParams::getMuidErrorQueryParam(info);
    auto *request = new UploadRequest(service, url, UploadMultiPartParams::create(version, info, mData, populateExporters),
        Post, retryCount(), timeoutSecs(), QString(), QString());
    // A request still held is replaced as it stands: its late reply is refused.
    if (INetworkRequest *held = mRequest.get())
        mReplaced.append(held);
    mRequest.init(request);
    Logger::LogInformation(category, QStringLiteral("Send data to: %1").arg(url));
    connect(request, &INetworkRequest::reply, this, &UsageDataSender::onSentUsageData);
}

// Identifies the request by sender(), so it has to be reached through a request's reply signal,
// not by a direct call.
void UsageDataSender::onSentUsageData()
{
    const char category[] = "UsageDataSender::onSentUsageData";
    if (!mRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        // A replaced request has now answered: it leaves the list, so the destructor won't abort
        // it, and is deleted later because its own signal is still being delivered.
        const int index = mReplaced.indexOf(sender());
        if (index >= 0)
            mReplaced.takeAt(index)->deleteLater();
        return;
    }
    INetworkRequest *request = mRequest.get();
    const QPointer<INetworkReply> reply = request->getReply();
    if (reply) {
        const int code = int(reply->error());
        if (code != QNetworkReply::NoError) {
            const QString report = request->getErrorReport();
            Logger::LogError(0, category, report);
            emit ErrorSignaller::instance().errorReport(mMUID,
                ErrorSignaller::failureType(QNetworkReply::NetworkError(code), 25, 16), report,
                request->getFailure());
        }
        // Comes after the last use of request and before the signal: a dataSent handler may call
        // Send() again, and finished() must not hit that new request.
        mRequest.finished();
        emit dataSent(code);
        return;
    }
    emit ErrorSignaller::instance().errorReport(mMUID, 34, QString(), RequestFailure::timedOut());
    mRequest.finished();
    emit dataSent(int(QNetworkReply::TimeoutError));
}
