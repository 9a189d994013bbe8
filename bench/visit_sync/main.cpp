// One simulated watch's whole visit, plug-in to charged, through the real program (acceptor
// under the offscreen platform) against the web-service stand-in, which finishes every upload
// at its first poll; beside curl posting the same multipart uploads one after another to the
// same stand-in (one curl process, each transfer timed by curl itself) just before each
// visit. Each round has a watch and a program of its own; medians of the rounds. Two stand-ins
// run side by side: one closing each connection after its answer (as the test servers do), so
// every request is a fresh TLS connection, and one keeping connections open (as a service's
// front end usually does); the rounds alternate between them. The visit's
// time is read from the program's log: from the watch's plug-in to its CHARGED tag, and per
// tag from each tag change to the next. The waits the program must make whatever the
// computer's speed (the window's showing of a finished page, the poll gaps of the upload's
// processing state, the upload state's pause without files, the minimum showing of the
// playlist scan) are read from the same log, counted where no upload was being sent, and
// summed; the rest is what the code costs. Per upload, the log gives the time to its first body
// bytes (connection and TLS set-up) and to its answer; curl gives its TLS set-up time.
// Goal: the visit without those waits at most 3 x curl's uploads, with either stand-in.
//
//   bench_visit_sync [files [rounds]]      (default 50 files, half step files, half
//                                          workouts; 3 rounds)

#include "BenchStats.h"
#include "BuildPaths.h"
#include "ProgramBench.h"
#include "ProgramRun.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double kGoal = 3.0;
constexpr int kPollGapSecs = 1;
constexpr int kVisitBoundMs = 15 * 60 * 1000;

struct WatchFile
{
    QString id;
    QByteArray bytes;
};

// Step files and workouts alternately, 200 to 400 KB.
QList<WatchFile> watchFiles(int count)
{
    QList<WatchFile> files;
    for (int i = 0; i < count; ++i) {
        const bool step = i % 2 == 0;
        const int number = i / 2 + 1;
        const QString id = QStringLiteral("%1%2").arg(step ? "0x00b1" : "0x0091").arg(number, 4, 16, QLatin1Char('0'));
        const int size = (200 + (i * 37) % 201) * 1024;
        files.append({ id, TestSupport::randomBytes(size, 1000u + unsigned(i)) });
    }
    return files;
}

// A fixed wait the program makes on its road, and how the log shows each one: the line that
// starts it and either the line that ends it or its length.
struct FixedWait
{
    const char *what;
    const char *category;
    const char *message; // a capture, when there is one, is the wait's length in seconds
    const char *endCategory; // null: the wait lasts `ms`
    const char *endMessage;
    int ms;
    // The wait ends at the latest with the tag it began in.
    bool endsWithTag;
};
// The program's log at trace level shows the window's holds.
const FixedWait kFixedWaits[] = {
    { "window shows a finished page (1000 ms single shot)", "WatchWindow::onStateTransitionPending", "^Blocked$",
        "WatchWindow::onReleasePendingTransition", "^Released$", 1000, true },
    { "upload's processing-state poll gap (FWSUploadPollGaps)", "UploadFilesRequest::processReply",
        R"(State=\S+ \(poll \d+ in (\d+) secs\))", nullptr, nullptr, 0, false },
    { "upload state without files (500 ms single shot)", "UploadState::onEntry", "^No files to upload$", nullptr,
        nullptr, 500, false },
    { "playlist scan shown at least 2000 ms", "WatchHandler::onStateEntered", " - MUSICSCANNINGPLAYLIST,", nullptr,
        nullptr, 2000, true },
};

// Where the program is busy even while a wait runs: an upload being sent, up to its answer.
const char kBusyStartCategory[] = "UploadFilesRequest::sendFiles";
const char kBusyStart[] = "Will send file-";
const char kBusyEndCategory[] = "UploadFilesRequest::processReply";
const char kBusyEnd[] = "Response=";

struct Interval
{
    qint64 from;
    qint64 to;
};

// Work on the road of every file, timed from the log: from a line that starts it (a later
// start replaces one not yet ended) to the next line that ends it.
struct Phase
{
    const char *what;
    const char *category; // null: any
    const char *message;
    const char *endCategory;
    const char *endMessage;
};
const Phase kPhases[] = {
    { "uploads being sent, up to their answers", kBusyStartCategory, kBusyStart, kBusyEndCategory, kBusyEnd },
    { "pending store: a file written and synced", "PendingUploadsStore::makeFilePath", "^File path ",
        "PendingUploadsStore::addFile", "^Saved: " },
    // A step file goes once its upload finished, a workout once its exports are saved.
    { "pending store: a file noted as uploaded and removed", nullptr,
        R"(^(Remove \d+ files from uploads store|Saved MKBIN to: ))", "PendingUploadsStore::removeFile", "^Removed key " },
};

// The intervals merged, sorted and without overlaps.
std::vector<Interval> merged(std::vector<Interval> intervals)
{
    std::sort(intervals.begin(), intervals.end(), [](const Interval &a, const Interval &b) { return a.from < b.from; });
    std::vector<Interval> out;
    for (const Interval &i : intervals) {
        if (i.to <= i.from)
            continue;
        if (!out.empty() && i.from <= out.back().to)
            out.back().to = std::max(out.back().to, i.to);
        else
            out.push_back(i);
    }
    return out;
}

// Milliseconds of `waits` outside `busy`.
qint64 idleMs(const std::vector<Interval> &waits, const std::vector<Interval> &busy)
{
    qint64 total = 0;
    for (const Interval &w : merged(waits)) {
        qint64 covered = 0;
        for (const Interval &b : busy)
            covered += std::max<qint64>(0, std::min(w.to, b.to) - std::max(w.from, b.from));
        total += (w.to - w.from) - covered;
    }
    return total;
}

struct PhaseSum
{
    int count = 0;
    qint64 ms = 0;
};

// Each phase's count and time within [from, to], overlaps counted once.
QList<PhaseSum> phaseSums(const QList<TestSupport::LogLine> &log, qint64 from, qint64 to)
{
    QList<PhaseSum> sums;
    for (const Phase &phase : kPhases) {
        const QRegularExpression start(QString::fromLatin1(phase.message));
        const QRegularExpression end(QString::fromLatin1(phase.endMessage));
        std::vector<Interval> intervals;
        qint64 open = -1;
        for (const TestSupport::LogLine &line : log) {
            if (line.ms < from || line.ms > to)
                continue;
            if ((!phase.category || line.category == QLatin1String(phase.category)) && start.match(line.message).hasMatch()) {
                open = line.ms;
            } else if (open >= 0 && line.category == QLatin1String(phase.endCategory) && end.match(line.message).hasMatch()) {
                intervals.push_back({ open, line.ms });
                open = -1;
            }
        }
        PhaseSum sum;
        sum.count = int(intervals.size());
        for (const Interval &i : merged(intervals))
            sum.ms += i.to - i.from;
        sums.append(sum);
    }
    return sums;
}

struct TagSpan
{
    QString tag;
    qint64 startMs;
    qint64 endMs;
};

// The watch's tag changes from plug-in to CHARGED.
QList<TagSpan> tagSpans(const QList<TestSupport::LogLine> &log, const QString &muid, qint64 plugMs, qint64 chargedMs)
{
    QList<TagSpan> spans;
    const QRegularExpression entered(QStringLiteral(R"(^%1 - (\w+),)").arg(muid));
    qint64 last = plugMs;
    QString lastTag = QStringLiteral("(plug-in to first tag)");
    for (const TestSupport::LogLine &line : log) {
        if (line.category != QLatin1String("WatchHandler::onStateEntered") || line.ms < plugMs || line.ms > chargedMs)
            continue;
        const QRegularExpressionMatch match = entered.match(line.message);
        if (!match.hasMatch())
            continue;
        spans.append({ lastTag, last, line.ms });
        lastTag = match.captured(1);
        last = line.ms;
        if (lastTag == QLatin1String("CHARGED"))
            break;
    }
    return spans;
}

struct WaitSum
{
    int count = 0;
    qint64 ms = 0; // outside the busy times
    std::vector<Interval> intervals;
};

struct Waits
{
    QList<WaitSum> rows;
    qint64 totalMs = 0; // the rows' union outside the busy times
    std::vector<Interval> busy;
};

Waits fixedWaits(const QList<TestSupport::LogLine> &log, const QList<TagSpan> &spans)
{
    Waits waits;
    if (spans.isEmpty())
        return waits;
    const qint64 from = spans.first().startMs;
    const qint64 to = spans.last().endMs;
    const auto tagEnd = [&](qint64 at) {
        for (const TagSpan &span : spans) {
            if (span.startMs <= at && at < span.endMs)
                return span.endMs;
        }
        return to;
    };

    const QRegularExpression busyStart(QString::fromLatin1(kBusyStart));
    const QRegularExpression busyEnd(QString::fromLatin1(kBusyEnd));
    qint64 open = -1;
    std::vector<Interval> busy;
    for (const TestSupport::LogLine &line : log) {
        if (line.ms < from || line.ms > to)
            continue;
        if (open < 0 && line.category == QLatin1String(kBusyStartCategory) && busyStart.match(line.message).hasMatch())
            open = line.ms;
        else if (open >= 0 && line.category == QLatin1String(kBusyEndCategory) && busyEnd.match(line.message).hasMatch()) {
            busy.push_back({ open, line.ms });
            open = -1;
        }
    }
    waits.busy = merged(busy);

    std::vector<Interval> all;
    for (const FixedWait &wait : kFixedWaits) {
        WaitSum sum;
        const QRegularExpression pattern(QString::fromLatin1(wait.message));
        const QRegularExpression endPattern(QString::fromLatin1(wait.endMessage ? wait.endMessage : ""));
        for (int i = 0; i < log.size(); ++i) {
            const TestSupport::LogLine &line = log[i];
            if (line.ms < from || line.ms > to || line.category != QLatin1String(wait.category))
                continue;
            const QRegularExpressionMatch match = pattern.match(line.message);
            if (!match.hasMatch())
                continue;
            qint64 end = line.ms + (pattern.captureCount() > 0 ? match.captured(1).toLongLong() * 1000 : wait.ms);
            if (wait.endCategory) {
                for (int j = i + 1; j < log.size(); ++j) {
                    if (log[j].category == QLatin1String(wait.endCategory) && endPattern.match(log[j].message).hasMatch()) {
                        end = log[j].ms;
                        break;
                    }
                }
            }
            if (wait.endsWithTag)
                end = std::min(end, tagEnd(line.ms));
            ++sum.count;
            sum.intervals.push_back({ line.ms, std::min(end, to) });
        }
        sum.ms = idleMs(sum.intervals, waits.busy);
        all.insert(all.end(), sum.intervals.begin(), sum.intervals.end());
        waits.rows.append(sum);
    }
    waits.totalMs = idleMs(all, waits.busy);
    return waits;
}

// Milliseconds of curl's transfers, posting each file as the program does; negative on failure.
struct CurlRun
{
    double transfersMs = -1;
    double wallMs = 0;
    // Medians per transfer: the whole transfer and its TLS handshake (0 on a reused connection).
    double uploadMs = 0;
    double tlsMs = 0;
};

CurlRun curlPosts(const QString &url, const QString &caFile, const QString &dir, const QList<WatchFile> &files,
    const QString &muid, const QByteArray &preferences)
{
    CurlRun run;
    const QString prefsPath = dir + "/preferences.xml";
    if (!TestSupport::writeFile(prefsPath, preferences))
        return run;
    QByteArray config;
    for (int i = 0; i < files.size(); ++i) {
        const WatchFile &file = files[i];
        const QString path = dir + "/" + file.id;
        if (!QFile::exists(path) && !TestSupport::writeFile(path, file.bytes))
            return run;
        const QByteArray md5 = QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5).toHex();
        if (i)
            config += "next\n";
        config += "url = \"" + url.toUtf8() + "?muid=" + muid.toUtf8() + "\"\n";
        config += "cacert = \"" + caFile.toUtf8() + "\"\n";
        config += "form = \"muid=" + muid.toUtf8() + "\"\n";
        config += "form = \"preferences=<" + prefsPath.toUtf8() + "\"\n";
        config += "form = \"actualSize=" + QByteArray::number(file.bytes.size()) + "\"\n";
        config += "form = \"md5=" + md5 + "\"\n";
        config += "form = \"file-" + file.id.mid(2).toUtf8() + "=@" + path.toUtf8() + ";type=application/octet-stream\"\n";
        // Qt sends no "Expect: 100-continue"; curl must not wait for one either.
        config += "header = \"Expect:\"\noutput = \"/dev/null\"\nsilent\nshow-error\nfail\n";
        config += "write-out = \"%{time_total} %{http_code} %{time_connect} %{time_appconnect}\\n\"\n";
    }
    const QString configPath = dir + "/curl.cfg";
    if (!TestSupport::writeFile(configPath, config))
        return run;
    QElapsedTimer wall;
    wall.start();
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    curl.start(QStringLiteral("curl"), { QStringLiteral("-K"), configPath });
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        return run;
    run.wallMs = wall.nsecsElapsed() / 1e6;
    double total = 0;
    std::vector<double> uploads;
    std::vector<double> handshakes;
    for (const QByteArray &line : curl.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 4 && fields[1] == "200") {
            total += fields[0].toDouble() * 1000;
            uploads.push_back(fields[0].toDouble() * 1000);
            handshakes.push_back(std::max(0.0, fields[3].toDouble() - fields[2].toDouble()) * 1000);
        }
    }
    if (int(uploads.size()) == files.size()) {
        run.transfersMs = total;
        run.uploadMs = median(uploads);
        run.tlsMs = median(handshakes);
    }
    return run;
}

// Medians over the visit's uploads, from the log: from "Will send" to the first upload progress
// (the connection, its TLS handshake when fresh, the first body bytes) and to the answer.
struct UploadTimes
{
    double toFirstBytesMs = 0;
    double toAnswerMs = 0;
};

UploadTimes uploadTimes(const QList<TestSupport::LogLine> &log)
{
    std::vector<double> first;
    std::vector<double> whole;
    const QRegularExpression willSend(QString::fromLatin1(kBusyStart));
    const QRegularExpression answered(QString::fromLatin1(kBusyEnd));
    qint64 sent = -1;
    qint64 started = -1;
    for (const TestSupport::LogLine &line : log) {
        if (line.category == QLatin1String(kBusyStartCategory) && willSend.match(line.message).hasMatch()) {
            sent = line.ms;
            started = -1;
        } else if (sent >= 0 && started < 0 && line.category == QLatin1String("INetworkRequest::onStarted")) {
            started = line.ms;
        } else if (sent >= 0 && line.category == QLatin1String(kBusyEndCategory) && answered.match(line.message).hasMatch()) {
            if (started >= 0)
                first.push_back(double(started - sent));
            whole.push_back(double(line.ms - sent));
            sent = -1;
        }
    }
    return { median(first), median(whole) };
}

// The stand-in's record of the watch: one line per received file.
int receivedCount(const QString &recordPath, const QString &muid, const QList<WatchFile> &files)
{
    QSet<QString> expected;
    for (const WatchFile &file : files)
        expected.insert(file.id + " " + QString::fromLatin1(QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256).toHex()));
    int matched = 0;
    for (const QByteArray &line : TestSupport::readFile(recordPath).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value("watch").toString() == muid && expected.remove(entry.value("fileId").toString() + " " + entry.value("sha256").toString()))
            ++matched;
    }
    return matched;
}

struct Round
{
    bool ok = false;
    double visitMs = 0;
    double waitMs = 0;
    double costMs = 0;
    double curlMs = 0;
    CurlRun curl;
    UploadTimes uploads;
    QList<PhaseSum> phases;
    int received = 0;
    Waits waits;
    QList<TagSpan> spans;
};

// One visit of its own watch (a folder and a program of its own), curl's posts just before it.
Round runRound(int round, const QString &root, const TestSupport::StandInProcess &standIn, const QString &record,
    const QList<WatchFile> &files)
{
    Round result;
    const QString muid = QStringLiteral("SYSTEST%1").arg(round + 1);
    QList<QPair<QString, QByteArray>> content;
    for (const WatchFile &file : files)
        content.append({ file.id, file.bytes });
    TestSupport::ProgramRun program(root + QStringLiteral("/run%1").arg(round + 1));
    // Trace level: the window's holds are logged only there.
    if (!program.writeUserData("LogLevel=32783\nFWSUploadPollGaps=" + QByteArray::number(kPollGapSecs) + "\n")
        || !program.writeWatch(muid, content)) {
        std::fprintf(stderr, "the fixture did not write\n");
        return result;
    }
    const QByteArray preferences = TestSupport::readFile(program.watches + "/" + muid + "/0x00f20000");
    const QString curlDir = root + "/curl";
    QDir().mkpath(curlDir);
    const CurlRun curl
        = curlPosts(standIn.url(QStringLiteral("/activity_upload")), QStringLiteral(DEV_CERT), curlDir, files, muid, preferences);
    if (curl.transfersMs < 0) {
        std::fprintf(stderr, "curl failed\n");
        return result;
    }
    result.curlMs = curl.transfersMs;
    result.curl = curl;

    program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), standIn.configUrl });
    const QRegularExpression endTags(QStringLiteral("^%1 - (CHARGED|ERRORSTATE),").arg(muid));
    const TestSupport::LogLine end = program.waitFor(QStringLiteral("WatchHandler::onStateEntered"), endTags, kVisitBoundMs);
    if (!end.ms)
        std::fprintf(stderr, "%s", program.unmet(QStringLiteral("the end of the visit")).c_str());
    const QList<TestSupport::LogLine> log = program.log();
    program.stop();
    if (!end.ms || !end.message.contains(QLatin1String("CHARGED"))) {
        std::fprintf(stderr, "the watch did not reach CHARGED%s%s\n", end.ms ? ": " : "", qPrintable(end.message));
        return result;
    }
    qint64 plugMs = 0;
    for (const TestSupport::LogLine &line : log) {
        if (line.category == QLatin1String("TestWatches::addWatch") && line.message == QStringLiteral("Adding: %1").arg(muid)) {
            plugMs = line.ms;
            break;
        }
    }
    result.spans = tagSpans(log, muid, plugMs, end.ms);
    result.waits = fixedWaits(log, result.spans);
    result.uploads = uploadTimes(log);
    result.phases = phaseSums(log, plugMs, end.ms);
    result.visitMs = double(end.ms - plugMs);
    result.waitMs = double(result.waits.totalMs);
    result.costMs = result.visitMs - result.waitMs;
    result.received = receivedCount(record, muid, files);
    result.ok = plugMs > 0;
    return result;
}

// A stand-in and the rounds run against it.
struct Service
{
    const char *what;
    const TestSupport::StandInProcess *standIn;
    QString record;
    QList<Round> done;
};

// The medians of one service's rounds and where the time of its median round goes; true when
// the goal is met.
bool report(const Service &service, int fileCount)
{
    std::vector<double> costs;
    std::vector<double> curls;
    for (const Round &r : service.done) {
        costs.push_back(r.costMs);
        curls.push_back(r.curlMs);
    }
    const double costMs = median(costs);
    const double curlMs = median(curls);
    // The round of the median cost shows where the time goes.
    const Round &shown
        = *std::find_if(service.done.cbegin(), service.done.cend(), [&](const Round &r) { return r.costMs == costMs; });

    std::printf("  %s:\n", service.what);
    for (const Round &r : service.done)
        std::printf("    round: visit %6.0f ms, fixed waits %5.0f ms, without them %5.0f ms; curl %4.0f ms; "
                    "stand-in received %d of %d\n",
            r.visitMs, r.waitMs, r.costMs, r.curlMs, r.received, fileCount);
    std::printf("    visit without the fixed waits (median)       %7.0f ms\n", costMs);
    std::printf("    reference: curl, %d posts one after another  %7.0f ms\n", fileCount, curlMs);
    const bool met = printRatio("  visit (without the fixed waits) to curl", costMs / curlMs, kGoal);
    std::printf("; with the fixed waits %.2f\n", shown.visitMs / curlMs);
    std::printf("    one upload (median round's median): program %.1f ms, %.1f ms of it to its first body bytes "
                "(connection, TLS set-up); curl %.1f ms, its TLS handshake %.1f ms\n",
        shown.uploads.toAnswerMs, shown.uploads.toFirstBytesMs, shown.curl.uploadMs, shown.curl.tlsMs);
    std::printf("    work on every file's road in the median round (overlaps between kinds counted in each):\n");
    for (int i = 0; i < shown.phases.size(); ++i)
        std::printf("      %-56s %3d x, %7lld ms\n", kPhases[i].what, shown.phases[i].count,
            static_cast<long long>(shown.phases[i].ms));
    std::printf("    fixed waits of the median round, while no upload was being sent: %.0f ms\n", shown.waitMs);
    for (int i = 0; i < shown.waits.rows.size(); ++i)
        std::printf("      %-56s %3d x, %7lld ms\n", kFixedWaits[i].what, shown.waits.rows[i].count,
            static_cast<long long>(shown.waits.rows[i].ms));

    // Where the time goes, per tag, largest first.
    QMap<QString, QPair<int, qint64>> perTag;
    for (const TagSpan &span : shown.spans) {
        auto &entry = perTag[span.tag];
        ++entry.first;
        entry.second += span.endMs - span.startMs;
    }
    std::vector<std::pair<qint64, QString>> order;
    for (auto it = perTag.cbegin(); it != perTag.cend(); ++it)
        order.emplace_back(it.value().second, it.key());
    std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::printf("    per tag of the median round (from the handler's tag changes):\n");
    for (const auto &entry : order)
        std::printf("      %-28s %2d x %8lld ms  %5.1f %%\n", qPrintable(entry.second), perTag[entry.second].first,
            static_cast<long long>(entry.first), 100.0 * double(entry.first) / shown.visitMs);
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int fileCount = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    ProgramBench root;
    if (!root.start())
        return 1;
    TestSupport::StandInProcess kept;
    const QString keptRecord = root.filePath(QStringLiteral("received-kept.jsonl"));
    if (!kept.startForVisits(QStringLiteral(STANDIN_PROGRAM), keptRecord, { QStringLiteral("--keep-alive") })) {
        std::fprintf(stderr, "the stand-in keeping its connections did not start: %s\n", qPrintable(kept.failure));
        return 1;
    }
    Service services[] = {
        { "stand-in closing each connection after its answer", &root.standIn, root.record(), {} },
        { "stand-in keeping its connections open", &kept, keptRecord, {} },
    };
    const QList<WatchFile> files = watchFiles(fileCount);
    qint64 totalBytes = 0;
    for (const WatchFile &file : files)
        totalBytes += file.bytes.size();

    bool allReceived = true;
    int number = 0;
    for (int i = 0; i < rounds; ++i) {
        for (Service &service : services) {
            const Round round = runRound(number++, root.path(), *service.standIn, service.record, files);
            if (!round.ok)
                return 1;
            allReceived = allReceived && round.received == fileCount;
            service.done.append(round);
        }
    }

    std::printf("visit_sync: one simulated watch, %d files (%d step, %d workout), %.1f MB, plug-in to CHARGED, "
                "%d rounds with each stand-in, alternating, medians\n",
        fileCount, (fileCount + 1) / 2, fileCount / 2, totalBytes / 1e6, rounds);
    bool met = true;
    for (const Service &service : services)
        met = report(service, fileCount) && met;
    return met && allReceived ? 0 : 1;
}
