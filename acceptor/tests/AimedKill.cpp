#include "AimedKill.h"

#include "TestWait.h"
#include "TracedStops.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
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

// The path of a call that makes a new file, or empty for any other call.
QString newFileOf(qint64 pid, const __ptrace_syscall_info &call)
{
    const auto creates = [](std::uint64_t flags) { return (flags & O_CREAT) != 0; };
    if (call.entry.nr == SYS_openat && creates(call.entry.args[2]))
        return textAt(pid, call.entry.args[1]);
#ifdef SYS_open
    if (call.entry.nr == SYS_open && creates(call.entry.args[1]))
        return textAt(pid, call.entry.args[0]);
#endif
#ifdef SYS_creat
    if (call.entry.nr == SYS_creat)
        return textAt(pid, call.entry.args[0]);
#endif
    return QString();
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
        error = QStringLiteral("process %1 is not traced on: %2")
                    .arg(m_pid)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
}

QString AimedKill::killWhenMade(const std::function<bool(const QString &)> &wanted, int boundMs)
{
    if (!m_attached || !error.isEmpty()) {
        if (error.isEmpty())
            error = QStringLiteral("process %1 is not traced").arg(m_pid);
        return QString();
    }
    const QDeadlineTimer deadline(boundMs);
    // The file of the call under way, when it is the one looked for.
    QString making;
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid_t(m_pid), nullptr, signalArgument(signal)) != 0) {
            error = QStringLiteral("process %1 does not go on: %2")
                        .arg(m_pid)
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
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
        __ptrace_syscall_info call {};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_t(m_pid), signalArgument(int(sizeof call)), &call) <= 0) {
            error = QStringLiteral("the calls of process %1 cannot be read: %2")
                        .arg(m_pid)
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
            const QString path = newFileOf(m_pid, call);
            making = !path.isEmpty() && wanted(path) ? path : QString();
        } else if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (!making.isEmpty() && !call.exit.is_error) {
                // Stopped as the call returns: the file is there and nothing of the program ran since.
                ::kill(pid_t(m_pid), SIGKILL);
                m_attached = false;
                return making;
            }
            making.clear();
        }
    }
    ::kill(pid_t(m_pid), SIGKILL);
    m_attached = false;
    return QString();
}
