/*
 * Checks FirmwareUpdateState from its entry to the signal it ends with. A visit resets the skip
 * count, gets a configuration service, checks for a description unless the shared answer is
 * already valid, starts the updater and translates its numeric result into an outcome. Most tests
 * hand the state a ScriptedUpdater, wait for its recorded start and then emit the updater's
 * signals themselves. Two tests leave the updater to the state and run a whole update on a
 * simulated watch. The instances within a test share the server, the watch data and the answer, so
 * what one visit stores there is seen by the next.
 */
#include "FirmwareStateTest.h"
#include "FirmwareUpdateInfoTesting.h"
#include "FirmwareUpdateState.h"
#include "FirmwareUpdater.h"
#include "IntProgressMonitor.h"
#include "NamedProgressGroup.h"
#include "PostedEvents.h"
#include "SignalRecorder.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "WatchMachine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// The same text is the URL in the description, the last part of the path on the server and the
// file name on the simulated watch, so the three have to agree.
const QString kPackage = QStringLiteral("0x000000f0");
const QString kSettings = QStringLiteral("0x00850000");

// A firmware description of version 1.2.<build> (the watch runs 1.2.3) with the package and the
// settings file.
QByteArray description(int build)
{
    // Both URLs are relative. A check resolves them against the description's own address, so
    // /fw/latest.xml gives /fw/0x000000f0 and /fw/0x00850000.
    return "<?xml version=\"1.0\"?>\n<FirmwareInfo><Major>1</Major><Minor>2</Minor><Build>" + QByteArray::number(build)
        + "</Build><URL>" + kPackage.toLatin1() + "</URL><URL>" + kSettings.toLatin1() + "</URL></FirmwareInfo>";
}

// The real updater with the update itself left out: it records what it is asked and reports
// what a test makes it emit. Its progress is a source the test sets.
class ScriptedUpdater : public FirmwareUpdater
{
public:
    // The arguments of one startUpdate() call. The description and the device are copies and stay
    // as they were at the call; the service and the settings are bare pointers, meant for
    // comparing and not for use later.
    struct Start
    {
        bool onReset;
        const ConfigService *service;
        FirmwareUpdateInfo info;
        FitnessDeviceInfo device;
        const ISettings *settings;
    };

    explicit ScriptedUpdater(const QSharedPointer<IFilteredSessionManager> &session)
        : FirmwareUpdater(session)
        , source(new IntProgressMonitor(1))
    {
        // The source joins the updater's own progress group, so the state reads the scripted
        // percentage by the same way as that of a real update.
        qSharedPointerObjectCast<NamedProgressGroup>(progressMonitor())->addMonitor(QStringLiteral("Scripted"), source);
    }

    void startUpdate(bool onReset, const QSharedPointer<ConfigService> &service, const FirmwareUpdateInfo &info,
        const FitnessDeviceInfo &device, const ISettings *settings) override
    {
        starts.append(Start { onReset, service.data(), info, device, settings });
    }
    // Only counts. No result follows a cancel, so a test that wants a late one emits it itself.
    void cancelUpdate() override { ++cancels; }

    // Out of a target of 100, so the number given is the percentage the state is expected to show.
    void setDone(int percent) { source->setProgressTarget(100, percent); }

    QList<Start> starts;
    int cancels = 0;

private:
    IntProgressMonitor *source;
};

// Makes its states on demand instead of holding one as a member, because the tests need different
// flags and sometimes a new state for each row.
class FirmwareUpdateStateTest : public FirmwareStateTest
{
protected:
    // One instance of the state in a machine of its own, entered on start().
    struct Instance
    {
        // Declared first and therefore destroyed last, after the recorder that listens to its
        // state.
        WatchMachine machine;
        FirmwareUpdateState *state = nullptr;
        // Null when the state was made without a scripted updater; waitStarts() then waits in vain
        // and gives false.
        QPointer<ScriptedUpdater> updater;
        WatchTag::StateTag tag = WatchTag::FIRMWAREUPDATING;
        std::unique_ptr<SignalRecorder> outcomes;
        // The progress when the state's entry was over, per visit.
        QList<int> progressAtEntry;
    };

    FirmwareUpdateStateTest()
    {
        server.answer("/fw/latest.xml", Reply(200, description(4)).contentType("text/xml"));
    }

    // An answer of an earlier check: version 1.2.4 with its package.
    FirmwareUpdateInfo offered() const
    {
        // It names the package alone, while a check of description() yields two URLs. A start with
        // exactly this value therefore shows that no check has replaced it.
        FirmwareUpdateInfo info;
        info.valid = true;
        info.updateAvailable = true;
        info.currentVersion = QStringLiteral("1.2.3");
        info.latestVersion = QStringLiteral("1.2.4");
        info.urls = { url("/fw/0x000000f0") };
        return info;
    }

    // Builds a state with its machine, recorder and way back for another visit. With scripted
    // false the state gets a null updater and has to provide the real one; without a session it
    // works on the fixture's view.
    std::unique_ptr<Instance> make(bool onReset = false, bool golfFix = false, bool scripted = true,
        const QSharedPointer<IFilteredSessionManager> &session = {})
    {
        auto instance = std::make_unique<Instance>();
        const QSharedPointer<IFilteredSessionManager> onWatch = session ? session : view;
        ScriptedUpdater *updater = scripted ? new ScriptedUpdater(onWatch) : nullptr;
        instance->updater = updater;
        instance->tag = onReset ? WatchTag::FIRMWAREUPDATINGONRESET : WatchTag::FIRMWAREUPDATING;
        instance->state = instance->machine.add(
            new FirmwareUpdateState(configUrl, watchData, answer, onWatch, onReset, golfFix, updater), instance->tag);
        instance->outcomes = std::make_unique<SignalRecorder>(instance->state);
        HandlerState *elsewhere = instance->machine.leaveTo(instance->state);
        instance->machine.plainEdge(elsewhere, &instance->machine.commands, SIGNAL(start()), instance->state);
        // The lambda keeps the bare address. It stays good when the unique_ptr is returned, since
        // moving the pointer does not move the Instance.
        Instance *raw = instance.get();
        QObject::connect(raw->state, &QState::entered, raw->state,
            [raw] { raw->progressAtEntry.append(raw->state->getProgress()); });
        return instance;
    }

    // Enters (again) and waits for the entry.
    static bool enter(Instance &i)
    {
        // Cleared before the state is entered, so that an outcome given early in the new visit is
        // not lost.
        i.outcomes->names.clear();
        if (i.machine.tag() == WatchTag::INITIAL)
            return i.machine.startInto(i.state, i.tag);
        if (!i.machine.leave())
            return false;
        emit i.machine.commands.start();
        return i.machine.waitFor(i.tag);
    }
    // The count covers all visits of the instance, as the starts are never cleared: the second
    // visit has to wait for 2.
    static bool waitStarts(const Instance &i, int count)
    {
        return QTest::qWaitFor([&] { return i.updater && i.updater->starts.size() >= count; }, TestSupport::waitBound());
    }
    static bool waitOutcome(const Instance &i)
    {
        return QTest::qWaitFor([&] { return !i.outcomes->names.isEmpty(); }, TestSupport::waitBound());
    }

};

} // namespace

TEST_F(FirmwareUpdateStateTest, theUpdatersResultDecidesTheOutcome)
{
    struct Case
    {
        const char *name;
        unsigned int product;
        bool onReset;
        bool golfFix;
        // The number handed to firmwareUpdated(). Result 0 reboots the watch, except for a golf
        // watch within the golf fix, which goes on with the fix. A number the state does not know,
        // such as 7, ends like the general error 3.
        int result;
        const char *outcome;
    };
    // 2011 is a golf watch, 2012 is not.
    const Case cases[] = {
        { "golfWatchInTheGolfFix", 2011, false, true, 0, "ContinueGolfFix" },
        { "golfWatchInTheNormalUpdate", 2011, false, false, 0, "RebootWatch" },
        { "otherWatchInTheGolfFix", 2012, false, true, 0, "RebootWatch" },
        { "otherWatchInTheNormalUpdate", 2012, false, false, 0, "RebootWatch" },
        { "afterAReset", 2012, true, false, 0, "RebootWatch" },
        { "watchError", 2012, false, false, 1, "WatchError" },
        { "networkError", 2012, false, false, 2, "NetworkError" },
        { "otherError", 2012, false, false, 3, "UpdateError" },
        { "unknownResult", 2011, false, true, 7, "UpdateError" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log lines are compared for each row, so those of the row before must go first.
        log.clear();
        watchData->seedFitnessDeviceInfo(device(c.product));
        *answer = offered();
        // Two skips are set so that the 0 below proves the reset; it is already done when the
        // updater starts, before any result is known.
        setSkipCount(2);
        auto i = make(c.onReset, c.golfFix);
        ASSERT_TRUE(enter(*i));
        ASSERT_TRUE(waitStarts(*i, 1));
        EXPECT_EQ(SystemConfig::GetSkippedFirmwareCount(muid()), 0);

        const ScriptedUpdater::Start start = i->updater->starts.first();
        EXPECT_EQ(start.onReset, c.onReset);
        EXPECT_EQ(start.settings, nullptr);
        EXPECT_NE(start.service, nullptr);
        EXPECT_EQ(start.info, offered());
        EXPECT_EQ(start.device.getProductIdValue(), c.product);

        // The outcome is read right after the emit with no wait between, so the state has to
        // handle the result directly.
        emit i->updater->firmwareUpdated(c.result);
        EXPECT_EQ(i->outcomes->text(), c.outcome);
        // Success logs nothing here; each other result leaves one line with its number, whichever
        // outcome it led to.
        EXPECT_EQ(log.linesOf("FirmwareUpdateState::onFirmwareUpdated").join('\n'),
            c.result == 0 ? QString() : QStringLiteral("Information|Failed to update firmware!! Error: %1").arg(c.result));
    }
}

TEST_F(FirmwareUpdateStateTest, aValidAnswerIsUsedWithoutACheck)
{
    *answer = offered();
    auto i = make();
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(waitStarts(*i, 1));
    // The configuration is still loaded, since the updater is started with its service; only the
    // request for the description is saved.
    EXPECT_EQ(server.requestCount("/config.json"), 1);
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 0);
    EXPECT_EQ(logged("FirmwareUpdateState::onGotConfigService"), "Information|Got existing firmware info");
    EXPECT_EQ(logged("FirmwareUpdateState::onGotFirmwareUpdateInfo"), "Information|Firmware 1.2.4. Start Update");
}

TEST_F(FirmwareUpdateStateTest, anEmptyAnswerIsCheckedFirstAndANewerFirmwareIsNotNeeded)
{
    // The user asked for the update: one that is not newer is installed as well.
    for (const int build : { 4, 3 }) {
        SCOPED_TRACE(build);
        server.answer("/fw/latest.xml", Reply(200, description(build)).contentType("text/xml"));
        answer->clear();
        // The server counts over both passes, so each one is compared with its own starting
        // number.
        const int checks = server.requestCount("/fw/latest.xml");
        auto i = make();
        ASSERT_TRUE(enter(*i));
        ASSERT_TRUE(waitStarts(*i, 1));
        EXPECT_EQ(server.requestCount("/fw/latest.xml"), checks + 1);

        EXPECT_TRUE(answer->valid);
        // Build 3 equals the version on the watch, so the flag is false, and yet the update has
        // been started.
        EXPECT_EQ(answer->updateAvailable, build == 4);
        EXPECT_EQ(answer->latestVersion, QStringLiteral("1.2.%1").arg(build));
        EXPECT_EQ(answer->urls, QStringList({ url("/fw/0x000000f0"), url("/fw/0x00850000") }));
        EXPECT_EQ(i->updater->starts.first().info, *answer);
        // The check alone ends nothing: no outcome is given while the update is still running.
        EXPECT_EQ(i->outcomes->text(), "");
    }
    EXPECT_EQ(log.linesOf("FirmwareUpdateState::onCheckedFirmware"),
        QStringList({ "Information|Firmware available", "Information|Firmware available" }));
}

TEST_F(FirmwareUpdateStateTest, aFailedCheckLeavesTheFirmwareUnavailable)
{
    // Without a minor version and a build the description is not valid, although the server
    // answered with 200.
    server.answer("/fw/latest.xml", Reply(200, "<FirmwareInfo><Major>1</Major></FirmwareInfo>").contentType("text/xml"));
    auto i = make();
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(waitOutcome(*i));
    // Gives a second outcome or a belated start the chance to show before both are ruled out.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(i->outcomes->text(), "FirmwareUnavailable");
    EXPECT_TRUE(i->updater->starts.isEmpty());
    EXPECT_FALSE(answer->valid);
    EXPECT_EQ(logged("FirmwareUpdateState::onCheckedFirmware"), "Information|Problem checking available firmware");
}

TEST_F(FirmwareUpdateStateTest, aConfigurationFailureStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(failConfigurations());
    for (const ConfigFailure &c : kConfigFailures) {
        SCOPED_TRACE(c.path);
        *configUrl = url(c.path);
        // Each row sets a skip again, since the expected 0 would otherwise be left over from the
        // row before.
        setSkipCount(1);
        auto i = make();
        ASSERT_TRUE(enter(*i));
        ASSERT_TRUE(waitOutcome(*i));
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(i->outcomes->text(), c.outcome);
        EXPECT_TRUE(i->updater->starts.isEmpty());
        // The reset belongs to the entry and not to a successful update: it happens even when no
        // configuration can be had.
        EXPECT_EQ(SystemConfig::GetSkippedFirmwareCount(muid()), 0);
    }
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 0);
}

TEST_F(FirmwareUpdateStateTest, aConfiguredWatchUpdatesWithItsOwnService)
{
    const QSharedPointer<ConfigService> own = watchData->getConfigService().toStrongRef();
    ASSERT_TRUE(own);
    own->getConfiguration(url("/config.json"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchData->isConfigured(); }, TestSupport::waitBound()));
    *configUrl = url("/unused.json");
    auto i = make();
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(waitStarts(*i, 1));
    // Compared by address: the updater must get the very service of the watch, not another one
    // with the same content.
    EXPECT_EQ(i->updater->starts.first().service, own.data());
    EXPECT_EQ(logged("FirmwareUpdateState::onEntry"), "Information|Have existing config service");
    EXPECT_EQ(server.requestCount("/unused.json"), 0);
    // The answer was empty here, so one check was still needed, and it ran with the service the
    // watch already had.
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 1);
}

TEST_F(FirmwareUpdateStateTest, aFailedDownloadGivesOneNetworkErrorPerVisit)
{
    *answer = offered();
    auto i = make();
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(waitStarts(*i, 1));
    // The updater's own order: the download error, then the result of the same failure.
    emit i->updater->downloadError(QStringLiteral("Firmware file 0x000000f0. Failed down"));
    // Both signals tell of one failure, and the state must turn them into a single NetworkError; a
    // second one could move the machine on twice.
    emit i->updater->firmwareUpdated(2);
    EXPECT_EQ(i->outcomes->text(), "NetworkError");
    EXPECT_EQ(logged("FirmwareUpdateState::onFirmwareDownloadError"),
        "Information|Error udating firmware: Firmware file 0x000000f0. Failed down");

    // The next visit gives its own outcome, once.
    ASSERT_TRUE(enter(*i));
    // Starts of both visits are counted, so 2 means that the new visit has reached its updater.
    ASSERT_TRUE(waitStarts(*i, 2));
    emit i->updater->firmwareUpdated(0);
    EXPECT_EQ(i->outcomes->text(), "RebootWatch");
}

TEST_F(FirmwareUpdateStateTest, theProgressFollowsTheMonitorUntilTheEnd)
{
    *answer = offered();
    auto i = make();
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(waitStarts(*i, 1));
    // Nothing counted yet: the page shows that it works.
    EXPECT_EQ(i->progressAtEntry, QList<int> { -1 });
    EXPECT_EQ(i->state->getProgress(), -1);
    const QTimer *timer = i->state->progressTimer();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_EQ(timer->parent(), i->state);

    for (const int percent : { 30, 60 }) {
        i->updater->setDone(percent);
        // The new percentage is picked up by the repeating timer, so it has to be waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return i->state->getProgress() == percent; }, TestSupport::waitBound()));
    }
    // Read once more at the end, not waiting for the timer.
    i->updater->setDone(80);
    emit i->updater->firmwareUpdated(0);
    EXPECT_EQ(i->state->getProgress(), 80);
    // The result does not stop the timer; leaving the state does, as checked next.
    EXPECT_TRUE(timer->isActive());

    ASSERT_TRUE(i->machine.leave());
    EXPECT_FALSE(timer->isActive());
}

TEST_F(FirmwareUpdateStateTest, leavingMidUpdateCancelsItAndALateResultReachesNothing)
{
    *answer = offered();
    auto i = make();
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(waitStarts(*i, 1));
    EXPECT_EQ(i->updater->cancels, 0);
    // Leaving cancels the update although no result came. The updater itself lives on after the
    // visit, which is why the late signals below can be emitted at all.
    ASSERT_TRUE(i->machine.leave());
    EXPECT_EQ(i->updater->cancels, 1);

    emit i->updater->downloadError(QStringLiteral("late"));
    emit i->updater->firmwareUpdated(0);
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(i->outcomes->text(), "");
    // An empty log shows that the handler was not even called, which the missing outcome alone
    // would not tell.
    EXPECT_EQ(logged("FirmwareUpdateState::onFirmwareDownloadError"), "");
}

TEST_F(FirmwareUpdateStateTest, theSimulatedWatchGetsTheNewFirmwareAndIsRebooted)
{
    TestSupport::SimulatedWatch watch;
    // The settings on the watch before the update. Key 3 is 7 here and 1 in the new firmware's
    // file, and key 9 exists only in the new one, so the merged file must hold 3 as 7 and 9 as 4.
    watch.putFile(kSettings, R"({"version":1,"values":{"0":0,"1":1,"3":7}})");
    ASSERT_TRUE(watch.plugIn(R"({"swVer": "1.2.3"})", TestSupport::waitBound()));
    server.answer("/fw/" + kPackage, Reply(200, "package"));
    server.answer("/fw/" + kSettings, Reply(200, R"({"version":1,"values":{"0":0,"1":0,"3":1,"9":4}})"));

    // The third false leaves out the scripted updater, so that check, download and copying to the
    // watch are really carried out.
    auto i = make(false, false, false, watch.view);
    // Merely a place to arrive at: reaching it proves that RebootWatch() also moves a machine on,
    // not just that it was emitted.
    auto *rebooting = i->machine.add(new HandlerState(0), WatchTag::REBOOTINGAFTERUPDATE);
    i->machine.edge(i->state, i->state, SIGNAL(RebootWatch()), rebooting);
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(i->machine.waitFor(WatchTag::REBOOTINGAFTERUPDATE));

    EXPECT_EQ(i->outcomes->text(), "RebootWatch");
    EXPECT_EQ(i->state->getProgress(), 100);
    EXPECT_EQ(watch.file(kPackage), "package");
    const QJsonObject values
        = QJsonDocument::fromJson(watch.file(kSettings)).object().value(QLatin1String("values")).toObject();
    // The watch's own value carried over, the new firmware's new one added.
    EXPECT_EQ(values.value("3").toInt(), 7);
    EXPECT_EQ(values.value("9").toInt(), 4);
}

// A slow service sends no byte for seconds: until the first bytes count the page shows that the
// update works instead of an arc standing at its start, and from then on the percentage, up to
// the end; no 0 comes between.
TEST_F(FirmwareUpdateStateTest, beforeTheFirstByteThePageShowsThatItWorks)
{
    TestSupport::SimulatedWatch watch;
    watch.putFile(kSettings, R"({"version":1,"values":{"0":0,"1":1,"3":7}})");
    ASSERT_TRUE(watch.plugIn(R"({"swVer": "1.2.3"})", TestSupport::waitBound()));
    // The delay keeps the package back until releaseHolds(), so the length of the silent time is
    // set by the test and not by a clock.
    server.script("/fw/" + kPackage, { HttpServer::Step::answer(Reply(200, QByteArray(200000, 'p'))).delayed(600000) });
    server.answer("/fw/" + kSettings, Reply(200, R"({"version":1,"values":{"0":0,"1":0,"3":1,"9":4}})"));

    auto i = make(false, false, false, watch.view);
    auto *rebooting = i->machine.add(new HandlerState(0), WatchTag::REBOOTINGAFTERUPDATE);
    i->machine.edge(i->state, i->state, SIGNAL(RebootWatch()), rebooting);
    QList<int> shown;
    // Connected before the state is entered, so the values from the very start of the visit are
    // recorded too.
    QObject::connect(i->state, &HandlerState::progress, i->state, [&] { shown.append(i->state->getProgress()); });
    ASSERT_TRUE(enter(*i));
    ASSERT_TRUE(server.waitForRequests("/fw/" + kPackage, 1, TestSupport::waitBound()));
    // Two reads of the monitor while the service is silent.
    QSignalSpy ticks(i->state->progressTimer(), &QTimer::timeout);
    // The spy is made after the request has reached the server, so both ticks fall into the time
    // without a byte.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 2; }, TestSupport::waitBound()));
    EXPECT_EQ(i->state->getProgress(), -1);
    EXPECT_EQ(i->progressAtEntry, QList<int> { -1 });

    server.releaseHolds();
    ASSERT_TRUE(i->machine.waitFor(WatchTag::REBOOTINGAFTERUPDATE));
    EXPECT_EQ(i->outcomes->text(), "RebootWatch");
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), 100);
    QStringList seen;
    for (int percent : qAsConst(shown))
        seen << QString::number(percent);
    EXPECT_FALSE(shown.contains(0)) << seen.join(' ').toStdString();
    // The values may not fall once counting has begun: -1, -1, 40, 100 passes, while 40 followed
    // by 30 or by -1 fails.
    for (int k = 1; k < shown.size(); ++k)
        EXPECT_TRUE(shown.at(k - 1) == -1 || shown.at(k) >= shown.at(k - 1)) << seen.join(' ').toStdString();
}

TEST_F(FirmwareUpdateStateTest, leavingMidCheckStartsNothing)
{
    server.script("/fw/latest.xml", { HttpServer::Step::hang() });
    auto i = make();
    ASSERT_TRUE(enter(*i));
    // Waits until the request is on its way; leaving earlier would test a visit whose check had
    // not yet begun.
    ASSERT_TRUE(server.waitForRequests("/fw/latest.xml", 1, TestSupport::waitBound()));
    const QPointer<FirmwareChecker> checker = i->state->findChild<FirmwareChecker *>();
    ASSERT_FALSE(checker.isNull());
    ASSERT_TRUE(i->machine.leave());
    // The checker is deleted through the event queue, so the queue has to run before the pointer
    // can be null.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(checker.isNull());

    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(i->outcomes->text(), "");
    EXPECT_TRUE(i->updater->starts.isEmpty());
    // The answer was empty before the visit and must still be so, as the check was given up before
    // its reply came.
    EXPECT_FALSE(answer->valid);
}
