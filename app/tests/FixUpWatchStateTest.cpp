/*
 * Runs the fix-up state inside a real Qt state machine and checks which signal it leaves by, what
 * it writes to the watch and what it logs. A test scripts the fake session view with files, held
 * requests or failures, builds a FixUpMachine around the view and the watch data, and calls run(),
 * which enters the state and returns the state reached. One test uses a simulated watch with a
 * REST interface instead. View, watch data and log belong to the fixture and carry over between
 * entries, so tests clear or replace them between steps.
 */
#include "FixUpWatchState.h"

#include "ConfigService.h"
#include "HttpServer.h"
#include "ScopedTimeZone.h"
#include "SessionMetaTypes.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "Time.h"
#include "WorkflowTest.h"

#include "httpmessage.pb.h"
#include "settingsprotobufs.pb.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStateMachine>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>

using Request = FakeSessionView::Request;

namespace {

// The presence of this file is what makes the state see a failed upgrade; its content does not
// matter to the tests.
const QString kPackage = QStringLiteral("0x000000f0");
const QString kSettings = QStringLiteral("0x00850000");

// A settings file of the watch settings library with these integer values.
QByteArray settingsFile(const QJsonObject& values)
{
    // The values are keyed by decimal strings, so setting 1 is found under "1". Content that is
    // not of this form, such as "not ours", makes the state leave by WatchResponseError.
    return QJsonDocument(QJsonObject { { "version", 1 }, { "values", values } }).toJson(QJsonDocument::Compact);
}

QJsonObject valuesOf(const QByteArray& settings)
{
    return QJsonDocument::fromJson(settings).object().value(QLatin1String("values")).toObject();
}

int nowUtc()
{
    return int(QDateTime::currentSecsSinceEpoch());
}

class Commands : public QObject
{
    Q_OBJECT
signals:
    void enter();
};

// The fix-up state between a start and the states its signals lead to; each of those, and the
// start, go into the fix-up state again on enter().
class FixUpMachine
{
public:
    // shownProblems defaults to a null pointer, so the state must also work without a list of
    // problems already shown.
    FixUpMachine(const QSharedPointer<IFilteredSessionManager>& view, const QSharedPointer<WatchData>& data,
        const QSharedPointer<QStringList>& shownProblems = {})
        : fixUp(new FixUpWatchState(&machine, view, data, shownProblems))
    {
        for (QState* from : { initial, done, reboot, watchError, responseError, noSettings })
            from->addTransition(&commands, SIGNAL(enter()), fixUp);
        fixUp->addTransition(fixUp, SIGNAL(Done()), done);
        fixUp->addTransition(fixUp, SIGNAL(RebootWatch()), reboot);
        fixUp->addTransition(fixUp, SIGNAL(WatchError()), watchError);
        fixUp->addTransition(fixUp, SIGNAL(WatchResponseError(QString)), responseError);
        fixUp->addTransition(fixUp, SIGNAL(NoSettings()), noSettings);
        machine.setInitialState(initial);
        // start() only schedules the start, so the spy is set up first and the constructor waits;
        // an enter() emitted before the initial state is active would be lost.
        QSignalSpy started(&machine, &QStateMachine::started);
        machine.start();
        EXPECT_TRUE(started.wait(TestSupport::waitBound()));
    }

    // Enters the fix-up state and gives the state it left for.
    QAbstractState* run()
    {
        // The spy has to exist before the emission, since exited may fire while enter() is still
        // being emitted. A timeout gives a null pointer, which matches no expected state.
        QSignalSpy left(fixUp, &QState::exited);
        // A state that leaves from its entry does so inside the emission.
        emit commands.enter();
        if (left.isEmpty() && !left.wait(TestSupport::waitBound()))
            return nullptr;
        QCoreApplication::processEvents();
        // The states are siblings without children, so the set holds one state while the machine
        // runs, and its first element is the answer.
        const QSet<QAbstractState*> now = machine.configuration();
        return now.isEmpty() ? nullptr : *now.begin();
    }

    QStateMachine machine;
    Commands commands;
    QState* initial = new QState(&machine);
    QState* done = new QState(&machine);
    QState* reboot = new QState(&machine);
    QState* watchError = new QState(&machine);
    QState* responseError = new QState(&machine);
    QState* noSettings = new QState(&machine);
    FixUpWatchState* fixUp;
};

class FixUpWatchStateTest : public WorkflowTest
{
protected:
    FixUpWatchStateTest()
    {
        registerSessionMetaTypes();
        view->setAnswering(FakeSessionView::Answering::Queued);
        // With the watch at the current UTC time, the expected offset depends only on the time
        // zone a test sets: about 0 in UTC, about 3600 one hour east of it.
        view->watchTime = nowUtc();
    }

    // The watch data of a watch of this product, not configured.
    QSharedPointer<WatchData> seeded(unsigned int product)
    {
        // Fills the fixture's own watch data and returns that same object, so a second call in one
        // test also changes what an earlier machine sees.
        watchData->seedFitnessDeviceInfo(device(product));
        watchData->seedPreferences(preferences(QStringLiteral("Watch")));
        return watchData;
    }

    std::unique_ptr<FixUpMachine> make(unsigned int product)
    {
        return std::make_unique<FixUpMachine>(view, seeded(product));
    }
};

} // namespace

TEST_F(FixUpWatchStateTest, aFailedUpgradeIsDeletedOnceThenGivenUpUntilItIsGone)
{
    view->putFile(kSettings, settingsFile({ { "1", 1 } }));
    view->putFile(kPackage, "package");
    // The held delete is recorded but not carried out, so the package is still there at the next
    // entry.
    view->holdRequests(Request::Delete);
    auto m = make(1003);

    EXPECT_EQ(m->run(), m->reboot);
    EXPECT_EQ(view->requests, QStringList { "delete " + kPackage });
    EXPECT_EQ(log.linesOf("FixUpWatchState::onEntry"), QStringList { "Information|Fixing failed upgrade" });

    // Still there after the reboot: every entry gives up, without another delete.
    for (int entry = 0; entry < 2; ++entry) {
        log.clear();
        EXPECT_EQ(m->run(), m->watchError);
        EXPECT_EQ(view->requests, QStringList { "delete " + kPackage });
        EXPECT_EQ(log.linesOf("FixUpWatchState::onEntry"), QStringList { "Information|ERROR: Failed upgrade still present" });
    }

    view->files.remove(kPackage);
    view->contents.remove(kPackage);
    log.clear();
    EXPECT_EQ(m->run(), m->done);
    EXPECT_EQ(log.linesOf("FixUpWatchState::onEntry"), QStringList { "Information|Fixed failed upgrade" });
    EXPECT_TRUE(view->requestsOf(Request::Read).contains(kSettings));

    log.clear();
    // A further entry logs nothing here: success is reported once, and the earlier failure is then
    // forgotten.
    EXPECT_EQ(m->run(), m->done);
    EXPECT_TRUE(log.linesOf("FixUpWatchState::onEntry").isEmpty());
}

namespace {

// One watch with its settings before and after the state. An empty firstUseLog means that the
// first-use step must not run.
struct FirstUseCase
{
    const char* name;
    unsigned int product;
    QJsonObject before;
    // The values 1 to 5 after the state; the offset (0) is checked apart.
    QJsonObject after;
    QStringList firstUseLog;
};

class FixUpFirstUse : public FixUpWatchStateTest, public ::testing::WithParamInterface<FirstUseCase>
{
};

} // namespace

TEST_P(FixUpFirstUse, completesTheFirstUseSettingsOfANewWatch)
{
    const FirstUseCase& c = GetParam();
    TestSupport::ScopedTimeZone utc("UTC0");
    view->putFile(kSettings, settingsFile(c.before));
    auto m = make(c.product);
    EXPECT_EQ(m->run(), m->done);

    QJsonObject after = valuesOf(view->contents.value(kSettings));
    // take() also removes the offset from the object, so that the rest can be compared exactly.
    // The 5 seconds allow for the clock moving on while the test runs.
    EXPECT_LE(std::abs(after.take("0").toInt()), 5);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(log.linesOf("FixUpWatchState::processFirstUseDevice"), c.firstUseLog);
    EXPECT_EQ(log.linesOf("FixUpWatchState::onSessionFileReady").contains("Information|Set-up first-use device"),
        !c.firstUseLog.isEmpty());
    // This holds for the case with first use already complete as well: its values 1 to 5 stay, but
    // the settings are still written.
    EXPECT_EQ(log.linesOf("FixUpWatchState::onWittenSettings"), QStringList { "Information|Updated Settings => done" });
}

// In the first case value 4 goes from 1 to 7 because it takes over value 3, and value 2 goes from
// 0 to 2. The second case has a different product and keeps value 2 at 0. In the third, value 1 is
// already 1, so value 4 stays 1 although it differs from value 3.
INSTANTIATE_TEST_SUITE_P(Watches, FixUpFirstUse,
    ::testing::Values(
        FirstUseCase { "cardioWatch", 1003, { { "1", 0 }, { "2", 0 }, { "3", 7 }, { "4", 1 }, { "5", 0 } },
            { { "1", 1 }, { "2", 2 }, { "3", 7 }, { "4", 7 }, { "5", 1 } },
            { "Information|Set FIRSTUSECOMPLETE", "Information|Settings FIRSTUSECOMPLETE",
                "Information|Setting USE HR to '2'", "Information|Set voice lang = 7" } },
        FirstUseCase { "watchWithoutHeartRateSensor", 2011, { { "1", 0 }, { "2", 0 }, { "3", 7 }, { "4", 1 }, { "5", 0 } },
            { { "1", 1 }, { "2", 0 }, { "3", 7 }, { "4", 7 }, { "5", 1 } },
            { "Information|Set FIRSTUSECOMPLETE", "Information|Settings FIRSTUSECOMPLETE", "Information|Set voice lang = 7" } },
        FirstUseCase { "firstUseAlreadyComplete", 1003, { { "1", 1 }, { "2", 0 }, { "3", 7 }, { "4", 1 }, { "5", 0 } },
            { { "1", 1 }, { "2", 0 }, { "3", 7 }, { "4", 1 }, { "5", 0 } }, {} }),
    [](const ::testing::TestParamInfo<FirstUseCase>& info) { return std::string(info.param.name); });

TEST_F(FixUpWatchStateTest, aRestWatchWithoutALanguageGetsOnlyItsFirstUseFlag)
{
    using protobuf::http::HttpMessage;
    using protobuf::http::settings::SettingsV1;
    TestSupport::SimulatedWatch watch;
    SettingsV1 stored;
    // Only the first-use flag is set, so the language field is absent rather than empty, which is
    // why the expected log has no voice language line.
    stored.mutable_system()->set_firsttimeusecompleted(false);
    const std::string storedBytes = stored.SerializeAsString();
    watch.putFile("settingsSync", QByteArray(storedBytes.data(), int(storedBytes.size())));
    ASSERT_TRUE(watch.plugIn("{}", TestSupport::waitBound()));
    // A cardio watch with a REST interface.
    FixUpMachine m(watch.view, seeded(2019));
    EXPECT_EQ(m.run(), m.done);

    EXPECT_EQ(log.linesOf("FixUpWatchState::processFirstUseDevice"),
        (QStringList { "Information|Set FIRSTUSECOMPLETE", "Information|Settings FIRSTUSECOMPLETE",
            "Information|Setting USE HR to '2'" }));
    // The watch keeps the last tunnel request it was given: the settings written back.
    const QByteArray sent = watch.file("0x00890000");
    HttpMessage message;
    ASSERT_TRUE(message.ParseFromArray(sent.constData(), sent.size()));
    ASSERT_EQ(message.wrapper_size(), 2);
    const HttpMessage::Request& put = message.wrapper(1).packet().contents().request();
    EXPECT_EQ(put.method(), HttpMessage::HTTP_METHOD_PUT);
    const SettingsV1& written = put.GetExtension(SettingsV1::request);
    EXPECT_TRUE(written.system().firsttimeusecompleted());
    // has_language() tells an unset field from one holding a default value, so this shows that no
    // language was made up on the way.
    EXPECT_FALSE(written.system().has_language());
    EXPECT_TRUE(written.system().has_secondsoffsetfromutc());
}

TEST_F(FixUpWatchStateTest, theClockIsSetFromProduct2000OnwardsWithTheServiceOffset)
{
    // Value 1 is already 1, so the first-use step stays out of the way. The limit is then tried
    // from both sides: product 1999 sends no SetTime, product 2000 sends one.
    view->putFile(kSettings, settingsFile({ { "1", 1 } }));
    {
        // The block ends this machine's life before the next one is built on the same view, so
        // only one is attached at a time.
        auto m = make(1999);
        EXPECT_EQ(m->run(), m->done);
        EXPECT_TRUE(view->requestsOf(Request::SetTime).isEmpty());
        // The time is still asked for and the offset written.
        EXPECT_EQ(view->requestsOf(Request::Settings).size(), 1);
        EXPECT_TRUE(valuesOf(view->contents.value(kSettings)).contains("0"));
    }

    // Not configured: the plain UTC time.
    view->requests.clear();
    // The time taken here and the one read in the check enclose the value sent, so no tolerance is
    // needed.
    const int before = nowUtc();
    auto m = make(2000);
    EXPECT_EQ(m->run(), m->done);
    const QStringList set = view->requestsOf(Request::SetTime);
    ASSERT_EQ(set.size(), 1);
    EXPECT_GE(set.first().toInt(), before);
    EXPECT_LE(set.first().toInt(), nowUtc());
    const QString iso = QString::fromStdString(Util::Time(set.first().toInt()).toISO8601(false));
    EXPECT_TRUE(log.linesOf("FixUpWatchState::onSessionFileReady")
                    .contains(QStringLiteral("Information|Setting RTC to %1 (%2)").arg(iso, set.first())));
    // The clock is set before it is read back.
    EXPECT_EQ(view->requests.indexOf("settings"), view->requests.indexOf("settime " + set.first()) + 1);
}

TEST_F(FixUpWatchStateTest, aConfiguredWatchGetsTheServiceTime)
{
    TestSupport::HttpServer server;
    // Three hours ahead of the PC, so a clock set from PC time would be 10800 seconds off and fail
    // the 5-second check.
    const QDateTime serviceNow = QDateTime::currentDateTimeUtc().addSecs(3 * 3600);
    server.answer("/config.json", TestSupport::Reply(200, "{}").contentType("application/json").date(serviceNow));
    view->putFile(kSettings, settingsFile({ { "1", 1 } }));
    const QSharedPointer<WatchData> data = seeded(2011);
    const QSharedPointer<ConfigService> service = data->getConfigService().toStrongRef();
    ASSERT_TRUE(service);
    QSignalSpy replied(service.data(), &ConfigService::configServiceReply);
    service->getConfiguration(server.url("/config.json").toString());
    ASSERT_TRUE(replied.wait(TestSupport::waitBound()));
    // If this did not hold, the state would use the plain UTC time and the last check would fail
    // for a misleading reason.
    ASSERT_TRUE(data->isConfigured());

    FixUpMachine m(view, data);
    EXPECT_EQ(m.run(), m.done);
    const QStringList set = view->requestsOf(Request::SetTime);
    ASSERT_EQ(set.size(), 1);
    EXPECT_LE(std::abs(set.first().toInt() - int(serviceNow.toSecsSinceEpoch())), 5) << set.first().toStdString();
}

TEST_F(FixUpWatchStateTest, theOffsetIsTheLocalWallClockLessTheWatchTime)
{
    // In a POSIX zone string the sign counts westwards, so XXX-1 is one hour east of UTC. Wall
    // clock less watch time is then about 3600.
    TestSupport::ScopedTimeZone east("XXX-1");
    view->putFile(kSettings, settingsFile({ { "1", 1 } }));
    auto m = make(2011);
    EXPECT_EQ(m->run(), m->done);
    const int offset = valuesOf(view->contents.value(kSettings)).value("0").toInt();
    EXPECT_LE(std::abs(offset - 3600), 5) << offset;
    const QStringList lines = log.linesOf("FixUpWatchState::onGotTime");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).startsWith("Information|PC time: "));
    EXPECT_TRUE(lines.at(1).startsWith("Information|Watch time: "));
    EXPECT_EQ(lines.at(2), QStringLiteral("Information|Offset: %1").arg(offset));
}

TEST_F(FixUpWatchStateTest, anAnswerWithoutTheTimeStillWritesBackAndEnds)
{
    // Value 0 is there to show that an old offset survives, and value 1 gives the state something
    // to update, so a write is due even without a time.
    view->putFile(kSettings, settingsFile({ { "0", 1234 }, { "1", 0 }, { "3", 2 } }));
    view->holdRequests(Request::Settings);
    auto m = make(2011);
    // run() is not used because the test has to act between entry and exit. With the request held,
    // the empty answer emitted below is the only one the state gets.
    QSignalSpy left(m->fixUp, &QState::exited);
    emit m->commands.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestsOf(Request::Settings).size() == 1; }, TestSupport::waitBound()));
    emit view->sessionGotSettings(SessionSettings());
    ASSERT_TRUE(!left.isEmpty() || left.wait(TestSupport::waitBound()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m->machine.configuration().contains(m->done));
    EXPECT_TRUE(log.linesOf("FixUpWatchState::onGotTime").contains("Error|Time not present"));
    EXPECT_TRUE(log.linesOf("FixUpWatchState::writeSettings").contains("Information|Write back settings if updated"));
    const QJsonObject after = valuesOf(view->contents.value(kSettings));
    EXPECT_EQ(after.value("0").toInt(), 1234);
    EXPECT_EQ(after.value("1").toInt(), 1);
    EXPECT_EQ(view->requestsOf(Request::Write), QStringList { kSettings });
}

TEST_F(FixUpWatchStateTest, theSettingsHandlersFailuresLeaveByTheirOwnSignals)
{
    // Each case scripts a fresh view and names the state that must be reached. The target is a
    // pointer to member because the machine it belongs to is built later, inside the loop.
    const struct
    {
        const char* name;
        std::function<void(FakeSessionView&)> script;
        QState* FixUpMachine::*target;
        const char* category;
        const char* line;
    } cases[] = {
        { "no settings file", [](FakeSessionView&) {}, &FixUpMachine::noSettings, "FixUpWatchState::onNoSettings",
            "Error|No settings file" },
        { "read fails",
            [](FakeSessionView& v) {
                v.putFile(kSettings, settingsFile({ { "1", 1 } }));
                v.failRequests(Request::Read, 4, kSettings);
            },
            &FixUpMachine::watchError, "FixUpWatchState::onWatchError", "Error|Error getting Settings" },
        { "write fails",
            [](FakeSessionView& v) {
                v.putFile(kSettings, settingsFile({ { "1", 1 } }));
                v.failRequests(Request::Write, 5, kSettings);
            },
            &FixUpMachine::watchError, "FixUpWatchState::onWatchError", "Error|Error getting Settings" },
        { "unknown settings format",
            [](FakeSessionView& v) { v.putFile(kSettings, "not ours"); }, &FixUpMachine::responseError,
            "FixUpWatchState::onWatchResponseError", "Error|Error, watch rejected settings changes" },
    };
    // A changed offset, so that there is something to write.
    TestSupport::ScopedTimeZone east("XXX-1");
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        // A new view drops the files and failures scripted by the case before. It lacks the setup
        // from the fixture's constructor, so answering mode and watch time are set again.
        view.reset(new FakeSessionView);
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->watchTime = nowUtc();
        each.script(*view);
        auto m = make(2011);
        EXPECT_EQ(m->run(), (*m).*each.target);
        EXPECT_EQ(log.linesOf(each.category), QStringList { each.line });
    }
}

// Settings of a form the library cannot read are left as they are: the page says so once a
// visit, with the cause, and a second time in the same visit the road goes on.
TEST_F(FixUpWatchStateTest, aSettingsProblemShownBeforeInTheVisitGoesOn)
{
    TestSupport::ScopedTimeZone east("XXX-1");
    view->putFile(kSettings, "not ours");
    // The list is shared with the state and outlasts its exits: the first entry adds the detail,
    // the second finds it there and goes on to Done without a signal.
    const QSharedPointer<QStringList> shown(new QStringList);
    FixUpMachine m(view, seeded(2011), shown);
    QSignalSpy problem(m.fixUp, &FixUpWatchState::WatchResponseError);

    EXPECT_EQ(m.run(), m.responseError);
    ASSERT_EQ(problem.count(), 1);
    const QString detail = problem.first().first().toString();
    EXPECT_TRUE(detail.contains("cannot read")) << detail.toStdString();
    EXPECT_EQ(*shown, QStringList { detail });

    EXPECT_EQ(m.run(), m.done);
    EXPECT_EQ(problem.count(), 1);
    EXPECT_EQ(log.linesOf("FixUpWatchState::onWatchResponseError").last(),
        "Information|Shown before in this visit => go on");
    EXPECT_EQ(view->contents.value(kSettings), QByteArray("not ours")) << "left as it is";
}

TEST_F(FixUpWatchStateTest, aLateTimeAnswerAfterTheExitReachesNobody)
{
    view->putFile(kSettings, settingsFile({ { "1", 1 } }));
    view->holdRequests(Request::Settings);
    auto m = make(2011);
    QSignalSpy left(m->fixUp, &QState::exited);
    emit m->commands.enter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestsOf(Request::Settings).size() == 1; }, TestSupport::waitBound()));
    // The handler's machine takes it elsewhere before the watch answers.
    QState elsewhere(&m->machine);
    m->fixUp->addTransition(&m->commands, SIGNAL(enter()), &elsewhere);
    emit m->commands.enter();
    ASSERT_EQ(left.count(), 1);
    // Answers the held request after the exit. A connection left over from the entry would show as
    // a log line or as a write.
    view->answerSettings(view->lastSettingsRequest);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
    EXPECT_TRUE(log.linesOf("FixUpWatchState::onGotTime").isEmpty());
}

#include "FixUpWatchStateTest.moc"
