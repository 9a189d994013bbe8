/*
 * Exercises TestContext without an application, first with plain contexts and then with a fixture
 * that answers the context's lookups from its own maps of fake handlers and windows. plug() puts a
 * fake in a state and reports the watch; later changes of its status go into the context's record,
 * which reached() questions without waiting. Waits are judged by the clock only from below, and
 * exactly by slicedMs() and activationBudgetsMs(). Those two are static running totals, so a test
 * takes a reading before the wait and compares the difference.
 */
#include "TestContext.h"

#include "FakeDeviceHandler.h"
#include "LogCapture.h"
#include "MusicViewModel.h"
#include "QmlTestSupport.h"
#include "TestWait.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using TestSupport::waitBound;

// What the test context answers from its own records, before any application exists.
namespace {

TEST(TestContext, twoPageWaitsAfterOnePageGiveTrueThenFalse)
{
    TestContext context;
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/register?watch=SYSTEST0001")));
    EXPECT_TRUE(context.waitForWebPageToBeOpened(1));
    // The first wait has used up the one page, so this one needs a new page to succeed.
    EXPECT_FALSE(context.waitForWebPageToBeOpened(1));
    // The second wait checks timeoutSecs times: a 2 s wait takes one slice of 1000 ms.
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(context.waitForWebPageToBeOpened(2));
    EXPECT_GE(timer.elapsed(), 1000);
    // A wait that failed leaves nothing behind: the next page satisfies the next wait as usual.
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/again")));
    EXPECT_TRUE(context.waitForWebPageToBeOpened(1));
}

TEST(TestContext, registerWatchLooksOnlyAtTheLastPage)
{
    TestContext context;
    // With no page opened at all the answer is false as well.
    EXPECT_FALSE(context.registerWatch(QStringLiteral("SYSTEST0001"), QStringLiteral("u"), QStringLiteral("p")));
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/register?watch=SYSTEST0001")));
    // This later page lacks the watch's id and hides the matching one before it.
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/terms")));
    // Answered from the pages alone: no service is asked.
    TestSupport::LogCapture log;
    EXPECT_FALSE(context.registerWatch(QStringLiteral("SYSTEST0001"), QStringLiteral("u"), QStringLiteral("p")));
    EXPECT_TRUE(log.linesOf("ConfigService::getConfiguration").isEmpty()) << log.lines().join('\n').toStdString();
}

TEST(TestContext, anIdWithoutARecordAnswersTheFailureValues)
{
    TestContext context;
    // A marker value: a write to the out-parameter for an unknown watch would replace it.
    QString lastState = QStringLiteral("unchanged");
    EXPECT_FALSE(context.waitForWatchToReachState(QStringLiteral("SYSTEST9"), QStringLiteral("CONNECTED"), 0, lastState));
    EXPECT_EQ(lastState, QStringLiteral("unchanged"));
    EXPECT_EQ(context.getUploadStat(QStringLiteral("SYSTEST9"), QStringLiteral("Step"), true), -1);
    EXPECT_EQ(context.getWatchErrorType(QStringLiteral("SYSTEST9")), QString());
    EXPECT_FALSE(context.isWatchConnected(QStringLiteral("SYSTEST9")));
    // Has no result to check; it only has to cope with an id that was not started.
    context.stopRecordWatch(QStringLiteral("SYSTEST9"));
    EXPECT_FALSE(context.waitForWatchWindow(QStringLiteral("SYSTEST9"), 0));
}

TEST(TestContext, eventSliceRunsItsFullLengthAndDeliversDeferredDeletes)
{
    // Qt's processEvents() does not by itself run a deferred delete posted at the same loop level,
    // so a slice has to see to it. The QPointer turns null when the object is destroyed.
    QPointer<QObject> doomed = new QObject;
    doomed->deleteLater();
    QElapsedTimer timer;
    timer.start();
    TestContext::eventSlice(100);
    EXPECT_GE(timer.elapsed(), 100);
    EXPECT_TRUE(doomed.isNull());
}

// A stack view's page is drawn in the window but is no object child of the window's content:
// the click step finds it all the same.
TEST(TestContext, findItemWalksTheVisualTreeIntoAStackViewsPage)
{
    // Declared before the component and the root object, so that it is destroyed after both.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport QtQuick.Controls 1.4\n"
                      "Window { width: 100; height: 100\n"
                      "  StackView { objectName: 'stack'; anchors.fill: parent; initialItem: page }\n"
                      "  Component { id: page; Item { Item { objectName: 'inPage' } } } }",
        QUrl::fromLocalFile(QStringLiteral("/window.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window) << component.status() << " " << component.errorString().toStdString();
    TestContext::eventSlice(50);

    QQuickItem *found = TestContext::findItem(window->contentItem(), QStringLiteral("inPage"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->objectName(), "inPage");
    EXPECT_TRUE(TestContext::findItem(window->contentItem(), QStringLiteral("stack")));
    EXPECT_FALSE(TestContext::findItem(window->contentItem(), QStringLiteral("missing")));
    // A null starting item is allowed and finds nothing, so callers can pass on a missing content
    // item.
    EXPECT_FALSE(TestContext::findItem(nullptr, QStringLiteral("inPage")));
}

} // namespace

namespace {

const QString kWatch = QStringLiteral("SYSTEST0001");

// A test context whose handlers and windows are the test's own.
class TestContextOnFakes : public ::testing::Test
{
protected:
    TestContextOnFakes()
    {
        // Both lookups consult the maps on each call, so a test can take a handler or window away
        // even in the middle of a wait. The windows stay owned by the map; the context gets a bare
        // pointer.
        context.setLookups({[this](const QString &id) { return QSharedPointer<IDeviceHandler>(handlers.value(id)); },
                            [this](const QString &id) -> QWindow * {
                                const auto found = windows.find(id);
                                return found == windows.end() ? nullptr : found->second.get();
                            }});
    }

    // Reports the watch in `state`, its handler made on the first report.
    FakeHandler &plug(WatchStatus::State state, const QString &id = kWatch)
    {
        if (!handlers.contains(id))
            handlers.insert(id, QSharedPointer<FakeHandler>::create(id));
        FakeHandler &handler = *handlers.value(id);
        // The state is set before the report, so a new record begins with it. On a second plug()
        // of the same id the handler is reused, and a record that still listens to it gets the
        // change before startRecordWatch runs.
        handler.status->setState(state, 0);
        context.startRecordWatch(id);
        return handler;
    }

    bool reached(const char *state, QString *last = nullptr)
    {
        // The timeout of 0 makes this a question about what is already recorded. `lastState`
        // starts empty, so an empty `last` means that the context had no last state to give.
        QString lastState;
        const bool result = context.waitForWatchToReachState(kWatch, QString::fromLatin1(state), 0, lastState);
        if (last)
            *last = lastState;
        return result;
    }

    // Frameless, so that the platform keeps it where it is put, even in the corner.
    QWindow &window(const QString &id, QPoint position, bool shown, bool active = false)
    {
        auto made = std::make_unique<QWindow>();
        made->setFlags(Qt::FramelessWindowHint);
        made->setGeometry(QRect(position, QSize(40, 30)));
        if (shown)
            made->show();
        // Activation needs a shown window, so `active` makes sense only together with `shown`.
        if (active) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(made.get(), waitBound()));
        }
        QWindow &result = *made;
        // Replaces, and so deletes, an earlier window of the same id. The reference taken above
        // stays good because moving the unique_ptr leaves the window where it is.
        windows[id] = std::move(made);
        return result;
    }

    // Declared before the context, so it captures from the context's construction to its
    // destruction.
    TestSupport::LogCapture log;
    QMap<QString, QSharedPointer<FakeHandler>> handlers;
    std::map<QString, std::unique_ptr<QWindow>> windows;
    // Declared last, so it is destroyed first, while the maps that its lookups read still exist.
    TestContext context;
};

TEST_F(TestContextOnFakes, aStatePassedEarlierCountsAsReachedAndRepeatsAreRecordedOnce)
{
    FakeHandler &handler = plug(WatchStatus::CONNECTED);
    EXPECT_TRUE(context.isWatchConnected(kWatch));
    handler.status->setState(WatchStatus::PREPARING, 10);
    handler.status->setState(WatchStatus::PREPARING, 20);
    handler.status->setState(WatchStatus::TRANSFERING, 0);
    QString last;
    // A wait looks through the whole history: CONNECTED counts although the watch is already in
    // TRANSFERING, which is what `last` reports.
    EXPECT_TRUE(reached("CONNECTED", &last));
    EXPECT_EQ(last, QStringLiteral("TRANSFERING"));
    EXPECT_FALSE(reached("CHARGING"));
    // The message lists the record in order, and PREPARING stands there once although it was set
    // twice, with 10 and with 20.
    EXPECT_TRUE(log.linesOf("TestContext::waitForWatchToReachState")
                    .contains(QStringLiteral("Information|Didn't reach state CHARGING (CONNECTED, PREPARING, TRANSFERING)")))
        << log.lines().join('\n').toStdString();
}

struct RemovalCase
{
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char *label;
    bool rebooting;
    bool keepsRecord;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RecordRules : public TestContextOnFakes, public ::testing::WithParamInterface<RemovalCase>
{
};

// A rebooting watch is paused with its history and resumed with an emptied one; any other
// watch loses its record, and a new one starts with the state of the next report.
TEST_P(RecordRules, aWatchGoneAndBackKeepsOrLosesItsRecord)
{
    const RemovalCase &c = GetParam();
    FakeHandler &handler = plug(WatchStatus::CONNECTED);
    handler.status->setState(WatchStatus::PREPARING, 0);
    // Has to be set before stopRecordWatch, which decides there whether the record is paused or
    // dropped.
    handler.rebooting = c.rebooting;
    context.stopRecordWatch(kWatch);
    // A paused watch counts as not connected, just like a removed one; only the history tells them
    // apart.
    EXPECT_FALSE(context.isWatchConnected(kWatch));
    EXPECT_EQ(reached("CONNECTED"), c.keepsRecord);
    // Changes while paused are still recorded.
    handler.status->setState(WatchStatus::WAIT_ON_REBOOT, 0);
    EXPECT_EQ(reached("WAIT_ON_REBOOT"), c.keepsRecord);

    // plug() sets FINISHING before it reports the watch. A paused record takes the state in and is
    // then emptied on resuming, so FINISHING is not found; without a record, a new one is made
    // that starts with FINISHING.
    plug(WatchStatus::FINISHING);
    EXPECT_TRUE(context.isWatchConnected(kWatch));
    QString last = QStringLiteral("unchanged");
    EXPECT_FALSE(reached("CONNECTED", &last));
    EXPECT_EQ(reached("FINISHING"), !c.keepsRecord);
    EXPECT_EQ(last, c.keepsRecord ? QString() : QStringLiteral("FINISHING"));
    // Either way the record is live again and takes the next change.
    handler.status->setState(WatchStatus::CHARGING, 0);
    EXPECT_TRUE(reached("CHARGING"));
    EXPECT_EQ(log.linesOf("TestContext::stopRecordWatch").contains(QStringLiteral("Information|Removed watch ") + kWatch),
              !c.keepsRecord);
}

INSTANTIATE_TEST_SUITE_P(Removals, RecordRules,
                         ::testing::Values(RemovalCase{"rebooting", true, true}, RemovalCase{"unplugged", false, false}),
                         [](const ::testing::TestParamInfo<RemovalCase> &info) { return std::string(info.param.label); });

TEST_F(TestContextOnFakes, aReportedWatchWithoutHandlerOrStatusGetsNoRecord)
{
    // No handler exists for this id, while the next watch has a handler without a status. Each of
    // the two reports logs the same message, hence the count of 2 below.
    context.startRecordWatch(QStringLiteral("SYSTEST-GONE"));
    handlers.insert(kWatch, QSharedPointer<FakeHandler>::create(kWatch));
    handlers.value(kWatch)->status.reset();
    context.startRecordWatch(kWatch);
    EXPECT_FALSE(context.isWatchConnected(kWatch));
    // A missing status is not recorded as NOT_CONNECTED either.
    EXPECT_FALSE(reached("NOT_CONNECTED"));
    EXPECT_EQ(log.linesOf("TestContext::startRecordWatch").filter(QStringLiteral("Watch status not expected to be null when call record watch.")).size(), 2);
}

TEST_F(TestContextOnFakes, aWatchWhoseHandlerIsGoneLosesItsRecord)
{
    plug(WatchStatus::CONNECTED);
    // Removed before the stop, so there is no handler left to say that the watch is rebooting, and
    // the record is dropped as for an unplugged watch.
    handlers.remove(kWatch);
    context.stopRecordWatch(kWatch);
    EXPECT_FALSE(reached("CONNECTED"));
}

TEST_F(TestContextOnFakes, theErrorTypeIsReadOnlyInTheErrorState)
{
    FakeHandler &handler = plug(WatchStatus::CONNECTED);
    // The error is stored while the watch is CONNECTED but not given out; the later change to
    // ERROR_STATE makes the same error readable, without setting it again.
    handler.status->setError(HandlerErrors::E_NETWORK_ERROR, QString());
    EXPECT_EQ(context.getWatchErrorType(kWatch), QString());
    handler.status->setState(WatchStatus::ERROR_STATE, 0);
    EXPECT_EQ(context.getWatchErrorType(kWatch), QStringLiteral("E_NETWORK_ERROR"));
}

// Each wait counts its budget in slices, so it never ends before that much time.
struct WaitCase
{
    const char *label;
    std::function<bool(TestContext &)> wait;
    // Serves as the lower bound for the clock and as the exact sum of the slices: a wait of 2 s
    // must ask for 2000 ms.
    int atLeastMs;
};

class CountedWaits : public TestContextOnFakes, public ::testing::WithParamInterface<WaitCase>
{
};

TEST_P(CountedWaits, aWaitThatFailsTakesItsWholeBudget)
{
    // Connects kWatch, without which the wait for its disconnection would succeed at once. The
    // other cases do not depend on it.
    plug(WatchStatus::CONNECTED);
    QElapsedTimer timer;
    timer.start();
    const qint64 slicedBefore = TestContext::slicedMs();
    EXPECT_FALSE(GetParam().wait(context));
    // Load can stretch a slice, so the clock gives no upper bound; the slice total below does.
    EXPECT_GE(timer.elapsed(), GetParam().atLeastMs);
    // No slice beyond the budget, however long the slices took.
    EXPECT_EQ(TestContext::slicedMs() - slicedBefore, GetParam().atLeastMs);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, CountedWaits,
    ::testing::Values(
        WaitCase{"unknownStateName",
                 [](TestContext &c) {
                     QString last;
                     return c.waitForWatchToReachState(kWatch, QStringLiteral("NO_SUCH_STATE"), 2, last);
                 },
                 2000},
        WaitCase{"connectedOfAnUnknownWatch", [](TestContext &c) { return c.waitForWatchConnected(QStringLiteral("SYSTEST9"), 1); }, 1000},
        WaitCase{"disconnectedOfAConnectedWatch", [](TestContext &c) { return c.waitForWatchDisconnected(kWatch, 1); }, 1000},
        WaitCase{"compatibleWithoutApplication", [](TestContext &c) { return c.waitForApplicationCompatible(1); }, 1000}),
    [](const ::testing::TestParamInfo<WaitCase> &info) { return std::string(info.param.label); });

// The three phases: the window's appearance in whole-second slices (one fewer than the
// seconds), its activation in the time left, and its placement away from the corner. Each
// case is checked by the slices it asked for and the activation budget it gave itself, which
// no load changes, and by the time it at least took.
struct WindowCase
{
    const char *label;
    // Later: the window comes during the second slice of the wait.
    enum { None, Hidden, Shown, Later } window;
    QPoint position;
    int timeoutSecs;
    bool expected;
    int atLeastMs;
    // Sum of the slices asked for in the appearance and placement phases. A window in the corner
    // adds the timeout in short slices and one of 10 ms on top: 1010 at 1 s, 10 at 0 s. The answer
    // is still true, so placement is waited for but not required.
    qint64 slicedMs;
    // What the appearance phase left over for activation: with 4 s and two slices of 1000 ms used,
    // 2000 remain. It stays 0 when no window appears, because the wait ends before the activation.
    qint64 budgetMs;
};

class WatchWindowWait : public TestContextOnFakes, public ::testing::WithParamInterface<WindowCase>
{
};

TEST_P(WatchWindowWait, answersAfterItsPhases)
{
    const WindowCase &c = GetParam();
    // A Hidden window exists but cannot become active. A Shown one is already active before the
    // wait starts, so only its placement can take time.
    if (c.window == WindowCase::Hidden || c.window == WindowCase::Shown)
        window(kWatch, c.position, c.window == WindowCase::Shown, c.window == WindowCase::Shown);
    const qint64 slicedBefore = TestContext::slicedMs();
    const qint64 budgetsBefore = TestContext::activationBudgetsMs();
    QTimer arrival;
    if (c.window == WindowCase::Later) {
        // The timer fires only while the wait runs events, that is, inside its slices. What the
        // lambda captures by reference lives until the end of the test, after the wait has
        // returned.
        QObject::connect(&arrival, &QTimer::timeout, &context, [&] {
            // A slice counts from the moment it is asked for, so 2000 is reached while the second
            // one runs. With a timeout of 2 s there is only one slice, the total stops at 1000 and
            // the window is not made.
            if (TestContext::slicedMs() - slicedBefore < 2000)
                return;
            // Without the stop, each later tick would replace the window with a new one.
            arrival.stop();
            window(kWatch, c.position, true);
        });
        arrival.start(5);
    }
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(context.waitForWatchWindow(kWatch, c.timeoutSecs), c.expected);
    EXPECT_GE(timer.elapsed(), c.atLeastMs);
    EXPECT_EQ(TestContext::slicedMs() - slicedBefore, c.slicedMs);
    EXPECT_EQ(TestContext::activationBudgetsMs() - budgetsBefore, c.budgetMs);
}

constexpr QPoint kPlaced{120, 80};

// The appearance phase takes one slice fewer than the seconds, so 0 and 1 both answer at once
// without a window, and 3 gives two slices, 2000 ms. A window that already exists skips this
// phase: the hidden one at 2 s has no slices and the full activation budget of 2000.
INSTANTIATE_TEST_SUITE_P(
    Phases, WatchWindowWait,
    ::testing::Values(WindowCase{"noneAtZeroAnswersAtOnce", WindowCase::None, kPlaced, 0, false, 0, 0, 0},
                      WindowCase{"noneAtOneAnswersAtOnce", WindowCase::None, kPlaced, 1, false, 0, 0, 0},
                      WindowCase{"noneLooksSecondsLessOneTimes", WindowCase::None, kPlaced, 3, false, 2000, 2000, 0},
                      WindowCase{"shownAtZeroAnswersAtOnce", WindowCase::Shown, kPlaced, 0, true, 0, 0, 0},
                      WindowCase{"hiddenAtZeroAnswersAtOnce", WindowCase::Hidden, kPlaced, 0, false, 0, 0, 0},
                      WindowCase{"hiddenWaitsTheActivationBudget", WindowCase::Hidden, kPlaced, 2, false, 2000, 0, 2000},
                      WindowCase{"appearingInTimeGoesOn", WindowCase::Later, kPlaced, 4, true, 2000, 2000, 2000},
                      WindowCase{"appearingTooLateIsMissed", WindowCase::Later, kPlaced, 2, false, 1000, 1000, 0},
                      WindowCase{"inTheCornerWaitsForPlacement", WindowCase::Shown, QPoint(0, 0), 1, true, 1000, 1010, 1000},
                      WindowCase{"inTheCornerAtZeroTakesOneShortSlice", WindowCase::Shown, QPoint(0, 0), 0, true, 10, 10, 0}),
    [](const ::testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.label); });

// The application deletes windows inside the slices: a window gone during the wait is not
// active, and nothing reads it after. The budget outlasts the test's bound, so a wait that
// went on after the window went would show.
TEST_F(TestContextOnFakes, aWindowDeletedDuringTheWaitIsNotActive)
{
    window(kWatch, kPlaced, false);
    // Falls into the activation phase, since the hidden window is found at once and does not
    // become active. Clearing the map deletes it.
    QTimer::singleShot(300, &context, [this] { windows.clear(); });
    // More than twice the bound, in seconds: a bound of 5000 ms would give 11.
    const int longSecs = 2 * waitBound() / 1000 + 1;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(context.waitForWatchWindow(kWatch, longSecs));
    EXPECT_LT(timer.elapsed(), waitBound());
}

// A click reaches the first descendant of that name as the button's own click would. The
// items a window declares are its own children, not its content item's.
TEST_F(TestContextOnFakes, clickItemInvokesTheNamedItemsClickedMethod)
{
    QQmlEngine engine;
    QmlTest::WarningGuard guard(engine);
    // This message comes from the platform the test runs on, not from the QML under test, and
    // would otherwise fail the check for an empty guard at the end.
    guard.ignore(QStringLiteral("This plugin does not support"));
    QQmlComponent component(&engine);
    // The two items share a name but add different amounts, so the total shows which was clicked
    // and how often: 1 is the first item once, 10 the second, 11 both.
    component.setData("import QtQuick 2.0\n"
                      "import QtQuick.Window 2.2\n"
                      "Window { id: root; property int clicks: 0\n"
                      "  Item { Item { objectName: 'musicButton'; signal clicked(); onClicked: root.clicks++ } }\n"
                      "  Item { objectName: 'musicButton'; signal clicked(); onClicked: root.clicks += 10 } }",
                      QUrl());
    std::unique_ptr<QQuickWindow> quickWindow(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(quickWindow) << component.errorString().toStdString();
    // Taken before the pointer moves into the map, which owns the window from then on.
    QQuickWindow &shown = *quickWindow;
    windows[kWatch] = std::move(quickWindow);

    // An unknown window and an unknown item both answer false; neither may add to the count
    // checked below.
    EXPECT_FALSE(context.clickItem(QStringLiteral("SYSTEST9"), QStringLiteral("musicButton")));
    EXPECT_FALSE(context.clickItem(kWatch, QStringLiteral("noSuchItem")));
    EXPECT_TRUE(context.clickItem(kWatch, QStringLiteral("musicButton")));
    EXPECT_EQ(shown.property("clicks").toInt(), 1);
    EXPECT_TRUE(guard.messages().isEmpty()) << guard.messages().join('\n').toStdString();
}

TEST_F(TestContextOnFakes, aMissingMusicPageIsANonFatalFailureOnTheModel)
{
    window(kWatch, kPlaced, false);
    MusicViewModel *model = nullptr;
    // A plain QWindow has no QML items to search. The macro turns the failure that the context
    // reports into the expected outcome, and the call still returns, with null.
    EXPECT_NONFATAL_FAILURE(model = context.musicViewModel(kWatch), "musicModelView");
    EXPECT_EQ(model, nullptr);
    // Without any window for the id the search by name fails in the same way and does not go on to
    // a model.
    EXPECT_NONFATAL_FAILURE(context.findPlaylistByName(QStringLiteral("SYSTEST9"), QStringLiteral("Runs")), "musicModelView");
}

// Opens what it is handed, for the schemes the test context does not capture.
class UrlRecorder : public QObject
{
    Q_OBJECT

public slots:
    // QDesktopServices calls its handler by the method's name, so this has to be a slot of a
    // Q_OBJECT class; that is why the moc output is included at the end.
    void open(const QUrl &url) { opened << url.toString(); }

public:
    QStringList opened;
};

TEST(TestContextPages, onlyHttpsPagesAreCaptured)
{
    UrlRecorder other;
    // Stands in for the desktop: plain http pages arrive here, so the test can see that the
    // context left them alone.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &other, "open");
    TestContext context;
    context.captureWebPages();
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("http://accounts.example/plain"))));
    EXPECT_TRUE(context.webPages().isEmpty());
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("https://accounts.example/register?watch=SYSTEST0001"))));
    EXPECT_EQ(context.webPages(), QStringList{QStringLiteral("https://accounts.example/register?watch=SYSTEST0001")});
    EXPECT_EQ(other.opened, QStringList{QStringLiteral("http://accounts.example/plain")});
    // URL handlers are registered for the whole process, while both receivers end with this test;
    // a handler left in place would point to a destroyed object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

} // namespace

#include "TestContextTest.moc"
