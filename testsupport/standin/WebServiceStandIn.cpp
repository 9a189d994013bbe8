/*
 * Plays the web service for a client under test: it hands out a configuration that points at its
 * own addresses, takes uploads, reports their progress and keeps a record of what arrived. Each
 * path is scripted with steps that call back into this object, and a control server swaps those
 * steps for faults or reports on the requests seen. An upload passes from acceptUpload() through
 * poll() to record(), joined by its activity id. The activities, tokens and the untrusted flag are
 * shared between handlers and are used under m_mutex. Replies that need no state of their own come
 * from files in the replies folder.
 */
#include "WebServiceStandIn.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>

using TestSupport::HttpServer;
using TestSupport::RecordedRequest;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;

namespace {

// The polls of an upload lie below this path, as in /activity_upload/act-1, and are scripted one
// by one when the upload is taken.
const char kUploadPath[] = "/activity_upload";
const char kDeviceTokenPath[] = "/device_token";
const char kRegisterPath[] = "/register_device";
const char kUserPrefsPath[] = "/user_prefs";
const char kDownloadsPath[] = "/downloads/";
// A folder: the client appends each file's name.
const char kAnonymousPath[] = "/anon_file_upload/";
// Each activity starts an hour after the one before, so the exports of a visit have names of
// their own.
constexpr double kFirstStartMs = 1456826400000.0;
constexpr double kStartGapMs = 3600000.0;

Reply json(const QJsonObject &object, int status = 200)
{
    return Reply(status, QJsonDocument(object).toJson(QJsonDocument::Compact)).contentType("application/json");
}

} // namespace

// One table serves three uses: the keys of the configuration document, the paths scripted at the
// start and the paths that /fault accepts. A service added here therefore gets all three, with
// answerFor() as its handler unless normalStep() names another.
const QList<QPair<const char *, const char *>> &WebServiceStandIn::servicePaths()
{
    static const QList<QPair<const char *, const char *>> paths = {
        { "service:activity_upload", kUploadPath },
        { "service:anon_file_upload", kAnonymousPath },
        { "service:auth_user", "/auth_user" },
        { "service:register_device", kRegisterPath },
        { "service:device_token", kDeviceTokenPath },
        { "service:user_register", "/user_register" },
        { "service:user_prefs", kUserPrefsPath },
        { "service:setting_sync", "/setting_sync" },
        { "service:setting_get", "/setting_get" },
        { "service:user_update", "/user_update" },
        { "service:user_home_page", "/user_home_page" },
        { "service:golf_course_finder", "/golf_course_finder" },
        { "service:golf_course_issue", "/golf_course_issue" },
        { "service:golf_course_index", "/golf_course_index" },
        { "service:manifest_upload", "/manifest_upload" },
        { "service:firmware", "/firmware" },
        { "service:ephemeris", "/ephemeris" },
        { "service:orvane_software", "/orvane_software" },
        { "service:orvane_error_info", "/orvane_error_info" },
        { "service:orvane_legacy_id", "/orvane_legacy_id" },
        { "service:orvane_legacy_auth_poll", "/orvane_legacy_auth_poll" },
        { "service:orvane_legacy_auth_redirect", "/orvane_legacy_auth_redirect" },
        { "service:activity_details", "/activity_details" },
        { "service:exporter_management", "/exporter_management" },
        { "service:legacy_dem", "/legacy_dem" },
    };
    return paths;
}

WebServiceStandIn::WebServiceStandIn(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_main(new HttpServer(options.certificate, options.keepAlive ? HttpServer::Connection::KeepAlive : HttpServer::Connection::Close))
    , m_untrusted(new HttpServer(TestSupport::TestCertificates::instance().untrustedLeaf()))
    , m_control(new HttpServer)
{
    // Appending keeps the lines of an earlier run on the same file. If the file cannot be opened
    // there is only a warning, and the servers answer all the same.
    m_record.setFileName(options.recordPath);
    if (!m_record.open(QIODevice::WriteOnly | QIODevice::Append))
        qWarning("stand-in: cannot append to %s", qPrintable(options.recordPath));
    if (!options.acceptedPath.isEmpty()) {
        m_accepted.setFileName(options.acceptedPath);
        if (!m_accepted.open(QIODevice::WriteOnly | QIODevice::Append))
            qWarning("stand-in: cannot append to %s", qPrintable(options.acceptedPath));
    }

    scriptNormal(*m_main, QStringLiteral("/config.json"));
    for (const auto &entry : servicePaths())
        scriptNormal(*m_main, QString::fromLatin1(entry.second));
    // The second server gets the upload path alone; clients are sent there only while
    // m_untrustedUpload is set.
    scriptNormal(*m_untrusted, QString::fromLatin1(kUploadPath));
    scriptNormal(*m_main, QString::fromLatin1(kDownloadsPath));

    if (!options.proxyUser.isEmpty()) {
        m_proxy = std::make_unique<StandInProxy>(options.proxyUser, options.proxyPassword);
        // The ports are read from the running servers, so this has to come after both are
        // constructed; the tunnel targets are in place before the proxy starts to listen.
        m_proxy->setTargets({ m_main->port(), m_untrusted->port() });
        if (!m_proxy->listen())
            qWarning("stand-in: the proxy does not listen");
    }

    // All five paths share one handler, which tells them apart by the request's path.
    for (const char *path : { "/fault", "/release", "/requests", "/received", "/proxy" })
        m_control->script(QString::fromLatin1(path),
            { Step::respond([this](const RecordedRequest &request) { return control(request); }) });
}

WebServiceStandIn::~WebServiceStandIn()
{
    // Handlers reach the members: every server stops before any of them goes.
    m_control->stop();
    m_main->stop();
    m_untrusted->stop();
}

QString WebServiceStandIn::configUrl() const
{
    return m_main->url(QStringLiteral("/config.json")).toString();
}

// Also the way back from a fault: control() calls this to put the normal step in place of the
// faulty ones.
void WebServiceStandIn::scriptNormal(HttpServer &server, const QString &path)
{
    server.script(path, { normalStep(server, path) });
}

// Picks the handler by the path as scripted, not by the path of the request. The server is passed
// along because an upload adds further paths to the server that received it.
Step WebServiceStandIn::normalStep(HttpServer &server, const QString &path)
{
    HttpServer *target = &server;
    if (path == QLatin1String("/config.json"))
        return Step::respond([this](const RecordedRequest &) { return configDocument(); });
    // The manifest's and the firmware's downloads: files of the replies folder's "downloads", by name.
    if (path == QLatin1String(kDownloadsPath)) {
        // Only the part after the last slash names the file, so /downloads/a/b.bin reads
        // downloads/b.bin in the replies folder.
        return Step::respond([this](const RecordedRequest &request) {
            QFile file(QDir(m_options.repliesDir)
                           .filePath(QStringLiteral("downloads/") + request.path.section(QLatin1Char('/'), -1)));
            // An empty folder name would make QDir look in the working directory, hence the check
            // before the file is opened.
            if (m_options.repliesDir.isEmpty() || !file.open(QIODevice::ReadOnly))
                return Reply(404, "no such download");
            return Reply(200, file.readAll()).contentType("application/octet-stream");
        });
    }
    if (path == QLatin1String(kDeviceTokenPath) || path == QLatin1String(kRegisterPath)
        || path == QLatin1String(kUserPrefsPath))
        return Step::respond([this](const RecordedRequest &request) { return account(request); });
    if (path == QLatin1String(kUploadPath))
        return Step::respond([this, target](const RecordedRequest &request) { return acceptUpload(*target, request); });
    return Step::respond([this](const RecordedRequest &request) { return answerFor(request); });
}

Reply WebServiceStandIn::configDocument()
{
    bool untrusted = false;
    {
        // The flag is copied under the lock, and the document is then built without holding it.
        std::lock_guard<std::mutex> lock(m_mutex);
        untrusted = m_untrustedUpload;
    }
    QJsonObject document;
    for (const auto &entry : servicePaths()) {
        const QString path = QString::fromLatin1(entry.second);
        const bool upload = path == QLatin1String(kUploadPath);
        // Only the upload address moves to the other server. A client notices the change when it
        // next fetches this document, not before.
        document.insert(QString::fromLatin1(entry.first), (upload && untrusted ? m_untrusted : m_main)->url(path).toString());
    }
    // Further keys of a visit's own (a minimum version, say) from the replies folder.
    QFile further(QDir(m_options.repliesDir).filePath(QStringLiteral("configuration")));
    if (!m_options.repliesDir.isEmpty() && further.open(QIODevice::ReadOnly)) {
        // These keys are inserted last, so one with the name of a service replaces that service's
        // address. Text that is not a JSON object parses to an empty one and adds nothing.
        const QJsonObject keys = QJsonDocument::fromJson(further.readAll()).object();
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            document.insert(it.key(), it.value());
    }
    return json(document);
}

// The last segment of the path is the name of the reply file: /firmware is answered from the file
// "firmware", the one startForVisits() writes. Without a folder or a matching file the answer is
// an empty JSON object with status 200, so a service needs no file to succeed.
Reply WebServiceStandIn::answerFor(const RecordedRequest &request)
{
    const QString name = request.path.section(QLatin1Char('/'), -1);
    if (!m_options.repliesDir.isEmpty() && !name.isEmpty()) {
        QFile file(QDir(m_options.repliesDir).filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            // A reply may name the stand-in's own address (a download, a page): "@STANDIN@".
            const QByteArray body = file.readAll().replace("@STANDIN@", m_main->url(QString()).toEncoded());
            Reply reply(200, body);
            // The content type follows from the first byte after any white space, since the reply
            // files carry no type of their own.
            const QByteArray start = body.trimmed().left(1);
            if (start == "{" || start == "[")
                reply.contentType("application/json");
            else if (start == "<")
                reply.contentType("application/xml");
            else
                reply.contentType("application/octet-stream");
            return reply;
        }
    }
    return Reply(200, "{}").contentType("application/json");
}

// Three requests share the token table: one issues a token, one marks it registered, and the
// profile request looks at that mark. The lock covers the whole sequence of lookup and change.
Reply WebServiceStandIn::account(const RecordedRequest &request)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (request.path == QLatin1String(kDeviceTokenPath)) {
        const QString device = QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded);
        if (request.method != "POST" || device.isEmpty())
            return Reply(400, "no device_id");
        // The number keeps tokens apart even when one device asks twice. The first request, for
        // device 42, gets "token-42-1:secret-1:auth-1"; a second for the same device gets
        // "token-42-2:secret-2:auth-2".
        const int number = m_tokens.size() + 1;
        Join join;
        join.device = device;
        join.secret = QStringLiteral("secret-%1").arg(number);
        join.auth = QStringLiteral("auth-%1").arg(number);
        const QString token = QStringLiteral("token-%1-%2").arg(device).arg(number);
        m_tokens.insert(token, join);
        return Reply(200, QStringLiteral("%1:%2:%3").arg(token, join.secret, join.auth).toUtf8()).contentType("text/plain");
    }
    if (request.path == QLatin1String(kRegisterPath)) {
        // The body is JSON whose signed_url is itself an address; the device and the auth value
        // stand in that address's query.
        const QUrl page(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("signed_url")).toString());
        const QUrlQuery query(page);
        const QString device = query.queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded);
        const QString auth = query.queryItemValue(QStringLiteral("auth"), QUrl::FullyDecoded);
        for (Join &join : m_tokens) {
            // Both values must belong to the same issued token, so an auth value given to one
            // device does not register another. Registering twice just sets the mark again.
            if (join.device == device && join.auth == auth) {
                join.registered = true;
                return json({ { "registered", device } });
            }
        }
        return Reply(400, "no such registration page");
    }
    // The profile: refused to a token still waiting for its registration, served to a
    // registered one and to the accounts the fixtures already hold.
    const QByteArray authorization = request.header("authorization");
    // The 14 is the length of access_token=" with its opening quote. From
    // access_token="token-42-1" this takes token-42-1. A missing header or closing quote leaves
    // the token empty, which matches no issued one, so the request is served like that of an
    // unknown account.
    const int start = authorization.indexOf("access_token=\"");
    const int end = start < 0 ? -1 : authorization.indexOf('"', start + 14);
    const QString token = end < 0 ? QString() : QString::fromUtf8(authorization.mid(start + 14, end - start - 14));
    const auto found = m_tokens.constFind(token);
    if (found != m_tokens.constEnd() && !found->registered)
        return Reply(404, "not registered yet");
    // The lock is given up before answerFor() reads a file; `found` must not be used after this
    // point.
    lock.unlock();
    return answerFor(request);
}

// Sorts the parts of the form, stores the activity under a new id, and scripts the paths the
// client will ask for next. The order matters: the activity is in the table and its paths are
// scripted before the reply that names the id is returned, so the first poll finds both.
Reply WebServiceStandIn::acceptUpload(HttpServer &server, const RecordedRequest &request)
{
    if (request.method != "POST")
        return Reply(405, "POST only");
    Activity activity;
    bool usageData = false;
    // A part named file-00910000 becomes the file id 0x00910000. Parts with other names are passed
    // over, and several files in one request make up one activity.
    for (const auto &part : request.parts) {
        if (part.name == "muid")
            activity.watch = part.content;
        else if (part.name.startsWith("file-"))
            activity.files.append({ QStringLiteral("0x") + QString::fromLatin1(part.name.mid(5)), part.content });
        else if (part.name == "preferencesFile")
            usageData = true;
    }
    // The watch's usage data: its preferences and identity, no activity.
    if (activity.files.isEmpty() && usageData)
        return json({ { "usageData", "RECEIVED" } });
    // Neither a file nor a preferences part: there is nothing to store, and no id is used up.
    if (activity.files.isEmpty())
        return Reply(400, "no file part");

    QString id;
    {
        // Taking the number and inserting the activity under one lock keeps two uploads at the
        // same moment from sharing an id.
        std::lock_guard<std::mutex> lock(m_mutex);
        activity.number = m_nextActivity++;
        id = QStringLiteral("act-%1").arg(activity.number);
        m_activities.insert(id, activity);
    }
    // Each activity's poll and export have their own paths, on the server that took it.
    const QString pollPath = QString::fromLatin1(kUploadPath) + QLatin1Char('/') + id;
    server.script(pollPath, { Step::respond([this, id](const RecordedRequest &) { return poll(id); }) });
    // The export is built now from the files just received, so later requests for it get the same
    // bytes.
    server.script(QStringLiteral("/exports/%1.gpx").arg(id),
        { Step::answer(Reply(200, exportOf(activity, id)).contentType("application/gpx+xml")) });
    Reply reply = json({ { "activityProcessingState", "PENDING" }, { "activityId", id } });
    // Noted when the reply went out, not when the upload came in. The id is captured by value
    // because the handler's locals are gone by then.
    reply.whenSent = [this, id] { recordAccepted(id); };
    return reply;
}

Reply WebServiceStandIn::poll(const QString &id)
{
    Activity activity;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_activities.find(id);
        if (found == m_activities.end())
            return Reply(404, "no such activity");
        // The counter is compared before it goes up. With pendingPolls at 2, the first and second
        // polls answer PENDING and the third FINISHED; with 0 the first one finishes. Each
        // activity counts its own polls.
        if (found->polls++ < m_options.pendingPolls)
            return json({ { "activityProcessingState", "PENDING" }, { "activityId", id } });
        // Copied so that the answer can be put together after the lock is released.
        activity = found.value();
    }
    const QString exportUrl = m_main->url(QStringLiteral("/exports/%1.gpx").arg(id)).toString();
    QJsonObject fileExport { { "exporterId", "File_GPX" }, { "result", exportUrl }, { "status", "SUCCESS" } };
    QJsonObject link { { "exporterId", "Map" }, { "result", m_main->url(QStringLiteral("/activities/%1").arg(id)).toString() },
        { "status", "SUCCESS" } };
    // A start time given in the options applies to every activity alike. Otherwise it follows the
    // number: act-1 starts at 1456826400000, act-3 two gaps later at 1456833600000.
    QJsonObject result { { "activityProcessingState", "FINISHED" }, { "activityProcessingStatus", "SUCCESS" },
        { "startTime", m_options.startMs >= 0 ? double(m_options.startMs) : kFirstStartMs + double(activity.number - 1) * kStartGapMs },
        { "type", "Running" }, { "subtasks", QJsonArray { fileExport, link } } };
    Reply reply = json(result);
    // Counted only once the whole answer went out.
    reply.whenSent = [this, id] { record(id); };
    return reply;
}

// The description lists each file's id with the SHA-256 of its content, parted by commas, so an
// export can be matched to the exact bytes that were uploaded.
QByteArray WebServiceStandIn::exportOf(const Activity &activity, const QString &id)
{
    QByteArray files;
    for (const auto &file : activity.files) {
        files += (files.isEmpty() ? "" : ", ") + file.first.toLatin1() + ' '
            + QCryptographicHash::hash(file.second, QCryptographicHash::Sha256).toHex();
    }
    return "<gpx version=\"1.1\" creator=\"stand-in\"><metadata><name>" + id.toLatin1() + "</name><desc>" + files
        + "</desc></metadata></gpx>\n";
}

QByteArray WebServiceStandIn::arrivalTimes(const QList<RecordedRequest> &requests)
{
    // The server notes arrivals on the steady clock; the client compares them with wall time.
    const auto steadyNow = RecordedRequest::Clock::now();
    // Both clocks are read next to each other, and each request's age on the steady clock is taken
    // off the wall time. A request received 250 ms ago, at wall time 1000000, is given as 999750.
    const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
    QList<qint64> times;
    for (const auto &request : requests)
        times << wallNow - std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow - request.received).count();
    // The list comes server by server, so the times are not yet in order.
    std::sort(times.begin(), times.end());
    QByteArray text;
    for (qint64 time : times)
        text += QByteArray::number(time) + '\n';
    return text;
}

// Gives one line of JSON per request. The list is taken by value because it is sorted here, and
// contents are written as hex because JSON text cannot hold arbitrary bytes.
QByteArray WebServiceStandIn::partsOf(QList<RecordedRequest> requests)
{
    // The two servers keep their own lists: one order for both, by arrival.
    std::stable_sort(requests.begin(), requests.end(),
        [](const RecordedRequest &a, const RecordedRequest &b) { return a.received < b.received; });
    QByteArray text;
    for (const auto &request : requests) {
        QJsonArray parts;
        for (const auto &part : request.parts)
            parts.append(QJsonObject { { "name", QString::fromUtf8(part.name) }, { "hex", QString::fromLatin1(part.content.toHex()) } });
        QJsonObject line { { "method", QString::fromLatin1(request.method) }, { "path", request.path }, { "parts", parts } };
        // A plain body (an anonymous file) stands whole.
        if (parts.isEmpty() && !request.body.isEmpty())
            line.insert(QStringLiteral("hex"), QString::fromLatin1(request.body.toHex()));
        text += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return text;
}

// One line of JSON per file, not per activity: an upload of two files gives two lines with the
// same activity id and the same time. Both the record and the list of accepted uploads use this
// form, where answeredAt is the moment of writing.
QByteArray WebServiceStandIn::linesOf(const Activity &activity, const QString &id)
{
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QByteArray lines;
    for (const auto &file : activity.files) {
        const QJsonObject line { { "watch", QString::fromLatin1(activity.watch) }, { "fileId", file.first },
            { "sha256", QString::fromLatin1(QCryptographicHash::hash(file.second, QCryptographicHash::Sha256).toHex()) },
            { "activityId", id }, { "answeredAt", at } };
        lines += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    return lines;
}

void WebServiceStandIn::record(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_activities.find(id);
    // A client may poll again after FINISHED, and each such answer calls this when sent. The mark
    // lets only the first one write, so an activity stands in the record once.
    if (found == m_activities.end() || found->received)
        return;
    found->received = true;
    m_record.write(linesOf(found.value(), id));
    // Flushed at once, because /received and other readers open the file separately and would miss
    // lines still in the buffer.
    m_record.flush();
}

void WebServiceStandIn::recordAccepted(const QString &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_activities.constFind(id);
    // Without an accepted path in the options the file was never opened, and nothing is written.
    // No mark is needed here, as the call hangs on the one reply to the upload.
    if (!m_accepted.isOpen() || found == m_activities.constEnd())
        return;
    m_accepted.write(linesOf(found.value(), id));
    m_accepted.flush();
}

// Handles the side requests in turn and returns from each; what is left at the end is /fault.
// There a bad path, mode or status is answered 400 before the script of the path is changed.
Reply WebServiceStandIn::control(const RecordedRequest &request)
{
    const QString path = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    if (request.path == QLatin1String("/release")) {
        m_main->releaseHolds();
        m_untrusted->releaseHolds();
        return Reply(200, "released");
    }
    if (request.path == QLatin1String("/requests")) {
        // A folder path counts the requests below it.
        QList<RecordedRequest> seen;
        // Both servers are asked, since an upload may have gone to either. The path
        // /activity_upload counts the uploads alone, while /activity_upload/ with its slash counts
        // the polls below it.
        for (const HttpServer *server : { m_main.get(), m_untrusted.get() }) {
            for (const RecordedRequest &each : server->requests()) {
                if (each.path == path || (path.endsWith(QLatin1Char('/')) && each.path.startsWith(path)))
                    seen.append(each);
            }
        }
        // The mere presence of `times` or `parts` chooses the form, whatever its value. If both
        // are given, `times` wins; with neither, the answer is the plain number of requests.
        if (request.query.hasQueryItem(QStringLiteral("times")))
            return Reply(200, arrivalTimes(seen));
        if (request.query.hasQueryItem(QStringLiteral("parts")))
            return Reply(200, partsOf(seen));
        return Reply(200, QByteArray::number(seen.size()));
    }
    if (request.path == QLatin1String("/proxy")) {
        if (!m_proxy)
            return Reply(404, "no proxy");
        return Reply(200, "refused=" + QByteArray::number(m_proxy->refused()) + " tunnelled="
            + QByteArray::number(m_proxy->tunnelled()));
    }
    if (request.path == QLatin1String("/received")) {
        // Read back from the file, so lines that were there before this run are included. A file
        // that cannot be read gives an empty body with status 200.
        QFile file(m_options.recordPath);
        return Reply(200, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }

    // /fault
    bool known = path == QLatin1String("/config.json") || path == QLatin1String(kDownloadsPath);
    // Only the listed paths can fail on demand; the poll path of a single activity is not among
    // them and is answered 400.
    for (const auto &entry : servicePaths())
        known = known || path == QLatin1String(entry.second);
    if (!known)
        return Reply(400, "unknown path");
    const QString mode = request.query.queryItemValue(QStringLiteral("mode"));
    // No count gives -1, which means until cleared. A count of 0, a negative one or text that is
    // no number becomes 1.
    const int count = request.query.hasQueryItem(QStringLiteral("count"))
        ? qMax(1, request.query.queryItemValue(QStringLiteral("count")).toInt())
        : -1;

    if (mode == QLatin1String("untrusted") || mode == QLatin1String("none")) {
        if (mode == QLatin1String("untrusted") && path != QLatin1String(kUploadPath))
            return Reply(400, "untrusted is for the upload path");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // For the upload path, "none" takes back the untrusted address as well as any fault.
            // For another path the flag stays as it is.
            if (path == QLatin1String(kUploadPath))
                m_untrustedUpload = mode == QLatin1String("untrusted");
        }
        // Both modes end with the normal step, so asking for "untrusted" also clears a fault set
        // earlier on the upload path.
        scriptNormal(*m_main, path);
        return Reply(200, mode.toUtf8());
    }

    Step fault;
    if (mode == QLatin1String("unavailable")) {
        const QByteArray after = request.query.queryItemValue(QStringLiteral("retryAfter")).toUtf8();
        Reply reply(503, "unavailable");
        if (!after.isEmpty())
            reply.header("Retry-After", after);
        fault = Step::answer(reply);
    } else if (mode == QLatin1String("status")) {
        bool ok = false;
        const int status = request.query.queryItemValue(QStringLiteral("status")).toInt(&ok);
        // Text that is no number fails like a number out of range. Codes below 400 are refused, so
        // this mode cannot script a success or a redirect.
        if (!ok || status < 400 || status > 599)
            return Reply(400, "status must be 400 to 599");
        Reply reply(status, "failed");
        // A busy answer other than a 503 (a 429) names its time the same way.
        const QByteArray after = request.query.queryItemValue(QStringLiteral("retryAfter")).toUtf8();
        if (!after.isEmpty())
            reply.header("Retry-After", after);
        fault = Step::answer(reply);
    } else if (mode == QLatin1String("close")) {
        const QByteArray body(4096, 'x');
        // The reply has a body of 4096 bytes and the cut is set at 2048, so the connection closes
        // in the middle of the answer.
        fault = Step::truncateAndClose(Reply(200, body), body.size() / 2);
    } else if (mode == QLatin1String("hang")) {
        fault = Step::hang();
    } else {
        return Reply(400, "unknown mode");
    }
    // A fault for every request until cleared, or for the next `count` ones, then the normal answers.
    QList<Step> steps;
    // With count at 2 the script is fault, fault, normal step; without a count the fault is its
    // only step.
    if (count < 0) {
        steps << fault;
    } else {
        for (int i = 0; i < count; ++i)
            steps << fault;
        steps << normalStep(*m_main, path);
    }
    // Faults go to the main server only. While uploads are directed to the untrusted one, a fault
    // on the upload path does not touch them.
    m_main->script(path, steps);
    return Reply(200, mode.toUtf8());
}
