#include "BuildPaths.h"
#include "CrashLogBundler.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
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
    lines.sort();
    EXPECT_EQ(lines,
        QStringList({ "|0|Error|CrashLogBundler::CheckForEmptyDumpFiles|Dump file is empty: empty.dmp",
            "|0|Error|CrashLogBundler::CheckForEmptyDumpFiles|Found dump file: full.dmp" }));
    EXPECT_TRUE(bundler.GetDmpAndLogFilesInCrashDir().contains(crash("empty.dmp")));
    EXPECT_TRUE(QFile::exists(crash("empty.dmp")));
}

TEST_F(CrashFolder, copyReplacesTheOlderCopyAndKeepsAnOldPrevCopy)
{
    dir.write("user/Log.txt", "new");
    dir.write("crash-reports/Log.txt", "old");
    dir.write("crash-reports/Log.prev.txt", "older");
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
    EXPECT_EQ(bundler.MakeReadableDumpFiles(tool, ".txt"), QStringList({ crash("new.dmp.txt") }));
    EXPECT_EQ(log.linesOf("CrashLogBundler::MakeReadableDumpFiles"),
        QStringList({ "Information|Generate " + crash("new.dmp.txt") }));
    EXPECT_TRUE(dir.read("crash-reports/new.dmp.txt").startsWith("MDMP header"));
    EXPECT_EQ(dir.read("crash-reports/done.dmp.txt"), "earlier");
    EXPECT_FALSE(QFile::exists(crash("Log.txt.txt")));

    EXPECT_TRUE(bundler.MakeReadableDumpFiles(tool, ".txt").isEmpty());
    QFile::remove(crash("done.dmp.txt"));
    EXPECT_EQ(bundler.MakeReadableDumpFiles(tool, ".txt"), QStringList({ crash("done.dmp.txt") }));
    EXPECT_TRUE(dir.read("crash-reports/done.dmp.txt").startsWith("MDMP header"));
}

TEST_F(CrashFolder, failedOrMissingToolStillListsTheOutput)
{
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
        ASSERT_TRUE(ok) << pidText.constData();
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}
