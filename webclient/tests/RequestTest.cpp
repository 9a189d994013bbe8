#include "DownloadRequest.h"
#include "INetworkRequestContainer.h"
#include "OrvaneHelper.h"
#include "RequestTestSupport.h"
#include "TestWait.h"

#include <chrono>

using TestSupport::HttpServer;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;

namespace {

DownloadRequest *download(const QSharedPointer<ConfigService> &cfg, const QUrl &url, int retries, int timeoutSecs)
{
    return new DownloadRequest(cfg.data(), url.toString(), retries, timeoutSecs, QString(), QString(), false);
}

TEST_F(RequestTest, errorsAndTimeOutsDrawOnOneBudgetOfRetriesPlusOneAttempts)
{
    const Step error = Step::answer(Reply(500, "broken"));
    const Step silent = Step::hang();
    const Step fine = Step::answer(Reply(200, "fine"));
    const struct
    {
        const char *name;
        QList<Step> steps;
        int retries;
        QStringList outcome;
        int attempts;
        // Attempts run again after a time-out, after an error.
        int retriedTimeOuts;
        int retriedErrors;
    } cases[] = {
        { "error, no retry", { error }, 0, { "failed", "reply(false)" }, 1, 0, 0 },
        { "time-out, no retry", { silent }, 0, { "timeout", "reply(false)" }, 1, 0, 0 },
        { "time-out, then success", { silent, fine }, 1, { "reply(true)" }, 2, 1, 0 },
        { "error, then time-out", { error, silent }, 1, { "failed", "timeout", "reply(false)" }, 2, 0, 1 },
        { "errors only", { error }, 2, { "failed", "failed", "failed", "reply(false)" }, 3, 0, 2 },
        { "negative count", { error }, -2, { "failed", "reply(false)" }, 1, 0, 0 },
    };
    auto cfg = service();
    int path = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        const QString at = QStringLiteral("/budget%1").arg(++path);
        server.script(at, each.steps);
        std::unique_ptr<DownloadRequest> request(download(cfg, server.url(at), each.retries, 1));
        RequestEvents events(request.get());
        ASSERT_TRUE(events.waitReply());
        EXPECT_EQ(events.outcome(), each.outcome);
        EXPECT_EQ(server.requestCount(at), each.attempts);
        EXPECT_TRUE(log.linesOf("INetworkRequest::INetworkRequest")
                        .contains(QStringLiteral("Information|URI=%1 (timeout 1, retry %2)")
                                      .arg(server.url(at).toString())
                                      .arg(each.retries)));

        const int timeOuts = each.outcome.count("timeout");
        const int failures = each.outcome.count("failed");
        const QStringList timedOut = log.linesOf("INetworkRequest::onTimedout");
        EXPECT_EQ(timedOut.count("Information|No more retries => TIMEOUT"), timeOuts);
        EXPECT_EQ(timedOut.count("Information|Timedout => RETRY"), each.retriedTimeOuts);
        EXPECT_EQ(log.linesOf("INetworkRequest::onReply").count("Information|Request failed => RETRY"), each.retriedErrors);
        for (const QString &failure : events.failures)
            EXPECT_TRUE(failure.startsWith("Error 401 (HTTP=500), ")) << failure.toStdString();
        if (timeOuts) {
            EXPECT_TRUE(request->getReply().isNull());
        } else {
            // The last reply stays for the caller to read.
            ASSERT_FALSE(request->getReply().isNull());
            EXPECT_EQ(request->getReply()->readAll(), each.outcome.last() == "reply(true)" ? "fine" : "broken");
        }
        EXPECT_EQ(request->getErrorReport(), failures ? events.failures.last() : QString());
        server.releaseHolds();
    }
}

// A 503 is retried at once, as every caller's budget expects, unless the owner waits out the
// service's Retry-After itself: then the 503 ends the attempts and stays to be read.
TEST_F(RequestTest, aServiceUnavailableAnswerIsLeftToAnOwnerThatWaitsItOut)
{
    const Step fine = Step::answer(Reply(200, "fine"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct
    {
        const char *name;
        Step first;
        bool ownerWaits;
        QStringList outcome;
        int attempts;
        int retryAfter;
    } cases[] = {
        { "Retry-After, the owner waits", Step::answer(Reply(503, "busy").header("Retry-After", "2")), true,
            { "failed", "reply(false)" }, 1, 2 },
        { "Retry-After as a date, the owner waits",
            Step::answer(Reply(503, "busy").date(now).header("Retry-After", TestSupport::httpDate(now.addSecs(5)))),
            true, { "failed", "reply(false)" }, 1, 5 },
        { "no Retry-After, the owner waits", Step::answer(Reply(503, "busy")), true, { "failed", "reply(true)" }, 2, -1 },
        { "Retry-After 0, the owner waits", Step::answer(Reply(503, "busy").header("Retry-After", "0")), true,
            { "failed", "reply(true)" }, 2, 0 },
        { "Retry-After, no owner waits", Step::answer(Reply(503, "busy").header("Retry-After", "120")), false,
            { "failed", "reply(true)" }, 2, 120 },
    };
    auto cfg = service();
    int path = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        const QString at = QStringLiteral("/unavailable%1").arg(++path);
        server.script(at, { each.first, fine });
        std::unique_ptr<DownloadRequest> request(download(cfg, server.url(at), 1, 5));
        if (each.ownerWaits)
            request->leaveServiceWaitToOwner();
        RequestEvents events(request.get());
        ASSERT_TRUE(events.waitReply());
        EXPECT_EQ(events.outcome(), each.outcome);
        EXPECT_EQ(server.requestCount(at), each.attempts);
        ASSERT_FALSE(request->getReply().isNull());
        if (each.attempts == 1) {
            EXPECT_TRUE(OrvaneHelper::wasServerUnavailableError(request->getReply()));
            EXPECT_EQ(OrvaneHelper::findServiceRetryTime(request->getReply()), each.retryAfter);
            EXPECT_TRUE(log.linesOf("INetworkRequest::onReply").contains("Information|Service unavailable => RETRY left to the owner"));
        }
    }
}

// A dropped connection is re-sent by the reply after 1 s; each re-send gives the request's
// time-out those seconds more, for the rest of the request.
TEST_F(RequestTest, twoResendsStretchTheTimeOutTwiceForEveryLaterAttempt)
{
    const Step dropped = Step::truncateAndClose(Reply(200, QByteArray(500, 'x')), 50);
    server.script("/resent", { dropped, dropped, Step::hang() });
    auto cfg = service();
    std::unique_ptr<DownloadRequest> request(download(cfg, server.url("/resent"), 1, 1));
    RequestEvents events(request.get());
    ASSERT_TRUE(events.waitReply());
    const auto repliedAt = std::chrono::steady_clock::now();

    EXPECT_EQ(events.outcome(), (QStringList { "timeout", "reply(false)" }));
    const auto requests = server.requests("/resent");
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(log.linesOf("INetworkRequest::onResending").size(), 2);
    // Attempt 1 waited 1 + 1 + 1 s from its second re-send, which came after the second send
    // reached the server; attempt 2 waited the same 3 s. Unstretched each would have waited 1 s,
    // stretched once 2 s. Coarse timers may fire up to 5 % early; the second attempt's request
    // may reach the server a little after its timer started.
    EXPECT_GE(requests[3].msecsSince(requests[1]), 2850);
    const auto secondAttempt = std::chrono::duration_cast<std::chrono::milliseconds>(repliedAt - requests[3].received);
    EXPECT_GE(secondAttempt.count(), 2500);
    EXPECT_EQ(log.linesOf("INetworkRequest::onTimedout"),
        (QStringList { "Information|Timedout => RETRY", "Information|No more retries => TIMEOUT" }));
}

TEST_F(RequestTest, aTransferThatStallsAfterItsFirstBytesTimesOut)
{
    server.script("/stall", { Step::stall(Reply(200, QByteArray(64 * 1024, 's')), 1000).delayed(300) });
    auto cfg = service();
    // The time-out leaves the first bytes, 300 ms late, room to come.
    std::unique_ptr<DownloadRequest> request(download(cfg, server.url("/stall"), 0, 2));
    RequestEvents events(request.get());
    ASSERT_TRUE(events.waitReply());
    EXPECT_EQ(events.events, (QStringList { "progress", "timeout", "reply(false)" }));
    EXPECT_EQ(log.linesOf("INetworkRequest::onStarted"), QStringList { "Information|" });
    EXPECT_TRUE(request->getReply().isNull());
}

TEST_F(RequestTest, anAbortedOrDeletedRequestSendsAndEmitsNothingMore)
{
    server.script("/held", { Step::hang() });
    server.script("/later", { Step::hang() });
    auto cfg = service();
    std::unique_ptr<DownloadRequest> aborted(download(cfg, server.url("/held"), 1, 1));
    RequestEvents abortedEvents(aborted.get());
    ASSERT_TRUE(server.waitForRequests("/held", 1));
    aborted->abort();
    EXPECT_TRUE(aborted->getReply().isNull());

    std::unique_ptr<DownloadRequest> early(download(cfg, server.url("/early"), 1, 1));
    early->abort();
    delete download(cfg, server.url("/deleted"), 1, 1);

    // A request made later with the same time-out ends after any timer or queued attempt of
    // the ones above would have come.
    std::unique_ptr<DownloadRequest> later(download(cfg, server.url("/later"), 0, 1));
    RequestEvents laterEvents(later.get());
    ASSERT_TRUE(laterEvents.waitReply());
    EXPECT_EQ(laterEvents.outcome(), (QStringList { "timeout", "reply(false)" }));

    EXPECT_TRUE(abortedEvents.events.isEmpty());
    EXPECT_EQ(server.requestCount("/held"), 1);
    EXPECT_EQ(server.requestCount("/early"), 0);
    EXPECT_EQ(server.requestCount("/deleted"), 0);
}

TEST_F(RequestTest, aFinishedReplyThatIsNotTheCurrentOneChangesNothing)
{
    server.script("/own", { Step::hang() });
    server.answer("/foreign", 200, "foreign");
    auto cfg = service();
    std::unique_ptr<DownloadRequest> request(download(cfg, server.url("/own"), 0, 60));
    RequestEvents events(request.get());
    ASSERT_TRUE(server.waitForRequests("/own", 1));

    QNetworkAccessManager manager;
    std::unique_ptr<INetworkReply> foreign(wrappedSend(manager, QNetworkRequest(server.url("/foreign")), 0));
    QObject::connect(foreign.get(), &INetworkReply::finished, request.get(), &INetworkRequest::onReply);
    ReplyEvents foreignEvents(foreign.get());
    ASSERT_TRUE(foreignEvents.waitFinished());

    EXPECT_EQ(log.linesOf("INetworkRequest::onReply"), QStringList { "Error|Unknown reply received" });
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_FALSE(request->getReply().isNull());
}

TEST_F(RequestTest, containerHoldsOneRequestAndDisposesOfIt)
{
    server.answer("/first", 200, "one");
    server.answer("/second", 200, "two");
    auto cfg = service();
    INetworkRequestContainer container;
    QObject stranger;
    EXPECT_FALSE(container.isRequest(nullptr));
    EXPECT_EQ(container.get(), nullptr);

    QPointer<INetworkRequest> first = download(cfg, server.url("/first"), 0, 10);
    RequestEvents firstEvents(first);
    EXPECT_FALSE(container.isRequest(first));
    container.init(first);
    EXPECT_TRUE(container.isRequest(first));
    EXPECT_FALSE(container.isRequest(nullptr));
    EXPECT_FALSE(container.isRequest(&stranger));
    EXPECT_TRUE(log.linesOf("INetworkRequestContainer::init").isEmpty());

    QPointer<INetworkRequest> second = download(cfg, server.url("/second"), 0, 10);
    RequestEvents secondEvents(second);
    container.init(second);
    EXPECT_EQ(log.linesOf("INetworkRequestContainer::init"), QStringList { "Error|Request already set" });
    EXPECT_EQ(container.get(), second.data());
    EXPECT_TRUE(container.isRequest(second));
    EXPECT_FALSE(container.isRequest(first));

    // The replaced request is neither aborted nor deleted: it runs to its end.
    ASSERT_TRUE(firstEvents.waitReply());
    ASSERT_TRUE(secondEvents.waitReply());
    EXPECT_EQ(firstEvents.outcome(), QStringList { "reply(true)" });
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->getReply()->readAll(), "one");

    container.finished();
    EXPECT_EQ(container.get(), nullptr);
    EXPECT_FALSE(container.isRequest(second));
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), TestSupport::waitBound());
    delete first.data();
}

TEST_F(RequestTest, droppedOrAbortedContainerAbortsItsRequestAndDeletesItLater)
{
    server.script("/held", { Step::hang() });
    auto cfg = service();
    for (const bool dropped : { true, false }) {
        SCOPED_TRACE(dropped ? "dropped" : "abort()");
        server.clearRequests();
        QPointer<INetworkRequest> held = download(cfg, server.url("/held"), 1, 1);
        RequestEvents events(held);
        {
            INetworkRequestContainer container;
            container.init(held);
            ASSERT_TRUE(server.waitForRequests("/held", 1));
            ASSERT_FALSE(held->getReply().isNull());
            if (!dropped) {
                container.abort();
                EXPECT_EQ(container.get(), nullptr);
                EXPECT_FALSE(container.isRequest(held));
            }
        }
        ASSERT_FALSE(held.isNull());
        EXPECT_TRUE(held->getReply().isNull());
        QTRY_VERIFY_WITH_TIMEOUT(held.isNull(), TestSupport::waitBound());
        EXPECT_TRUE(events.events.isEmpty());
        EXPECT_EQ(server.requestCount("/held"), 1);
        server.releaseHolds();
    }
}

} // namespace
