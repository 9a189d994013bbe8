#include "DeregistrationHandler.h"

#include "ErrandsTestSupport.h"
#include "ErrorSignaller.h"
#include "FakeSessionView.h"
#include "FitnessDeviceInfo.h"
#include "HttpServer.h"
#include "Preferences.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "WatchData.h"
#include "WatchFilePreserver.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kPrefs = QStringLiteral("0x00f20000");
const QString kSettings = QStringLiteral("0x00850000");
const QString kBackup = QStringLiteral("0x00850001");

QSharedPointer<WatchData> watchData(bool withService = true)
{
    QSharedPointer<WatchData> data(new WatchData(QStringLiteral("SYSTEST-1")));
    if (withService) {
        data->seedFitnessDeviceInfo(FitnessDeviceInfo(L"SYSTEST-1"));
        data->seedPreferences(Preferences(QStringLiteral("SYSTEST-1")));
    }
    return data;
}

QSharedPointer<FirmwareUpdateInfo const> firmware(bool valid, const QList<QString>& urls)
{
    QSharedPointer<FirmwareUpdateInfo> info(new FirmwareUpdateInfo);
    info->valid = valid;
    info->urls = urls;
    return info;
}

// What a handler and the error signaller reported, in order.
struct HandlerEvents
{
    explicit HandlerEvents(DeregistrationHandler& handler)
    {
        QObject::connect(&handler, &DeregistrationHandler::deregisterComplete, &context,
            [this](int result) { results << result; });
        QObject::connect(&handler, &DeregistrationHandler::downloadError, &context,
            [this](const QString& text) { downloadErrors << text; });
        QObject::connect(&ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
            [this](const QString& muid, int type, const QString& details) {
                reports << QStringLiteral("%1 %2 %3").arg(muid).arg(type).arg(details).trimmed();
            });
    }

    bool waitEnded() { return QTest::qWaitFor([this] { return !results.isEmpty(); }, TestSupport::waitBound()); }

    QObject context;
    QList<int> results;
    QStringList downloadErrors;
    QStringList reports;
};

class DeregistrationHandlerTest : public ErrandsTest
{
protected:
    DeregistrationHandlerTest() { view->setAnswering(FakeSessionView::Answering::Queued); }
    ~DeregistrationHandlerTest() override { DeregistrationHandler::setTimeoutSeconds(60); }

    void make(const QSharedPointer<WatchData>& data)
    {
        handler.reset(new DeregistrationHandler(view, data, nullptr));
        events.reset(new HandlerEvents(*handler));
    }

    QString url(const QString& path) const { return server.url(path).toString(); }

    // Lets the server's paused answers go on until `done`.
    bool releaseUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor([&] {
            server.releaseHolds();
            return done();
        }, TestSupport::waitBound());
    }

    HttpServer server;
    QSharedPointer<FakeSessionView> view { new FakeSessionView };
    std::unique_ptr<DeregistrationHandler> handler;
    std::unique_ptr<HandlerEvents> events;
};

} // namespace

TEST_F(DeregistrationHandlerTest, withoutAValidCheckOnlyThePreferencesGo)
{
    view->putFile(kPrefs, "<prefs/>");
    make(watchData());
    handler->start(firmware(false, { url("/fw/0x00850000"), url("/fw/0x00850001") }));
    EXPECT_TRUE(handler->isDeregistering());
    ASSERT_TRUE(events->waitEnded());
    EXPECT_EQ(events->results, QList<int> { 0 });
    EXPECT_FALSE(handler->isDeregistering());
    EXPECT_EQ(view->requests, QStringList { "delete " + kPrefs });
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(log.linesOf("DeregistrationHandler::start").contains("Information|De-registration keeping settings files"));
}

TEST_F(DeregistrationHandlerTest, downloadsBothAtOnceAndWritesThemInArrivalOrderAfterTheLast)
{
    view->putFile(kPrefs, "<prefs/>");
    server.answer("/fw/0x00850000", 200, "new settings");
    server.script("/fw/0x00850001", { HttpServer::Step::pause(Reply(200, "new backup"), 2) });
    make(watchData());
    handler->start(firmware(true, { url("/fw/0x00850000"), url("/fw/0x00850001"), url("/fw/0x00990000") }));
    ASSERT_TRUE(server.waitForRequests("/fw/0x00850001", 1));
    ASSERT_TRUE(server.waitForRequests("/fw/0x00850000", 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.linesOf("DeregistrationHandler::onDownloadReply").contains("Information|Got firmware file 0x00850000 (12 bytes)"); },
        TestSupport::waitBound()));
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());

    ASSERT_TRUE(releaseUntil([&] { return !events->results.isEmpty(); }));
    EXPECT_EQ(events->results, QList<int> { 0 });
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kSettings, kBackup }));
    EXPECT_EQ(view->contents.value(kSettings), "new settings");
    EXPECT_EQ(view->contents.value(kBackup), "new backup");
    EXPECT_FALSE(view->contents.contains(kPrefs));
    EXPECT_TRUE(events->reports.isEmpty());
    EXPECT_TRUE(events->downloadErrors.isEmpty());
    for (const auto& request : server.requests()) {
        for (const auto& header : request.headers)
            EXPECT_NE(header.first.toLower(), QByteArray("authorization"));
    }
}

namespace {

struct UrlCase
{
    const char* name;
    QStringList paths;
    QStringList fetched;
    QStringList reports;
};

class DeregistrationHandlerUrls : public DeregistrationHandlerTest, public ::testing::WithParamInterface<UrlCase>
{
};

} // namespace

TEST_P(DeregistrationHandlerUrls, fetchesTheUrlsEndingInASettingsFileId)
{
    const UrlCase& c = GetParam();
    view->putFile(kPrefs, "<prefs/>");
    QList<QString> urls;
    for (const QString& path : c.paths) {
        server.answer(path, 200, path.toUtf8());
        urls << url(path);
    }
    make(watchData());
    handler->start(firmware(true, urls));
    ASSERT_TRUE(events->waitEnded());
    EXPECT_EQ(events->results, QList<int> { 0 });
    QStringList fetched;
    for (const auto& request : server.requests())
        fetched << request.path;
    // Both downloads run at once.
    fetched.sort();
    QStringList expected = c.fetched;
    expected.sort();
    EXPECT_EQ(fetched, expected);
    EXPECT_EQ(view->requestsOf(Request::Write).size(), c.fetched.size());
    EXPECT_EQ(events->reports, c.reports);
}

INSTANTIATE_TEST_SUITE_P(Urls, DeregistrationHandlerUrls,
    ::testing::Values(UrlCase { "upperCaseEnd", { "/fw/0X00850001", "/FW/0x00850000" }, { "/fw/0X00850001", "/FW/0x00850000" }, {} },
        UrlCase { "firstMatchWins", { "/a/0x00850000", "/b/0x00850000" }, { "/a/0x00850000" }, {} },
        UrlCase { "trailingText", { "/fw/0x00850000.bin", "/fw/0x00850001" }, { "/fw/0x00850001" }, {} },
        UrlCase { "none", { "/fw/0x00850000.bin", "/fw/settings" }, {}, { "SYSTEST-1 3" } }),
    [](const ::testing::TestParamInfo<UrlCase>& info) { return std::string(info.param.name); });

TEST_F(DeregistrationHandlerTest, aFailedDownloadEndsAtOnceAndTheAbortedOneIsUnknown)
{
    view->holdRequests(Request::Delete);
    server.answer("/fw/0x00850000", 500, "broken");
    server.script("/fw/0x00850001", { HttpServer::Step::pause(Reply(200, QByteArray(5000, 'b')), 10) });
    make(watchData());
    handler->start(firmware(true, { url("/fw/0x00850001"), url("/fw/0x00850000") }));
    ASSERT_TRUE(events->waitEnded());
    EXPECT_EQ(events->results, QList<int> { 2 });
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->downloadErrors.size() == 2; }, TestSupport::waitBound()));
    EXPECT_TRUE(events->downloadErrors.at(0).startsWith("Firmware file 0x00850000. Failed Error 401 (HTTP=500)"))
        << events->downloadErrors.at(0).toStdString();
    EXPECT_EQ(events->downloadErrors.at(1), "Unknown reply received");
    ASSERT_EQ(events->reports.size(), 1);
    EXPECT_TRUE(events->reports.at(0).startsWith("SYSTEST-1 10 Error 401 (HTTP=500)")) << events->reports.at(0).toStdString();
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());

    // The delete's late confirmation belongs to an ended run.
    view->confirmDelete(kPrefs);
    EXPECT_EQ(events->results, QList<int> { 2 });
}

TEST_F(DeregistrationHandlerTest, aSilentServerTimesOutAndItsConnectionIsClosed)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QPointer<QTcpSocket>> connections;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { connections << silent.nextPendingConnection(); });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());

    DeregistrationHandler::setTimeoutSeconds(1);
    view->putFile(kPrefs, "<prefs/>");
    make(watchData());
    handler->start(firmware(true, { base + "/fw/0x00850000" }));
    ASSERT_TRUE(events->waitEnded());
    EXPECT_EQ(events->results, QList<int> { 2 });
    EXPECT_EQ(events->reports, QStringList { "SYSTEST-1 28" });
    ASSERT_EQ(connections.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return connections.first().isNull() || connections.first()->state() != QAbstractSocket::ConnectedState; },
        TestSupport::waitBound()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events->downloadErrors == QStringList { "Unknown reply received" }; }, TestSupport::waitBound()));
}

TEST_F(DeregistrationHandlerTest, onlyAWriteOrDeleteFailureOfAListedFileEndsTheRun)
{
    view->holdRequests(Request::Delete);
    server.answer("/fw/0x00850000", 200, "settings");
    make(watchData());
    view->holdRequests(Request::Write);
    handler->start(firmware(true, { url("/fw/0x00850000") }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->requestsOf(Request::Write).isEmpty(); }, TestSupport::waitBound()));

    view->fail(4, kSettings);
    view->fail(3, kPrefs);
    view->fail(5, kBackup);
    view->fail(6, QStringLiteral("0x00910000"));
    view->fail(5, QString());
    view->confirmWrite(kBackup);
    view->confirmDelete(QStringLiteral("0x00f20001"));
    EXPECT_TRUE(events->results.isEmpty());
    EXPECT_TRUE(handler->isDeregistering());

    // A confirmation that differs only in letter case counts.
    view->confirmWrite(QStringLiteral("0X00850000"));
    EXPECT_TRUE(events->results.isEmpty());
    view->fail(6, QStringLiteral("0x00F20000"), QStringLiteral("no space"));
    EXPECT_EQ(events->results, QList<int> { 1 });
    EXPECT_EQ(events->reports, QStringList { "SYSTEST-1 36 no space" });
    EXPECT_TRUE(log.linesOf("DeregistrationHandler::onWroteFile").contains("Information|Wrote firmare file: 0x00850000"));
    EXPECT_TRUE(log.linesOf("DeregistrationHandler::onSessionError").contains("Information|Delete error for file: 0x00f20000 (no space)"));
}

TEST_F(DeregistrationHandlerTest, aSecondStartDuringARunIsRefused)
{
    view->holdRequests(Request::Delete);
    make(watchData());
    handler->start(firmware(false, {}));
    handler->start(firmware(false, {}));
    EXPECT_EQ(view->requests, QStringList { "delete " + kPrefs });
    EXPECT_TRUE(log.linesOf("DeregistrationHandler::start").contains("Information|Deregistration already in progress"));
    view->confirmDelete(kPrefs);
    EXPECT_EQ(events->results, QList<int> { 0 });
}

TEST_F(DeregistrationHandlerTest, withoutAConfigurationServiceOnlyThePreferencesGo)
{
    view->putFile(kPrefs, "<prefs/>");
    make(watchData(false));
    handler->start(firmware(true, { url("/fw/0x00850000") }));
    ASSERT_TRUE(events->waitEnded());
    EXPECT_EQ(events->results, QList<int> { 0 });
    EXPECT_EQ(events->reports, QStringList { "SYSTEST-1 3" });
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(view->requests, QStringList { "delete " + kPrefs });
}

TEST_F(DeregistrationHandlerTest, deletingTheHandlerMidDownloadEmitsNothing)
{
    view->holdRequests(Request::Delete);
    server.script("/fw/0x00850000", { HttpServer::Step::pause(Reply(200, QByteArray(5000, 's')), 10) });
    make(watchData());
    handler->start(firmware(true, { url("/fw/0x00850000") }));
    ASSERT_TRUE(server.waitForRequests("/fw/0x00850000", 1));
    handler.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    view->confirmDelete(kPrefs);
    server.releaseHolds();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events->results.isEmpty());
    EXPECT_TRUE(events->downloadErrors.isEmpty());
    EXPECT_TRUE(events->reports.isEmpty());
}

TEST_F(DeregistrationHandlerTest, theSimulatedWatchEndsWithTheServedSettings)
{
    TestSupport::SimulatedWatch watch;
    watch.putFile(kPrefs, "<prefs/>");
    watch.putFile(kSettings, "old settings");
    watch.putFile(kBackup, "old backup");
    ASSERT_TRUE(watch.plugIn());
    server.script("/fw/0x00850000", { HttpServer::Step::pause(Reply(200, "served settings"), 4) });
    server.script("/fw/0x00850001", { HttpServer::Step::pause(Reply(200, "served backup"), 4) });
    const QList<QString> urls { url("/fw/0x00850000"), url("/fw/0x00850001") };

    {
        DeregistrationHandler keeping(watch.view, watchData(), nullptr);
        HandlerEvents events(keeping);
        keeping.start(firmware(false, urls));
        ASSERT_TRUE(events.waitEnded());
        EXPECT_EQ(events.results, QList<int> { 0 });
        EXPECT_FALSE(watch.holds(kPrefs));
        EXPECT_EQ(watch.file(kSettings), "old settings");
        EXPECT_TRUE(server.requests().isEmpty());
    }

    watch.putFile(kPrefs, "<prefs/>");
    DeregistrationHandler handler(watch.view, watchData(), nullptr);
    HandlerEvents events(handler);
    handler.start(firmware(true, urls));
    // Both are asked for before either is answered.
    ASSERT_TRUE(server.waitForRequests("/fw/0x00850000", 1));
    ASSERT_TRUE(server.waitForRequests("/fw/0x00850001", 1));
    ASSERT_TRUE(releaseUntil([&] { return !events.results.isEmpty(); }));
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_FALSE(watch.holds(kPrefs));
    EXPECT_EQ(watch.file(kSettings), "served settings");
    EXPECT_EQ(watch.file(kBackup), "served backup");
}

TEST_F(DeregistrationHandlerTest, noLogLineCarriesTheWatchsTokens)
{
    writePrefs("[App]\nPreferencesTokenKey=A1B2C3D4E5F6\n");
    const QString token = QStringLiteral("tok-4f7a9c2e1b");
    const QString secret = QStringLiteral("sec-8d3e6a0f5c");
    Preferences prefs(QStringLiteral("SYSTEST-1"));
    prefs.SaveKivaloTokens(token, secret);
    QByteArray stored;
    ASSERT_TRUE(prefs.Serialize(stored));
    // The file holds them scrambled; neither form may show.
    PreferenceData onFile;
    ASSERT_TRUE(populatePreferenceData(onFile, stored));
    ASSERT_NE(onFile.iAuthToken, token);
    ASSERT_EQ(decodeToken("SYSTEST-1", onFile.iAuthToken), token);
    const QStringList secrets { token, secret, onFile.iAuthToken, onFile.iTokenSecret };

    TestSupport::SimulatedWatch watch;
    watch.putFile(kPrefs, stored);
    watch.putFile(QStringLiteral("0x00910000"), "workout");
    ASSERT_TRUE(watch.plugIn());
    log.clear();

    WatchFilePreserver preserver(watch.view);
    bool preserved = false;
    bool restored = false;
    QObject::connect(&preserver, &WatchFilePreserver::Preserved, [&] { preserved = true; });
    QObject::connect(&preserver, &WatchFilePreserver::Restored, [&] { restored = true; });
    preserver.addFileToPreserve(QStringLiteral("0x00f2"));
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    preserver.startPreserve();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preserved; }, TestSupport::waitBound()));
    EXPECT_EQ(preserver.getFiles().value(kPrefs), stored);
    preserver.startRestore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored; }, TestSupport::waitBound()));

    QSharedPointer<WatchData> data(new WatchData(QStringLiteral("SYSTEST-1")));
    data->seedFitnessDeviceInfo(FitnessDeviceInfo(L"SYSTEST-1"));
    data->seedPreferences(prefs);
    server.answer("/fw/0x00850000", 200, "served settings");
    DeregistrationHandler handler(watch.view, data, nullptr);
    HandlerEvents events(handler);
    handler.start(firmware(true, { url("/fw/0x00850000") }));
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_FALSE(watch.holds(kPrefs));

    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        for (const QString& text : secrets)
            EXPECT_FALSE(line.contains(text)) << line.toStdString();
    }
    for (const auto& request : server.requests()) {
        for (const auto& header : request.headers) {
            for (const QString& text : secrets)
                EXPECT_FALSE(header.second.contains(text.toUtf8())) << header.first.toStdString();
        }
    }
}
