#include "BuildPaths.h"
#include "FirstThreadTrace.h"
#include "LiveEnvironment.h"
#include "ProgramProcesses.h"
#include "RawWireClient.h"
#include "TestPrinters.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifdef ORVANE_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

using StepWireTest::connectTo;
using StepWireTest::RawClient;
using TestSupport::TempDir;
using TestSupport::waitBound;

// The program's command line as processes: where a start puts its files, whether it serves
// steps, what it prints and how it ends.
namespace {

constexpr unsigned short kStepPort = 3902;

QByteArray listeners()
{
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnpH"), QStringLiteral("sport = :3902")});
    ss.waitForFinished(waitBound());
    return ss.readAllStandardOutput();
}

bool listening()
{
    return listeners().contains("LISTEN");
}

// Whether that process listens on the step port, whatever else does.
bool listeningIn(const QProcess &process)
{
    return listeners().contains("pid=" + QByteArray::number(process.processId()) + ",");
}

// What the parser would print about a line it refuses, or about itself.
bool holdsParserText(const QByteArray &output)
{
    return output.contains("Unknown option") || output.contains("Missing value") || output.contains("Usage:")
        || output.contains("Marlek Kivalo Connect") || output.contains("Enable cucumber test mode.");
}

struct LineCase
{
    const char *label;
    QStringList arguments; // "%A" stands for the test's user-data folder
    bool inAppData;        // the files go there, else to the platform's per-user folder
    const char *palloUrl;  // what prefs.ini holds as the configuration service, when checked
};

class CommandLineProcess : public ProgramProcesses, public ::testing::WithParamInterface<LineCase>
{
protected:
    ~CommandLineProcess() override { killAll(); }

    TempDir appData;
};

// Every start here is a normal one: a line that does not parse is ignored as a whole, the
// option test and the user-data folder with it.
TEST_P(CommandLineProcess, startsTheApplicationWithWhatTheLineSays)
{
    const LineCase &c = GetParam();
    QStringList arguments = c.arguments;
    arguments.replaceInStrings(QStringLiteral("%A"), appData.path());
    QProcess &process = run(arguments);

    const QString folder = c.inAppData ? appData.path() : platformFolder();
    ASSERT_TRUE(waitForLog(process, "|Orvane setup complete", 60000, folder));
    EXPECT_TRUE(waitForLog(process, "|AppController::showSplashScreen|Splash window created", 60000, folder));
    const QString other = c.inAppData ? platformFolder() : appData.path();
    EXPECT_FALSE(QFile::exists(other + "/Log.txt"));
    EXPECT_FALSE(listeningIn(process));
    if (c.palloUrl) {
        QSettings prefs(folder + "/prefs.ini", QSettings::IniFormat);
        EXPECT_EQ(prefs.value(QStringLiteral("App/PalloURL")).toString(), QString::fromLatin1(c.palloUrl));
    }

    ASSERT_TRUE(send(process, SIGKILL));
    ASSERT_TRUE(waitForEnd(process));
    const QByteArray printed = process.readAllStandardOutput() + errorOutput(process);
    EXPECT_FALSE(holdsParserText(printed)) << printed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineProcess,
    ::testing::Values(
        LineCase{"none", {}, false, nullptr},
        LineCase{"appDataNextArgument", {"--appData", "%A"}, true, nullptr},
        LineCase{"appDataAfterEquals", {"--appData=%A"}, true, nullptr},
        LineCase{"setEnvTwiceLastWins", {"--appData", "%A", "--setEnv", "a", "--setEnv", "b"}, true, "b"},
        LineCase{"fromInstallerInert", {"--appData", "%A", "--fromInstaller"}, true, ""},
        LineCase{"testWithUndeclaredOption", {"--test", "--fast", "--appData", "%A"}, false, nullptr},
        LineCase{"watchesLastWithoutFolder", {"--appData", "%A", "--setEnv", "a", "--watches"}, false, ""},
        LineCase{"qtPlatformOption", {"--test", "-platform", "offscreen", "--appData", "%A"}, false, nullptr}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.label); });

class StepServerProcess : public ProgramProcesses
{
protected:
    ~StepServerProcess() override { killAll(); }

    // A listener already there would answer in place of the program under test; another
    // run's server ends with its client.
    void SetUp() override
    {
        const QDeadlineTimer deadline(waitBound());
        while (listening() && !deadline.hasExpired())
            QThread::msleep(100);
        ASSERT_FALSE(listening()) << "port 3902 is taken before the start";
    }

    // Polls the socket table (a probe connect would take the server's one connection).
    QProcess &serve(const QString &folder)
    {
        QProcess &process = run({QStringLiteral("--test"), QStringLiteral("--appData"), folder, QStringLiteral("--hideSplashScreen")});
        EXPECT_TRUE(waitUntil(process, QStringLiteral("its listening on the step port"), [] { return listening(); }));
        return process;
    }

    void expectCleanEnd(QProcess &process)
    {
        ASSERT_TRUE(waitForEnd(process));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_FALSE(listening());
    }

    TempDir appData;
};

TEST_F(StepServerProcess, testAloneServesStepsAndEndsWithTheClient)
{
    QProcess &process = serve(appData.path());
    EXPECT_TRUE(listeningIn(process));
    const int client = connectTo(kStepPort);
    ASSERT_GE(client, 0);
    ::close(client);
    expectCleanEnd(process);
    // No scenario began, so no application was made.
    EXPECT_FALSE(QFile::exists(appData.path() + "/Log.txt"));
}

// The application made for the first scenario finds another instance: the failure is printed,
// the steps still run, and the program ends normally with its client.
TEST_F(StepServerProcess, aRefusedApplicationIsPrintedAndFailsNoStep)
{
    const TempDir &first = folder();
    QProcess &owner = run({QStringLiteral("--appData"), first.path()});
    ASSERT_TRUE(waitForLog(owner, "|Orvane setup complete"));

    QProcess &process = serve(appData.path());
    RawClient client(connectTo(kStepPort));
    ASSERT_TRUE(client.write("[\"begin_scenario\"]\n"));
    EXPECT_EQ(client.readLine(), "[\"success\"]");
    ASSERT_TRUE(client.write("[\"step_matches\",{\"name_to_match\":\"application window does not appear within 0 seconds\"}]\n"));
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("\"id\":\"([0-9]+)\""))
                                           .match(QString::fromStdString(client.readLine()));
    ASSERT_TRUE(id.hasMatch());
    ASSERT_TRUE(client.write("[\"invoke\",{\"id\":\"" + id.captured(1).toStdString() + "\",\"args\":[\"0\"]}]\n"));
    EXPECT_EQ(client.readLine(), "[\"success\"]");
    client.close();
    expectCleanEnd(process);

    const QByteArray printed = process.readAllStandardOutput();
    EXPECT_TRUE(printed.contains("Failure")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("iOrvaneMain->isInitialised()")) << printed.toStdString();
}

struct BugListCase
{
    const char *label;
    const char *before; // null: unset
    const char *after;
};

class GraphicsDriverList : public ProgramProcesses, public ::testing::WithParamInterface<BugListCase>
{
};

// What the running program's environment holds once main has handed over to the application,
// read from its memory: neither a debugger nor a call into the program is needed.
TEST_P(GraphicsDriverList, isPointedAtOnlyWhenUnset)
{
    const BugListCase &c = GetParam();
    QProcessEnvironment extra;
    if (c.before)
        extra.insert(QStringLiteral("QT_OPENGL_BUGLIST"), QString::fromLatin1(c.before));
    if (!c.before)
        unset << QStringLiteral("QT_OPENGL_BUGLIST");
    const TempDir &appData = folder();
    QProcess &process = run({QStringLiteral("--appData"), appData.path()}, extra);
    if (!c.before) {
        ASSERT_FALSE(process.processEnvironment().contains(QStringLiteral("QT_OPENGL_BUGLIST")));
    }
    ASSERT_TRUE(waitForLog(process, "|Orvane setup complete"));

    const LiveEnvironment environment = liveEnvironment(process.processId());
    if (!environment.refusal.isEmpty())
        GTEST_SKIP() << "this machine lets no process read another's memory: " << environment.refusal.toStdString();
    ASSERT_TRUE(environment.error.isEmpty()) << environment.error.toStdString();
    ASSERT_TRUE(environment.entries.contains("XDG_DATA_HOME=" + dataHome.path().toLocal8Bit()));
    QByteArrayList values;
    for (const QByteArray &entry : environment.entries) {
        if (entry.startsWith("QT_OPENGL_BUGLIST="))
            values << entry.mid(int(qstrlen("QT_OPENGL_BUGLIST=")));
    }
    EXPECT_EQ(values, QByteArrayList{c.after});
}

INSTANTIATE_TEST_SUITE_P(Environment, GraphicsDriverList,
                         ::testing::Values(BugListCase{"unset", nullptr, "opengl.blacklist.json"},
                                           BugListCase{"kept", "mine.json", "mine.json"},
                                           BugListCase{"emptyCountsAsSet", "", ""}),
                         [](const ::testing::TestParamInfo<BugListCase> &info) { return std::string(info.param.label); });

struct FirstThreadCase
{
    const char *label;
    QStringList arguments;
    QByteArrayList values; // what the program sets in its environment, as "NAME=value"
    bool steps;            // the application is made for a step client's first scenario
    const char *started;   // the log line after which the start has done its work, or none
                           // where the program cannot go on to read it at
};

class EnvironmentAtFirstThread : public ProgramProcesses, public ::testing::WithParamInterface<FirstThreadCase>
{
protected:
    ~EnvironmentAtFirstThread() override { killAll(); }

    TempDir appData;
};

// setenv() beside another thread's getenv() can crash a process: the program writes its
// environment whole before its first thread (Qt's, a pool's, its own) exists, and never again.
TEST_P(EnvironmentAtFirstThread, holdsEveryValueTheProgramSetsAndNothingChangesIt)
{
    const FirstThreadCase &c = GetParam();
    if (c.steps) {
        const QDeadlineTimer deadline(waitBound());
        while (listening() && !deadline.hasExpired())
            QThread::msleep(100);
        ASSERT_FALSE(listening()) << "port 3902 is taken before the start";
    }
    unset << QStringLiteral("QT_OPENGL_BUGLIST") << QStringLiteral("QML_DISK_CACHE_PATH")
          << QStringLiteral("QT_DISABLE_SHADER_DISK_CACHE") << QStringLiteral("QSG_RENDER_LOOP");
    QProcess &process = runIn(std::make_unique<TracedProcess>(), QStringLiteral(TEST_BIN_DIR "/acceptor"),
                              c.arguments + QStringList{QStringLiteral("--appData"), appData.path()});
    FirstThreadTrace trace(process);
    if (!trace.refusal.isEmpty())
        GTEST_SKIP() << trace.refusal.toStdString();
    ASSERT_TRUE(trace.error.isEmpty()) << trace.error.toStdString();

    std::unique_ptr<RawClient> client;
    const auto beginScenario = [&] {
        if (c.steps && !client && listeningIn(process)) {
            client = std::make_unique<RawClient>(connectTo(kStepPort));
            client->write("[\"begin_scenario\"]\n");
        }
    };
    ASSERT_TRUE(trace.awaitFirstThread(waitBound(), beginScenario))
        << trace.error.toStdString() << "\n" << unmet(process, QStringLiteral("its first thread"));
    if (!trace.environment.refusal.isEmpty())
        GTEST_SKIP() << "this machine lets no process read another's memory: " << trace.environment.refusal.toStdString();
    ASSERT_TRUE(trace.environment.error.isEmpty()) << trace.environment.error.toStdString();
    const QByteArrayList atFirstThread = trace.environment.entries;
    ASSERT_TRUE(atFirstThread.contains("XDG_DATA_HOME=" + dataHome.path().toLocal8Bit()));
    for (const QByteArray &value : c.values)
        EXPECT_TRUE(atFirstThread.contains(value)) << value.toStdString() << " is not set when the first thread starts";

    if (c.steps) {
        ASSERT_TRUE(client);
        EXPECT_EQ(client->readLine(), "[\"success\"]");
    }
    if (!c.started)
        return;
    ASSERT_TRUE(waitForLog(process, c.started));
    const LiveEnvironment afterStart = liveEnvironment(process.processId());
    ASSERT_TRUE(afterStart.error.isEmpty()) << afterStart.error.toStdString();
    QByteArrayList changed;
    for (const QByteArray &entry : afterStart.entries) {
        if (!atFirstThread.contains(entry))
            changed << entry;
    }
    for (const QByteArray &entry : atFirstThread) {
        if (!afterStart.entries.contains(entry))
            changed << "(gone) " + entry;
    }
    EXPECT_TRUE(changed.isEmpty()) << "written after the first thread started: " << changed.join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Starts, EnvironmentAtFirstThread,
    ::testing::Values(
        FirstThreadCase{"ordinary", {},
                        {"QT_OPENGL_BUGLIST=opengl.blacklist.json", "QML_DISK_CACHE_PATH=/dev/null", "QT_DISABLE_SHADER_DISK_CACHE=1"}, false,
                        "|OrvaneMain::OrvaneMain|Orvane setup complete"},
        // The offscreen platform has no OpenGL, and Qt Quick ends a program whose scene graph
        // finds none as its first window shows: no later environment is there to read (the
        // sources' check covers later writes).
        FirstThreadCase{"hardwareGraphics", {"--hw-gfx"},
                        {"QT_OPENGL_BUGLIST=opengl.blacklist.json", "QML_DISK_CACHE_PATH=/dev/null", "QT_DISABLE_SHADER_DISK_CACHE=1",
                         "QSG_RENDER_LOOP=basic"}, false,
                        nullptr},
        FirstThreadCase{"stepServer", {"--test"},
                        {"QT_OPENGL_BUGLIST=opengl.blacklist.json", "QML_DISK_CACHE_PATH=/dev/null", "QT_DISABLE_SHADER_DISK_CACHE=1"}, true,
                        "|OrvaneMain::OrvaneMain|Orvane setup complete"}),
    [](const ::testing::TestParamInfo<FirstThreadCase> &info) { return std::string(info.param.label); });

#ifdef ORVANE_HAVE_XCB

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Asks every mapped top-level window of the display to close, as a window manager's close
// button does; answers how many were asked.
int closeTopLevelWindows(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    int asked = 0;
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr)) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t *attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!mapped)
                continue;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = children[i];
            message.type = protocols;
            message.data.data32[0] = deleteWindow;
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&message));
            ++asked;
        }
        std::free(tree);
    }
    // A round trip before the end: the X server may drop what a connection sent just before it
    // went away, and then the program never sees the close.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return asked;
}

struct QuitCase
{
    const char *label;
    const char *closeAfter; // the log line after which the window is closed
};

class QuitOnAnXServer : public StepServerProcess, public ::testing::WithParamInterface<QuitCase>
{ };

// A quit needs a user: here the splash window, the only window, is closed once on an X server
// of the test's own, and with no tray there the application ends with its last window; also
// when the close comes while the window is still being set up (its logo screen).
TEST_P(QuitOnAnXServer, aCloseOfTheSplashWindowEndsTheProgramWithZero)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb";
    // -noreset: no reset between the program and the test's own connections.
    QProcess &server = runProgram(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"});
    QByteArray number;
    ASSERT_TRUE(waitUntil(server, QStringLiteral("the display Xvfb gives"), [&] {
        server.waitForReadyRead(50);
        number += server.readAllStandardOutput();
        return number.contains('\n');
    }));
    const QByteArray display = ':' + number.trimmed();

    // Leaks are looked for in the offscreen runs; Qt's X11 platform keeps its own at exit.
    QProcessEnvironment x11;
    x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    x11.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    x11.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    x11.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=0"));
    QProcess &process = run({QStringLiteral("--appData"), appData.path()}, x11);
    ASSERT_TRUE(waitForLog(process, GetParam().closeAfter));

    // Asked once, as soon as the window is on the screen.
    ASSERT_TRUE(waitUntil(process, QStringLiteral("a top-level window to close"), [&] { return closeTopLevelWindows(display) > 0; }));
    ASSERT_TRUE(waitForEnd(process));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString log = logOf(appData.path());
    EXPECT_TRUE(log.contains("|AppController::closeWatchWindow|Application: Close window")) << log.toStdString();
    EXPECT_TRUE(log.contains("|OrvaneMain::ExecApp|Orvane exec complete")) << log.toStdString();
    // Asked to end, the server takes its lock and socket files away.
    send(server, SIGTERM);
    EXPECT_TRUE(waitForEnd(server));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, QuitOnAnXServer,
    ::testing::Values(QuitCase{"afterTheSplashWindow", "|AppController::showSplashScreen|Splash window created"},
                      QuitCase{"duringTheLogoScreen", "|UIFactory::createWatchWindow|Create WatchWindow: Application"}),
    [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.label); });

#endif

} // namespace
