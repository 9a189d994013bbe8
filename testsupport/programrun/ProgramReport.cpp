/*
 * Starts a program for a test and, when a wait on it fails, gathers the evidence into one text.
 * Before the start it notes where the log and the standard error file end, so that what is quoted
 * later belongs to this run. Signals go through a list shared by the whole test process and
 * guarded by a lock, from which the report tells whether a fatal signal came from the test. The
 * process is watched without an event loop: its end is noticed when running() or waitForEnd()
 * asks. Thread stacks come from gdb, or from /proc when gdb yields none.
 */
#include "ProgramReport.h"

#include "TestWait.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace TestSupport {

namespace {

// These limits keep a report readable: lines of a quoted tail, characters of a line, frames of a
// thread, lines of all stacks together, and entries of the crash folder.
constexpr int kTailLines = 40;
constexpr int kLineChars = 300;
constexpr int kFramesPerThread = 16;
constexpr int kStackLines = 400;
constexpr int kCrashEntries = 40;

struct Sent
{
    int signal = 0;
    qint64 ms = 0;
};

// Guards sentSignals(). Both are statics inside functions, so they are made at first use, whatever
// the order in which other statics are set up.
QMutex &sentLock()
{
    static QMutex lock;
    return lock;
}

// By pid: a new start with a pid used before forgets the old entries.
QHash<qint64, QList<Sent>> &sentSignals()
{
    static QHash<qint64, QList<Sent>> sent;
    return sent;
}

// Returns a copy made under the lock, so the caller can walk it while another thread sends
// signals.
QList<Sent> sentTo(qint64 pid)
{
    QMutexLocker locker(&sentLock());
    return sentSignals().value(pid);
}

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// An unreadable file gives the same empty result as one with nothing after `offset`.
QByteArray readFrom(const QString &path, qint64 offset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || (offset > 0 && !file.seek(offset)))
        return QByteArray();
    return file.readAll();
}

QByteArray procFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The state letter of /proc/<pid>/stat (or of a task's), after the name in parentheses.
char stateOf(const QString &statPath)
{
    const QByteArray stat = procFile(statPath);
    // A process name may itself hold parentheses, so the last one counts: in "42 (a) b) S 1" the
    // state is two characters after it, "S".
    const int close = stat.lastIndexOf(')');
    return close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
}

QString stateText(char state)
{
    switch (state) {
    case 'R':
        return QStringLiteral("R, running");
    case 'S':
        return QStringLiteral("S, sleeping");
    case 'D':
        return QStringLiteral("D, in an uninterruptible wait");
    case 'T':
        return QStringLiteral("T, stopped by a signal");
    case 't':
        return QStringLiteral("t, stopped by its tracer");
    case 'Z':
        return QStringLiteral("Z, ended and not yet reaped");
    case '?':
        return QStringLiteral("unknown: no /proc entry");
    default:
        return QString(QLatin1Char(state));
    }
}

QString cut(const QString &line)
{
    return line.size() > kLineChars ? line.left(kLineChars) + QStringLiteral(" …") : line;
}

// "title: nothing" or the title and the tail of `text`.
QString section(const QString &title, const QByteArray &text)
{
    if (text.trimmed().isEmpty())
        return title + QStringLiteral(": nothing\n");
    return title + QStringLiteral(", ") + tailOf(text, kTailLines);
}

// Returns an empty text with `failure` set when no stack was read. Stacks that arrived before a
// timeout are still returned.
QString stacksByGdb(qint64 pid, int boundMs, QString &failure)
{
    QProcess gdb;
    // gdb's error messages then arrive with its output, where they can be quoted if it fails to
    // attach.
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
        { QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
            QStringLiteral("set print frame-arguments none"), QStringLiteral("-ex"),
            QStringLiteral("thread apply all bt %1").arg(kFramesPerThread) });
    if (!gdb.waitForStarted(waitBound(10000))) {
        failure = QStringLiteral("gdb did not start: %1").arg(gdb.errorString());
        return QString();
    }
    // Read as it comes: twenty threads' stacks fill a pipe.
    QByteArray output;
    const QDeadlineTimer deadline(boundMs);
    while (gdb.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Waits in slices of 1 to 200 ms, so the deadline is looked at again soon: with 5000 ms
        // left it waits 200, with 0 left it waits 1. A negative value would mean waiting without
        // end.
        gdb.waitForReadyRead(int(qBound<qint64>(1, deadline.remainingTime(), 200)));
        output += gdb.readAll();
    }
    if (gdb.state() != QProcess::NotRunning) {
        gdb.kill();
        gdb.waitForFinished(waitBound(10000));
        output += gdb.readAll();
        failure = QStringLiteral("gdb took longer than %1 ms").arg(boundMs);
    }
    output += gdb.readAll();
    // Matches an argument list whose values gdb left out: "main (argc=..., argv=...)" becomes
    // "main (...)", which leaves more of the line for the function and its place.
    static const QRegularExpression arguments(QStringLiteral(R"(\((?:[\w$.<>:]+=\.\.\.(?:, )?)+\))"));
    QStringList lines;
    int skipped = 0;
    for (const QByteArray &raw : output.split('\n')) {
        QString line = QString::fromUtf8(raw).trimmed();
        // Keeps the thread headings and the numbered frames; gdb's notes on loading symbols and
        // attaching fall away.
        if (!line.startsWith(QLatin1String("Thread ")) && !line.startsWith(QLatin1Char('#')))
            continue;
        line.replace(arguments, QStringLiteral("(...)"));
        if (lines.size() < kStackLines)
            lines.append(QStringLiteral("    ") + cut(line));
        else
            ++skipped;
    }
    if (lines.isEmpty()) {
        // gdb ended by itself without printing a stack. Its last three lines usually hold the
        // reason, so they become the failure text.
        if (failure.isEmpty()) {
            QStringList said;
            for (const QByteArray &raw : output.trimmed().split('\n'))
                said.append(QString::fromUtf8(raw).trimmed());
            failure = QStringLiteral("gdb could not attach: %1").arg(cut(said.mid(qMax(0, said.size() - 3)).join(QStringLiteral(" / "))));
        }
        return QString();
    }
    if (skipped)
        lines.append(QStringLiteral("    … %1 more lines").arg(skipped));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Needs no tracing rights for names and states. A thread may end between the listing and the
// reads; its fields then come out empty or unknown.
QString threadsFromProc(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QStringList lines;
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        const QString task = tasks + QLatin1Char('/') + id;
        const QString wchan = QString::fromUtf8(procFile(task + QStringLiteral("/wchan"))).trimmed();
        // An empty wchan and "0" are both shown as "none": no kernel function was named as the
        // place of the wait.
        lines.append(QStringLiteral("    thread %1 \"%2\": state %3, kernel wait %4")
                         .arg(id, QString::fromUtf8(procFile(task + QStringLiteral("/comm"))).trimmed(),
                             stateText(stateOf(task + QStringLiteral("/stat"))),
                             wchan.isEmpty() || wchan == QLatin1String("0") ? QStringLiteral("none") : wchan));
        if (lines.size() >= kStackLines)
            break;
    }
    if (lines.isEmpty())
        return QStringLiteral("    none readable in %1\n").arg(tasks);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

bool sendSignal(qint64 pid, int signal)
{
    // kill() takes 0 and negative numbers as process groups or as all processes, this test among
    // them. A pid of 0 is also what a failed start leaves.
    if (pid <= 0)
        return false;
    {
        // Noted before it is sent: the program may die at once, and a report made by another
        // thread must already find the entry.
        QMutexLocker locker(&sentLock());
        sentSignals()[pid].append({ signal, now() });
    }
    return ::kill(pid_t(pid), signal) == 0;
}

QString signalName(int signal)
{
    // Null for a number that names no signal; the text then has the number alone.
    const char *abbreviation = sigabbrev_np(signal);
    return abbreviation ? QStringLiteral("signal %1 (SIG%2)").arg(signal).arg(QLatin1String(abbreviation))
                        : QStringLiteral("signal %1").arg(signal);
}

// Tries gdb first. The heading tells which source was used and, for /proc, why gdb gave nothing.
QString threadStacks(qint64 pid, int boundMs)
{
    const qint64 began = now();
    QString failure;
    const QString stacks = stacksByGdb(pid, boundMs, failure);
    if (!stacks.isEmpty())
        return QStringLiteral("(gdb, %1 ms):\n").arg(now() - began) + stacks;
    return QStringLiteral("(from /proc; %1):\n").arg(failure) + threadsFromProc(pid);
}

QString tailOf(const QByteArray &text, int count)
{
    QList<QByteArray> lines = text.split('\n');
    // A closing line break leaves an empty piece after the split, which is not a line. Without
    // this "a\nb\n" would count as three.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // With 50 lines and a count of 40 this is 10, and the heading says "the last 40 of its 50
    // lines"; with 40 or fewer it is 0 and all are shown.
    const int from = qMax(0, lines.size() - count);
    QString result = from > 0       ? QStringLiteral("the last %1 of its %2 lines:\n").arg(lines.size() - from).arg(lines.size())
        : lines.size() == 1 ? QStringLiteral("its one line:\n")
                            : QStringLiteral("its %1 lines:\n").arg(lines.size());
    for (int i = from; i < lines.size(); ++i)
        result += QStringLiteral("    ") + cut(QString::fromUtf8(lines.at(i))) + QLatin1Char('\n');
    return result;
}

ProgramReport::ProgramReport() = default;

// The last echo asks the process for its program name, so the QProcess must outlive the report.
ProgramReport::~ProgramReport()
{
    echoErrorOutput();
}

void ProgramReport::prepare(QProcess &process, const QString &appData, const QString &errorFile)
{
    // Comes first, while the pid, the file and the offset still belong to the previous run, so
    // that its remaining output is shown under its own name.
    echoErrorOutput();
    m_process = &process;
    m_pid = 0;
    m_endedMs = 0;
    m_appData = appData;
    m_logStart = appData.isEmpty() ? LogEnd() : logEnd(appData);
    if (errorFile.isEmpty()) {
        // Made once and used again by later starts of this report; m_errorStart separates their
        // output.
        if (!m_ownErrorFile) {
            m_ownErrorFile = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("program-stderr-XXXXXX.txt")));
            m_ownErrorFile->open();
        }
        m_errorFile = m_ownErrorFile->fileName();
    } else {
        m_errorFile = errorFile;
    }
    // The size is 0 for a file that does not exist yet. The file is opened for appending below, so
    // this offset stays the border between earlier output and this run's.
    m_errorStart = QFileInfo(m_errorFile).size();
    m_echoed = m_errorStart;
    // A forwarded or merged channel would take precedence over the file.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(m_errorFile, QIODevice::Append);
}

bool ProgramReport::start(QProcess &process, const QString &program, const QStringList &arguments,
    const QString &appData, const QString &errorFile)
{
    prepare(process, appData, errorFile);
    m_startedMs = now();
    process.start(program, arguments);
    const bool started = process.waitForStarted(waitBound());
    // Stays 0 when the start failed, which endText() takes as "never started".
    m_pid = process.processId();
    // The system may hand out a pid again. Signals noted for its former owner would otherwise be
    // blamed for this program's end.
    QMutexLocker locker(&sentLock());
    sentSignals().remove(m_pid);
    return started;
}

void ProgramReport::setAppData(const QString &folder)
{
    // The same folder keeps the log position taken at the start, so earlier runs stay left out.
    if (folder == m_appData)
        return;
    // A folder named after the start: its log is read whole.
    m_appData = folder;
    m_logStart = LogEnd();
}

bool ProgramReport::running()
{
    if (!m_process)
        return false;
    // Waiting 0 ms does not block, but lets QProcess collect an end that it would otherwise learn
    // of from an event loop.
    if (m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(0))
        return true;
    // This is the time the end was noticed, which can be later than the end itself. Later calls
    // leave it as it is.
    if (!m_endedMs)
        m_endedMs = now();
    return false;
}

bool ProgramReport::waitForEnd(int boundMs)
{
    if (!m_process)
        return false;
    // The outcome is taken from running() below, so that the moment of the end is noted here too.
    if (m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(boundMs);
    return !running();
}

bool ProgramReport::signal(int signal)
{
    return running() && sendSignal(m_pid, signal);
}

QByteArray ProgramReport::errorOutput() const
{
    return m_errorFile.isEmpty() ? QByteArray() : readFrom(m_errorFile, m_errorStart);
}

void ProgramReport::echoErrorOutput()
{
    // Until the report has made a file of its own there is nothing to show.
    if (!m_ownErrorFile)
        return;
    const QByteArray more = readFrom(m_errorFile, m_echoed);
    // Moves on by what was read, so nothing is shown twice: after 120 bytes from offset 0 the next
    // echo begins at 120.
    m_echoed += more.size();
    if (more.isEmpty())
        return;
    const QByteArray program = m_process ? QFileInfo(m_process->program()).fileName().toLocal8Bit() : QByteArray();
    std::fprintf(stderr, "--- standard error of process %lld (%s) ---\n", static_cast<long long>(m_pid), program.constData());
    std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
    if (!more.endsWith('\n'))
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Tells apart no start, still running, an exit code and a fatal signal, in that order. The exit
// status is meaningful after running() has seen the end, so it is read last.
QString ProgramReport::endText()
{
    const QString who = QStringLiteral("process %1").arg(m_pid);
    if (!m_process || !m_pid) {
        return m_process ? QStringLiteral("the program never started: %1").arg(m_process->errorString())
                         : QStringLiteral("no program was started");
    }
    if (running())
        return who + QStringLiteral(" still runs (state %1)").arg(stateText(stateOf(QStringLiteral("/proc/%1/stat").arg(m_pid))));
    const QString when = QStringLiteral("%1 ms after its start").arg(m_endedMs - m_startedMs);
    if (m_process->exitStatus() == QProcess::NormalExit)
        return who + QStringLiteral(" ended with exit code %1, %2").arg(m_process->exitCode()).arg(when);
    // After a crash exit QProcess gives the signal's number here on Unix.
    const int signal = m_process->exitCode();
    QString sentBy;
    // The first entry with the same number is named. Sent at 5000 with the start at 2000, it reads
    // "3000 ms after its start".
    for (const Sent &sent : sentTo(m_pid)) {
        if (sent.signal == signal) {
            sentBy = QStringLiteral("which this test sent %1 ms after its start").arg(sent.ms - m_startedMs);
            break;
        }
    }
    if (sentBy.isEmpty())
        sentBy = QStringLiteral("which this test did not send");
    return who + QStringLiteral(" ended by %1, %2, %3").arg(signalName(signal), sentBy, when);
}

QString ProgramReport::logText() const
{
    if (m_appData.isEmpty())
        return QString();
    const QString path = m_appData + QStringLiteral("/Log.txt");
    if (!QFileInfo::exists(path))
        return QStringLiteral("its log %1: no such file\n").arg(path);
    const QByteArray since = logSince(m_appData, m_logStart);
    // Shown when the run wrote nothing: a log of 900 bytes with none gained gives "900 bytes of
    // earlier runs", which tells a silent program from an empty log.
    const qint64 before = QFileInfo(path).size() - since.size();
    if (since.isEmpty())
        return QStringLiteral("its log %1 since its start: nothing (%2 bytes of earlier runs)\n").arg(path).arg(before);
    return section(QStringLiteral("its log %1 since its start").arg(path), since);
}

QString ProgramReport::crashFolderText() const
{
    if (m_appData.isEmpty())
        return QString();
    const QString folder = m_appData + QStringLiteral("/crash-reports");
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("its crash folder %1: none\n").arg(folder);
    // Hidden entries count too. Sorted by name, 43 entries give 40 names and "… 3 more".
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.isEmpty())
        return QStringLiteral("its crash folder %1: empty\n").arg(folder);
    QStringList names;
    for (const QFileInfo &entry : entries.mid(0, kCrashEntries))
        names.append(entry.isDir() ? entry.fileName() + QLatin1Char('/') : QStringLiteral("%1 (%2 bytes)").arg(entry.fileName()).arg(entry.size()));
    if (entries.size() > kCrashEntries)
        names.append(QStringLiteral("… %1 more").arg(entries.size() - kCrashEntries));
    return QStringLiteral("its crash folder %1: %2\n").arg(folder, names.join(QStringLiteral(", ")));
}

QString ProgramReport::unmet(const QString &what)
{
    const QString program = m_process ? QFileInfo(m_process->program()).fileName() : QString();
    const QString arguments = m_process ? m_process->arguments().join(QLatin1Char(' ')) : QString();
    QString text = QStringLiteral("waited in vain for %1, %2 ms after the start of process %3 (%4)\n")
                       .arg(what)
                       .arg(now() - m_startedMs)
                       .arg(m_pid)
                       .arg(cut(program + QLatin1Char(' ') + arguments));
    const bool runs = running();
    text += endText() + QLatin1Char('\n');
    text += section(QStringLiteral("its standard error (%1)").arg(m_errorFile), errorOutput());
    text += logText();
    text += crashFolderText();
    // Comes last because gdb halts the program and may take up to its bound; the state, the log
    // and the error output above were read before that.
    if (runs)
        text += QStringLiteral("its threads ") + threadStacks(m_pid, waitBound(30000));
    return text;
}

} // namespace TestSupport
