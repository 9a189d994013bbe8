#include "CrashLogBundler.h"

#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>

namespace {
const QString DumpExtension = QStringLiteral(".dmp");
constexpr int KillWaitMs = 5000;
std::atomic<int> s_toolTimeoutMs { 60000 };
} // namespace

CrashLogBundler::CrashLogBundler(const QString &crashDir, const QString &userDataDir, QObject *parent)
    : QObject(parent)
    , m_crashDir(crashDir)
    , m_userDataDir(userDataDir)
    , m_logFileNames { QStringLiteral("Log.txt"), QStringLiteral("Log.prev.txt") }
{ }

QString CrashLogBundler::CrashLogDir() const
{
    return m_crashDir;
}

QString CrashLogBundler::FileNameToCrashDirPath(const QString &name) const
{
    return m_crashDir + QLatin1Char('/') + name;
}

QString CrashLogBundler::FileNameToUserDataPath(const QString &name) const
{
    return m_userDataDir + QLatin1Char('/') + name;
}

void CrashLogBundler::CopyLogFileToCrashDir(const QString &name)
{
    const QString source = FileNameToUserDataPath(name);
    if (!QFile::exists(source))
        return;
    const QString target = FileNameToCrashDirPath(name);
    QFile::remove(target);
    QFile::copy(source, target);
}

void CrashLogBundler::CopyLogFilesToCrashDir()
{
    for (const QString &name : m_logFileNames)
        CopyLogFileToCrashDir(name);
}

QStringList CrashLogBundler::GetDumpFilesInCrashDir() const
{
    QStringList dumps;
    const QFileInfoList entries
        = QDir(m_crashDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName().endsWith(DumpExtension, Qt::CaseSensitive))
            dumps.append(entry.filePath());
    }
    return dumps;
}

bool CrashLogBundler::AreThereCrashDumpFiles() const
{
    return !GetDumpFilesInCrashDir().isEmpty();
}

void CrashLogBundler::CheckForEmptyDumpFiles()
{
    for (const QString &path : GetDumpFilesInCrashDir()) {
        const QFileInfo info(path);
        const QString text = info.size() != 0 ? QStringLiteral("Found dump file: %1")
                                              : QStringLiteral("Dump file is empty: %1");
        Logger::LogError(0, "CrashLogBundler::CheckForEmptyDumpFiles", text.arg(info.fileName()));
    }
}

QStringList CrashLogBundler::GetLogFilesInCrashDir() const
{
    QStringList logs;
    for (const QString &name : m_logFileNames) {
        const QString path = FileNameToCrashDirPath(name);
        if (QFile::exists(path))
            logs.append(path);
    }
    return logs;
}

QStringList CrashLogBundler::GetDmpAndLogFilesInCrashDir() const
{
    return GetDumpFilesInCrashDir() + GetLogFilesInCrashDir();
}

void CrashLogBundler::SetToolTimeout(int milliseconds)
{
    s_toolTimeoutMs.store(milliseconds);
}

int CrashLogBundler::ToolTimeout()
{
    return s_toolTimeoutMs.load();
}

QStringList CrashLogBundler::MakeReadableDumpFiles(const QString &toolPath, const QString &suffix)
{
    QStringList written;
    for (const QString &path : GetDmpAndLogFilesInCrashDir()) {
        const QString output = path + suffix;
        if (!path.endsWith(DumpExtension, Qt::CaseSensitive) || QFile::exists(output))
            continue;
        Logger::LogInformation(
            "CrashLogBundler::MakeReadableDumpFiles", QStringLiteral("Generate %1").arg(output));
        QProcess tool(this);
        tool.setStandardOutputFile(output, QIODevice::Truncate);
        tool.start(toolPath, { path });
        // A tool that hangs must not hold the GUI thread for ever.
        if (tool.state() != QProcess::NotRunning && !tool.waitForFinished(ToolTimeout())) {
            Logger::LogError(
                0, "CrashLogBundler::MakeReadableDumpFiles", QStringLiteral("Timed out: %1").arg(output));
            tool.kill();
            tool.waitForFinished(KillWaitMs);
        }
        written.append(output);
    }
    return written;
}
