// Multipart uploads of an activity file (random bytes, fixed seed) and three text parts,
// through UploadRequest to the local test server over one kept-alive connection, against curl
// posting the same multipart to the same server in the same run (chained transfers of one curl
// process, each timed by curl's own %{time_total}, so process start-up is not counted). Rounds
// alternate between the two so that a change in the machine's load falls on both. Files of
// 100 KB and 10 MB, each with the process's usual few descriptors and with 300 more open (as
// an application with many files and sockets has), which the request layer must not pay for
// on every upload. Goal: the request layer's median at most 1.5 x curl's in every case.

#include "ConfigService.h"
#include "HttpServer.h"
#include "Logger.h"
#include "QHttpMultiPartCreator.h"
#include "SystemConfig.h"
#include "UploadRequest.h"
#include "BenchStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr double kGoal = 1.5;
constexpr int kExtraDescriptors = 300;

struct Case
{
    int fileSize;
    bool manyDescriptors;
    int rounds;
    int perRound;
    int warmUp;
};
const Case kCases[] = {
    { 100 * 1024, false, 8, 40, 10 },
    { 100 * 1024, true, 8, 40, 10 },
    { 10 * 1024 * 1024, false, 4, 8, 2 },
    { 10 * 1024 * 1024, true, 4, 8, 2 },
};

struct TextPart
{
    const char *name;
    const char *value;
};
const TextPart kTextParts[] = { { "device_id", "0012A4F3C1B7" }, { "kind", "workout" }, { "app_version", "3.3.9" } };

QHttpPart textPart(const TextPart &text)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(text.name));
    part.setBody(text.value);
    return part;
}

// Milliseconds of one upload through the request layer; negative when it failed.
double uploadOnce(const ConfigService &cfg, const QString &url, const QByteArray &file)
{
    QElapsedTimer timer;
    timer.start();
    auto *creator = new QHttpMultiPartCreator(QHttpMultiPart::FormDataType);
    for (const TextPart &text : kTextParts)
        creator->append(textPart(text));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"file\"; filename=\"activity.fit\"");
    filePart.setBody(file);
    creator->append(filePart);
    UploadRequest request(&cfg, url, creator, 1, 0, 30, QString(), QString());
    bool ok = false;
    QEventLoop loop;
    QObject::connect(&request, &INetworkRequest::reply, &loop, [&](bool aOk) {
        ok = aOk;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    const double ms = timer.nsecsElapsed() / 1e6;
    return ok ? ms : -1;
}

// Milliseconds of each transfer of one curl run posting `count` uploads; empty when curl failed.
std::vector<double> curlRun(const QString &url, const QString &filePath, int count, const QString &configPath)
{
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    for (int i = 0; i < count; ++i) {
        QByteArray entry = i ? "next\n" : "";
        entry += "url = \"" + url.toUtf8() + "\"\n";
        for (const TextPart &text : kTextParts)
            entry += QByteArray("form = \"") + text.name + "=" + text.value + "\"\n";
        entry += "form = \"file=@" + filePath.toUtf8() + ";type=application/octet-stream;filename=activity.fit\"\n";
        // Qt sends no "Expect: 100-continue"; curl must not wait for one either.
        entry += "header = \"Expect:\"\noutput = \"/dev/null\"\nsilent\nwrite-out = \"%{time_total} %{num_connects}\\n\"\n";
        config.write(entry);
    }
    config.close();
    QProcess curl;
    curl.start(QStringLiteral("curl"), { QStringLiteral("-K"), configPath });
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
        return {};
    std::vector<double> times;
    for (const QByteArray &line : curl.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            times.push_back(fields[0].toDouble() * 1000);
    }
    return times;
}

double percentile90(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() * 9 / 10];
}

// Half of them files, half sockets of connected pairs: the kinds a scan of the descriptors meets.
std::vector<int> openDescriptors(int count)
{
    std::vector<int> fds;
    while (int(fds.size()) < count / 2)
        fds.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    while (int(fds.size()) + 1 < count) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            break;
        fds.push_back(pair[0]);
        fds.push_back(pair[1]);
    }
    return fds;
}

int openDescriptorCount()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

// False when an upload failed, the two sent different parts, or the goal was missed.
bool runCase(const Case &c, const QTemporaryDir &dir, const ConfigService &cfg, TestSupport::HttpServer &server,
    const QString &url)
{
    std::mt19937 random(20240611u);
    QByteArray file(c.fileSize, Qt::Uninitialized);
    for (char &byte : file)
        byte = char(random() & 0xFF);
    const QString filePath = dir.filePath(QStringLiteral("activity.fit"));
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
        return false;
    out.close();

    std::vector<int> extra;
    if (c.manyDescriptors)
        extra = openDescriptors(kExtraDescriptors);
    const int descriptors = openDescriptorCount();

    std::vector<double> layer;
    std::vector<double> reference;
    bool ok = true;
    for (int round = 0; ok && round < c.rounds; ++round) {
        for (int i = 0; i < c.warmUp + c.perRound; ++i) {
            const double ms = uploadOnce(cfg, url, file);
            if (ms < 0) {
                std::fprintf(stderr, "upload through the request layer failed\n");
                ok = false;
                break;
            }
            if (i >= c.warmUp)
                layer.push_back(ms);
        }
        const std::vector<double> times = curlRun(url, filePath, c.warmUp + c.perRound, dir.filePath(QStringLiteral("curl.cfg")));
        if (ok && int(times.size()) != c.warmUp + c.perRound) {
            std::fprintf(stderr, "curl failed\n");
            ok = false;
        }
        if (!ok)
            break;
        reference.insert(reference.end(), times.begin() + c.warmUp, times.end());
        // Both sent the same parts.
        const QList<TestSupport::RecordedRequest> sent = server.requests(QStringLiteral("/upload"));
        const auto &ours = sent.first();
        const auto &theirs = sent.last();
        if (ours.parts.size() != 4 || theirs.parts.size() != 4 || ours.parts[3].content != file || theirs.parts[3].content != file) {
            std::fprintf(stderr, "the two uploads differ\n");
            ok = false;
        }
        server.clearRequests();
    }
    for (const int fd : extra)
        close(fd);
    if (!ok)
        return false;

    const double oursMedian = median(layer);
    const double theirsMedian = median(reference);
    const double ratio = oursMedian / theirsMedian;
    std::printf("upload_post: %d multipart uploads of %d KB each way over one kept-alive connection, %d descriptors open\n",
        int(layer.size()), c.fileSize / 1024, descriptors);
    std::printf("  request layer (UploadRequest)  median %.3f ms, p90 %.3f ms\n", oursMedian, percentile90(layer));
    std::printf("  reference (curl, same run)     median %.3f ms, p90 %.3f ms\n", theirsMedian, percentile90(reference));
    std::printf("  ratio %.2f (goal <= %.1f) %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    return ratio <= kGoal;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    SystemConfig::SetDesktopFolders(dir.path(), dir.path());
    SystemConfig::SetUserAgentFormat(QStringLiteral("Orvane/%1-%2"));
    // The application always logs; so does the request layer here.
    Logger::SetLoggerFileName(dir.filePath(QStringLiteral("Log.txt")));

    TestSupport::HttpServer server(TestSupport::HttpServer::Connection::KeepAlive);
    server.answer(QStringLiteral("/upload"), TestSupport::Reply(200, R"({"ok":true})").contentType("application/json"));
    const QString url = server.url(QStringLiteral("/upload")).toString();
    ConfigService cfg(ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr);

    bool ok = true;
    for (const Case &c : kCases)
        ok = runCase(c, dir, cfg, server, url) && ok;
    return ok ? 0 : 1;
}
