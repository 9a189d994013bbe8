/*
 * Collects crash dumps, log copies and readable texts in one folder and matches them by file name:
 * a.dmp goes with a.Log.txt and with a.dmp plus a text suffix. Texts come from an external tool,
 * run either blocking or as a chain. In the chain StartReadableDumpFiles() fills m_toRead,
 * readNextDump() starts one process, and onToolEnded() drops it and calls readNextDump() again
 * until the queue is empty and the signal is sent. The chain needs a running event loop, and
 * m_tool is set only while one of its processes is outstanding.
 */
#include "CrashLogBundler.h"

#include "Logger.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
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

// Stops the tool here, while the members its slots use still exist; QObject would delete the child
// process only after they are gone.
CrashLogBundler::~CrashLogBundler()
{
    StopReadableDumpFiles();
}

QString CrashLogBundler::CrashLogDir() const
{
    return m_crashDir;
}

// Without its folder a name has no place: never one at the root or in the working directory.
QString CrashLogBundler::FileNameToCrashDirPath(const QString &name) const
{
    return m_crashDir.isEmpty() ? QString() : m_crashDir + QLatin1Char('/') + name;
}

QString CrashLogBundler::FileNameToUserDataPath(const QString &name) const
{
    return m_userDataDir.isEmpty() ? QString() : m_userDataDir + QLatin1Char('/') + name;
}

QFileInfoList CrashLogBundler::crashDirEntries(QDir::SortFlags sort) const
{
    // QDir of an empty path is the working directory.
    if (m_crashDir.isEmpty())
        return {};
    return QDir(m_crashDir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, sort);
}

void CrashLogBundler::CopyLogFileToCrashDir(const QString &name)
{
    const QString source = FileNameToUserDataPath(name);
    if (source.isEmpty() || m_crashDir.isEmpty() || !QFile::exists(source))
        return;
    const QString target = FileNameToCrashDirPath(name);
    // QFile::copy() refuses to overwrite, so an older copy has to go first.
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
    const QFileInfoList entries = crashDirEntries(QDir::Unsorted);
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
    const char category[] = "CrashLogBundler::CheckForEmptyDumpFiles";
    for (const QString &path : GetDumpFilesInCrashDir()) {
        const QFileInfo info(path);
        // A dump found is what a start looks for; only an empty one tells of a failure.
        if (info.size() != 0)
            Logger::LogInformation(category, QStringLiteral("Found dump file: %1").arg(info.fileName()));
        else
            Logger::LogError(0, category, QStringLiteral("Dump file is empty: %1").arg(info.fileName()));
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

// Chopping the four characters of .dmp turns /c/a.dmp and Log.txt into /c/a.Log.txt; a path
// without that ending just gets the dot and the name added.
QString CrashLogBundler::LogCopyOfDump(const QString &dumpPath, const QString &name) const
{
    QString base = dumpPath;
    if (base.endsWith(DumpExtension, Qt::CaseSensitive))
        base.chop(DumpExtension.size());
    return base + QLatin1Char('.') + name;
}

QStringList CrashLogBundler::GetLogFilesOfDump(const QString &dumpPath) const
{
    QStringList logs;
    for (const QString &name : m_logFileNames) {
        const QString path = LogCopyOfDump(dumpPath, name);
        if (QFile::exists(path))
            logs.append(path);
    }
    return logs;
}

void CrashLogBundler::CopyLogFilesForDump(const QString &dumpPath)
{
    for (const QString &name : m_logFileNames) {
        const QString path = FileNameToUserDataPath(name);
        QFile source(path);
        if (path.isEmpty() || !source.open(QIODevice::ReadOnly))
            continue;
        // Whole or not at all: a copy cut short by a kill or a full disk would stand for the
        // report's log for good.
        const QByteArray bytes = source.readAll();
        // readAll() returns what it got even after a read error, so error() is checked before
        // anything is written; a failed read leaves the older copy as it was.
        const QString target = LogCopyOfDump(dumpPath, name);
        if (source.error() != QFileDevice::NoError || !WholeFile::write(target, bytes, nullptr, WholeFile::Access::OwnerOnly))
            Logger::LogError(0, "CrashLogBundler::CopyLogFilesForDump", QStringLiteral("Not copied: %1").arg(target));
    }
}

bool CrashLogBundler::isTemporaryOfLogCopy(const QString &name) const
{
    // "<dump>.Log.txt." and six letters and digits: a copy killed before its rename.
    const QString target = WholeFile::targetOfTemporary(name);
    for (const QString &log : m_logFileNames) {
        const QString ending = QLatin1Char('.') + log;
        if (target.size() > ending.size() && target.endsWith(ending, Qt::CaseSensitive))
            return true;
    }
    return false;
}

QStringList CrashLogBundler::GetStrayFilesInCrashDir(const QString &textSuffix) const
{
    // Copies under the plain log names are strays from the outset. The ending tests in the loop
    // pass them by, since Log.txt has no dot before it.
    QStringList strays = GetLogFilesInCrashDir();
    const QFileInfoList entries = crashDirEntries(QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (isTemporaryOfLogCopy(name)) {
            strays.append(entry.filePath());
            continue;
        }
        QString dump;
        // The dump's name is rebuilt from the file's own: with the suffix .txt, a.dmp.txt gives
        // a.dmp by cutting four characters, and a.Log.txt gives a.dmp by swapping its ending. A
        // name that fits neither leaves dump empty and is not reported.
        if (!textSuffix.isEmpty() && name.endsWith(DumpExtension + textSuffix, Qt::CaseSensitive)) {
            dump = name.chopped(textSuffix.size());
        } else {
            for (const QString &log : m_logFileNames) {
                const QString ending = QLatin1Char('.') + log;
                if (name.size() > ending.size() && name.endsWith(ending, Qt::CaseSensitive))
                    dump = name.chopped(ending.size()) + DumpExtension;
            }
        }
        if (!dump.isEmpty() && !QFile::exists(FileNameToCrashDirPath(dump)))
            strays.append(entry.filePath());
    }
    return strays;
}

void CrashLogBundler::SetToolTimeout(int milliseconds)
{
    s_toolTimeoutMs.store(milliseconds);
}

int CrashLogBundler::ToolTimeout()
{
    return s_toolTimeoutMs.load();
}

QList<QPair<QString, QString>> CrashLogBundler::dumpsToRead(const QString &suffix) const
{
    QList<QPair<QString, QString>> dumps;
    for (const QString &path : GetDmpAndLogFilesInCrashDir()) {
        // An existing text counts as done whatever it holds, so a dump is read again only after
        // its text is removed.
        const QString output = path + suffix;
        if (path.endsWith(DumpExtension, Qt::CaseSensitive) && !QFile::exists(output))
            dumps.append({ path, output });
    }
    return dumps;
}

QStringList CrashLogBundler::MakeReadableDumpFiles(const QString &toolPath, const QString &suffix)
{
    QStringList written;
    for (const auto &dump : dumpsToRead(suffix)) {
        const QString &path = dump.first;
        const QString &output = dump.second;
        Logger::LogInformation(
            "CrashLogBundler::MakeReadableDumpFiles", QStringLiteral("Generate %1").arg(output));
        QProcess tool(this);
        tool.setStandardOutputFile(output, QIODevice::Truncate);
        // waitForFinished() also returns false for a process that isn't running, so the state is
        // checked after this call to keep a start that has already failed from being logged as a
        // timeout.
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

QStringList CrashLogBundler::StartReadableDumpFiles(const QString &toolPath, const QString &suffix)
{
    StopReadableDumpFiles();
    m_toolPath = toolPath;
    m_toRead = dumpsToRead(suffix);
    QStringList outputs;
    for (const auto &dump : qAsConst(m_toRead))
        outputs.append(dump.second);
    // Started on the next turn, so that whoever waits for the end can connect first.
    const int run = ++m_readRun;
    // The stop above and the new start each add one to m_readRun, so from 0 the first start
    // captures 2. A second start before the event loop turns makes it 4, and the first timer finds
    // its 2 outdated and does nothing. With no dumps to read, the signal is still sent on that
    // turn.
    QTimer::singleShot(0, this, [this, run] {
        if (run == m_readRun && !m_tool)
            readNextDump();
    });
    return outputs;
}

bool CrashLogBundler::IsMakingReadableDumpFiles() const
{
    return m_tool || !m_toRead.isEmpty();
}

void CrashLogBundler::readNextDump()
{
    const char category[] = "CrashLogBundler::MakeReadableDumpFiles";
    while (!m_toRead.isEmpty()) {
        const QPair<QString, QString> dump = m_toRead.takeFirst();
        if (!QFile::exists(dump.first))
            continue;
        Logger::LogInformation(category, QStringLiteral("Generate %1").arg(dump.second));
        m_toolOutput = dump.second;
        m_tool = new QProcess(this);
        m_tool->setStandardOutputFile(dump.second, QIODevice::Truncate);
        connect(m_tool, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &CrashLogBundler::onToolEnded);
        // FailedToStart brings no finished(), while a crash brings both signals, so only a failed
        // start is taken as an end here.
        connect(m_tool, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                onToolEnded();
        });
        if (!m_toolTimer) {
            m_toolTimer = new QTimer(this);
            m_toolTimer->setSingleShot(true);
            connect(m_toolTimer, &QTimer::timeout, this, [this] {
                if (!m_tool)
                    return;
                Logger::LogError(0, "CrashLogBundler::MakeReadableDumpFiles", QStringLiteral("Timed out: %1").arg(m_toolOutput));
                // Its finished() starts the next one.
                m_tool->kill();
            });
        }
        // The timer starts before the tool: a start that fails at once can call onToolEnded() from
        // within start(), which stops this timer and may already begin the next dump. After
        // start() m_tool may thus be another process, so nothing follows but the return.
        m_toolTimer->start(ToolTimeout());
        m_tool->start(m_toolPath, { dump.first });
        return;
    }
    emit ReadableDumpFilesMade();
}

void CrashLogBundler::onToolEnded()
{
    if (!m_tool)
        return;
    m_toolTimer->stop();
    // The process may be the sender of the signal being handled, so it is dropped with
    // deleteLater(). m_tool is cleared before the next call, which may send
    // ReadableDumpFilesMade() with IsMakingReadableDumpFiles() already false.
    m_tool->disconnect(this);
    m_tool->deleteLater();
    m_tool = nullptr;
    readNextDump();
}

void CrashLogBundler::StopReadableDumpFiles()
{
    ++m_readRun;
    m_toRead.clear();
    if (m_toolTimer)
        m_toolTimer->stop();
    if (!m_tool)
        return;
    // waitForFinished() can emit finished(); without the disconnect it would reach onToolEnded(),
    // which would announce the end of a chain that was stopped.
    m_tool->disconnect(this);
    if (m_tool->state() != QProcess::NotRunning) {
        m_tool->kill();
        m_tool->waitForFinished(KillWaitMs);
    }
    delete m_tool;
    m_tool = nullptr;
}
