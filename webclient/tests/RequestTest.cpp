/*
 * Runs DownloadRequest objects, and the container that can hold one, against a local server that
 * follows a script of answers, drops and silences. A test scripts a path, makes the request,
 * attaches a RequestEvents recorder and lets the event loop run until reply() has come. It then
 * compares three views of the same run: the signals recorded, the requests the server counted and
 * the lines the log captured. The re-send count, the busy times and the test clock belong to the
 * process, not to a test, so a test that changes one has to put it back before the next begins.
 */
#include "DownloadRequest.h"
#include "INetworkRequestContainer.h"
#include "OrvaneHelper.h"
#include "RequestTestSupport.h"
#include "ScopedTimeZone.h"
#include "ServiceBusy.h"
#include "Time.h"
#include "TestWait.h"

#include <chrono>

using TestSupport::HttpServer;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;

namespace {

// The caller owns the returned request and must delete it or hand it to something that does. The
// request is given a bare ConfigService pointer, so the tests keep the shared pointer alive longer
// than the request.
DownloadRequest *download(const QSharedPointer<ConfigService> &cfg, const QUrl &url, int retries, int timeoutSecs)
{
    return new DownloadRequest(cfg.data(), url.toString(), retries, timeoutSecs, QString(), QString(), false);
}

// Attempts that got no answer (a connection closed before any, a time-out) draw on one budget;
// an answer of the service is the outcome at once.
TEST_F(RequestTest, errorsAndTimeOutsDrawOnOneBudgetOfRetriesPlusOneAttempts)
{
    // A connection closed with nothing sent reaches the request at once, not re-sent.
    QNetworkReplyWrapper::setResendCount(0);
    const Step error = Step::truncateAndClose(Reply(200, "never"), 0);
    const Step answered = Step::answer(Reply(500, "broken"));
    const Step silent = Step::hang();
    const Step fine = Step::answer(Reply(200, "fine"));
    // A script's last step also serves later requests: "errors only" lists one error and still
    // expects three failed attempts.
    const struct
    {
        const char *name;
        QList<Step> steps;
        // Attempts allowed are retries plus one, and a negative count works like 0: -2 still gives
        // one attempt.
        int retries;
        QStringList outcome;
        int attempts;
        // Attempts run again after a time-out, after an error.
        int retriedTimeOuts;
        int retriedErrors;
        // What the last attempt's failure reports begin with.
        const char *report;
    } cases[] = {
        { "error, no retry", { error }, 0, { "failed", "reply(false)" }, 1, 0, 0, "Error 2 (HTTP=200), " },
        { "time-out, no retry", { silent }, 0, { "timeout", "reply(false)" }, 1, 0, 0, "" },
        { "time-out, then success", { silent, fine }, 1, { "reply(true)" }, 2, 1, 0, "" },
        { "error, then time-out", { error, silent }, 1, { "failed", "timeout", "reply(false)" }, 2, 0, 1,
            "Error 2 (HTTP=200), " },
        { "errors only", { error }, 2, { "failed", "failed", "failed", "reply(false)" }, 3, 0, 2,
            "Error 2 (HTTP=200), " },
        { "error, then the service's answer", { error, answered }, 2, { "failed", "failed", "reply(false)" }, 2, 0,
            1, "Error 401 (HTTP=500), " },
        // Asked again at once, a service that answered would answer the same.
        { "the service's answer, retries left", { answered }, 2, { "failed", "reply(false)" }, 1, 0, 0,
            "Error 401 (HTTP=500), " },
        { "negative count", { error }, -2, { "failed", "reply(false)" }, 1, 0, 0, "Error 2 (HTTP=200), " },
    };
    auto cfg = service();
    // A fresh path for each case keeps requestCount() free of the attempts of the cases before.
    int path = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        const QString at = QStringLiteral("/budget%1").arg(++path);
        server.script(at, each.steps);
        std::unique_ptr<DownloadRequest> request(download(cfg, server.url(at), each.retries, 1));
        // The recorder has to be connected before the event loop runs, or early signals would be
        // missing from the outcome.
        RequestEvents events(request.get());
        ASSERT_TRUE(events.waitReply());
        EXPECT_EQ(events.outcome(), each.outcome);
        EXPECT_EQ(server.requestCount(at), each.attempts);
        // The log shows the count as it was passed in, so the negative case reads "retry -2"
        // although it behaves like 0.
        EXPECT_TRUE(log.linesOf("INetworkRequest::INetworkRequest")
                        .contains(QStringLiteral("Information|URI=%1 (timeout 1, retry %2)")
                                      .arg(server.url(at).toString())
                                      .arg(each.retries)));

        // The two signals count differently. failed() comes with each failing attempt, so "errors
        // only" holds three; timeout() comes just for the time-out that ends the request, so
        // "time-out, then success" holds none although one attempt timed out.
        const int timeOuts = each.outcome.count("timeout");
        const int failures = each.outcome.count("failed");
        const QStringList timedOut = log.linesOf("INetworkRequest::onTimedout");
        EXPECT_EQ(timedOut.count("Information|No more retries => TIMEOUT"), timeOuts);
        // A time-out that is retried leaves no signal, so this log line is the trace of it.
        EXPECT_EQ(timedOut.count("Information|Timedout => RETRY"), each.retriedTimeOuts);
        EXPECT_EQ(log.linesOf("INetworkRequest::onReply").count("Information|Request failed => RETRY"), each.retriedErrors);
        // One such line is expected where the service's own 500 ended the request. A dropped
        // connection also reports a status, HTTP=200, but counts as no answer.
        EXPECT_EQ(log.linesOf("INetworkRequest::onReply").count("Information|Request answered => no RETRY"),
            each.outcome.last() == "reply(false)" && QByteArray(each.report).contains("HTTP=500") ? 1 : 0);
        // last() must not be called on an empty list, and a case with time-outs alone has no
        // failure text.
        if (failures)
            EXPECT_TRUE(events.failures.last().startsWith(QLatin1String(each.report))) << events.failures.last().toStdString();
        // A request that ends in a time-out gives up its reply, even when an earlier attempt
        // failed with an error.
        if (timeOuts) {
            EXPECT_TRUE(request->getReply().isNull());
        } else {
            // The last reply stays for the caller to read.
            ASSERT_FALSE(request->getReply().isNull());
            const QByteArray body = each.outcome.last() == "reply(true)" ? "fine"
                : QByteArray(each.report).contains("HTTP=500")            ? "broken"
                                                                          : "";
            EXPECT_EQ(request->getReply()->readAll(), body);
        }
        // A time-out writes no report of its own. After "error, then time-out" the report is still
        // that of the error; after time-outs alone it is empty.
        EXPECT_EQ(request->getErrorReport(), failures ? events.failures.last() : QString());
        server.releaseHolds();
    }
    // The count is static and would stay 0 for later tests, among them the one below that needs
    // two re-sends.
    QNetworkReplyWrapper::setResendCount(3);
}

// A busy answer (a 503 or a 429) ends the attempts at once and stays to be read; one that
// names its time makes the service busy until then for every request of the process.
TEST_F(RequestTest, aBusyAnswerEndsTheAttemptsAndNamesItsTime)
{
    // Served only if the request asks twice. One retry is allowed, so a wrong retry would show as
    // reply(true) and a request count of 2.
    const Step fine = Step::answer(Reply(200, "fine"));
    // The Date header and the Retry-After date are built from this one instant, so they lie 5 s
    // apart however long the case takes to run.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct
    {
        const char *name;
        Step first;
        int status;
        // Seconds to wait as read from the reply: -1 when the header is absent, 0 when it says 0.
        int retryAfter;
    } cases[] = {
        { "a 503 with Retry-After", Step::answer(Reply(503, "busy").header("Retry-After", "2")), 503, 2 },
        { "a 503 with Retry-After as a date",
            Step::answer(Reply(503, "busy").date(now).header("Retry-After", TestSupport::httpDate(now.addSecs(5)))),
            503, 5 },
        { "a 429 with Retry-After", Step::answer(Reply(429, "slow down").header("Retry-After", "120")), 429, 120 },
        { "a 503 without Retry-After", Step::answer(Reply(503, "busy")), 503, -1 },
        { "a 503 with Retry-After 0", Step::answer(Reply(503, "busy").header("Retry-After", "0")), 503, 0 },
        { "a 429 without Retry-After", Step::answer(Reply(429, "slow down")), 429, -1 },
    };
    auto cfg = service();
    int path = 0;
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        const QString at = QStringLiteral("/unavailable%1").arg(++path);
        server.script(at, { each.first, fine });
        // Taken before the request is made, to give the busy time a lower bound. With Retry-After
        // 2, a start at second 100 and an answer at 101, the time is 103: at least 100 + 2 and at
        // most the present second + 2.
        const qint64 before = qint64(Util::Time::now().getSecs());
        std::unique_ptr<DownloadRequest> request(download(cfg, server.url(at), 1, 5));
        RequestEvents events(request.get());
        ASSERT_TRUE(events.waitReply());
        EXPECT_EQ(events.outcome(), (QStringList { "failed", "reply(false)" }));
        EXPECT_EQ(server.requestCount(at), 1);
        ASSERT_FALSE(request->getReply().isNull());
        EXPECT_EQ(request->getReply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), each.status);
        EXPECT_EQ(OrvaneHelper::findServiceRetryTime(request->getReply()), each.retryAfter);
        EXPECT_TRUE(log.linesOf("INetworkRequest::onReply").contains("Information|Request answered => no RETRY"));
        const RequestFailure failure = request->getFailure();
        EXPECT_TRUE(failure.isBusy());
        EXPECT_EQ(failure.httpStatus(), each.status);
        if (each.retryAfter > 0) {
            EXPECT_GE(failure.busyUntilSecs(), before + each.retryAfter);
            EXPECT_LE(failure.busyUntilSecs(), qint64(Util::Time::now().getSecs()) + each.retryAfter);
            EXPECT_EQ(ServiceBusy::until(server.url(at)), failure.busyUntilSecs());
        } else {
            // Neither a missing header nor a 0 names a time, so the failure is busy but the
            // service is not barred to other requests.
            EXPECT_EQ(failure.busyUntilSecs(), 0);
            EXPECT_EQ(ServiceBusy::until(server.url(at)), 0);
        }
        // The cases share one server, so a busy time left behind, such as the 120 s of the 429,
        // would make the next request fail unsent.
        ServiceBusy::forgetAll();
    }
}

// Inside a busy time no request of the process reaches the service: a later one, to another
// path and through another access manager, fails at once with the first answer's time. Another
// service is asked as ever, and once the time has passed the busy one is asked again.
TEST_F(RequestTest, aServiceBusyUntilATimeIsNotAskedBeforeThatTimeByAnyRequest)
{
    // The report checked below contains a formatted time; a fixed zone keeps its text the same on
    // every machine.
    const TestSupport::ScopedTimeZone zone("UTC0");
    const qint64 start = QDateTime(QDate(2025, 12, 16), QTime(10, 29), Qt::UTC).toSecsSinceEpoch();
    // With the clock set by hand, the 600 s pass without waiting and the busy time can be checked
    // to the second.
    Util::Time::setTestTimeNow(Util::Time(start, 0));
    server.answer("/busy", Reply(429, "slow down").header("Retry-After", "600"));
    server.answer("/other", Reply(200, "fine"));
    HttpServer elsewhere;
    elsewhere.answer("/other", Reply(200, "fine there"));
    auto cfg = service();
    auto second = service();

    std::unique_ptr<DownloadRequest> first(download(cfg, server.url("/busy"), 3, 5));
    RequestEvents firstEvents(first.get());
    ASSERT_TRUE(firstEvents.waitReply());
    EXPECT_EQ(server.requestCount("/busy"), 1);
    const qint64 until = first->getFailure().busyUntilSecs();
    // 10:29:00 plus 600 s is 10:39:00, the time the later report has to name.
    EXPECT_EQ(until, start + 600);

    // A minute later, the service's time still ahead.
    Util::Time::setTestTimeNow(Util::Time(start + 60, 0));
    // Three retries are allowed, yet one failed() is expected: a request held back by the busy
    // time is not tried again.
    std::unique_ptr<DownloadRequest> later(download(second, server.url("/other"), 3, 5));
    RequestEvents laterEvents(later.get());
    ASSERT_TRUE(laterEvents.waitReply());
    EXPECT_EQ(laterEvents.outcome(), (QStringList { "failed", "reply(false)" }));
    EXPECT_EQ(server.requestCount("/other"), 0);
    EXPECT_EQ(later->getFailure(), RequestFailure::busyUntilTime(until, 0));
    EXPECT_TRUE(later->getErrorReport().startsWith("Not sent: the service asked to wait until 2025-12-16T10:39:00"))
        << later->getErrorReport().toStdString();

    std::unique_ptr<DownloadRequest> there(download(second, elsewhere.url("/other"), 0, 5));
    RequestEvents thereEvents(there.get());
    ASSERT_TRUE(thereEvents.waitReply());
    EXPECT_EQ(thereEvents.outcome(), QStringList { "reply(true)" });

    // The clock stands exactly at the busy time, not past it: the wait covers the seconds before
    // that time and ends with it.
    Util::Time::setTestTimeNow(Util::Time(until, 0));
    std::unique_ptr<DownloadRequest> after(download(second, server.url("/other"), 0, 5));
    RequestEvents afterEvents(after.get());
    ASSERT_TRUE(afterEvents.waitReply());
    EXPECT_EQ(afterEvents.outcome(), QStringList { "reply(true)" });
    EXPECT_EQ(server.requestCount("/other"), 1);
    // The set time would otherwise stay in force for the tests that follow.
    Util::Time::clearTestTime();
}

// A dropped connection is re-sent by the reply after 1 s; each re-send gives the request's
// time-out those seconds more, for the rest of the request.
TEST_F(RequestTest, twoResendsStretchTheTimeOutTwiceForEveryLaterAttempt)
{
    // The reply promises 500 bytes and the connection closes after 50, which the reply object
    // answers by sending again instead of failing.
    const Step dropped = Step::truncateAndClose(Reply(200, QByteArray(500, 'x')), 50);
    server.script("/resent", { dropped, dropped, Step::hang() });
    auto cfg = service();
    std::unique_ptr<DownloadRequest> request(download(cfg, server.url("/resent"), 1, 1));
    RequestEvents events(request.get());
    ASSERT_TRUE(events.waitReply());
    const auto repliedAt = std::chrono::steady_clock::now();

    EXPECT_EQ(events.outcome(), (QStringList { "timeout", "reply(false)" }));
    const auto requests = server.requests("/resent");
    // Requests 0 to 2 are the first send and the two re-sends of attempt 1; request 3 is attempt
    // 2, started by the time-out.
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(log.linesOf("INetworkRequest::onResending").size(), 2);
    // Attempt 1 waited 1 + 1 + 1 s from its second re-send, which came after the second send
    // reached the server; attempt 2 waited the same 3 s. Unstretched each would have waited 1 s,
    // stretched once 2 s. Coarse timers may fire up to 5 % early; the second attempt's request
    // may reach the server a little after its timer started.
    EXPECT_GE(requests[3].msecsSince(requests[1]), 2850);
    const auto secondAttempt = std::chrono::duration_cast<std::chrono::milliseconds>(repliedAt - requests[3].received);
    // The limit lies above the 2 s of a time-out stretched once and leaves 500 ms below the full 3
    // s for early timers and a late arrival.
    EXPECT_GE(secondAttempt.count(), 2500);
    EXPECT_EQ(log.linesOf("INetworkRequest::onTimedout"),
        (QStringList { "Information|Timedout => RETRY", "Information|No more retries => TIMEOUT" }));
}

// Received bytes do not save a transfer that then falls silent. The raw event list is compared,
// not outcome(), since the progress entry before the time-out is what shows that data had come.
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
    // The abort has to meet a request that is already under way; the two requests below cover the
    // case where nothing was sent yet.
    ASSERT_TRUE(server.waitForRequests("/held", 1));
    aborted->abort();
    EXPECT_TRUE(aborted->getReply().isNull());

    // The first attempt is queued and not sent from the constructor, so an abort or a delete
    // before the event loop runs keeps the server from seeing it.
    std::unique_ptr<DownloadRequest> early(download(cfg, server.url("/early"), 1, 1));
    early->abort();
    delete download(cfg, server.url("/deleted"), 1, 1);

    // A request made later with the same time-out ends after any timer or queued attempt of
    // the ones above would have come.
    std::unique_ptr<DownloadRequest> later(download(cfg, server.url("/later"), 0, 1));
    RequestEvents laterEvents(later.get());
    ASSERT_TRUE(laterEvents.waitReply());
    EXPECT_EQ(laterEvents.outcome(), (QStringList { "timeout", "reply(false)" }));

    // An abort is silent: no failed(), no timeout() and no reply(false), so whoever aborts must
    // not wait for a signal.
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
    // The long time-out keeps the request's own timer from firing while the foreign reply is
    // handled.
    std::unique_ptr<DownloadRequest> request(download(cfg, server.url("/own"), 0, 60));
    RequestEvents events(request.get());
    ASSERT_TRUE(server.waitForRequests("/own", 1));

    QNetworkAccessManager manager;
    std::unique_ptr<INetworkReply> foreign(wrappedSend(manager, QNetworkRequest(server.url("/foreign")), 0));
    // Connected by hand to bring onReply() a reply the request never sent. This comes before the
    // recorder is attached: Qt calls slots in the order of their connection, so onReply() has run
    // once the recorder has seen the end.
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
    // An empty container holds a null pointer, yet isRequest(nullptr) is false, so a null sender
    // never passes for the current request.
    EXPECT_FALSE(container.isRequest(nullptr));
    EXPECT_EQ(container.get(), nullptr);

    // The QPointer turns null when the request is deleted, which lets the test watch a deletion it
    // does not do itself.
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
    // A second init() is logged as an error but still takes effect: the new request becomes the
    // current one and the old one is merely forgotten.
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

    // finished() empties the container at once but deletes the request later, from the event loop,
    // hence the wait for the QPointer.
    container.finished();
    EXPECT_EQ(container.get(), nullptr);
    EXPECT_FALSE(container.isRequest(second));
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull(); }, TestSupport::waitBound()));
    // The container let go of this request when it was replaced, so the test is its owner now.
    delete first.data();
}

TEST_F(RequestTest, droppedOrAbortedContainerAbortsItsRequestAndDeletesItLater)
{
    server.script("/held", { Step::hang() });
    auto cfg = service();
    for (const bool dropped : { true, false }) {
        SCOPED_TRACE(dropped ? "dropped" : "abort()");
        // Both rounds use the same path; without this the second would count the first one's
        // request too.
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
        // After either way out the request still exists but has lost its reply: the abort happens
        // at once, the deletion in the event loop. Code further up the stack may thus still touch
        // the object.
        ASSERT_FALSE(held.isNull());
        EXPECT_TRUE(held->getReply().isNull());
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.isNull(); }, TestSupport::waitBound()));
        EXPECT_TRUE(events.events.isEmpty());
        EXPECT_EQ(server.requestCount("/held"), 1);
        server.releaseHolds();
    }
}

} // namespace
