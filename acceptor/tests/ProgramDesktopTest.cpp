// The real program on an X desktop (the test runs under Xvfb) against the web-service stand-in
// over trusted HTTPS: start-up through terms, configuration and update check to compatibility,
// a simulated watch's handler and window, the tray, and both ways out.

#include "BuildPaths.h"
#include "ProgramProcesses.h"
#include "StandInProcess.h"
#include "X11Desktop.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>

using TestSupport::TempDir;
using TestSupport::waitBound;

namespace {

const char kWindowTitle[] = "Marlek Strandel";

// The leak check of a desktop process: leaks told by their whole stack, as the suppressions of
// Qt's own need.
QProcessEnvironment leakChecked()
{
    QProcessEnvironment environment;
    environment.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0");
    environment.insert("LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0");
    return environment;
}
// From start to compatibility the built-in roots are read, which takes long under the sanitizers.
constexpr int kStartBoundMs = 180000;

class ProgramDesktopTest : public ProgramProcesses
{
protected:
    ProgramDesktopTest()
    {
        // Terms accepted before; the stand-in's certificate is among the built-in ones, so the
        // system's roots, slow to read under the sanitizers, are left out.
        EXPECT_TRUE(TestSupport::writeUserData(appData.path(), "[Environment]\nClearDefaultCaCertificates=1\n"));
        // One watch plugged in at start, in use already.
        EXPECT_TRUE(TestSupport::writeWatch(
            watches.path(), "SYSTEST1", R"({"hwRev":1,"swVer":"1.2.3","productId":2017,"recoveryMode":0})"));
    }
    ~ProgramDesktopTest() override { killAll(); }

    // What none of this test's processes brings about: a tray of an earlier test going away.
    using ProgramProcesses::waitUntil;
    static bool waitUntil(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(waitBound());
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // The stand-in's configuration document, once it listens.
    QString startStandIn()
    {
        return standIn.start(QStringLiteral(STANDIN_PROGRAM), records.filePath("received")) ? standIn.configUrl : QString();
    }

    // On the X display, its stderr kept for the sanitizers' reports.
    QProcess &startProgram(const QString &configUrl, const QStringList &options = {}, const QProcessEnvironment &more = {})
    {
        QProcessEnvironment extra = leakChecked();
        extra.insert("QT_QPA_PLATFORM", "xcb");
        // The pending-uploads store and the export folders lie under the home folder.
        extra.insert("HOME", home.path());
        for (const QString &key : more.keys())
            extra.insert(key, more.value(key));
        auto made = std::make_unique<QProcess>();
        made->setStandardOutputFile(QProcess::nullDevice());
        return runIn(std::move(made), QStringLiteral(TEST_BIN_DIR "/acceptor"),
            QStringList { "--appData", appData.path(), "--watches", watches.path(), "--setEnv", configUrl } + options, extra);
    }

    // Up to its watch's window: compatible, the handler made, the splash window turned into it.
    void expectCompatibleWithTheWatchsWindow(QProcess &program)
    {
        ASSERT_TRUE(waitForLog(program, "|AppController::onOrvaneCompatible|Setup complete", kStartBoundMs));
        ASSERT_TRUE(waitForLog(program, "|AppController::displayWindowForDevice|SYSTEST1: Reuse ApplicationWindow"));
        const QByteArray log = logOf(appData.path());
        EXPECT_TRUE(log.contains("|GetAppConfigState::onEntry|Get ConfigService. URL: https://127.0.0.1:"));
        EXPECT_TRUE(log.contains("|ConfigService::setDefaultCaCertificates|Cleared default certs"));
        EXPECT_TRUE(log.contains("|ConfigService::finished|Reply OK"));
        EXPECT_TRUE(log.contains("|DeviceHandlers::getOrCreateHandler|SYSTEST1: Create new handler"));
        EXPECT_TRUE(waitUntil(program, QStringLiteral("its window \"%1\"").arg(QLatin1String(kWindowTitle)),
            [&] { return desktop.topLevelNamed(program.processId(), kWindowTitle) != 0; }));
    }

    // Exit 0, the teardown in its order after the loop, and nothing from the sanitizers.
    void expectCleanEnd(QProcess &program, const QList<QByteArray> &beforeTheLoopEnds)
    {
        ASSERT_TRUE(waitForEnd(program));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        QList<QByteArray> order = beforeTheLoopEnds;
        order << "|AppController::onAboutToQuit|"
              << "|OrvaneMain::ExecApp|Orvane exec complete"
              << "|WatchHandler::~WatchHandler|"
              << "|SessionManager::~SessionManager|Exit  }";
        const QByteArray log = logOf(appData.path());
        int at = log.indexOf("|OrvaneMain::ExecApp|Orvane exec started");
        ASSERT_GE(at, 0);
        for (const QByteArray &line : order) {
            const int next = log.indexOf(line, at);
            EXPECT_GT(next, at) << line.toStdString() << " not after the line before it";
            if (next > at)
                at = next;
        }

        const QByteArray errors = errorOutput(program);
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.left(4000).toStdString();
        EXPECT_FALSE(errors.contains("runtime error:")) << errors.left(4000).toStdString();
    }

    X11Desktop desktop;
    TempDir appData;
    TempDir watches;
    TempDir home;
    TempDir records;
    TestSupport::StandInProcess standIn;
};

} // namespace

// The display outlives each client unchanged: a server that reset itself whenever its last
// client left would drop a client connecting during the reset, as each test's first one may.
TEST(XDisplay, keepsItsStateWhenItsLastClientLeaves)
{
    {
        X11Desktop first;
        ASSERT_TRUE(first.isOpen()) << "no X display";
        first.markRoot("ORVANE_DISPLAY_MARK");
    }
    for (int client = 0; client < 5; ++client) {
        X11Desktop next;
        ASSERT_TRUE(next.isOpen()) << "no X display for client " << client;
        EXPECT_TRUE(next.rootMarked("ORVANE_DISPLAY_MARK")) << "the server reset before client " << client;
    }
}

TEST_F(ProgramDesktopTest, withATrayItsIconAppearsAndItsExitEntryEndsTheProgram)
{
    ASSERT_TRUE(desktop.isOpen()) << "no X display";
    ASSERT_FALSE(desktop.trayAvailable()) << "another tray runs on this display";
    QProcess &tray = runProgram("trayer", { "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100" });
    ASSERT_TRUE(waitUntil(tray, QStringLiteral("the tray"), [&] { return desktop.trayAvailable(); }));

    const QString config = startStandIn();
    ASSERT_FALSE(config.isEmpty()) << standIn.failure.toStdString();
    QProcess &program = startProgram(config);
    ASSERT_NO_FATAL_FAILURE(expectCompatibleWithTheWatchsWindow(program));
    ASSERT_TRUE(waitUntil(program, QStringLiteral("its tray icon"), [&] { return desktop.trayIconOf(program.processId()) != 0; }));
    EXPECT_FALSE(logOf(appData.path()).contains("No system tray support"));

    // The icon's menu by its right button, then its last entry.
    desktop.clickMiddle(desktop.trayIconOf(program.processId()), 3);
    ASSERT_TRUE(waitUntil(program, QStringLiteral("its tray menu"), [&] { return desktop.popupOf(program.processId()) != 0; }));
    desktop.typeKeys({ "Up", "Return" });

    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(program, { "|AppController::onQuitClient|" }));
}

TEST_F(ProgramDesktopTest, withoutATrayClosingTheWindowEndsTheProgram)
{
    ASSERT_TRUE(desktop.isOpen()) << "no X display";
    // A tray host of an earlier test may still be going.
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayAvailable(); })) << "a tray runs on this display";

    const QString config = startStandIn();
    ASSERT_FALSE(config.isEmpty()) << standIn.failure.toStdString();
    QProcess &program = startProgram(config);
    ASSERT_NO_FATAL_FAILURE(expectCompatibleWithTheWatchsWindow(program));
    EXPECT_TRUE(logOf(appData.path()).contains("|UIFactory::createSystemTray|No system tray support"));
    EXPECT_EQ(desktop.trayIconOf(program.processId()), 0ul);
    EXPECT_TRUE(logOf(appData.path()).contains("|OrvaneMain::OrvaneMain|Graphics: software"));

    desktop.askToClose(desktop.topLevelNamed(program.processId(), kWindowTitle));
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(program, { "|AppController::closeWatchWindow|SYSTEST1: Close window" }));
}

// Where OpenGL works, as on this display, hardware graphics draw the same windows with it.
TEST_F(ProgramDesktopTest, withHardwareGraphicsTheWindowsAreDrawnWithOpenGl)
{
    ASSERT_TRUE(desktop.isOpen()) << "no X display";
    ASSERT_TRUE(waitUntil([&] { return !desktop.trayAvailable(); })) << "a tray runs on this display";

    const QString config = startStandIn();
    ASSERT_FALSE(config.isEmpty()) << standIn.failure.toStdString();
    // Mesa's software OpenGL allocates at every frame: with a full unwind at each allocation
    // the windows take minutes, and its caches are not the program's leaks.
    QProcessEnvironment fastUnwind;
    fastUnwind.insert("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0");
    QProcess &program = startProgram(config, { "--hw-gfx" }, fastUnwind);
    ASSERT_NO_FATAL_FAILURE(expectCompatibleWithTheWatchsWindow(program));
    EXPECT_TRUE(logOf(appData.path()).contains("|OrvaneMain::OrvaneMain|Graphics: OpenGL"));

    desktop.askToClose(desktop.topLevelNamed(program.processId(), kWindowTitle));
    ASSERT_NO_FATAL_FAILURE(expectCleanEnd(program, { "|AppController::closeWatchWindow|SYSTEST1: Close window" }));
    EXPECT_FALSE(errorOutput(program).contains("OpenGL context")) << errorOutput(program).left(4000).toStdString();
}

// The suppressions hide the system libraries' own leaks, not ours: a widget program whose first
// window is a popup menu, as the tray's is, on this display and offscreen, with no leak of its
// own, with a block and with a QObject of its own left behind, and with a block left from the
// menu's paint handler, which runs under the platform's own event delivery.
struct LeakCase
{
    const char *platform;
    const char *leak;
    const char *named; // the function LeakSanitizer must name; nullptr for no report at all
};

class LeakReportUnderTheSuppressions : public ProgramProcesses, public ::testing::WithParamInterface<LeakCase>
{
};

TEST_P(LeakReportUnderTheSuppressions, namesEveryLeakOfOurOwnAndNoneOfTheSystems)
{
#ifndef ORVANE_LEAK_CHECKED
    GTEST_SKIP() << "built without the sanitizers";
#endif
    const LeakCase &leakCase = GetParam();
    if (QByteArray(leakCase.platform) == "xcb") {
        X11Desktop desktop;
        ASSERT_TRUE(desktop.isOpen()) << "no X display";
    }
    QProcessEnvironment extra = leakChecked();
    extra.insert("QT_QPA_PLATFORM", leakCase.platform);
    QProcess &probe = runProgram(QStringLiteral(TEST_BIN_DIR "/menu-leak-probe"), { leakCase.leak }, extra);
    ASSERT_TRUE(waitForEnd(probe));
    const QByteArray errors = errorOutput(probe);
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << errors.left(4000).toStdString();
    ASSERT_FALSE(errors.contains("the menu was never shown"));
    if (!leakCase.named) {
        EXPECT_EQ(probe.exitCode(), 0) << errors.left(4000).toStdString();
        EXPECT_FALSE(errors.contains("Sanitizer")) << errors.left(4000).toStdString();
        return;
    }
    // A failed exit, and the report names our function as the leak's origin.
    EXPECT_NE(probe.exitCode(), 0) << errors.left(4000).toStdString();
    EXPECT_TRUE(errors.contains(leakCase.named)) << errors.left(4000).toStdString();
    // Nothing else for a block: whatever the system's libraries left on this machine stays hidden.
    const QByteArray onlyBlock = QByteArray(leakCase.leak) == "block" ? "77"
        : QByteArray(leakCase.leak) == "painted"                      ? "91"
                                                                       : QByteArray();
    if (!onlyBlock.isEmpty()) {
        EXPECT_TRUE(errors.contains("SUMMARY: AddressSanitizer: " + onlyBlock + " byte(s) leaked in 1 allocation(s)."))
            << errors.left(4000).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Probe, LeakReportUnderTheSuppressions,
    ::testing::Values(LeakCase { "xcb", "none", nullptr }, LeakCase { "xcb", "block", "leakABlockOfOurOwn" },
        LeakCase { "xcb", "object", "leakAnObjectOfOurOwn" }, LeakCase { "xcb", "painted", "leakABlockWhilePainting" },
        LeakCase { "offscreen", "none", nullptr }, LeakCase { "offscreen", "block", "leakABlockOfOurOwn" },
        LeakCase { "offscreen", "object", "leakAnObjectOfOurOwn" },
        LeakCase { "offscreen", "painted", "leakABlockWhilePainting" }),
    [](const ::testing::TestParamInfo<LeakCase> &info) {
        return std::string(info.param.platform) + "_" + info.param.leak;
    });
