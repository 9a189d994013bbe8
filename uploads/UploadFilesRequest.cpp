/*
 * Uploads a batch of files in one multipart request and follows the service's processing until it
 * ends. The constructor queues begin, which sends the files or polls an activity accepted earlier;
 * each answer comes to onResponse, and processReply then ends the request, sends again or starts
 * the poll timer. Waits that a busy service asks for are shared between requests through a table
 * per host, checked before each send and poll. The started signal comes once and before the
 * result, and iDone lets only one result out. Signal handlers may delete the object, so code that
 * goes on after an emit checks a QPointer first.
 */
#include "UploadFilesRequest.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "ErrorSignaller.h"
#include "Logger.h"
#include "OrvaneHelper.h"
#include "QHttpMultiPartCreator.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "UploadMultiPartParams.h"
#include "UploadRequest.h"
#include "UploadStateReply.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHash>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <limits>

// Shared by all requests and read at each send or poll, so a change also reaches requests already
// under way.
int UploadFilesRequest::sTimeoutSecs = 60;
int UploadFilesRequest::sRetryCount = 3;
int UploadFilesRequest::sRecoverRetries = 3;
// While empty, every poll waits the default gap.
QVector<int> UploadFilesRequest::sPollStateGaps;

namespace {

constexpr int kDefaultPollGapSecs = 5;

struct ServiceHold
{
    // A default-made timer has already expired, so a new table entry is treated like a hold that
    // is over.
    QDeadlineTimer until;
    // A request gave up waiting: the others fail at once until the hold is over, so a service
    // that keeps asking for long waits cannot hold a visit for one wait per file.
    bool refused = false;
};

// Per upload host (scheme, host and port), main thread only.
QHash<QString, ServiceHold> &serviceHolds()
{
    // Lives as long as the process, so a hold outlasts the request that met it.
    static QHash<QString, ServiceHold> holds;
    return holds;
}

int wholeSecs(qint64 ms)
{
    // Rounds up, so a hold that still runs never shows as 0 seconds: 1 ms gives 1, 1000 gives 1,
    // 1001 gives 2.
    return int(qMin<qint64>((ms + 999) / 1000, std::numeric_limits<int>::max()));
}

} // namespace

UploadFilesRequest::UploadFilesRequest(const Files &files, const ConfigService *configService,
    const FitnessDeviceInfo &deviceInfo, const Preferences &preferences)
    : iFiles(files)
    , iConfigService(configService)
    , iDeviceInfo(deviceInfo)
    , iPreferences(preferences)
    , iMUID(QString::fromStdWString(deviceInfo.getMUID()))
{
    // Queued signal connections need the type registered by name; the static does it once.
    static const int registered = qRegisterMetaType<UploadFilesRequest::Files>("UploadFilesRequest::Files");
    Q_UNUSED(registered);
    Logger::LogInformation("UploadFilesRequest::UploadFilesRequest",
        QStringLiteral("%1: %2 files to upload").arg(iMUID).arg(iFiles.size()));
    // Queued, so the creator can connect the signals and call resumePolling before anything is
    // emitted.
    QMetaObject::invokeMethod(this, "begin", Qt::QueuedConnection);
}

UploadFilesRequest::~UploadFilesRequest() = default;

void UploadFilesRequest::setTimeoutSeconds(int secs)
{
    // A key that is not a number reads 0, which would time every upload out at once.
    if (secs < 1) {
        Logger::LogWarning("UploadFilesRequest::setTimeoutSeconds",
            QStringLiteral("Refused time-out of %1 s, keeping %2 s").arg(secs).arg(sTimeoutSecs));
        return;
    }
    sTimeoutSecs = secs;
}

void UploadFilesRequest::setRetryCount(int count)
{
    // A negative count becomes 0, as for the recover retries below.
    sRetryCount = qMax(0, count);
}

void UploadFilesRequest::setNumRecoverRetries(int count)
{
    sRecoverRetries = qMax(0, count);
}

void UploadFilesRequest::setPollGaps(const QVector<int> &gaps)
{
    sPollStateGaps = gaps;
}

int UploadFilesRequest::timeoutSeconds()
{
    return sTimeoutSecs;
}

int UploadFilesRequest::retryCount()
{
    return sRetryCount;
}

int UploadFilesRequest::numRecoverRetries()
{
    return sRecoverRetries;
}

QVector<int> UploadFilesRequest::pollGaps()
{
    return sPollStateGaps;
}

void UploadFilesRequest::releaseServiceHolds()
{
    // Requests already waiting are not woken: their timers run out, then they find no hold and go
    // on.
    serviceHolds().clear();
}

// Has an effect only before begin has run; a later call is ignored.
void UploadFilesRequest::resumePolling(const QString &activityId)
{
    if (!iBegun)
        iResumedId = activityId;
}

void UploadFilesRequest::begin()
{
    if (iBegun)
        return;
    iBegun = true;
    iPollTimer = new QTimer(this);
    iPollTimer->setSingleShot(true);
    connect(iPollTimer, &QTimer::timeout, this, &UploadFilesRequest::onPollUploadState);
    iHoldTimer = new QTimer(this);
    iHoldTimer->setSingleShot(true);
    // A coarse timer can be off by about 5 %; firing early would find the hold still running and
    // cost another wait.
    iHoldTimer->setTimerType(Qt::PreciseTimer);
    connect(iHoldTimer, &QTimer::timeout, this, &UploadFilesRequest::onHoldOver);

    // An empty batch is a success, reported without any network traffic.
    if (iFiles.isEmpty()) {
        Logger::LogInformation("UploadFilesRequest::begin", QStringLiteral("%1: No files => nothing to do").arg(iMUID));
        reportResult(Success, QString());
        return;
    }
    if (!iConfigService) {
        reportError(NetworkError, QStringLiteral("Reply error = No configuration service"),
            RequestFailure::noAddress());
        return;
    }
    // Serialized once; each resend uses the same bytes.
    if (!iPreferences.Serialize(iPreferencesBytes)) {
        reportError(
            PreferencesFailed, QStringLiteral("Failed to stream preferences"), RequestFailure::notSent());
        return;
    }
    iRecoverCount = 0;
    if (!iResumedId.isEmpty()) {
        Logger::LogInformation("UploadFilesRequest::begin",
            QStringLiteral("%1: Accepted before as activity %2 => poll it").arg(iMUID, iResumedId));
        // With the id already set, a pending answer that repeats it is not announced as a new
        // acceptance.
        iActivityId = iResumedId;
        // While this is set, an answer that the activity is unknown leads to a send instead of a
        // failure.
        iResuming = true;
        onPollUploadState();
        return;
    }
    sendFiles();
}

void UploadFilesRequest::sendFiles()
{
    const char category[] = "UploadFilesRequest::sendFiles";
    // True from waitsForService means the call is dealt with: either the hold timer will come back
    // here, or the failure has been reported and the object may be gone. Nothing may follow but
    // the return.
    if (iDone || !iConfigService || waitsForService(false))
        return;

    // From here on, an unknown activity is an ordinary error, so a send cannot loop between
    // polling and sending.
    iResuming = false;
    // Cleared so that the next pending answer counts as an acceptance even if the service gives
    // the same id again.
    iActivityId.clear();
    // A new creator for every send: a resend carries the whole body again.
    QHttpMultiPartCreator *creator
        = UploadMultiPartParams::create(iConfigService->getCurOrvaneVersion(), iDeviceInfo, iPreferencesBytes, false);
    // The size and the md5 describe one file, so a batch of several goes without them.
    if (iFiles.size() == 1) {
        const QByteArray &bytes = iFiles.first().second;
        const QByteArray md5 = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        Logger::LogInformation(category, QStringLiteral("%1: Adding md5 %2").arg(iMUID, QString::fromLatin1(md5)));
        creator->append(UploadMultiPartParams::makeHttpPart(QStringLiteral("actualSize"), QByteArray::number(bytes.size())));
        creator->append(UploadMultiPartParams::makeHttpPart(QStringLiteral("md5"), md5));
    }
    for (const auto &file : qAsConst(iFiles)) {
        // File id "0x1a2b" becomes the part name "file-1a2b".
        const QString id = QString(file.first).remove(QLatin1String("0x"), Qt::CaseSensitive);
        Logger::LogInformation(
            category, QStringLiteral("%1: Will send file-%2 (%3 bytes)").arg(iMUID, id, QString::number(file.second.size())));
        QHttpPart part = UploadMultiPartParams::makeHttpPart(QStringLiteral("file-") + id, file.second);
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        creator->append(part);
    }

    const QString url = iConfigService->getServiceUrl(QString::fromLatin1(CSKey::activity_upload))
        + UploadMultiPartParams::getMuidErrorQueryParam(iDeviceInfo);
    auto *request = new UploadRequest(iConfigService, url, creator, 1, sRetryCount, sTimeoutSecs, QString(), QString());
    // Remembers which kind of request is in flight, so that onResponse repeats the right one after
    // a 503.
    iPollSent = false;
    iRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &UploadFilesRequest::onResponse);
}

void UploadFilesRequest::onPollUploadState()
{
    if (iDone || !iConfigService || waitsForService(true))
        return;
    const QString url = pollUrl();
    auto *request = new DownloadRequest(iConfigService, url, sRetryCount, sTimeoutSecs, QString(), QString(), false);
    iPollSent = true;
    iRequest.init(request);
    Logger::LogInformation("UploadFilesRequest::onPollUploadState", QStringLiteral("%1: Poll %2").arg(iMUID, url));
    connect(request, &INetworkRequest::reply, this, &UploadFilesRequest::onResponse);
}

// For example, the id "a/b?c" becomes "a%2Fb%3Fc" and stays one segment. Needs a configuration
// service; the caller checks that.
QString UploadFilesRequest::pollUrl() const
{
    // The id is one path segment whatever it holds: service text must not reshape the URL.
    return iConfigService->getServiceUrl(QString::fromLatin1(CSKey::activity_upload)) + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(iActivityId));
}

void UploadFilesRequest::onResponse()
{
    QPointer<UploadFilesRequest> self(this);
    // Handled before emitStarted, so an upload that is only put off does not count as started.
    if (!iDone && iRequest.isRequest(sender())) {
        // "Come back later" is no answer to the upload: the queue keeps the next file behind it.
        INetworkRequest *request = iRequest.get();
        const QPointer<INetworkReply> reply = request->getReply();
        if (reply && OrvaneHelper::wasServerUnavailableError(reply)) {
            const int retryAfter = OrvaneHelper::findServiceRetryTime(reply);
            Logger::LogInformation("UploadFilesRequest::onResponse",
                QStringLiteral("%1: HTTP 503 Retry-After Header: %2, Time: %3")
                    .arg(iMUID, OrvaneHelper::findHeader(QStringLiteral("Retry-After"), reply))
                    .arg(retryAfter));
            // When the hold is accepted, the repeated call does the waiting: waitsForService finds
            // the hold and starts the timer. Without a usable time, or when the wait is refused,
            // the 503 goes on below as an ordinary error.
            if (retryAfter > 0 && holdsForService(retryAfter)) {
                iRequest.finished();
                if (iPollSent)
                    onPollUploadState();
                else
                    sendFiles();
                return;
            }
        }
    }
    emitStarted();
    if (!self)
        return;
    // An answer from a request that is no longer the current one must not change the state.
    if (!iRequest.isRequest(sender())) {
        Logger::LogError(0, "UploadFilesRequest::onResponse", QStringLiteral("%1: Unknown response received").arg(iMUID));
        return;
    }
    // The result is already out, so the late answer only releases its request.
    if (iDone) {
        iRequest.finished();
        return;
    }
    INetworkRequest *request = iRequest.get();
    const QPointer<INetworkReply> reply = request->getReply();
    // A finished request without a reply is reported as a time-out.
    if (!reply) {
        reportError(TimedOut, QStringLiteral("Request timedout"), RequestFailure::timedOut());
    } else if (iResuming && iPollSent
        && (reply->error() == QNetworkReply::ContentNotFoundError || reply->error() == QNetworkReply::ContentGoneError)) {
        // The service has no such activity (any more): nothing holds these bytes there.
        Logger::LogInformation("UploadFilesRequest::onResponse",
            QStringLiteral("%1: Activity %2 unknown to the service => send the files").arg(iMUID, iActivityId));
        // Released before sendFiles puts a new request in its place.
        iRequest.finished();
        sendFiles();
        return;
    } else if (reply->error() != QNetworkReply::NoError) {
        const int type = ErrorSignaller::failureType(reply->error(), TlsFailed, NetworkError);
        reportError(
            type, QStringLiteral("Reply error = %1").arg(request->getErrorReport()), request->getFailure());
    } else {
        QByteArray body = reply->readAll();
        const int nul = body.indexOf('\0');
        // Text from the first NUL byte on is dropped before parsing.
        if (nul >= 0)
            body.truncate(nul);
        processReply(QString::fromUtf8(body));
    }
    // A signal handler may have deleted this object, so `self` is tested before iRequest is
    // touched. The comparison keeps a newer request from being released in place of this one.
    if (self && iRequest.get() == request)
        iRequest.finished();
}

void UploadFilesRequest::processReply(const QString &text)
{
    const char category[] = "UploadFilesRequest::processReply";
    Logger::LogInformation(category, QStringLiteral("%1: Response=%2").arg(iMUID, text));
    const UploadStateReply reply = UploadStateReply::read(text);
    switch (reply.kind) {
    case UploadStateReply::Kind::NotJson:
        reportError(InvalidReply, QStringLiteral("Invalid JSON reply (%1)").arg(text),
            RequestFailure::unreadableAnswer());
        return;
    case UploadStateReply::Kind::TypeError:
        reportError(InvalidReply, QStringLiteral("Parse Exception %1 (%2)").arg(reply.error, text),
            RequestFailure::unreadableAnswer());
        return;
    case UploadStateReply::Kind::OtherState:
        reportError(ProcessingFailed,
            QStringLiteral("Unexpected upload state: %1 (%2)").arg(reply.state, text),
            RequestFailure::unreadableAnswer());
        return;
    case UploadStateReply::Kind::Finished:
        if (reply.status == QLatin1String("SUCCESS")) {
            Logger::LogInformation(category, QStringLiteral("%1: Uploaded %2 files").arg(iMUID).arg(iFiles.size()));
            reportResult(Success, text);
        } else if (reply.status == QLatin1String("PERMANENT_FAILURE")) {
            reportError(ProcessingFailed, text, RequestFailure::notProcessed());
        } else if (reply.status == QLatin1String("RECOVERABLE_FAILURE")) {
            // With sRecoverRetries at 3, the first three recoverable failures send the files again
            // and the fourth is reported.
            if (iRecoverCount < sRecoverRetries) {
                ++iRecoverCount;
                Logger::LogInformation(category, QStringLiteral("%1: Recoverable Failure => RETRY").arg(iMUID));
                // Deferred, so that onResponse first releases the current request; sent directly,
                // the new request would be set up while the old one is still being handled.
                QTimer::singleShot(0, this, &UploadFilesRequest::sendFiles);
            } else {
                reportError(ProcessingFailed, text, RequestFailure::notProcessed());
            }
        } else {
            // A status not known here ends the upload as a failure and is not retried.
            Logger::LogError(0, category, QStringLiteral("%1: Unknown status %2 (%3)").arg(iMUID, reply.status, text));
            reportError(ProcessingFailed, text, RequestFailure::notProcessed());
        }
        return;
    case UploadStateReply::Kind::Pending: {
        // URLs read "%2E" as ".", so these two would poll another resource than the activity.
        if (reply.activityId == QLatin1String(".") || reply.activityId == QLatin1String("..")) {
            reportError(InvalidReply,
                QStringLiteral("Invalid activity id %1 (%2)").arg(reply.activityId, text),
                RequestFailure::unreadableAnswer());
            return;
        }
        QPointer<UploadFilesRequest> self(this);
        // Each send's first pending answer names the activity that now holds these bytes.
        const bool accepted = !reply.activityId.isEmpty() && reply.activityId != iActivityId;
        // Stored before the signals, so the object already polls under the new id when a handler
        // runs. An answer without an id is not announced as accepted.
        iActivityId = reply.activityId;
        if (accepted) {
            emit uploadRequestAccepted(iFiles, iActivityId);
            // A handler may have deleted the object or ended the request; polling on would then be
            // wrong. The same holds after the next signal.
            if (!self || iDone)
                return;
        }
        emit uploadRequestPolling(iFiles, iPollCount);
        if (!self || iDone)
            return;
        // Taken before the count goes up, so the first poll uses the first gap.
        const int gap = nextPollGapSecs();
        ++iPollCount;
        Logger::LogInformation(category,
            QStringLiteral("%1: State=%2 (poll %3 in %4 secs)").arg(iMUID, reply.state).arg(iPollCount).arg(gap));
        // Multiplied in 64 bits: a gap of 3000000 secs is 3000000000 ms, more than an int holds,
        // and is cut to the largest int.
        iPollTimer->start(int(qMin<qint64>(qint64(gap) * 1000, std::numeric_limits<int>::max())));
        return;
    }
    }
}

int UploadFilesRequest::nextPollGapSecs() const
{
    if (sPollStateGaps.isEmpty())
        return kDefaultPollGapSecs;
    // Gaps of 1, 2 and 5 give waits of 1, 2, 5, 5 and so on: the last one repeats. The count runs
    // on through resends, so a new send does not start the list again. A negative entry gives the
    // default.
    const int gap = iPollCount < sPollStateGaps.size() ? sPollStateGaps.at(iPollCount) : sPollStateGaps.last();
    return gap < 0 ? kDefaultPollGapSecs : gap;
}

void UploadFilesRequest::reportError(int type, const QString &text, const RequestFailure &shown)
{
    // Set before the result signal, so a handler can already read the failure.
    iFailure = shown;
    Logger::LogError(0, "UploadFilesRequest::reportError",
        QStringLiteral("%1: Error %2 (%3)").arg(iMUID, QString::number(type), text));
    reportResult(type, text);
}

void UploadFilesRequest::reportResult(int type, const QString &text)
{
    if (iDone)
        return;
    // Set before any signal, so a handler that causes another report cannot produce a second
    // result.
    iDone = true;
    if (iPollTimer)
        iPollTimer->stop();
    if (iHoldTimer)
        iHoldTimer->stop();
    QPointer<UploadFilesRequest> self(this);
    // A request that fails before any answer still announces its start first, so listeners see the
    // two signals in order.
    emitStarted();
    if (!self)
        return;
    emit uploadRequestResult(iFiles, type, text);
    // Only after the signal, which passes iFiles itself. After a failure the files stay.
    if (self && type == Success)
        iFiles.clear();
}

QString UploadFilesRequest::serviceHost() const
{
    const QUrl url(iConfigService->getServiceUrl(QString::fromLatin1(CSKey::activity_upload)));
    // port() is -1 when the URL names none, so the key then ends in ":-1"; a URL that spells out
    // its default port gets a separate entry.
    return url.scheme() + QLatin1String("://") + url.host() + QLatin1Char(':') + QString::number(url.port());
}

bool UploadFilesRequest::holdsForService(int retryAfterSecs)
{
    ServiceHold &hold = serviceHolds()[serviceHost()];
    const QDeadlineTimer until(qint64(retryAfterSecs) * 1000, Qt::PreciseTimer);
    // An expired hold is replaced, which also clears `refused`. A running one is only ever
    // lengthened: with 30 secs left, a request for 10 changes nothing and one for 60 extends it.
    if (hold.until.hasExpired())
        hold = ServiceHold { until, false };
    else if (until > hold.until)
        hold.until = until;
    const qint64 left = hold.until.remainingTime();
    // iHeldMs is the time this request has been held so far. Were the limit 60 secs, 20 already
    // waited and 50 left would make 70 and be refused. The refusal is kept in the shared entry, so
    // other requests to the host fail too.
    if (hold.refused || iServiceWaits >= sRetryCount || iHeldMs + left > qint64(kLongestServiceWaitSecs) * 1000) {
        hold.refused = true;
        Logger::LogInformation("UploadFilesRequest::holdsForService",
            QStringLiteral("%1: Service unavailable for %2 secs => FAILED").arg(iMUID).arg(wholeSecs(left)));
        return false;
    }
    // Only the number of waits is counted here; the time is added in waitsForService, where the
    // wait begins, so it is not counted twice.
    ++iServiceWaits;
    return true;
}

bool UploadFilesRequest::waitsForService(bool poll)
{
    const auto found = serviceHolds().find(serviceHost());
    if (found == serviceHolds().end())
        return false;
    const qint64 left = found->until.remainingTime();
    if (left == 0) {
        // Removing the entry also drops `refused`, so the next request to this host is tried
        // normally.
        serviceHolds().erase(found);
        return false;
    }
    if (found->refused || iHeldMs + left > qint64(kLongestServiceWaitSecs) * 1000) {
        // Set before reporting: a signal handler may clear the table, so `found` is not used
        // afterwards.
        found->refused = true;
        reportError(NetworkError,
            QStringLiteral("Reply error = Service unavailable for %1 secs").arg(wholeSecs(left)),
            RequestFailure::busyFor(wholeSecs(left)));
        return true;
    }
    // Timers may fire a little early: the hold is checked again then.
    iHeldMs += left;
    // Tells onHoldOver whether a poll or a send was put off.
    iHeldPoll = poll;
    Logger::LogInformation("UploadFilesRequest::waitsForService",
        QStringLiteral("%1: Service unavailable => RETRY in %2 secs").arg(iMUID).arg(wholeSecs(left)));
    iHoldTimer->start(int(qMin<qint64>(left, std::numeric_limits<int>::max())));
    return true;
}

void UploadFilesRequest::onHoldOver()
{
    // Both ways check the hold again, which may have been lengthened by another request meanwhile.
    if (iHeldPoll)
        onPollUploadState();
    else
        sendFiles();
}

void UploadFilesRequest::emitStarted()
{
    if (iStarted)
        return;
    // Set before the emit, so a handler that leads back here does not announce the start twice.
    // The emit comes last because the object may not outlive it.
    iStarted = true;
    emit uploadRequestStarted(iFiles);
}
