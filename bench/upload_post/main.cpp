// One multipart upload of a 200 KB activity file (random bytes, fixed seed) and three text
// parts, through UploadRequest to the local test server over one kept-alive connection, against
// curl posting the same multipart to the same server in the same run (chained transfers of one
// curl process, each timed by curl's own %{time_total}, so process start-up is not counted).
// Rounds alternate between the two so that a change in the machine's load falls on both.

#include "ConfigService.h"
#include "HttpServer.h"
#include "Logger.h"
#include "QHttpMultiPartCreator.h"
#include "SystemConfig.h"
#include "UploadRequest.h"
#include "BenchStats.h"

#include <QCoreApplication>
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

namespace {

constexpr int kFileSize = 200 * 1024;
constexpr int kRounds = 8;
constexpr int kPerRound = 40;
constexpr int kWarmUp = 10;
constexpr double kGoal = 1.5;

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

    std::mt19937 random(20240611u);
    QByteArray file(kFileSize, Qt::Uninitialized);
    for (char &byte : file)
        byte = char(random() & 0xFF);
    const QString filePath = dir.filePath(QStringLiteral("activity.fit"));
    QFile out(filePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return 1;
    out.close();

    TestSupport::HttpServer server(TestSupport::HttpServer::Connection::KeepAlive);
    server.answer(QStringLiteral("/upload"), TestSupport::Reply(200, R"({"ok":true})").contentType("application/json"));
    const QString url = server.url(QStringLiteral("/upload")).toString();
    ConfigService cfg(ConfigService::Params(QStringLiteral("3.3.9"), QStringLiteral("en_GB")), nullptr);

    std::vector<double> layer;
    std::vector<double> reference;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kWarmUp + kPerRound; ++i) {
            const double ms = uploadOnce(cfg, url, file);
            if (ms < 0) {
                std::fprintf(stderr, "upload through the request layer failed\n");
                return 1;
            }
            if (i >= kWarmUp)
                layer.push_back(ms);
        }
        const std::vector<double> times = curlRun(url, filePath, kWarmUp + kPerRound, dir.filePath(QStringLiteral("curl.cfg")));
        if (int(times.size()) != kWarmUp + kPerRound) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        reference.insert(reference.end(), times.begin() + kWarmUp, times.end());
        // Both sent the same parts.
        const QList<TestSupport::RecordedRequest> sent = server.requests(QStringLiteral("/upload"));
        const auto &ours = sent.first();
        const auto &theirs = sent.last();
        if (ours.parts.size() != 4 || theirs.parts.size() != 4 || ours.parts[3].content != file || theirs.parts[3].content != file) {
            std::fprintf(stderr, "the two uploads differ\n");
            return 1;
        }
        server.clearRequests();
    }

    const double ours = median(layer);
    const double theirs = median(reference);
    const double ratio = ours / theirs;
    std::printf("upload_post: %d multipart uploads of %d KB each way over one kept-alive connection\n",
        int(layer.size()), kFileSize / 1024);
    std::printf("  request layer (UploadRequest)  median %.3f ms, p90 %.3f ms\n", ours, percentile90(layer));
    std::printf("  reference (curl, same run)     median %.3f ms, p90 %.3f ms\n", theirs, percentile90(reference));
    std::printf("  ratio %.2f (goal <= %.1f) %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
    return ratio <= kGoal ? 0 : 1;
}
