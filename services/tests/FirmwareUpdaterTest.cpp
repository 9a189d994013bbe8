/*
 * Runs the firmware updater from download to watch: files come from a local HTTP server and go to
 * a fake session, which records requests and can hold back or fail them. An update fetches its
 * files, puts them in order, hands over the writes and ends with one result number once the writes
 * are confirmed or something fails. The results seen here are 0 for success, 1 for a failed write,
 * 2 for a failed download and 3 when there is nothing to fetch. The session, the resend count and
 * the remembered busy times are shared state, so tests reset them between updates.
 */
#include "FirmwareUpdater.h"

#include "ConfigService.h"
#include "ErrandsTestSupport.h"
#include "ErrorSignaller.h"
#include "FakeSessionView.h"
#include "FitnessDeviceInfo.h"
#include "HttpServer.h"
#include "IProgressMonitor.h"
#include "PostedEvents.h"
#include "QNetworkReplyWrapper.h"
#include "RequestFailure.h"
#include "ServiceBusy.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kBle = QStringLiteral("0x00000012");
// Name the BLE file is written under when the update follows a reset; it is downloaded as kBle in
// both cases.
const QString kBleReset = QStringLiteral("0x00000112");
const QString kPackage = QStringLiteral("0x000000f0");
const QString kSettings = QStringLiteral("0x00850000");

// Settings files as the watch and the new firmware hold them.
const QByteArray kOldSettings = R"({"version":1,"values":{"0":0,"1":1,"3":7}})";
// Differs from the old file in keys "1" and "3" and adds "9", so a merged file can be told from
// either source.
const QByteArray kNewSettings = R"({"version":1,"values":{"0":0,"1":0,"3":1,"9":4}})";

// A watch without a REST interface, or with one.
FitnessDeviceInfo watchOf(bool rest = false)
{
    // The product id is the sole difference between the two watches, and it decides whether the
    // settings are read and merged or written as they come.
    FitnessDeviceInfo info(L"SYSTEST-1");
    info.setSwVersion("1.0.0");
    // Product 2017, its bytes least significant first.
    if (rest)
        info.setProductId("0xe1070000");
    return info;
}

// The integer values of a written settings file.
QJsonObject valuesOf(const QByteArray& settings)
{
    // Text that is not JSON gives an empty object, whose values read as 0. A check for 0 therefore
    // needs a non-zero value checked beside it.
    return QJsonDocument::fromJson(settings).object().value(QLatin1String("values")).toObject();
}

// What an updater and the error signaller reported, in order.
struct UpdateEvents
{
    explicit UpdateEvents(FirmwareUpdater& updater)
    {
        QObject::connect(&updater, &FirmwareUpdater::firmwareUpdated, &context, [this](int result) { results << result; });
        QObject::connect(&updater, &FirmwareUpdater::downloadError, &context,
            [this](const QString& text) { downloadErrors << text; });
        // The signaller is shared by the updaters in a test, so a recorder also notes reports
        // caused by an updater other than its own.
        QObject::connect(&ErrorSignaller::instance(), &ErrorSignaller::errorReport, &context,
            [this](const QString& muid, int type, const QString& details, const RequestFailure& failure) {
                // Without details the text would end in a space; trimming leaves "SYSTEST-1 37".
                reports << QStringLiteral("%1 %2 %3").arg(muid).arg(type).arg(details).trimmed();
                // Filled together with reports, so the same index in both lists means the same
                // report.
                failures << failure;
            });
    }

    bool waitEnded()
    {
        // An earlier result satisfies this at once. To wait for another update of the same
        // updater, a test makes a new recorder first.
        return QTest::qWaitFor([this] { return !results.isEmpty(); }, TestSupport::waitBound());
    }

    QObject context;
    QList<int> results;
    QStringList downloadErrors;
    QStringList reports;
    QList<RequestFailure> failures;
};

class FirmwareUpdaterTest : public ErrandsTest
{
protected:
    FirmwareUpdaterTest()
    {
        view->setAnswering(FakeSessionView::Answering::Queued);
        // The old settings have to be on the watch before an update starts, as the merge reads
        // them from there.
        view->putFile(kSettings, kOldSettings);
        // A connection closed before any answer reaches the updater at once, not re-sent.
        QNetworkReplyWrapper::setResendCount(0);
    }
    ~FirmwareUpdaterTest() override
    {
        // Both values outlive the fixture. A busy time left behind could keep a later test's
        // downloads from being sent.
        QNetworkReplyWrapper::setResendCount(3);
        ServiceBusy::forgetAll();
    }

    // A download whose connection closes before any answer, then (when given) its answer.
    void failFirstConnection(const QString& path, const Reply& then)
    {
        // This relies on the resend count of 0 set in the constructor: a resend below the updater
        // would use up the second step unnoticed.
        server.script(path, { HttpServer::Step::truncateAndClose(Reply(200, "never"), 0), HttpServer::Step::answer(then) });
    }

    QString url(const QString& path) const { return server.url(path).toString(); }

    // The package and the settings file, and the BLE file when the check asked for it.
    FirmwareUpdateInfo info(bool bleUpdateRequired = false) const
    {
        FirmwareUpdateInfo info;
        info.valid = true;
        info.updateAvailable = true;
        info.bleUpdateRequired = bleUpdateRequired;
        info.currentVersion = QStringLiteral("1.0.0");
        info.latestVersion = QStringLiteral("2.0.0");
        info.urls = { url("/fw/" + kPackage), url("/fw/" + kSettings) };
        // Set whether or not the file is required, so that its fetch depends on the flag or on a
        // reset and not on the URL being present.
        info.bleUrl = url("/fw/" + kBle);
        return info;
    }

    void serveAll()
    {
        server.answer("/fw/" + kBle, Reply(200, "ble firmware"));
        server.answer("/fw/" + kPackage, Reply(200, "package"));
        server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    }

    static QSharedPointer<ConfigService> configService(const QString& version = QStringLiteral("3.3.9"))
    {
        // Destroyed through the event loop, so dropping the last reference inside a signal handler
        // does not delete the service while it is still in use further up the call stack.
        return QSharedPointer<ConfigService>(
            new ConfigService(ConfigService::Params(version, QStringLiteral("en_GB")), nullptr), &QObject::deleteLater);
    }

    void start(bool onReset, const FirmwareUpdateInfo& update, const FitnessDeviceInfo& device = watchOf())
    {
        updater->startUpdate(onReset, cfg, update, device, nullptr);
    }

    bool waitWrites(int count)
    {
        // Counts the writes since the view's list was last cleared, not those of one update: after
        // a cancelled update with two writes, the next one has to wait for four.
        return QTest::qWaitFor([&] { return view->requestsOf(Request::Write).size() >= count; }, TestSupport::waitBound());
    }

    HttpServer server;
    QSharedPointer<ConfigService> cfg = configService();
    // The order of these members matters: the updater is built from the view and the recorder from
    // the updater, and destruction runs the other way round.
    QSharedPointer<FakeSessionView> view { new FakeSessionView };
    std::unique_ptr<FirmwareUpdater> updater { new FirmwareUpdater(view) };
    UpdateEvents events { *updater };
};

} // namespace

TEST_F(FirmwareUpdaterTest, anInvalidCheckEndsWithThreeBeforeStartReturns)
{
    // Cancelling an idle updater leaves no trace: the result list below holds just the 3 of the
    // start.
    updater->cancelUpdate();
    EXPECT_FALSE(updater->isUpdating());
    FirmwareUpdateInfo invalid = info();
    invalid.valid = false;
    start(false, invalid);
    // No event loop has run since the start, so the result was emitted inside the call itself. A
    // caller has to be connected, and ready for it, before starting.
    EXPECT_EQ(events.results, QList<int> { 3 });
    EXPECT_FALSE(updater->isUpdating());
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::startUpdate").contains("Information|No firmware available to download"));
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::checkFinished").contains("Information|Finished update OTHER_ERROR"));
    // Lets queued work run before looking again, so that a late request or a second result would
    // be noticed.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
    EXPECT_EQ(events.results, QList<int> { 3 });
}

TEST_F(FirmwareUpdaterTest, urlsThatNameNoWatchFileOrAreNotWebUrlsAreSkipped)
{
    serveAll();
    const QString ftp = QStringLiteral("ftp://127.0.0.1:%1/fw/%2").arg(server.port()).arg(kPackage);
    FirmwareUpdateInfo skipped = info();
    // The first two carry a good file name and fail by their scheme; the other three are HTTP URLs
    // whose last part is not a watch file name.
    skipped.urls = { ftp, QStringLiteral("file:///tmp/") + kPackage, url("/fw/0xZZ0000f0"), url("/fw/firmware.bin"),
        url("/fw/0x000000f") };
    start(false, skipped);
    EXPECT_EQ(events.results, QList<int> { 3 });
    // The name logged is the last ten characters of the URL: "firmware.bin" has twelve and appears
    // as "rmware.bin", while "0x000000f" has nine and takes the slash with it.
    EXPECT_EQ(log.linesOf("FirmwareUpdater::startUpdate"),
        (QStringList { "Information|5 files to download", "Information|Skip file " + kPackage,
            "Information|Skip file " + kPackage, "Information|Skip file 0xZZ0000f0", "Information|Skip file rmware.bin",
            "Information|Skip file /0x000000f" }));
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(server.requests().isEmpty());

    // Among them, only the file that is one is fetched and written.
    FirmwareUpdater second(view);
    UpdateEvents secondEvents(second);
    // The list now holds six URLs, of which one is usable; the skipped ones do not spoil the
    // result.
    skipped.urls.append(url("/fw/" + kPackage));
    second.startUpdate(false, cfg, skipped, watchOf(), nullptr);
    ASSERT_TRUE(secondEvents.waitEnded());
    EXPECT_EQ(secondEvents.results, QList<int> { 0 });
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(view->requestsOf(Request::Write), QStringList { kPackage });
}

TEST_F(FirmwareUpdaterTest, theBleFileIsFetchedOnResetOrWhenRequiredAndWrittenFirst)
{
    serveAll();
    const struct
    {
        const char* name;
        bool onReset;
        bool bleUpdateRequired;
        // A reset brings in the BLE file even if the check did not ask for it, and its name wins
        // when both apply.
        QStringList writes;
    } cases[] = {
        { "neither", false, false, { kPackage, kSettings } },
        { "required", false, true, { kBle, kPackage, kSettings } },
        { "after a reset", true, false, { kBleReset, kPackage, kSettings } },
        { "both", true, true, { kBleReset, kPackage, kSettings } },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // The view, server and log serve the whole loop, so without clearing, a case would also
        // count what the cases before it left behind.
        view->requests.clear();
        server.clearRequests();
        log.clear();
        FirmwareUpdater one(view);
        UpdateEvents oneEvents(one);
        one.startUpdate(each.onReset, cfg, info(each.bleUpdateRequired), watchOf(), nullptr);
        ASSERT_TRUE(oneEvents.waitEnded());
        EXPECT_EQ(oneEvents.results, QList<int> { 0 });
        EXPECT_EQ(view->requestsOf(Request::Write), each.writes);
        const bool fetchesBle = each.onReset || each.bleUpdateRequired;
        EXPECT_EQ(server.requestCount("/fw/" + kBle), fetchesBle ? 1 : 0);
        EXPECT_EQ(log.linesOf("FirmwareUpdater::startUpdate").contains("Information|Will update BLE from: " + url("/fw/" + kBle)),
            fetchesBle);
        EXPECT_EQ(log.linesOf("FirmwareUpdater::checkStartWriteDownloads").contains("Information|Clear BT memory"),
            each.onReset);
        if (fetchesBle) {
            // The BLE file is the first write under either name, and its content is the downloaded
            // one.
            EXPECT_EQ(view->contents.value(each.writes.first()), "ble firmware");
        }
    }
}

TEST_F(FirmwareUpdaterTest, bleGoesFirstAndSettingsLastWhateverOrderTheDownloadsFinishIn)
{
    // The first file is asked alone; the others then end settings, BLE: the BLE reply is held
    // until the settings have been taken in.
    server.answer("/fw/" + kPackage, Reply(200, "package"));
    server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    // The reply waits at a gate until the test opens it, which fixes the order in which the
    // downloads end without relying on timing.
    server.script("/fw/" + kBle, { HttpServer::Step::answer(Reply(200, "ble firmware")).heldUntil(kBle) });
    const auto downloadsTakenIn = [this](int count) {
        return QTest::qWaitFor(
            [&] { return log.linesOf("FirmwareUpdater::onDownloadReply").size() >= count; }, TestSupport::waitBound());
    };
    start(false, info(true));
    // One log line per finished download: two lines mean that package and settings are in and the
    // BLE file alone is missing.
    ASSERT_TRUE(downloadsTakenIn(2));
    server.releaseGate(kBle);
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kBle, kPackage, kSettings }));
    // Confirms that the downloads really ended in the arranged order; otherwise the write order
    // above would prove nothing.
    EXPECT_EQ(log.linesOf("FirmwareUpdater::onDownloadReply"),
        (QStringList { "Information|Got firmware file 0x000000f0 (7 bytes)",
            "Information|Got firmware file 0x00850000 (" + QString::number(kNewSettings.size()) + " bytes)",
            "Information|Got firmware file 0x00000012 (12 bytes)" }));
    const QStringList writing = log.linesOf("FirmwareUpdater::checkStartWriteDownloads");
    // The files came in as package 0, settings 1, BLE 2. Moving BLE from 2 to the front pushes the
    // settings from 1 to 2, and that new index is what the second move logs, out of 3 files.
    EXPECT_TRUE(writing.contains("Trace|Moved BLE 2 to start"));
    EXPECT_TRUE(writing.contains("Trace|Moved Settings 2 to end (3)"));
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::createRequest")
                    .contains("Information|Download 0x000000f0 (" + url("/fw/" + kPackage) + ")"));
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::onWroteFile").contains("Information|Wrote firmware file: 0x00850000"));
    // The firmware files are public: no account token goes with them.
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(FirmwareUpdaterTest, theWatchsSettingsCarryOverIntoTheNewSettingsFile)
{
    serveAll();
    start(false, info());
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList { kSettings });
    const QJsonObject values = valuesOf(view->contents.value(kSettings));
    // Where both files have a key the watch's value wins: "1" stays 1 against 0 and "3" stays 7
    // against 1. Key "9" exists only in the new file and keeps its 4.
    EXPECT_EQ(values.value("1").toInt(), 1);
    EXPECT_EQ(values.value("3").toInt(), 7);
    EXPECT_EQ(values.value("9").toInt(), 4);
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::onReadFile")
                    .contains("Information|Got settings file (" + QString::number(kOldSettings.size()) + " bytes)"));
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::getMergedSettings")
                    .contains("Information|Merge 2.0.0 (" + QString::number(kNewSettings.size()) + " bytes) with 1.0.0 version"));
}

TEST_F(FirmwareUpdaterTest, aRestWatchGetsItsSettingsFileAsDownloaded)
{
    serveAll();
    start(false, info(), watchOf(true));
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_TRUE(view->requestsOf(Request::Read).isEmpty());
    // Equal byte for byte, so the file was not even parsed and written out again.
    EXPECT_EQ(view->contents.value(kSettings), kNewSettings);
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::getMergedSettings").contains("Information|REST interface => no change to contents"));
}

TEST_F(FirmwareUpdaterTest, aSettingsFileThatCannotBeReadLetsTheUpdateGoOn)
{
    serveAll();
    // Kind 4 is the session's read error, and it is limited to the settings file. The old values
    // are lost to the update, but it is not stopped.
    view->failRequests(Request::Read, 4, kSettings);
    start(false, info());
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::onSessionError").contains("Information|Failed to read settings (Error during read file)"));
    // Key "1" has the new file's 0 and not the watch's 1, so nothing was merged; the 4 under "9"
    // proves that the file was written and can be read.
    const QJsonObject values = valuesOf(view->contents.value(kSettings));
    EXPECT_EQ(values.value("1").toInt(), 0);
    EXPECT_EQ(values.value("9").toInt(), 4);
}

TEST_F(FirmwareUpdaterTest, aFileFailingSixTimesEndsWithANetworkError)
{
    server.script("/fw/" + kPackage, { HttpServer::Step::truncateAndClose(Reply(200, "never"), 0) });
    server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    start(false, info());
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 2 });
    // One first attempt and five retries. The log counts down the retries left, from 5 to 1, and
    // the sixth failure gives up.
    EXPECT_EQ(server.requestCount("/fw/" + kPackage), 6);
    QStringList retries;
    for (int left = 5; left >= 1; --left)
        retries << QStringLiteral("Information|Retrying (%1) %2").arg(left).arg(kPackage);
    QStringList logged = log.linesOf("FirmwareUpdater::onDownloadReply").filter("Retrying");
    EXPECT_EQ(logged, retries);
    ASSERT_EQ(events.downloadErrors.size(), 1);
    // The text shows status 200 although the download failed, so the status by itself does not
    // tell whether a file arrived. The part after this prefix is left open.
    EXPECT_TRUE(events.downloadErrors.first().startsWith("Firmware file 0x000000f0. Failed Error 2 (HTTP=200)"))
        << events.downloadErrors.first().toStdString();
    ASSERT_EQ(events.reports.size(), 1);
    EXPECT_TRUE(events.reports.first().startsWith("SYSTEST-1 12 Error 2 (HTTP=200)")) << events.reports.first().toStdString();
    // Nothing goes to the watch unless the downloads are complete, so a failed one leaves its
    // files as they were.
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::forceFinished").contains("Information|NETWORK_ERROR => give up"));
}

// A file the service answered is not asked again: a busy answer with its time ends the update
// at once with that time, no other file asked, and a later update inside the time sends nothing.
TEST_F(FirmwareUpdaterTest, aFileTheServiceAnsweredIsAskedOnceAndABusyOneEndsTheUpdate)
{
    const struct
    {
        const char* name;
        Reply answer;
        bool busyWithTime;
    } cases[] = {
        { "503 with Retry-After", Reply(503, "busy").header("Retry-After", "150"), true },
        { "429 with Retry-After", Reply(429, "slow down").header("Retry-After", "150"), true },
        { "503 without", Reply(503, "busy"), false },
        { "500", Reply(500, "down"), false },
        { "404", Reply(404, "no such file"), false },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        server.clearRequests();
        server.answer("/fw/" + kPackage, each.answer);
        server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
        // The updater is the same in each round, so a new recorder is needed to keep this round's
        // result apart from earlier ones.
        UpdateEvents one { *updater };
        // Taken before the start: the busy time counts from the answer, which comes no earlier, so
        // it is at least this plus 150.
        const qint64 before = qint64(Util::Time::now().getSecs());
        start(false, info(true));
        ASSERT_TRUE(one.waitEnded());
        EXPECT_EQ(one.results, QList<int> { 2 });
        EXPECT_EQ(server.requestCount("/fw/" + kPackage), 1);
        // The first file is asked alone: the service answered for it, the others are not asked.
        EXPECT_EQ(server.requests().size(), 1);
        ASSERT_EQ(one.failures.size(), 1);
        // Being busy depends on the status, not on the header: the 503 without Retry-After is busy
        // too, but leaves no time to wait for.
        EXPECT_EQ(one.failures.first().isBusy(), each.answer.status == 503 || each.answer.status == 429);
        if (each.busyWithTime) {
            EXPECT_GE(updater->busyUntilSecs(), before + 150);
            EXPECT_EQ(updater->busyUntilSecs(), one.failures.first().busyUntilSecs());

            // The second update falls inside the 150 seconds. It ends with the same result and
            // reports the same time, while the server's count stays at 1.
            UpdateEvents later { *updater };
            start(false, info(true));
            ASSERT_TRUE(later.waitEnded());
            EXPECT_EQ(later.results, QList<int> { 2 });
            EXPECT_EQ(server.requests().size(), 1);
            ASSERT_EQ(later.failures.size(), 1);
            EXPECT_EQ(later.failures.first().busyUntilSecs(), updater->busyUntilSecs());
        } else {
            EXPECT_EQ(updater->busyUntilSecs(), 0);
        }
        // Otherwise the remembered time would stop the next case before it sent its request.
        ServiceBusy::forgetAll();
    }
}

TEST_F(FirmwareUpdaterTest, aFileWaitingForItsRetryHoldsTheWritesAndTheResultBack)
{
    failFirstConnection("/fw/" + kBle, Reply(200, "ble firmware"));
    server.answer("/fw/" + kPackage, Reply(200, "package"));
    server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    // Held writes are confirmed by hand below, so the test decides when and in which order they
    // finish.
    view->holdRequests(Request::Write);
    start(false, info(true));
    ASSERT_TRUE(waitWrites(1));
    // Nothing was written before the retried file came in, and then all at once in order.
    EXPECT_EQ(server.requestCount("/fw/" + kBle), 2);
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kBle, kPackage, kSettings }));

    // Confirmed out of order and with the package left out: two of three do not end the update.
    view->confirmWrite(kBle);
    view->confirmWrite(kSettings);
    EXPECT_TRUE(events.results.isEmpty());
    EXPECT_TRUE(updater->isUpdating());
    // A confirmation that differs only in letter case counts.
    view->confirmWrite(QStringLiteral("0X000000F0"));
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_FALSE(updater->isUpdating());
    EXPECT_TRUE(events.reports.isEmpty());
}

TEST_F(FirmwareUpdaterTest, aWriteFailureEndsWithAWatchErrorWhileOthersAreOutstanding)
{
    serveAll();
    view->holdRequests(Request::Write);
    start(false, info(true));
    // The three writes are handed over without waiting for one another's confirmation, so a
    // failure can meet others still open.
    ASSERT_TRUE(waitWrites(3));
    // Errors of other kinds or files are not the update's.
    view->fail(5, QStringLiteral("0x00910000"));
    // The right file but kind 4, the read error; a failed write is kind 5.
    view->fail(4, kPackage);
    EXPECT_TRUE(events.results.isEmpty());

    view->fail(5, kPackage, QStringLiteral("no space"));
    EXPECT_EQ(events.results, QList<int> { 1 });
    // The report carries no details; "no space" shows up in the log only.
    EXPECT_EQ(events.reports, QStringList { "SYSTEST-1 37" });
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::onSessionError").contains("Information|Write error for file: 0x000000f0 (no space)"));

    // The ended update takes no notice of what comes late.
    view->confirmWrite(kBle);
    // This error would match a write of the update, so it is the ended state that keeps a second
    // result and report away.
    view->fail(5, kSettings);
    EXPECT_EQ(events.results, QList<int> { 1 });
    EXPECT_EQ(events.reports, QStringList { "SYSTEST-1 37" });
}

TEST_F(FirmwareUpdaterTest, cancellingEmitsNothingAndTheUpdaterServesAgain)
{
    server.script("/fw/" + kPackage, { HttpServer::Step::hang() });
    server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    start(false, info());
    // Cancelling before the request is out would test less: here the reply is pending and has to
    // be dropped.
    ASSERT_TRUE(server.waitForRequests("/fw/" + kPackage, 1, TestSupport::waitBound()));
    updater->cancelUpdate();
    EXPECT_FALSE(updater->isUpdating());
    server.releaseHolds();
    // No write or read was asked for yet, so a confirmation and a file arriving now must leave the
    // idle updater untouched.
    view->confirmWrite(kSettings);
    view->deliver(kSettings, kOldSettings);
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(events.results.isEmpty());
    EXPECT_TRUE(events.downloadErrors.isEmpty());
    EXPECT_TRUE(events.reports.isEmpty());

    // A write handed over before the cancel runs on; its confirmation changes nothing.
    serveAll();
    view->holdRequests(Request::Write);
    start(false, info());
    ASSERT_TRUE(waitWrites(2));
    updater->cancelUpdate();
    // Both writes of the cancelled update get confirmed, which for a running one would mean
    // success.
    view->confirmWrite(kPackage);
    view->confirmWrite(kSettings);
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(events.results.isEmpty());

    start(false, info());
    ASSERT_TRUE(waitWrites(4));
    view->confirmWrite(kPackage);
    view->confirmWrite(kSettings);
    EXPECT_EQ(events.results, QList<int> { 0 });
}

TEST_F(FirmwareUpdaterTest, anEmptyBodyIsAFailedAttemptAndNeverWritten)
{
    // Status 200 with nothing in it, once, and then the real file. Taken at its word, the first
    // answer would put an empty file on the watch; instead it costs one of the five retries.
    server.failFirst("/fw/" + kPackage, 1, Reply(200, ""), Reply(200, "package"));
    server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    start(false, info());
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 0 });
    EXPECT_EQ(server.requestCount("/fw/" + kPackage), 2);
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kPackage, kSettings }));
    EXPECT_EQ(view->contents.value(kPackage), "package");
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::onDownloadReply").contains("Information|Retrying (5) 0x000000f0"));
}

TEST_F(FirmwareUpdaterTest, aSecondStartIsRefusedButItsServiceTakesTheRetries)
{
    failFirstConnection("/fw/" + kPackage, Reply(200, "package"));
    server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    start(false, info());
    // Comes while the first request is open. The reset and the BLE flag are ignored, yet the
    // passed service takes the place of the earlier one.
    updater->startUpdate(true, configService(QStringLiteral("4.0.0")), info(true), watchOf(), nullptr);
    EXPECT_TRUE(log.linesOf("FirmwareUpdater::startUpdate").contains("Information|Update already in progress"));
    ASSERT_TRUE(events.waitEnded());
    EXPECT_EQ(events.results, QList<int> { 0 });
    // The running update stays as it was: no BLE file.
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kPackage, kSettings }));
    const QList<TestSupport::RecordedRequest> attempts = server.requests("/fw/" + kPackage);
    ASSERT_EQ(attempts.size(), 2);
    // The first request was built from the service of the first start; the retry is built later
    // and so shows the version of the second.
    EXPECT_TRUE(attempts.at(0).header("User-Agent").startsWith("Orvane/3.3.9-")) << attempts.at(0).header("User-Agent").toStdString();
    EXPECT_TRUE(attempts.at(1).header("User-Agent").startsWith("Orvane/4.0.0-")) << attempts.at(1).header("User-Agent").toStdString();
}

TEST_F(FirmwareUpdaterTest, progressRisesFromZeroToOneHundredWithoutFalling)
{
    // The failed attempt makes this worth sampling: progress must not drop back when the download
    // starts over.
    failFirstConnection("/fw/" + kPackage, Reply(200, QByteArray(4000, 'p')));
    server.answer("/fw/" + kSettings, Reply(200, kNewSettings));
    view->holdRequests(Request::Write);
    const QSharedPointer<IProgressMonitor> progress = updater->progressMonitor();
    QList<unsigned int> samples;
    QTimer sampler;
    // The timer fires only while an event loop runs, so the samples come from the waiting below
    // and not from the direct calls between.
    QObject::connect(&sampler, &QTimer::timeout, [&] { samples << progress->progressPercent(); });
    sampler.start(5);

    start(false, info());
    EXPECT_EQ(progress->progressPercent(), 0u);
    ASSERT_TRUE(waitWrites(2));
    // Finished downloads account for 5 percent, with no write confirmed; the rest of the scale
    // belongs to the writes.
    EXPECT_EQ(progress->progressPercent(), 5u);
    view->confirmWrite(kPackage);
    // One of two writes is confirmed, so the value lies strictly between 5 and 100. The exact
    // share is left open.
    const unsigned int afterPackage = progress->progressPercent();
    EXPECT_GT(afterPackage, 5u);
    EXPECT_LT(afterPackage, 100u);
    view->confirmWrite(kSettings);
    ASSERT_EQ(events.results, QList<int> { 0 });
    EXPECT_EQ(progress->progressPercent(), 100u);
    sampler.stop();

    // Neighbours may be equal, as several samples can fall between two steps.
    for (int i = 1; i < samples.size(); ++i)
        EXPECT_LE(samples.at(i - 1), samples.at(i)) << "sample " << i;

    // A new update starts again from 0.
    serveAll();
    start(false, info());
    // Back at 0 before the event loop runs, so a display never shows the old 100 for the new
    // update.
    EXPECT_EQ(progress->progressPercent(), 0u);
    // Ends the update just started, so that no download or write is left open when the fixture
    // goes.
    updater->cancelUpdate();
}

TEST_F(FirmwareUpdaterTest, theSimulatedWatchRunsTheNewFirmwareAfterItsReboot)
{
    TestSupport::SimulatedWatch watch;
    watch.putFile(kSettings, kOldSettings);
    // The watch has to be connected before the updater uses its session. The version given here is
    // the one info() names as current.
    ASSERT_TRUE(watch.plugIn(R"({"swVer": "1.0.0"})", TestSupport::waitBound()));
    serveAll();
    // Built on the simulated watch's own session; the fixture's updater and view take no part in
    // this test.
    FirmwareUpdater onWatch(watch.view);
    UpdateEvents watchEvents(onWatch);
    onWatch.startUpdate(false, cfg, info(), watchOf(), nullptr);
    ASSERT_TRUE(watchEvents.waitEnded());
    EXPECT_EQ(watchEvents.results, QList<int> { 0 });
    EXPECT_EQ(watch.file(kPackage), "package");
    // Read back from the simulated watch, so the merge is checked in the file as it was stored: 7
    // from the old settings, 4 from the new.
    const QJsonObject values = valuesOf(watch.file(kSettings));
    EXPECT_EQ(values.value("3").toInt(), 7);
    EXPECT_EQ(values.value("9").toInt(), 4);

    // The reboot is asked for by the test itself, after the updater has reported success.
    watch.view->onReboot();
    // The REBOOT entry in the watch's folder shows that the request got through; the device
    // information is read only after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.root.exists(watch.muid + "/REBOOT"); }, TestSupport::waitBound()));
    // Neither the 1.0.0 from plugging in nor the 2.0.0 of info(): the simulated watch gives 9.9.9
    // as its version after the reboot, so this proves the restart and not which package was
    // installed.
    EXPECT_TRUE(watch.file("devinfo").contains("\"9.9.9\"")) << watch.file("devinfo").toStdString();
}
