#include "TestWait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::waitBound;

// The program as a process: which command lines serve steps, and its exit status.
namespace {

QString program()
{
    const QString overridden = qEnvironmentVariable("ORVANE_ACCEPTOR");
    return overridden.isEmpty() ? QStringLiteral(TEST_BIN_DIR "/acceptor") : overridden;
}

bool listening()
{
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :3902")});
    ss.waitForFinished(waitBound());
    return ss.readAllStandardOutput().contains("LISTEN");
}

// Polls the socket table (a probe connect would take the server's one connection) for up to
// limitMs, or until the program has ended.
bool waitForListening(QProcess &process, int limitMs = waitBound())
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        if (listening())
            return true;
        if (process.waitForFinished(100))
            return listening();
    }
    return false;
}

class CommandLineProcess : public testing::Test
{
protected:
    void start(const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program(), QStringList{QStringLiteral("--appData"), data.path()} + arguments);
        ASSERT_TRUE(process.waitForStarted(waitBound()));
    }

    void expectCleanExit()
    {
        if (process.state() != QProcess::NotRunning)
            ASSERT_TRUE(process.waitForFinished(waitBound()));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    QTemporaryDir data;
    QProcess process;
};

TEST_F(CommandLineProcess, testAloneServesStepsAndEndsWithTheClient)
{
    start({QStringLiteral("--test")});
    ASSERT_TRUE(waitForListening(process));
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3902);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(client);
    expectCleanExit();
    EXPECT_FALSE(listening());
}

TEST_F(CommandLineProcess, aLineThatDoesNotParseStartsTheApplicationWithoutAStepServer)
{
    for (const QStringList &line : {QStringList{QStringLiteral("--test"), QStringLiteral("--fast")},
                                    QStringList{QStringLiteral("--test"), QStringLiteral("--watches")},
                                    QStringList{QStringLiteral("--test"), QStringLiteral("-platform"), QStringLiteral("offscreen")}}) {
        SCOPED_TRACE(line.join(QLatin1Char(' ')).toStdString());
        start(line);
        // A step server listens within a second here; three seconds without one is a normal start.
        EXPECT_FALSE(waitForListening(process, 3000));
        if (process.state() == QProcess::NotRunning) {
            expectCleanExit();
        } else {
            // The application runs; its own quit paths are the start-up tests' business.
            process.terminate();
            process.waitForFinished(waitBound());
        }
    }
}

} // namespace
