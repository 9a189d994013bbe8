/*
 * Uses ptrace to stop a child program at its first thread and read its environment there. The
 * child asks to be traced before its exec; the constructor checks that this took effect, consumes
 * the exec stop and lets the program run with clone events on. awaitFirstThread() then passes
 * signals through until the clone stop, reads the environment, and releases the new thread and
 * then the program. All of it must happen on the thread that started the process, since Linux ties
 * a tracee to one tracer thread.
 */
#include "FirstThreadTrace.h"

#include "TestWait.h"
#include "TracedStops.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TracedStops;

void TracedProcess::setupChildProcess()
{
    // Refused, the child runs on untraced; the parent finds no tracer and says so.
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
}

FirstThreadTrace::FirstThreadTrace(const QProcess &process)
    : m_pid(process.processId())
{
    // The child asked for its tracer before its exec, which the start waited for.
    if (tracerOf(m_pid) != qint64(::gettid())) {
        refusal = QStringLiteral("process %1 is not traced by this test: this machine lets no process trace its child").arg(m_pid);
        return;
    }
    int status = 0;
    if (nextStop(m_pid, QDeadlineTimer(TestSupport::waitBound()), status, {}) != Stop::Stopped || status != SIGTRAP) {
        error = QStringLiteral("process %1 did not stop at its exec").arg(m_pid);
        return;
    }
    m_attached = true;
    // Clone events make a new thread stop the program, and EXITKILL ends the program if the tracer
    // exits first.
    if (::ptrace(PTRACE_SETOPTIONS, pid_t(m_pid), nullptr, signalArgument(PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL)) != 0
        || ::ptrace(PTRACE_CONT, pid_t(m_pid), nullptr, signalArgument(0)) != 0)
        error = QStringLiteral("process %1 is not traced on: %2").arg(m_pid).arg(QString::fromLocal8Bit(std::strerror(errno)));
}

bool FirstThreadTrace::awaitFirstThread(int boundMs, const std::function<void()> &meanwhile)
{
    // Also refuses a second call after a success, since detach() has cleared m_attached; an
    // earlier error is kept.
    if (!m_attached || !error.isEmpty()) {
        if (error.isEmpty())
            error = QStringLiteral("process %1 is not traced").arg(m_pid);
        return false;
    }
    const QDeadlineTimer deadline(boundMs);
    for (;;) {
        int status = 0;
        const Stop stop = nextStop(m_pid, deadline, status, meanwhile);
        if (stop == Stop::Ended) {
            m_attached = false;
            error = QStringLiteral("process %1 ended before it made a thread").arg(m_pid);
            return false;
        }
        if (stop == Stop::None) {
            error = QStringLiteral("process %1 made no thread within %2 ms").arg(m_pid).arg(boundMs);
            return false;
        }
        // The event number sits above the signal: SIGTRAP 5 with clone event 3 gives 773. A plain
        // SIGTERM stop is 15, has nothing above the low byte, and is passed on below.
        if (status == (SIGTRAP | (PTRACE_EVENT_CLONE << 8)))
            break;
        // A signal on its way to the program goes on to it.
        ::ptrace(PTRACE_CONT, pid_t(m_pid), nullptr, signalArgument(status >> 8 ? 0 : status));
    }

    environment = liveEnvironment(m_pid);
    unsigned long thread = 0;
    // For a clone stop the event message is the new thread's id.
    if (::ptrace(PTRACE_GETEVENTMSG, pid_t(m_pid), nullptr, &thread) != 0 || !thread) {
        error = QStringLiteral("the first thread of process %1 is not known").arg(m_pid);
        return false;
    }
    // The new thread is traced too and starts stopped; it is let go before the program.
    int status = 0;
    if (nextStop(qint64(thread), QDeadlineTimer(TestSupport::waitBound()), status, {}) != Stop::Stopped
        || ::ptrace(PTRACE_DETACH, pid_t(thread), nullptr, signalArgument(0)) != 0) {
        error = QStringLiteral("the first thread of process %1 does not go on").arg(m_pid);
        return false;
    }
    detach();
    // detach() may have set an error, so success is decided only here.
    return error.isEmpty();
}

void FirstThreadTrace::detach()
{
    if (::ptrace(PTRACE_DETACH, pid_t(m_pid), nullptr, signalArgument(0)) != 0)
        error = QStringLiteral("process %1 does not go on: %2").arg(m_pid).arg(QString::fromLocal8Bit(std::strerror(errno)));
    m_attached = false;
}
