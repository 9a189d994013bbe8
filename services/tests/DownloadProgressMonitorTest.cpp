#include "DownloadProgressMonitor.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "ErrandsTestSupport.h"
#include "HttpServer.h"
#include "INetworkAccessManager.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

struct CountCase
{
    const char* name;
    qint64 current;
    qint64 total;
    unsigned percent;
};

class DownloadProgressMonitorCounts : public ::testing::TestWithParam<CountCase>
{
};

} // namespace

TEST_P(DownloadProgressMonitorCounts, givesThePercentageOfTheTotal)
{
    DownloadProgressMonitor monitor(static_cast<INetworkReply*>(nullptr), 500, nullptr);
    monitor.onNetworkProgress(GetParam().current, GetParam().total);
    EXPECT_EQ(monitor.progressPercent(), GetParam().percent);
}

INSTANTIATE_TEST_SUITE_P(Counts, DownloadProgressMonitorCounts,
    ::testing::Values(CountCase { "half", 500, 1000, 50 }, CountCase { "beyondTheTotal", 1500, 1000, 100 },
        CountCase { "unknownTotal", 500, -1, 0 }, CountCase { "nothingYet", 0, 1000, 0 },
        CountCase { "zeroTotal", 500, 0, 0 }),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

namespace {

// A download through the access manager of a configuration service, followed by a monitor;
// the monitor's percentage is read at each of the reply's progress signals.
class DownloadProgressMonitorReply : public ErrandsTest
{
protected:
    void get(const QString& path)
    {
        reply = service->getNetworkAccess()->get(service->getRequest(server.url(path).toString(), QString(), QString(), false));
        ASSERT_TRUE(reply);
        monitor.reset(new DownloadProgressMonitor(reply, 500, nullptr));
        QObject::connect(reply.data(), &INetworkReply::progress, &context, [this](qint64 current, qint64 total) {
            totals << total;
            seen << monitor->progressPercent();
            Q_UNUSED(current)
        });
        QObject::connect(reply.data(), &INetworkReply::finished, &context, [this] { finished = true; });
    }

    // Each wait lets the server send its next piece, as long as it answers in pieces.
    bool waitFinished() { return releaseUntil([this] { return finished; }); }
    bool waitProgress() { return releaseUntil([this] { return !seen.isEmpty(); }); }
    bool releaseUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor([&] {
            server.releaseHolds();
            return done();
        }, TestSupport::waitBound());
    }

    ~DownloadProgressMonitorReply() override
    {
        if (reply)
            delete reply.data();
    }

    HttpServer server;
    std::unique_ptr<ConfigService> service { new ConfigService(ConfigService::Params("3.3.9", "en_GB"), nullptr) };
    QPointer<INetworkReply> reply;
    std::unique_ptr<DownloadProgressMonitor> monitor;
    QObject context;
    QList<qint64> totals;
    QList<unsigned> seen;
    bool finished = false;
};

} // namespace

TEST_F(DownloadProgressMonitorReply, aSizedBodyRisesToOneHundred)
{
    server.script("/fw", { HttpServer::Step::pause(Reply(200, QByteArray(3000, 'f')), 100) });
    get("/fw");
    ASSERT_TRUE(waitProgress());
    EXPECT_EQ(totals.first(), 3000);
    EXPECT_LT(seen.first(), 100u);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(monitor->progressPercent(), 100u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(DownloadProgressMonitorReply, aBodyOfUnknownLengthReadsZeroUntilItEnds)
{
    server.script("/chunked", { HttpServer::Step::chunked(Reply(200, QByteArray(3000, 'c')), 100) });
    get("/chunked");
    ASSERT_TRUE(waitProgress());
    EXPECT_EQ(totals.first(), -1);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    for (int i = 0; i < totals.size(); ++i) {
        if (totals.at(i) == -1) {
            EXPECT_EQ(seen.at(i), 0u) << i;
        }
    }
    EXPECT_EQ(monitor->progressPercent(), 100u);
}

TEST_F(DownloadProgressMonitorReply, anEmptyBodyCompletesWithoutACount)
{
    server.answer("/empty", 200);
    get("/empty");
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(monitor->progressPercent(), 100u);
    EXPECT_TRUE(log.linesOf("DownloadProgressMonitor::onNetworkProgress").contains("Information|totalBytes is 0"));
}

TEST_F(DownloadProgressMonitorReply, aFailedDownloadKeepsItsLastValue)
{
    server.answer("/missing", 404);
    get("/missing");
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(monitor->progressPercent(), 0u);
}

TEST_F(DownloadProgressMonitorReply, anAbortMidBodyKeepsItsLastValue)
{
    server.script("/fw", { HttpServer::Step::pause(Reply(200, QByteArray(3000, 'f')), 100) });
    get("/fw");
    ASSERT_TRUE(waitProgress());
    const unsigned reached = monitor->progressPercent();
    EXPECT_LT(reached, 100u);
    reply->abort();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(monitor->progressPercent(), reached);
}

TEST_F(DownloadProgressMonitorReply, aDeletedReplyLeavesTheMonitorWhereItWas)
{
    server.script("/fw", { HttpServer::Step::pause(Reply(200, QByteArray(3000, 'f')), 100) });
    get("/fw");
    ASSERT_TRUE(waitProgress());
    const unsigned reached = monitor->progressPercent();
    delete reply.data();
    monitor->onFinished();
    EXPECT_EQ(monitor->progressPercent(), reached);
    EXPECT_LT(reached, 100u);
}

namespace {

// A DownloadRequest followed through the request form.
class DownloadProgressMonitorRequest : public DownloadProgressMonitorReply
{
protected:
    void fetch(const QString& path, int timeoutSecs = 10)
    {
        request.reset(new DownloadRequest(service.get(), server.url(path).toString(), 0, timeoutSecs, QString(), QString(), false));
        monitor.reset(new DownloadProgressMonitor(request.get(), 500, nullptr));
        QObject::connect(request.get(), &INetworkRequest::progress, &context, [this](qint64, qint64 total) {
            totals << total;
            seen << monitor->progressPercent();
        });
        QObject::connect(request.get(), &INetworkRequest::reply, &context, [this](bool) { finished = true; });
    }

    std::unique_ptr<DownloadRequest> request;
};

} // namespace

TEST_F(DownloadProgressMonitorRequest, aRequestRisesToOneHundred)
{
    server.script("/fw", { HttpServer::Step::pause(Reply(200, QByteArray(3000, 'f')), 100) });
    fetch("/fw");
    ASSERT_TRUE(waitProgress());
    EXPECT_LT(seen.first(), 100u);
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(monitor->progressPercent(), 100u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(DownloadProgressMonitorRequest, aFailedRequestStays)
{
    server.answer("/missing", 404);
    fetch("/missing");
    ASSERT_TRUE(waitFinished());
    ASSERT_TRUE(request->getReply());
    EXPECT_EQ(monitor->progressPercent(), 0u);
}

TEST_F(DownloadProgressMonitorRequest, aRequestWhoseReplyIsGoneStays)
{
    server.script("/fw", { HttpServer::Step::pause(Reply(200, QByteArray(3000, 'f')), 100) });
    fetch("/fw", 1);
    ASSERT_TRUE(waitProgress());
    const unsigned reached = monitor->progressPercent();
    // No more pieces: the request times out and drops its reply.
    ASSERT_TRUE(QTest::qWaitFor([this] { return finished; }, TestSupport::waitBound()));
    EXPECT_TRUE(request->getReply().isNull());
    EXPECT_EQ(monitor->progressPercent(), reached);
    EXPECT_LT(reached, 100u);
}
