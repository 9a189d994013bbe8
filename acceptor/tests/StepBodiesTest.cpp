/*
 * Sends step texts as JSON through a WireProtocol on the global step registry and checks the
 * answer, the failure message, the elapsed time and the waiting budget used. The fixture points
 * the process-wide test context at fake handlers and a temporary folder, and takes both back at
 * the end because later tests share that context. A watch is plugged in before a step names it,
 * and the states it passes afterwards form the history that the state steps consult. The music
 * fixture adds a window, a page and a model, and connects the watch first so that there is a
 * current one.
 */
#include "FakeDeviceHandler.h"
#include "MusicViewModel.h"
#include "PlaylistViewModel.h"
#include "StepRegistry.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestContext.h"
#include "TestWait.h"
#include "WireProtocol.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>

using TestSupport::waitBound;

// The step definitions run as the step client has them run, through the wire protocol, on the
// process-wide test context with handlers of the test's own and no application.
namespace {

const QString kWatch = QStringLiteral("SYSTEST0042");

class StepBodies : public ::testing::Test
{
protected:
    // The lookup reads the handlers map at the time of the call, so a watch plugged in later is
    // found and an unknown id gives a null pointer. The second lookup, for windows, stays empty
    // here; MusicStepBodies replaces both.
    StepBodies()
    {
        SystemConfig::SetTestPath(dir.path());
        gTestContext.setLookups({[this](const QString &id) { return QSharedPointer<IDeviceHandler>(handlers.value(id)); }, {}});
    }
    // Recording stops for each plugged watch while the lookups still work, and the lookups go
    // before the handlers map they read is destroyed.
    ~StepBodies() override
    {
        for (const QString &id : handlers.keys())
            gTestContext.stopRecordWatch(id);
        gTestContext.setLookups({});
        SystemConfig::SetTestPath(QString());
    }

    // The state is set before recording starts, and TimedSteps expects that first state to count
    // as reached all the same. The reference is good while the map holds the handler; the id is
    // fixed, so a second call would replace it.
    FakeHandler &plug(WatchStatus::State state)
    {
        handlers.insert(kWatch, QSharedPointer<FakeHandler>::create(kWatch));
        FakeHandler &handler = *handlers.value(kWatch);
        handler.status->setState(state, 0);
        gTestContext.startRecordWatch(kWatch);
        return handler;
    }

    // The step that matches `text`, invoked with its arguments: the protocol's answer, its
    // message when it failed, and how long it took.
    std::string run(const std::string &text, std::string *message = nullptr, qint64 *elapsedMs = nullptr)
    {
        Json::Value matchRequest(Json::arrayValue);
        matchRequest.append("step_matches");
        matchRequest.append(Json::Value(Json::objectValue));
        matchRequest[1]["name_to_match"] = text;
        const Json::Value matches = parse(protocol.handle(Json::FastWriter().write(matchRequest)));
        // No match and an ambiguous text both end here, before anything is invoked, and leave
        // message and elapsedMs as the caller set them.
        if (matches[1].size() != 1)
            return "no single match";
        Json::Value invoke(Json::arrayValue);
        invoke.append("invoke");
        invoke.append(Json::Value(Json::objectValue));
        invoke[1]["id"] = matches[1][0]["id"];
        invoke[1]["args"] = Json::Value(Json::arrayValue);
        // The arguments go back as the match returned them, so a number that cannot be converted
        // shows up as a failure of the invoke and not of the matching.
        for (const Json::Value &argument : matches[1][0]["args"])
            invoke[1]["args"].append(argument["val"]);
        // Started after the matching, so that elapsedMs covers the invocation alone.
        QElapsedTimer timer;
        timer.start();
        testing::TestPartResultArray results;
        Json::Value reply;
        {
            // The steps' failures are the behaviour under test, not this test's own.
            testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                               &results);
            reply = parse(protocol.handle(Json::FastWriter().write(invoke)));
        }
        if (elapsedMs)
            *elapsedMs = timer.elapsed();
        if (message && reply.size() > 1)
            *message = reply[1].get("message", "").asString();
        return reply[0].asString();
    }

    static Json::Value parse(const std::string &text)
    {
        Json::Value value;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        reader->parse(text.data(), text.data() + text.size(), &value, &errors);
        return value;
    }

    TestSupport::TempDir dir;
    QMap<QString, QSharedPointer<FakeHandler>> handlers;
    StepWire::WireProtocol protocol{StepWire::StepRegistry::global()};
};

TEST_F(StepBodies, theTermsMarkerIsMadeEmptyAndRemovedWhateverWasThere)
{
    dir.write(QStringLiteral("LegalTermsFile1"), "accepted long ago");
    EXPECT_EQ(run("I am using KivaloConnect"), "success");
    EXPECT_TRUE(dir.exists(QStringLiteral("LegalTermsFile1")));
    EXPECT_EQ(dir.read(QStringLiteral("LegalTermsFile1")), QByteArray());
    EXPECT_EQ(run("First time using KivaloConnect"), "success");
    EXPECT_FALSE(dir.exists(QStringLiteral("LegalTermsFile1")));
    EXPECT_EQ(run("First time using KivaloConnect"), "success");
    EXPECT_FALSE(dir.exists(QStringLiteral("LegalTermsFile1")));
}

struct TimedStep
{
    const char *label;
    const char *text;
    const char *outcome;
    const char *message; // held by the failure's message
    // A lower bound only, since a busy machine can stretch a wait; the exact check is on slicedMs.
    int atLeastMs;
    int slicedMs; // of the counted budget
};

class TimedSteps : public StepBodies, public ::testing::WithParamInterface<TimedStep>
{
};

// The watch passed CONNECTED and is now PREPARING; there is no application window.
TEST_P(TimedSteps, waitTheirTimeAndFailWithTheirMessage)
{
    // Two states in a row give the recording a past as well as a present: CONNECTED is found only
    // in the history, while PREPARING is what the failures report as the last state.
    FakeHandler &handler = plug(WatchStatus::CONNECTED);
    handler.status->setState(WatchStatus::PREPARING, 0);
    const TimedStep &c = GetParam();
    std::string message;
    qint64 elapsed = 0;
    const qint64 slicedBefore = TestContext::slicedMs();
    EXPECT_EQ(run(c.text, &message, &elapsed), c.outcome) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_GE(elapsed, c.atLeastMs);
    // Not a slice beyond the budget, however long the slices took.
    EXPECT_EQ(TestContext::slicedMs() - slicedBefore, c.slicedMs);
}

// FACTORY_RESET never comes, so its absence is certain only after the full 1000 ms. CONNECTED is
// already in the history and settles both its steps with 0 ms sliced, one as a success and one as
// a failure. The two spaces in emptyNumberGroup leave nothing for the number, so the text matches
// but the conversion fails before any waiting. A limit of 0 seconds still gets its check.
INSTANTIATE_TEST_SUITE_P(
    Steps, TimedSteps,
    ::testing::Values(
        TimedStep{"notReachedTakesTheFullTime", "watch 'SYSTEST0042' does not reach state 'FACTORY_RESET' within 1 seconds", "success", "",
                  1000, 1000},
        TimedStep{"notReachedFailsAtOnceOnTheHistory", "watch 'SYSTEST0042' does not reach state 'CONNECTED' within 5 seconds", "fail",
                  "Failure\nValue of: stateReached\n  Actual: true\nExpected: false\nLast state: PREPARING", 0, 0},
        TimedStep{"reachedFromTheHistory", "watch 'SYSTEST0042' reaches state 'CONNECTED' within 5 seconds", "success", "", 0, 0},
        TimedStep{"emptyNumberGroup", "watch 'SYSTEST0042' reaches state 'CONNECTED' within  seconds", "fail", "Cannot convert parameter", 0,
                  0},
        TimedStep{"windowGoneChecksAtOnce", "application window disappears within 0 seconds", "success", "", 0, 0},
        TimedStep{"windowNotAppearingWaitsTheFullTime", "application window does not appear within 1 seconds", "success", "", 1000, 1000},
        TimedStep{"errorNeverComes", "the watch 'SYSTEST0042' has error 'E_NETWORK_ERROR' within 1 seconds", "fail",
                  "Value of: stateReached\n  Actual: false\nExpected: true\nLast state: PREPARING", 1000, 1000}),
    [](const ::testing::TestParamInfo<TimedStep> &info) { return std::string(info.param.label); });

struct ErrorStep
{
    const char *label;
    const char *name;
    const char *outcome;
};

class ErrorSteps : public StepBodies, public ::testing::WithParamInterface<ErrorStep>
{
};

// The error's key name must equal the step's exactly.
TEST_P(ErrorSteps, passOnlyOnTheErrorsOwnName)
{
    FakeHandler &handler = plug(WatchStatus::CONNECTED);
    // The error is set before the state changes, so whatever reacts to ERROR_STATE already finds
    // it. With both in place a limit of 0 seconds is enough.
    handler.status->setError(HandlerErrors::E_NETWORK_ERROR, QString());
    handler.status->setState(WatchStatus::ERROR_STATE, 0);
    std::string message;
    EXPECT_EQ(run(std::string("the watch 'SYSTEST0042' has error '") + GetParam().name + "' within 0 seconds", &message), GetParam().outcome)
        << message;
    // The text of the compared expression shows that the step failed on the error's name and not
    // earlier, on an error state that never came.
    if (std::string(GetParam().outcome) == "fail") {
        EXPECT_NE(message.find("gTestContext.getWatchErrorType(watchId)"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ErrorSteps,
                         ::testing::Values(ErrorStep{"same", "E_NETWORK_ERROR", "success"},
                                           ErrorStep{"otherCase", "e_network_error", "fail"},
                                           ErrorStep{"otherError", "E_WATCH_CONNECTION", "fail"}),
                         [](const ::testing::TestParamInfo<ErrorStep> &info) { return std::string(info.param.label); });

// The current watch's window holds a music page whose model lists one playlist on the watch.
class MusicStepBodies : public StepBodies
{
protected:
    // The order matters: the lookups and the handler must be there before the connect step runs,
    // and that step makes this watch the current one for the music steps. The window lookup
    // answers only for kWatch. The steps get the model from the musicModel property of the
    // window's child named musicPage.
    MusicStepBodies()
    {
        gTestContext.setLookups({[this](const QString &id) { return QSharedPointer<IDeviceHandler>(handlers.value(id)); },
                                 [this](const QString &id) -> QWindow * { return id == kWatch ? &window : nullptr; }});
        plug(WatchStatus::CONNECTED);
        EXPECT_EQ(run("connect watch 'SYSTEST0042'"), "success");
        page.setObjectName(QStringLiteral("musicPage"));
        page.setParent(&window);
        page.setProperty("musicModel", QVariant::fromValue(&model));
        playlist->setState(PlaylistViewModel::OnWatch);
        model.addPlaylist(playlist);
        // A removal puts the queued playlists in at once.
        model.removePlaylists({});
    }
    // A QObject parent deletes its children, but page is a member of the fixture, so it leaves the
    // window before either is destroyed.
    ~MusicStepBodies() override { page.setParent(nullptr); }

    QWindow window;
    QObject page;
    MusicViewModel model;
    QSharedPointer<PlaylistViewModel> playlist = QSharedPointer<PlaylistViewModel>::create(QStringLiteral("Läufe 東"), 3);
};

struct MusicStep
{
    const char *label;
    const char *text;
    const char *outcome;
    const char *message;
};

class MusicSteps : public MusicStepBodies, public ::testing::WithParamInterface<MusicStep>
{
};

TEST_P(MusicSteps, checkThePageOfTheCurrentWatch)
{
    const MusicStep &c = GetParam();
    std::string message;
    EXPECT_EQ(run(c.text, &message), c.outcome) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

// The model lists exactly one playlist, so 0 and 1 pass as lower bounds and 2 fails. 'Läufe' is
// only the first part of the playlist's name and must not find it, whether the step reads the
// state or clicks. The last row finds its state already there, so 0 seconds are enough.
INSTANTIATE_TEST_SUITE_P(
    Steps, MusicSteps,
    ::testing::Values(MusicStep{"atLeastZero", "there are at least 0 playlists shown", "success", ""},
                      MusicStep{"atLeastAsMany", "there are at least 1 playlists shown", "success", ""},
                      MusicStep{"tooFew", "there are at least 2 playlists shown", "fail", "musicViewModel.playlists()->rowCount()"},
                      MusicStep{"stateByItsKeyName", "playlist 'Läufe 東' is 'OnWatch'", "success", ""},
                      MusicStep{"stateInAnotherCase", "playlist 'Läufe 東' is 'onwatch'", "fail", "PlaylistViewModel::stateToQString"},
                      MusicStep{"unknownPlaylist", "playlist 'Läufe' is 'OnWatch'", "fail", "Couldn't find playlist"},
                      MusicStep{"clickUnknownPlaylist", "I click on playlist 'Läufe'", "fail", "Couldn't find playlist"},
                      MusicStep{"stateAlreadyReached", "playlist 'Läufe 東' reaches 'OnWatch' in 0 seconds", "success", ""}),
    [](const ::testing::TestParamInfo<MusicStep> &info) { return std::string(info.param.label); });

// The fixture's playlist is in state OnWatch, where the primary button means removal, so one click
// must emit removeFromWatch exactly once.
TEST_F(MusicStepBodies, clickingAPlaylistIsItsPrimaryButton)
{
    QSignalSpy removal(playlist.data(), &PlaylistViewModel::removeFromWatch);
    EXPECT_EQ(run("I click on playlist 'Läufe 東'"), "success");
    EXPECT_EQ(removal.count(), 1);
}

// The budget counts 11 per pass of a 10 ms slice, so a state that never comes is waited for
// at least the whole time.
TEST_F(MusicStepBodies, aPlaylistStateIsWaitedForWithinItsBudget)
{
    // Timed from the arming: the step's own clock starts later.
    QElapsedTimer sinceArmed;
    sinceArmed.start();
    // This runs from the event loop, so the change can arrive only if the waiting step processes
    // events during its slices.
    QTimer::singleShot(300, &model, [this] { playlist->setState(PlaylistViewModel::Removing); });
    qint64 elapsed = 0;
    std::string message;
    const qint64 slicedBefore = TestContext::slicedMs();
    EXPECT_EQ(run("playlist 'Läufe 東' reaches 'Removing' in 2 seconds", &message, &elapsed), "success") << message;
    EXPECT_GE(sinceArmed.elapsed(), 300);
    // It ended when the state came, before its budget of 2000 / 11 slices of 10 ms ran out.
    EXPECT_LT(TestContext::slicedMs() - slicedBefore, 2000 / 11 * 10);
    EXPECT_EQ(run("playlist 'Läufe 東' reaches 'OnWatch' in 1 seconds", &message, &elapsed), "fail");
    EXPECT_NE(message.find("Last state: Removing"), std::string::npos) << message;
    // In whole numbers 1000 * 10 / 11 is 909: a budget of 1000 that counts 11 for each 10 ms slice
    // may end a little before a full second.
    EXPECT_GE(elapsed, 1000 * 10 / 11);
}

TEST_F(MusicStepBodies, aWindowWithoutMusicPageFailsOnTheModel)
{
    // The window is still found but no longer has the page among its children. Even a bound of 0
    // playlists fails then, because the step needs a model before it can count.
    page.setParent(nullptr);
    std::string message;
    EXPECT_EQ(run("there are at least 0 playlists shown", &message), "fail");
    EXPECT_NE(message.find("musicModelView"), std::string::npos) << message;
}

TEST_F(MusicStepBodies, thePlaylistFolderLiesInTheUserDataFolder)
{
    EXPECT_EQ(run("set the computer playlist folder to 'Music'"), "success");
    EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), SystemConfig::GetUserDataPath() + QStringLiteral("/Music/"));
}

} // namespace
