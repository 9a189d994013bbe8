/*
 * Runs a manifest exchange with the service. startExchange uploads the watch's manifest; a good
 * reply passes through readManifestReply, processFiles and carryOut, which start downloads,
 * announce deletions or collect upload requests. If the reply asks for polling, the timer fires
 * onPollManifest, whose reply takes the same path. Downloads run alongside, up to a limit, with
 * the rest queued. Both paths lead to checkComplete, which emits manifestProcessed when nothing is
 * active, queued or due; iUploadActive keeps that to once per exchange.
 */
#include "ManifestServiceManager.h"

#include "ConfigService.h"
#include "DownloadProgressMonitor.h"
#include "DownloadRequest.h"
#include "ErrorSignaller.h"
#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "ManifestDownloadCache.h"
#include "ProgressGroup.h"
#include "QHttpMultiPartCreator.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "UploadRequest.h"

#include <QCryptographicHash>
#include <QHttpPart>
#include <QTimer>
#include <QUrl>
#include <climits>
#include <exception>
#include <json/reader.h>
#include <memory>

// These four settings are shared by all managers in the process. They are read when a request is
// made or a delay is set, so a change affects later requests and not those already running.
int ManifestServiceManager::sMaxActiveDownloads = 5;
int ManifestServiceManager::sRetryCount = 3;
int ManifestServiceManager::sPollGapSecs = 30;
int ManifestServiceManager::sTimeoutSecs = 300;

namespace {

constexpr int Put = 0;
const QString kPoll = QStringLiteral("POLL");

// The service's parser wants no blank after the semicolon, unlike the other uploads' parts.
QHttpPart formPart(const QByteArray& name, const QByteArray& body)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data;name=\"" + name + '"');
    part.setRawHeader("Content-Type", "application/octet-stream");
    part.setBody(body);
    return part;
}

// The hex digits come out in lower case and are compared as plain text, so a sum written in upper
// case in a URL would not match.
QString md5Text(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The sum a download's URL promises: its last path segment, or the whole URL without any "/".
QString expectedMd5(const QString& url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

// The size is passed along so that the text is not cut at an embedded zero character.
QString fromJsonText(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Gives false both for a syntax error, which the parser reports by its return value, and for
// nesting that is too deep, which it reports by throwing. The caller has one failure case to
// handle.
bool parseJson(const QString& text, Json::Value& root)
{
    const QByteArray bytes = text.toUtf8();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Nesting is bounded so that a hostile reply cannot exhaust the stack.
    builder["stackLimit"] = 200;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, &errors);
    } catch (const std::exception&) {
        // Thrown where nesting passes the limit.
        return false;
    }
}

// Whether an entry that the exchange has seen before is carried out again, and the line that
// says why.
struct Verdict
{
    bool carryOut;
    QString line;
};

// The order of the tests matters. A file first seen as DOWNLOAD with URL A is skipped when the
// next reply says the same, and fetched again when it names URL B or changes the action. An empty
// URL on either side counts as unchanged. POLL is the exception: repeating it is a request to poll
// once more, so it is carried out each time.
Verdict decide(const ManifestServiceManager::ActionInfo* previous, const QString& action, const QString& url)
{
    if (!previous)
        return { true, QStringLiteral("..First process of file => do %1").arg(action) };
    if (previous->action != action)
        return { true, QStringLiteral("..Prev was %1 => do %2").arg(previous->action, action) };
    if (url.isEmpty() || previous->url.isEmpty() || url == previous->url) {
        if (action == kPoll)
            return { true, QStringLiteral("..Always do POLLING") };
        return { false, QStringLiteral("..Nothing to do for file") };
    }
    return { true, QStringLiteral("..Url has changed from previous") };
}

bool isWebUrl(const QString& url)
{
    const QString scheme = QUrl(url).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

bool ManifestServiceManager::UploadInfo::operator==(const UploadInfo& other) const
{
    return fileId == other.fileId && deleteAfterUpload == other.deleteAfterUpload
        && ignoreMissing == other.ignoreMissing;
}

ManifestServiceManager::ManifestServiceManager(const QString& serviceKey, ManifestDownloadCache* cache, QObject* parent)
    : QObject(parent)
    , iServiceKey(serviceKey)
    , iCache(cache)
    , iPollTimer(new QTimer(this))
{
    // Single shot, because the next poll is timed only after the reply to the last one has been
    // handled; a repeating timer could send a poll while another is still out.
    iPollTimer->setSingleShot(true);
    connect(iPollTimer, &QTimer::timeout, this, &ManifestServiceManager::onPollManifest);
}

ManifestServiceManager::~ManifestServiceManager()
{
    // Requests still running must be cut off first, since their replies would otherwise be handled
    // by an object that is going away.
    abandon();
    iPollTimer->disconnect();
    iPollTimer->deleteLater();
}

// Drops the exchange without emitting manifestProcessed. With iUploadActive cleared, a later
// checkComplete returns early and does not announce it either.
void ManifestServiceManager::abandon()
{
    const QList<INetworkRequest*> downloads = iActiveDownloads.keys();
    for (INetworkRequest* request : downloads) {
        // Disconnected before the abort, so that a signal sent while aborting cannot enter
        // onDownloadReply, which would change iActiveDownloads and start queued downloads in the
        // middle of this clean-up.
        request->disconnect();
        request->abort();
        request->deleteLater();
    }
    iActiveDownloads.clear();
    iQueuedDownloads.clear();
    iPollTimer->stop();
    iPollPending = false;
    iManifestRequest.abort();
    iProgressGroup.reset();
    iUploadActive = false;
}

void ManifestServiceManager::setTimeoutSeconds(int secs)
{
    sTimeoutSecs = secs;
}

void ManifestServiceManager::setPollGapSeconds(int secs)
{
    sPollGapSecs = secs;
}

void ManifestServiceManager::setNumNetworkRetries(int count)
{
    sRetryCount = count;
}

// The count must be at least 1. At 0 each download would be queued, and no reply would ever arrive
// to start the next one, so the exchange would not finish.
void ManifestServiceManager::setMaxActiveDownloads(int count)
{
    sMaxActiveDownloads = count;
}

int ManifestServiceManager::getTimeoutSeconds()
{
    return sTimeoutSecs;
}

int ManifestServiceManager::getPollGapSeconds()
{
    return sPollGapSecs;
}

int ManifestServiceManager::getNumNetworkRetries()
{
    return sRetryCount;
}

int ManifestServiceManager::getMaxActiveDownloads()
{
    return sMaxActiveDownloads;
}

void ManifestServiceManager::startExchange(const QSharedPointer<const ConfigService>& configService, const QString& token,
    const QString& secret, const QByteArray& manifest, bool globalReset, const QSharedPointer<ProgressGroup>& group,
    const QSharedPointer<const FitnessDeviceInfo>& deviceInfo)
{
    // Set before onSendManifest, which may end the exchange at once when there is no service;
    // checkComplete would otherwise take it for one already announced.
    iUploadActive = true;
    iConfigService = configService;
    iAuthToken = token;
    iTokenSecret = secret;
    iManifest = manifest;
    // An empty id means that no reply has named the manifest yet; the first valid reply fills it
    // in and later ones must repeat it.
    iManifestId.clear();
    iGlobalReset = globalReset;
    // The polling delay used until a reply brings its own etaSeconds.
    iEtaSeconds = sPollGapSecs;
    onSendManifest(group, deviceInfo);
}

void ManifestServiceManager::onSendManifest(const QSharedPointer<ProgressGroup>& group,
    const QSharedPointer<const FitnessDeviceInfo>& deviceInfo)
{
    const char category[] = "ManifestServiceManager::onSendManifest";
    iProgressGroup = group;
    // The record of handled files lasts for one exchange. Polls leave it alone, which is how a
    // repeated entry is recognised, while a new exchange handles the same file afresh.
    iFileActions.clear();
    iUploadRequests.clear();
    iFailedDownloads = 0;
    if (!iConfigService) {
        // Without a client there is no URL to send to; the exchange must still end.
        const QString error = QStringLiteral("No ConfigService");
        Logger::LogError(0, category, error);
        emit uploadError(error);
        checkComplete(false);
        return;
    }
    const QString url = iConfigService->getServiceUrl(iServiceKey);

    auto* body = new QHttpMultiPartCreator(QHttpMultiPart::FormDataType);
    // There are two forms of the body. With a manifest, the service gets it along with the
    // caller's reset choice; without one, the device's identity stands in for it and global_reset
    // is "true" whatever iGlobalReset says.
    if (!iManifest.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Upload manifest (%1 bytes)").arg(iManifest.size()));
        body->append(formPart("manifest", iManifest));
        body->append(formPart("connectivity", "usb2"));
        body->append(formPart("global_reset", iGlobalReset ? "true" : "false"));
    } else {
        Logger::LogInformation(category, QStringLiteral("Empty manifest => global update"));
        if (deviceInfo) {
            // Upper-cased, then cut to the last eight characters: "abc1234567de" is sent as
            // "234567DE". A shorter id is sent whole.
            const QString pid = QString::fromStdString(deviceInfo->getProductId()).toUpper().right(8);
            const QString firmware = QString::fromStdString(deviceInfo->getSwVersion());
            const QString muidPrefix = QString::fromStdWString(deviceInfo->getMUID()).left(2);
            Logger::LogInformation(
                category, QStringLiteral("pid=%1, firmware=%2, muidPrefix=%3").arg(pid, firmware, muidPrefix));
            body->append(formPart("pid", pid.toUtf8()));
            body->append(formPart("firmware", firmware.toUtf8()));
            body->append(formPart("muidPrefix", muidPrefix.toUtf8()));
        }
        body->append(formPart("global_reset", "true"));
    }

    auto* request = new UploadRequest(
        iConfigService.data(), url, body, Put, sRetryCount, sTimeoutSecs, iAuthToken, iTokenSecret);
    // The container must hold the request before its reply comes in, because onManifestReply
    // compares the sender with it and ignores a stranger.
    iManifestRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &ManifestServiceManager::onManifestReply);
}

void ManifestServiceManager::onPollManifest()
{
    // The id is the service's text: one path segment, whatever it holds.
    const QString url = iConfigService->getServiceUrl(iServiceKey) + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(iManifestId));
    // A poll is a DownloadRequest where the manifest goes out as an UploadRequest. onManifestReply
    // relies on that difference in type to tell which of the two timed out.
    auto* request = new DownloadRequest(iConfigService.data(), url, sRetryCount, sTimeoutSecs, QString(), QString(), false);
    iManifestRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &ManifestServiceManager::onManifestReply);
    Logger::LogInformation("ManifestServiceManager::onPollManifest", QStringLiteral("Poll Manifest"));
}

void ManifestServiceManager::onManifestReply()
{
    const char category[] = "ManifestServiceManager::onManifestReply";
    // A reply from a request that is no longer the current one must not change the state of the
    // exchange.
    if (!iManifestRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        return;
    }
    INetworkRequest* request = iManifestRequest.get();
    const QPointer<INetworkReply> reply = request->getReply();
    QString error;
    bool ok = true;
    if (!reply) {
        // The error text stays empty on this path, so iPollPending keeps the value set by the last
        // reply. For a poll that is true, and the timer starts again with the same delay.
        reportError(32, QString(), RequestFailure::timedOut());
        emit uploadError(QStringLiteral("Request timedout"));
        // A poll that timed out leaves its poll due; the manifest itself never arrived, which
        // is no success.
        if (qobject_cast<UploadRequest*>(request))
            ok = false;
    } else if (reply->error() != QNetworkReply::NoError) {
        error = request->getErrorReport();
        reportError(14, QString(), request->getFailure());
    } else {
        error = readManifestReply(reply->readAll());
    }

    // The container is released before checkComplete, whose manifestProcessed signal gives a
    // receiver the chance to start a new exchange that needs it.
    iManifestRequest.finished();
    if (!error.isEmpty()) {
        ok = false;
        Logger::LogInformation(category, error);
        emit uploadError(error);
        // A failed reply ends the exchange only if no download is running. With two active, for
        // example, another poll is timed instead of finishing under them; with none,
        // checkComplete(false) follows below.
        iPollPending = !iActiveDownloads.isEmpty();
        Logger::LogInformation(
            category, QStringLiteral("Manifest sending failed: Waiting for %1 downloads").arg(iActiveDownloads.size()));
    }
    if (iPollPending) {
        Logger::LogInformation(category, QStringLiteral("Polling => GET manifest in %1 seconds").arg(iEtaSeconds));
        // Multiplied in 64 bits and capped, as the timer takes an int of milliseconds: 3,000,000
        // seconds would be 3,000,000,000 ms, beyond INT_MAX, and waits 2,147,483,647 ms instead.
        iPollTimer->start(int(qMin<qint64>(qint64(iEtaSeconds) * 1000, INT_MAX)));
    } else {
        checkComplete(ok);
    }
}

// Returns the error text, empty on success. On the way it updates iManifestId, iEtaSeconds and
// iPollPending, from which onManifestReply decides whether to poll again or finish.
QString ManifestServiceManager::readManifestReply(const QByteArray& body)
{
    const char category[] = "ManifestServiceManager::onManifestReply";
    // Only the text before the first zero byte is parsed, so padding after the JSON does not make
    // it invalid.
    const int nul = body.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? body : body.left(nul));
    Logger::LogInformation(category, QStringLiteral("Response: %1").arg(text));
    // Reset before parsing: the poll that was due has been answered, and only a POLL entry in this
    // reply asks for another.
    iPollPending = false;

    Json::Value root;
    if (!parseJson(text, root))
        return QStringLiteral("Invalid JSON reply: %1").arg(text);
    QString error;
    try {
        // Reading through a const reference yields null for a missing member instead of inserting
        // one. A root that is not an object, such as an array, throws and ends in the catch below.
        const Json::Value& document = root;
        const Json::Value& id = document["manifestId"];
        const QString manifestId = id.isString() ? fromJsonText(id.asString()) : QString();
        // An empty id or a dot segment would make the poll URL name the collection or another
        // resource instead of the manifest.
        if (!id.isString() || manifestId.isEmpty() || manifestId == QLatin1String(".")
            || manifestId == QLatin1String("..")) {
            error = QStringLiteral("No manifestId. reply: %1").arg(text);
        } else if (iManifestId.isEmpty()) {
            iManifestId = manifestId;
        } else if (iManifestId != manifestId) {
            error = QStringLiteral("Wrong manifestId. Expected %1. reply: %2").arg(iManifestId, text);
        }

        const Json::Value& eta = document["etaSeconds"];
        // Without etaSeconds the previous delay stays in force. A value that does not convert to
        // an integer throws, and the whole reply is then reported as an error.
        if (!eta.isNull()) {
            const Json::Int64 secs = eta.asInt64();
            // A negative delay would start no timer and the exchange would never end.
            if (secs < 0)
                iEtaSeconds = sPollGapSecs;
            else
                iEtaSeconds = int(qMin<Json::Int64>(secs, INT_MAX));
        }

        // If "files" is missing or is no array, nothing is carried out and no poll is due, so the
        // exchange ends as soon as its downloads do.
        Json::Value& files = root["files"];
        if (error.isEmpty() && files.isArray())
            iPollPending = processFiles(files);
    } catch (const std::exception& exception) {
        // Entries handled before the exception stay handled. The result of processFiles was not
        // assigned, so iPollPending is still false here.
        error = QStringLiteral("Parse Exception %1").arg(QString::fromUtf8(exception.what()));
    }
    return error;
}

// Returns true if at least one entry asked for polling. Entries run in the order of the reply, and
// each is recorded before the next is judged, so an exact duplicate within one reply is carried
// out once, unless it is a POLL.
bool ManifestServiceManager::processFiles(Json::Value& files)
{
    const char category[] = "ManifestServiceManager::processFiles";
    const Json::Value& entries = files;
    bool polled = false;
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value& entry = entries[i];
        // A missing member reads as null and null converts to 0, so an entry without an identifier
        // is caught by the check for zero.
        const Json::UInt64 id = entry["fileIdentifier"].asUInt64();
        // Ids are 32 bits wide; a larger one names no watch file.
        if (id == 0 || id > 0xFFFFFFFFu) {
            Logger::LogError(0, category, QStringLiteral("Missing/Invalid fileIdentifier"));
            continue;
        }
        const QString action = fromJsonText(entry["action"].asString());
        const QString url = fromJsonText(entry["url"].asString());
        // Padded to eight hex digits, so that a file has a single spelling as a key: 4660 becomes
        // "0x00001234".
        const QString fileId = QStringLiteral("0x%1").arg(qulonglong(id), 8, 16, QLatin1Char('0'));
        Logger::LogInformation(category, QStringLiteral("files[%1] = %2 action %3").arg(i).arg(fileId, action));

        const auto record = iFileActions.constFind(fileId);
        const Verdict verdict = decide(record == iFileActions.constEnd() ? nullptr : &*record, action, url);
        Logger::LogInformation(category, verdict.line);
        // A skipped entry leaves the record as it was, so an empty URL does not replace the one
        // remembered for comparison.
        if (!verdict.carryOut)
            continue;
        carryOut(entry, fileId, action, url, polled);
        // Recorded whatever came of the action; the same action and URL in the next poll's reply
        // will not start it a second time.
        iFileActions.insert(fileId, ActionInfo { action, url });
    }
    return polled;
}

// `polled` is only ever set to true, so one POLL among many entries is enough. RETAIN needs no
// work, and an unknown action is logged without stopping the entries after it.
void ManifestServiceManager::carryOut(
    const Json::Value& entry, const QString& fileId, const QString& action, const QString& url, bool& polled)
{
    if (action == kPoll)
        polled = true;
    else if (action == QLatin1String("DOWNLOAD"))
        downloadFile(fileId, url);
    else if (action == QLatin1String("DELETE"))
        onDeleteFile(fileId, entry["ignoreMissing"].asBool());
    else if (action == QLatin1String("UPLOAD"))
        requestUploadFile(url, fileId, entry["delete"].asBool(), entry["ignoreMissing"].asBool());
    else if (action != QLatin1String("RETAIN"))
        Logger::LogError(0, "ManifestServiceManager::processFiles", QStringLiteral("Unknown action %1").arg(action));
}

// A file with a usable URL takes one of three ways: it is delivered from the cache at once, put in
// the queue, or requested from the network. Only the last adds to iActiveDownloads, which
// startQueuedDownloads uses to tell them apart.
void ManifestServiceManager::downloadFile(const QString& fileId, const QString& url)
{
    const char category[] = "ManifestServiceManager::downloadFile";
    Logger::LogInformation(category, QStringLiteral("Download %1 from %2").arg(fileId, url));
    if (url.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("ERROR: Empty URL"));
        return;
    }
    if (!isWebUrl(url)) {
        // The service names web addresses only; anything else is not fetched.
        Logger::LogError(0, category, QStringLiteral("Not an http or https URL: %1").arg(url));
        emit downloadError(QStringLiteral("Download %1. Failed %2").arg(fileId, QStringLiteral("Unsupported URL")));
        Logger::LogInformation(category, QStringLiteral("Download => FAILED"));
        // Counted because no request exists whose reply could report the failure; checkComplete
        // uses the count to turn the final result into an error.
        ++iFailedDownloads;
        return;
    }
    const QString md5 = expectedMd5(url);
    if (iCache) {
        QByteArray data;
        if (iCache->get(url, data)) {
            // Files on disk can change behind the cache's back.
            if (md5Text(data) == md5) {
                Logger::LogInformation(category, QStringLiteral("=> use cached file"));
                onDownloadedFile(fileId, data);
                return;
            }
            Logger::LogInformation(category, QStringLiteral("=> cached file does not match => download"));
        }
    }
    if (iActiveDownloads.size() >= sMaxActiveDownloads) {
        // With the limit at 5, the sixth download waits here. Its sum is left empty because
        // downloadFile runs again for it later and works the sum out then.
        iQueuedDownloads.append(DownloadInfo { fileId, url, QString() });
        Logger::LogInformation(category, QStringLiteral("Queue download (%1)").arg(iQueuedDownloads.size()));
        return;
    }
    auto* request = new DownloadRequest(iConfigService.data(), url, sRetryCount, sTimeoutSecs, QString(), QString(), false);
    connect(request, &INetworkRequest::reply, this, &ManifestServiceManager::onDownloadReply);
    Logger::LogInformation(category, QStringLiteral("MD5 %1").arg(md5));
    // The request's pointer is the key by which onDownloadReply finds the file and the sum that
    // belong to the reply.
    iActiveDownloads.insert(request, DownloadInfo { fileId, url, md5 });
    if (iProgressGroup)
        iProgressGroup->addMonitor(new DownloadProgressMonitor(request, 500, nullptr));
    Logger::LogInformation(category, QStringLiteral("%1 active downloads").arg(iActiveDownloads.size()));
}

void ManifestServiceManager::onDownloadReply()
{
    const char category[] = "ManifestServiceManager::onDownloadReply";
    auto* request = qobject_cast<INetworkRequest*>(sender());
    const auto found = iActiveDownloads.find(request);
    if (!request || found == iActiveDownloads.end()) {
        const QString error = QStringLiteral("Unknown response received");
        Logger::LogError(0, category, error);
        emit downloadError(error);
        return;
    }
    // Copied, because the entry is removed further down, and receivers of the signals emitted
    // before that could change the map.
    const DownloadInfo download = *found;
    const QPointer<INetworkReply> reply = request->getReply();
    bool succeeded = false;
    if (!reply) {
        Logger::LogInformation(category, request->getErrorReport());
        emit downloadError(QStringLiteral("Request timeout"));
    } else if (reply->error() != QNetworkReply::NoError) {
        const QString report = request->getErrorReport();
        Logger::LogInformation(category, report);
        reportError(ErrorSignaller::failureType(reply->error(), 23, 14), report, request->getFailure());
        emit downloadError(QStringLiteral("Download %1. Failed %2").arg(download.fileId, report));
    } else {
        const QByteArray data = reply->readAll();
        const QString md5 = md5Text(data);
        // Only bytes that match the promised sum reach the cache and onDownloadedFile; a mismatch
        // counts as a failed download.
        if (md5 != download.md5) {
            Logger::LogInformation(category, QStringLiteral("MD5 ERROR: %1 != %2").arg(download.md5, md5));
            emit downloadError(QStringLiteral("Download of %1 MD5 sum incorrect").arg(download.fileId));
        } else {
            Logger::LogInformation(category, QStringLiteral("Downloaded file %1").arg(download.fileId));
            if (iCache)
                iCache->put(download.url, data);
            onDownloadedFile(download.fileId, data);
            succeeded = true;
        }
    }
    if (!succeeded) {
        Logger::LogInformation(category, QStringLiteral("Download => FAILED"));
        ++iFailedDownloads;
    }
    // The order matters. Removing the entry frees the slot, the queue then refills it, and only
    // after that does checkComplete look for remaining work.
    iActiveDownloads.remove(request);
    startQueuedDownloads();
    checkComplete(succeeded);
    // Deletion is deferred because this slot may be running inside a signal emitted by the request
    // itself.
    request->deleteLater();
}

void ManifestServiceManager::startQueuedDownloads()
{
    // One queued download takes the freed slot. One served from the cache takes none, so the
    // next one is started too: otherwise it would wait for a reply that never comes.
    while (!iQueuedDownloads.isEmpty() && iActiveDownloads.size() < sMaxActiveDownloads) {
        Logger::LogInformation("ManifestServiceManager::onDownloadReply",
            QStringLiteral("Started queued download (%1 queued)").arg(iQueuedDownloads.size()));
        // With four running and a limit of five, a file from the cache leaves the count at four
        // and the loop goes on; a network request raises it to five and the loop stops.
        const int running = iActiveDownloads.size();
        const DownloadInfo next = iQueuedDownloads.takeFirst();
        downloadFile(next.fileId, next.url);
        if (iActiveDownloads.size() > running)
            break;
    }
}

// Nothing is uploaded here. Requests are gathered in iUploadRequests and handed to the receiver of
// manifestProcessed at the end of the exchange.
void ManifestServiceManager::requestUploadFile(
    const QString& url, const QString& fileId, bool deleteAfterUpload, bool ignoreMissing)
{
    const char category[] = "ManifestServiceManager::requestUploadFile";
    Logger::LogInformation(category,
        QStringLiteral("Will upload %1 to %2 (%3, %4 exist)")
            .arg(fileId, url, deleteAfterUpload ? QStringLiteral("DELETE") : QStringLiteral("KEEP"),
                ignoreMissing ? QStringLiteral("may") : QStringLiteral("must")));
    if (url != QLatin1String(CSKey::activity_upload)) {
        Logger::LogError(0, category, QStringLiteral("Upload to url not supported: %1").arg(url));
        return;
    }
    iUploadRequests.append(UploadInfo { fileId, deleteAfterUpload, ignoreMissing });
}

// Returns true if the exchange is over, whether it ended now or earlier, and false while work
// remains, in which case the number of outstanding downloads is emitted as progress.
bool ManifestServiceManager::checkComplete(bool ok)
{
    const char category[] = "ManifestServiceManager::checkComplete";
    if (!iUploadActive) {
        Logger::LogInformation(category, QStringLiteral("Already sent manifestProcessed"));
        return true;
    }
    if (!iActiveDownloads.isEmpty() || !iQueuedDownloads.isEmpty() || iPollPending) {
        Logger::LogInformation(category,
            QStringLiteral("%1 active downloads (%2 queued)").arg(iActiveDownloads.size()).arg(iQueuedDownloads.size()));
        emit manifestProgress(iActiveDownloads.size() + iQueuedDownloads.size());
        return false;
    }
    bool success = ok;
    // `ok` speaks only for the latest step. If the first of three downloads fails and the last
    // succeeds, `ok` is true but the count is 1, and the exchange is reported as failed.
    if (ok && iFailedDownloads > 0) {
        Logger::LogInformation(category, QStringLiteral("%1 downloads failed => ERROR").arg(iFailedDownloads));
        success = false;
    }
    // Cleared before the signal below: a receiver may call startExchange from within it, and
    // clearing the flag afterwards would silence the new exchange.
    iUploadActive = false;
    Logger::LogInformation(
        category, QStringLiteral("Manifest processing COMPLETE: %1").arg(success ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    if (iProgressGroup) {
        // Brings the progress to its end before the group is let go, as some downloads may have
        // been served from the cache and never had a monitor.
        iProgressGroup->ensureComplete();
        iProgressGroup.reset();
    }
    emit manifestProcessed(success, iUploadRequests);
    return true;
}

// Reports through the shared ErrorSignaller, separately from this object's own uploadError and
// downloadError signals. Without a service the MUID is sent empty.
void ManifestServiceManager::reportError(int type, const QString &details, const RequestFailure &shown) const
{
    emit ErrorSignaller::instance().errorReport(
        iConfigService ? iConfigService->getMUID() : QString(), type, details, shown);
}
