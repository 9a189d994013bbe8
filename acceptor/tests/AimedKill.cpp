#include "AimedKill.h"

#include "ProgramReport.h"
#include "TestWait.h"
#include "TracedStops.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <sched.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TracedStops;

namespace {

// What a system-call stop reports with PTRACE_O_TRACESYSGOOD.
constexpr int kSyscallStop = SIGTRAP | 0x80;

// The text at `address` in the stopped program, up to its NUL.
QString textAt(qint64 pid, std::uint64_t address)
{
    const int fd
        = ::open(QStringLiteral("/proc/%1/mem").arg(pid).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QByteArray text;
    char piece[256];
    // A path is at most PATH_MAX long; a piece may end at an unmapped page.
    while (text.size() < 4096) {
        const ssize_t got = ::pread(fd, piece, sizeof piece, off_t(address + std::uint64_t(text.size())));
        if (got <= 0)
            break;
        const void *nul = std::memchr(piece, 0, size_t(got));
        if (nul) {
            text.append(piece, int(static_cast<const char *>(nul) - piece));
            break;
        }
        text.append(piece, int(got));
    }
    ::close(fd);
    return QFile::decodeName(text);
}

// The path a call makes: a new file's, or the new name of a file it renames; empty for any
// other call.
QString pathMadeBy(qint64 tid, const __ptrace_syscall_info &call)
{
    const auto creates = [](std::uint64_t flags) { return (flags & O_CREAT) != 0; };
    const auto &nr = call.entry.nr;
    const auto &args = call.entry.args;
    if (nr == SYS_openat && creates(args[2]))
        return textAt(tid, args[1]);
    if (nr == SYS_renameat || nr == SYS_renameat2)
        return textAt(tid, args[3]);
#ifdef SYS_open
    if (nr == SYS_open && creates(args[1]))
        return textAt(tid, args[0]);
#endif
#ifdef SYS_creat
    if (nr == SYS_creat)
        return textAt(tid, args[0]);
#endif
#ifdef SYS_rename
    if (nr == SYS_rename)
        return textAt(tid, args[1]);
#endif
    return QString();
}

// The calls of one traced thread, looked at from stop to stop.
struct CallWatch
{
    enum class Seen { Other, Made, Unreadable };

    // At a system-call stop of `tid`: Made once a call that makes a path `wanted` takes has
    // returned without error; the thread is stopped there, nothing of it ran since.
    Seen atStop(qint64 tid, const std::function<bool(const QString &)> &wanted)
    {
        __ptrace_syscall_info call {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_t(tid), signalArgument(int(sizeof call)), &call) <= 0)
            return Seen::Unreadable;
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            const QString path = pathMadeBy(tid, call);
            making = !path.isEmpty() && wanted(path) ? path : QString();
        } else if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (!making.isEmpty() && !call.exit.is_error)
                return Seen::Made;
            making.clear();
        }
        return Seen::Other;
    }

    // The path of the call under way, when it is the one looked for.
    QString making;
    // Seized: whether the thread has a name of its own yet.
    bool named = false;
};

QString errorText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// The name a thread of `pid` goes by now.
QString nameOf(qint64 pid, qint64 tid)
{
    QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

} // namespace

AimedKill::AimedKill(const QProcess &process)
    : m_pid(process.processId())
{
    // The child asked for its tracer before its exec, which the start waited for.
    if (tracerOf(m_pid) != qint64(::gettid())) {
        refusal = QStringLiteral(
            "process %1 is not traced by this test: this machine lets no process trace its child")
                      .arg(m_pid);
        return;
    }
    int status = 0;
    if (nextStop(m_pid, QDeadlineTimer(TestSupport::waitBound()), status) != Stop::Stopped
        || status != SIGTRAP) {
        error = QStringLiteral("process %1 did not stop at its exec").arg(m_pid);
        return;
    }
    m_attached = true;
    if (::ptrace(PTRACE_SETOPTIONS, pid_t(m_pid), nullptr,
            signalArgument(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL))
        != 0)
        error = QStringLiteral("process %1 is not traced on: %2").arg(m_pid).arg(errorText(errno));
}

AimedKill::AimedKill(qint64 pid, const QString &thread)
    : m_pid(pid)
    , m_thread(thread)
{
    if (::ptrace(PTRACE_SEIZE, pid_t(m_pid), nullptr,
            signalArgument(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL))
        != 0) {
        const int number = errno;
        (number == EPERM ? refusal : error)
            = QStringLiteral("process %1 cannot be traced by this test: %2").arg(m_pid).arg(errorText(number));
        return;
    }
    m_attached = true;
}

AimedKill::~AimedKill()
{
    if (m_attached)
        killAll();
}

QString AimedKill::killWhenMade(const std::function<bool(const QString &)> &wanted, int boundMs)
{
    if (!m_attached || !error.isEmpty()) {
        if (error.isEmpty())
            error = QStringLiteral("process %1 is not traced").arg(m_pid);
        return QString();
    }
    if (!m_thread.isEmpty())
        return killInThreads(wanted, boundMs);
    const QDeadlineTimer deadline(boundMs);
    CallWatch calls;
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid_t(m_pid), nullptr, signalArgument(signal)) != 0) {
            error = QStringLiteral("process %1 does not go on: %2").arg(m_pid).arg(errorText(errno));
            break;
        }
        signal = 0;
        int status = 0;
        const Stop stop = nextStop(m_pid, deadline, status);
        if (stop == Stop::Ended) {
            m_attached = false;
            error = QStringLiteral("process %1 ended before it made the file").arg(m_pid);
            return QString();
        }
        if (stop == Stop::None) {
            error = QStringLiteral("process %1 made no such file within %2 ms").arg(m_pid).arg(boundMs);
            break;
        }
        if (status != kSyscallStop) {
            // A signal on its way to the program goes on to it.
            signal = status >> 8 ? 0 : status;
            continue;
        }
        const CallWatch::Seen seen = calls.atStop(m_pid, wanted);
        if (seen == CallWatch::Seen::Unreadable) {
            error = QStringLiteral("the calls of process %1 cannot be read: %2").arg(m_pid).arg(errorText(errno));
            break;
        }
        if (seen == CallWatch::Seen::Made) {
            const QString made = calls.making;
            killAll();
            return made;
        }
    }
    killAll();
    return QString();
}

QString AimedKill::killInThreads(const std::function<bool(const QString &)> &wanted, int boundMs)
{
    // A new thread goes by its maker's name until it names itself.
    const QString unnamed = nameOf(m_pid, m_pid);
    const QDeadlineTimer deadline(boundMs);
    QMap<qint64, CallWatch> calls;
    for (int idle = 0;;) {
        bool stopped = false;
        for (const qint64 tid : QList<qint64> { m_pid } + m_threads.values()) {
            int status = 0;
            const Stop stop = nextStop(tid, QDeadlineTimer(0), status);
            if (stop == Stop::Ended && tid == m_pid) {
                error = QStringLiteral("process %1 ended before it made the file").arg(m_pid);
                killAll();
                return QString();
            }
            if (stop == Stop::Ended) {
                siginfo_t end {};
                ::waitid(P_PID, id_t(tid), &end, WEXITED | WNOHANG | __WALL);
                m_threads.remove(tid);
                calls.remove(tid);
            }
            if (stop != Stop::Stopped)
                continue;
            stopped = true;
            unsigned long made = 0;
            if (status == (SIGTRAP | (PTRACE_EVENT_CLONE << 8)) && ::ptrace(PTRACE_GETEVENTMSG, pid_t(tid), nullptr, &made) == 0
                && made != 0)
                m_threads.insert(qint64(made));
            // A signal on its way to the program goes on to it.
            const int signal = status == kSyscallStop || status >> 8 ? 0 : status;
            if (tid == m_pid) {
                ::ptrace(PTRACE_CONT, pid_t(tid), nullptr, signalArgument(signal));
                continue;
            }
            CallWatch &watch = calls[tid];
            if (status == kSyscallStop && !watch.named) {
                const QString name = nameOf(m_pid, tid);
                watch.named = name != unnamed;
                if (watch.named && name != m_thread) {
                    ::ptrace(PTRACE_DETACH, pid_t(tid), nullptr, signalArgument(0));
                    m_threads.remove(tid);
                    calls.remove(tid);
                    continue;
                }
            }
            if (status == kSyscallStop && watch.named) {
                const CallWatch::Seen seen = watch.atStop(tid, wanted);
                if (seen == CallWatch::Seen::Unreadable) {
                    error = QStringLiteral("the calls of thread %1 cannot be read: %2").arg(tid).arg(errorText(errno));
                    killAll();
                    return QString();
                }
                if (seen == CallWatch::Seen::Made) {
                    const QString path = watch.making;
                    killAll();
                    return path;
                }
            }
            ::ptrace(PTRACE_SYSCALL, pid_t(tid), nullptr, signalArgument(signal));
        }
        if (deadline.hasExpired()) {
            error = QStringLiteral("thread %1 of process %2 made no such file within %3 ms").arg(m_thread).arg(m_pid).arg(boundMs);
            killAll();
            return QString();
        }
        // A thread traced at every system call stops again at once: the look is repeated at once
        // and only rests a little when it keeps finding nothing.
        idle = stopped ? 0 : idle + 1;
        if (idle < 100)
            ::sched_yield();
        else
            ::usleep(100);
    }
}

void AimedKill::killAll()
{
    TestSupport::sendSignal(m_pid, SIGKILL);
    m_attached = false;
    // The end of a traced thread waits for its tracer to take it in, and the program's end, which
    // its QProcess takes in, waits for every thread's.
    for (const qint64 tid : qAsConst(m_threads)) {
        int status = 0;
        const QDeadlineTimer deadline(TestSupport::waitBound());
        Stop stop = Stop::Stopped;
        while (stop == Stop::Stopped)
            stop = nextStop(tid, deadline, status);
        siginfo_t end {};
        ::waitid(P_PID, id_t(tid), &end, WEXITED | WNOHANG | __WALL);
    }
    m_threads.clear();
}
