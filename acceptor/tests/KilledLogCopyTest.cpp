// A start of the program killed while it copies the logs of the run that crashed for a new dump,
// at the moment the copy's temporary is made in the crash folder (each of the two logs in turn),
// then a start: the crash folder holds the dump and its log copies, and nothing else. The kill
// is aimed by tracing the program's calls (ptrace): it lands on the one moment each time.

#include "AimedKill.h"
#include "FirstThreadTrace.h"
#include "ProgramProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using TestSupport::waitBound;

namespace {

constexpr char kDump[] = "5a1f0c2e-7d3b-4c9a-9e21-0b6f3d8a4c17";

struct KilledCopy
{
    const char *name;
    // The log whose copy is being made when the start is killed.
    const char *log;
    // The dump's copies that the killed start had placed.
    QStringList placed;
    // Those the next start leaves: it copies the logs for a dump that has none, and never
    // takes a later run's log for one it has.
    QStringList kept;
};

class KilledLogCopy : public ProgramProcesses, public ::testing::WithParamInterface<KilledCopy>
{
protected:
    ~KilledLogCopy() override { killAll(); }

    QString crashDir() const { return appData.filePath("crash-reports"); }
    QStringList crashFiles() const
    {
        return QDir(crashDir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    TestSupport::TempDir appData;
};

} // namespace

TEST_P(KilledLogCopy, theNextStartLeavesNoTemporaryInTheCrashFolder)
{
    const KilledCopy &c = GetParam();
    const QString dump = QString::fromLatin1(kDump);
    // The logs of the run that crashed, and the dump it left, which no start has seen yet.
    appData.write("Log.txt", QByteArray(200 * 1024, 'l'));
    appData.write("Log.prev.txt", QByteArray(900 * 1024, 'p'));
    appData.write("crash-reports/" + dump + ".dmp", "MDMP the dump of the run that crashed");

    QProcess &killed = runIn(std::make_unique<TracedProcess>(), QStringLiteral(TEST_BIN_DIR "/acceptor"),
        { "--appData", appData.path() });
    AimedKill aim(killed);
    if (!aim.refusal.isEmpty())
        GTEST_SKIP() << aim.refusal.toStdString();
    ASSERT_TRUE(aim.error.isEmpty()) << aim.error.toStdString();
    const QString copyOf = crashDir() + "/" + dump + "." + QLatin1String(c.log) + ".";
    const QString made = aim.killWhenMade(
        [&](const QString &path) { return path.startsWith(copyOf) && path.size() == copyOf.size() + 6; },
        waitBound(60000));
    ASSERT_FALSE(made.isEmpty()) << aim.error.toStdString() << "\n" << unmet(killed, QStringLiteral("its copy of the log"));
    ASSERT_TRUE(waitForEnd(killed));
    // What the kill left: the copies placed before it, and the temporary of the one under way.
    const QString temporary = QFileInfo(made).fileName();
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^%1\\.%2\\.[A-Z][A-Za-z0-9]{5}$")
            .arg(QRegularExpression::escape(dump), QRegularExpression::escape(QLatin1String(c.log))))
                    .match(temporary)
                    .hasMatch())
        << temporary.toStdString();
    QStringList left { dump + ".dmp", temporary };
    for (const QString &log : c.placed)
        left.append(dump + "." + log);
    left.sort();
    ASSERT_EQ(crashFiles().join(' ').toStdString(), left.join(' ').toStdString());

    QProcess &next = run({ "--appData", appData.path() });
    // The folder is readied before the start goes on to the graphics.
    ASSERT_TRUE(waitForLog(next, "|OrvaneMain::OrvaneMain|Graphics: "));
    ASSERT_TRUE(send(next, SIGKILL));
    ASSERT_TRUE(waitForEnd(next));

    // Every file of the folder is the report's: the dump and its log copies.
    QStringList report { dump + ".dmp" };
    for (const QString &log : c.kept)
        report.append(dump + "." + log);
    report.sort();
    EXPECT_EQ(crashFiles().join(' ').toStdString(), report.join(' ').toStdString());
    EXPECT_TRUE(logOf(appData.path())
                    .contains("|Remove: " + (crashDir() + "/" + temporary).toUtf8() + " (of no report)"));
}

INSTANTIATE_TEST_SUITE_P(ProgramTest, KilledLogCopy,
    ::testing::Values(KilledCopy { "atTheLog", "Log.txt", {}, { "Log.txt", "Log.prev.txt" } },
        KilledCopy { "atTheEarlierLog", "Log.prev.txt", { "Log.txt" }, { "Log.txt" } }),
    [](const ::testing::TestParamInfo<KilledCopy> &info) { return std::string(info.param.name); });
