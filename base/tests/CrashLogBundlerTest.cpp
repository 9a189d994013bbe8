/*
 * Exercises CrashLogBundler on temporary crash-reports and user folders: which files count as
 * dumps, how logs are copied, and how a tool's output becomes a text beside its dump. Texts are
 * made either in a blocking call or in the background, where the event loop must run and a signal
 * marks the end of a batch. Shell scripts serve as tools that hang or wait on a gate file, and the
 * pids they note show whether they were ended. The tool timeout is static, so it outlives the test
 * that lowers it.
 */
#include "BuildPaths.h"
#include "CrashLogBundler.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using TestSupport::LogCapture;
using TestSupport::TempDir;
using TestSupport::waitBound;

namespace {

// A minidump with a header and no streams: minidump_dump prints it and succeeds.
QByteArray emptyMinidump()
{
    QByteArray bytes(32, '\0');
    // Signature and version fill bytes 0 to 7; bytes 8 to 11 stay zero, giving a stream count of
    // 0. The directory offset set next equals the file's size, which is enough for a directory
    // without entries.
    bytes.replace(0, 8, QByteArray::fromHex("4d444d5093a70000"));
    bytes[12] = 32; // stream directory rva
    return bytes;
}

class CrashFolder : public ::testing::Test
{
protected:
    QString crash(const QString &name) const { return dir.filePath("crash-reports/" + name); }
    QString putDump(const QString &name, const QByteArray &bytes = emptyMinidump())
    {
        return dir.write("crash-reports/" + name, bytes);
    }

    // A tool that notes its pid, then waits for the gate file before it prints its dump's name.
    QString gatedTool(const QString &pidFile, const QString &gate) const
    {
        // The last line goes to standard output, so it is what should end up in the dump's text;
        // `$1` is the dump's path.
        const QString path = dir.write("gated.sh",
            QStringLiteral("#!/bin/sh\necho $$ > '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\necho \"read $1\"\n")
                .arg(pidFile, gate)
                .toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // The pid a tool wrote, once it did; 0 without one within the bound.
    qint64 pidIn(const QString &pidFile) const
    {
        QByteArray text;
        // qWaitFor keeps the event loop running, so a background read goes on meanwhile. An empty
        // file counts as not yet written, since the shell's redirection creates it before echo
        // fills it.
        const bool written = QTest::qWaitFor([&] {
            QFile file(pidFile);
            text = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
            return !text.isEmpty();
        }, waitBound());
        return written ? text.toLongLong() : 0;
    }
    static bool isGone(qint64 pid)
    {
        // Signal 0 only asks whether the pid exists. A killed child that was not waited for still
        // exists as a zombie, so ESRCH shows it was reaped too.
        errno = 0;
        return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
    }

    // Declared before the bundler, whose paths are built from it; destruction runs the other way,
    // so the bundler goes first.
    TempDir dir;
    CrashLogBundler bundler { dir.filePath("crash-reports"), dir.filePath("user") };
    const QString tool = QStringLiteral(TEST_BIN_DIR "/minidump_dump");
};

} // namespace

TEST_F(CrashFolder, pathsJoinTheFolderAndTheName)
{
    EXPECT_EQ(bundler.CrashLogDir(), dir.filePath("crash-reports"));
    EXPECT_EQ(bundler.FileNameToCrashDirPath("a.dmp"), dir.filePath("crash-reports/a.dmp"));
    EXPECT_EQ(bundler.FileNameToUserDataPath("Log.txt"), dir.filePath("user/Log.txt"));
}

TEST_F(CrashFolder, onlyNamesEndingInLowerCaseDmpAreDumps)
{
    putDump("one.dmp");
    putDump("two.DMP");
    putDump("three.txt");
    // A directory with a fitting name must not be taken for a dump.
    QDir().mkpath(crash("folder.dmp"));
    EXPECT_EQ(bundler.GetDumpFilesInCrashDir(), QStringList({ crash("one.dmp") }));
    EXPECT_TRUE(bundler.AreThereCrashDumpFiles());
}

TEST_F(CrashFolder, missingFolderHasNothing)
{
    EXPECT_FALSE(bundler.AreThereCrashDumpFiles());
    EXPECT_TRUE(bundler.GetDmpAndLogFilesInCrashDir().isEmpty());
}

TEST_F(CrashFolder, emptyDumpIsLoggedAsEmptyAndStillListed)
{
    putDump("full.dmp");
    putDump("empty.dmp", QByteArray());
    LogCapture log;
    bundler.CheckForEmptyDumpFiles();
    QStringList lines = log.lines();
    // The order in which the dumps are visited is not pinned, so the lines are sorted; `|0|Error`
    // then comes before `|10|Information`.
    lines.sort();
    EXPECT_EQ(lines,
        QStringList({ "|0|Error|CrashLogBundler::CheckForEmptyDumpFiles|Dump file is empty: empty.dmp",
            "|10|Information|CrashLogBundler::CheckForEmptyDumpFiles|Found dump file: full.dmp" }));
    EXPECT_TRUE(bundler.GetDmpAndLogFilesInCrashDir().contains(crash("empty.dmp")));
    EXPECT_TRUE(QFile::exists(crash("empty.dmp")));
}

TEST_F(CrashFolder, copyReplacesTheOlderCopyAndKeepsAnOldPrevCopy)
{
    dir.write("user/Log.txt", "new");
    dir.write("crash-reports/Log.txt", "old");
    dir.write("crash-reports/Log.prev.txt", "older");
    // Only Log.txt has a source in the user folder, so only its copy changes; with no Log.prev.txt
    // there, the copy from before must stay.
    bundler.CopyLogFilesToCrashDir();
    EXPECT_EQ(dir.read("crash-reports/Log.txt"), "new");
    EXPECT_EQ(dir.read("crash-reports/Log.prev.txt"), "older");
}

TEST_F(CrashFolder, dumpsComeBeforeTheLogCopies)
{
    dir.write("user/Log.prev.txt", "prev");
    dir.write("user/Log.txt", "log");
    putDump("b.dmp");
    bundler.CopyLogFilesToCrashDir();
    putDump("a.dmp");
    const QStringList all = bundler.GetDmpAndLogFilesInCrashDir();
    ASSERT_EQ(all.size(), 4);
    // Dumps are compared as a set because their order among themselves is left open. The logs have
    // a fixed one, Log.txt first, though Log.prev.txt was written first here.
    EXPECT_EQ(QSet<QString>(all.begin(), all.begin() + 2), QSet<QString>({ crash("a.dmp"), crash("b.dmp") }));
    EXPECT_EQ(all.mid(2), QStringList({ crash("Log.txt"), crash("Log.prev.txt") }));
    EXPECT_EQ(bundler.GetLogFilesInCrashDir(), all.mid(2));
}

TEST_F(CrashFolder, existingTextVersionIsNotRedoneUntilRemoved)
{
    putDump("new.dmp");
    putDump("done.dmp");
    dir.write("crash-reports/done.dmp.txt", "earlier");
    dir.write("user/Log.txt", "log");
    bundler.CopyLogFilesToCrashDir();

    LogCapture log;
    // Only texts made in this call are returned: new.dmp gets one, done.dmp already has one and
    // Log.txt is no dump.
    EXPECT_EQ(bundler.MakeReadableDumpFiles(tool, ".txt"), QStringList({ crash("new.dmp.txt") }));
    EXPECT_EQ(log.linesOf("CrashLogBundler::MakeReadableDumpFiles"),
        QStringList({ "Information|Generate " + crash("new.dmp.txt") }));
    EXPECT_TRUE(dir.read("crash-reports/new.dmp.txt").startsWith("MDMP header"));
    EXPECT_EQ(dir.read("crash-reports/done.dmp.txt"), "earlier");
    EXPECT_FALSE(QFile::exists(crash("Log.txt.txt")));

    EXPECT_TRUE(bundler.MakeReadableDumpFiles(tool, ".txt").isEmpty());
    // The presence of the text file marks a dump as done, so removing it brings the dump back.
    QFile::remove(crash("done.dmp.txt"));
    EXPECT_EQ(bundler.MakeReadableDumpFiles(tool, ".txt"), QStringList({ crash("done.dmp.txt") }));
    EXPECT_TRUE(dir.read("crash-reports/done.dmp.txt").startsWith("MDMP header"));
}

TEST_F(CrashFolder, failedOrMissingToolStillListsTheOutput)
{
    // Four bytes end inside the header, so the tool fails. The second call uses another suffix, as
    // a cut.dmp.txt left by the first would make the dump count as done.
    putDump("cut.dmp", "MDMP");
    EXPECT_EQ(bundler.MakeReadableDumpFiles(tool, ".txt"), QStringList({ crash("cut.dmp.txt") }));
    EXPECT_EQ(bundler.MakeReadableDumpFiles(dir.filePath("no-such-tool"), ".text"),
        QStringList({ crash("cut.dmp.text") }));
}

TEST_F(CrashFolder, hangingToolIsKilledAndItsOutputStillListed)
{
    putDump("slow.dmp");
    // The tool would outlast the test's own bound: only the kill ends it in time.
    const QString pidFile = dir.filePath("hang.pid");
    // `exec` lets sleep take over the shell's pid, so the noted pid is that of the process to be
    // killed. With a bound of 10000 ms it would sleep 21 seconds.
    const QString hanging = dir.write("hang.sh",
        QStringLiteral("#!/bin/sh\necho $$ > '%1'\necho started\nexec sleep %2\n")
            .arg(pidFile)
            .arg(2 * waitBound() / 1000 + 1)
            .toUtf8());
    QFile::setPermissions(hanging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int before = CrashLogBundler::ToolTimeout();
    CrashLogBundler::SetToolTimeout(300);
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    const QStringList written = bundler.MakeReadableDumpFiles(hanging, ".txt");
    const qint64 took = timer.elapsed();
    // Set back before the checks, so a failing one cannot leave later tests with 300 ms.
    CrashLogBundler::SetToolTimeout(before);

    EXPECT_EQ(written, QStringList({ crash("slow.dmp.txt") }));
    EXPECT_LT(took, waitBound());
    EXPECT_TRUE(log.linesOf("CrashLogBundler::MakeReadableDumpFiles")
                    .contains("Error|Timed out: " + crash("slow.dmp.txt")));
    // A tool that got as far as its first line is gone, not left running.
    const QByteArray pidText = QFile::exists(pidFile) ? dir.read("hang.pid").trimmed() : QByteArray();
    if (!pidText.isEmpty()) {
        bool ok = false;
        const pid_t pid = pid_t(pidText.toInt(&ok));
        // toInt gives 0 for bad text, and kill takes 0 as the caller's own process group.
        ASSERT_TRUE(ok) << pidText.constData();
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST_F(CrashFolder, eachDumpHasLogCopiesOfItsOwnBesideTheSharedOnes)
{
    const QString first = putDump("first.dmp");
    const QString second = putDump("second.dmp");
    dir.write("user/Log.txt", "the first crash's log");
    bundler.CopyLogFilesForDump(first);
    // The copy's name swaps the dump's `.dmp` for the log's name: first.dmp gives first.Log.txt.
    EXPECT_EQ(bundler.LogCopyOfDump(first, "Log.txt"), crash("first.Log.txt"));
    EXPECT_EQ(bundler.GetLogFilesOfDump(first), QStringList({ crash("first.Log.txt") }));
    EXPECT_TRUE(bundler.GetLogFilesOfDump(second).isEmpty());

    dir.write("user/Log.txt", "the second crash's log");
    dir.write("user/Log.prev.txt", "older lines");
    bundler.CopyLogFilesForDump(second);
    EXPECT_EQ(bundler.GetLogFilesOfDump(second), QStringList({ crash("second.Log.txt"), crash("second.Log.prev.txt") }));
    EXPECT_EQ(dir.read("crash-reports/first.Log.txt"), "the first crash's log");
    EXPECT_EQ(dir.read("crash-reports/second.Log.txt"), "the second crash's log");
    // Neither dumps nor the copies of the folder's own names.
    const QStringList dumps = bundler.GetDumpFilesInCrashDir();
    EXPECT_EQ(QSet<QString>(dumps.begin(), dumps.end()), QSet<QString>({ first, second }));
    EXPECT_TRUE(bundler.GetLogFilesInCrashDir().isEmpty());

    dir.write("user/Log.txt", "later");
    bundler.CopyLogFilesForDump(second);
    EXPECT_EQ(dir.read("crash-reports/second.Log.txt"), "later");
}

// The texts are made while the event loop goes on: the call returns with the tool still
// waiting on its gate, and the end is signalled once every dump has its text.
TEST_F(CrashFolder, readableTextsAreMadeInTheBackgroundOneDumpAfterAnother)
{
    putDump("a.dmp");
    putDump("b.dmp");
    putDump("done.dmp");
    dir.write("crash-reports/done.dmp.txt", "earlier");
    const QString gate = dir.filePath("gate");
    const QString gated = gatedTool(dir.filePath("tool.pid"), gate);
    LogCapture log;
    QSignalSpy made(&bundler, &CrashLogBundler::ReadableDumpFilesMade);

    QStringList outputs = bundler.StartReadableDumpFiles(gated, ".txt");
    outputs.sort();
    EXPECT_EQ(outputs, QStringList({ crash("a.dmp.txt"), crash("b.dmp.txt") }));
    EXPECT_TRUE(bundler.IsMakingReadableDumpFiles());
    // Waiting for the pid shows that the first tool is running and held at the gate, so the two
    // checks after it see a batch in mid-work.
    ASSERT_NE(pidIn(dir.filePath("tool.pid")), 0);
    EXPECT_EQ(made.count(), 0);
    EXPECT_EQ(log.linesOf("CrashLogBundler::MakeReadableDumpFiles").size(), 1) << "one tool at a time";

    dir.write("gate", "");
    ASSERT_TRUE(made.wait(waitBound()));
    EXPECT_FALSE(bundler.IsMakingReadableDumpFiles());
    EXPECT_EQ(dir.read("crash-reports/a.dmp.txt"), "read " + crash("a.dmp").toUtf8() + "\n");
    EXPECT_EQ(dir.read("crash-reports/b.dmp.txt"), "read " + crash("b.dmp").toUtf8() + "\n");
    EXPECT_EQ(dir.read("crash-reports/done.dmp.txt"), "earlier");
    EXPECT_EQ(log.linesOf("CrashLogBundler::MakeReadableDumpFiles").size(), 2);

    // The real tool, and a missing one, end the same way.
    QFile::remove(crash("a.dmp.txt"));
    EXPECT_EQ(bundler.StartReadableDumpFiles(tool, ".txt"), QStringList({ crash("a.dmp.txt") }));
    ASSERT_TRUE(made.wait(waitBound()));
    EXPECT_TRUE(dir.read("crash-reports/a.dmp.txt").startsWith("MDMP header"));
    // No dump has a `.text` yet, so a.dmp, b.dmp and done.dmp are all taken up. The wait needs a
    // signal that comes after the call has returned, even though no tool can start.
    EXPECT_EQ(bundler.StartReadableDumpFiles(dir.filePath("no-such-tool"), ".text").size(), 3);
    ASSERT_TRUE(made.wait(waitBound()));
    // One signal for a batch, not for a dump: three batches have run.
    EXPECT_EQ(made.count(), 3);
}

TEST_F(CrashFolder, aBackgroundReadEndsItsToolWhenStoppedOrTimedOutAndPassesOverRemovedDumps)
{
    putDump("a.dmp");
    putDump("b.dmp");
    const QString gate = dir.filePath("gate");
    const QString pidFile = dir.filePath("tool.pid");
    // The gate is never made in this test, so a tool ends only when it is killed.
    const QString gated = gatedTool(pidFile, gate);
    QSignalSpy made(&bundler, &CrashLogBundler::ReadableDumpFilesMade);

    // Stopped: the running tool is gone and the other dump is not read.
    const QStringList outputs = bundler.StartReadableDumpFiles(gated, ".txt");
    const qint64 first = pidIn(pidFile);
    ASSERT_NE(first, 0);
    bundler.StopReadableDumpFiles();
    // Checked before events are processed: the stop has to be complete when the call returns.
    EXPECT_FALSE(bundler.IsMakingReadableDumpFiles());
    EXPECT_TRUE(isGone(first));
    // Lets the check at the end read a pid from the second batch only.
    QFile::remove(pidFile);
    // Gives a late process event the chance to start the next dump or send the signal, neither of
    // which may happen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(bundler.IsMakingReadableDumpFiles());
    EXPECT_EQ(made.count(), 0);
    // A text left by the stopped tool would make its dump count as done, and the next batch would
    // have one entry instead of two.
    for (const QString &output : outputs)
        QFile::remove(output);

    // Timed out: killed, noted, and the next dump goes on; a dump removed before its turn is
    // not read at all.
    const int before = CrashLogBundler::ToolTimeout();
    CrashLogBundler::SetToolTimeout(300);
    LogCapture log;
    const QStringList again = bundler.StartReadableDumpFiles(gated, ".txt");
    ASSERT_EQ(again.size(), 2);
    // Cutting `.txt` off the second output gives its dump's path. The test has not let events run
    // since the start, so that dump's turn has not come.
    QFile::remove(again.at(1).chopped(4));
    ASSERT_TRUE(made.wait(waitBound()));
    CrashLogBundler::SetToolTimeout(before);
    EXPECT_EQ(log.linesOf("CrashLogBundler::MakeReadableDumpFiles"),
        QStringList({ "Information|Generate " + again.at(0), "Error|Timed out: " + again.at(0) }));
    EXPECT_FALSE(QFile::exists(again.at(1)));
    // A tool that got as far as its first line is gone, not left running.
    if (QFile::exists(pidFile)) {
        EXPECT_TRUE(isGone(dir.read("tool.pid").trimmed().toLongLong()));
    }
}
