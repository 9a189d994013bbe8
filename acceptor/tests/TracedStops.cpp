#include "TracedStops.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <cstdint>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TracedStops {

qint64 tracerOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:"))
            return line.mid(int(qstrlen("TracerPid:"))).trimmed().toLongLong();
    }
    return -1;
}

Stop nextStop(qint64 tid, const QDeadlineTimer &deadline, int &status, const std::function<void()> &meanwhile)
{
    constexpr qint64 kMeanwhileEveryMs = 5;
    QElapsedTimer sinceMeanwhile;
    sinceMeanwhile.start();
    // A program traced at every system call stops again at once: the look is repeated at once
    // and only rests a little when it keeps finding nothing.
    for (int looks = 0;; ++looks) {
        siginfo_t info {};
        if (::waitid(P_PID, id_t(tid), &info, WSTOPPED | WNOHANG | __WALL) == 0 && info.si_pid == tid) {
            status = info.si_status;
            return Stop::Stopped;
        }
        // A traced child's stop is reported to this look too: one that came since the first look
        // is no end, and the next look takes it.
        siginfo_t end {};
        if (::waitid(P_PID, id_t(tid), &end, WEXITED | WNOHANG | WNOWAIT | __WALL) == 0 && end.si_pid == tid
            && end.si_code != CLD_TRAPPED && end.si_code != CLD_STOPPED)
            return Stop::Ended;
        if (deadline.hasExpired())
            return Stop::None;
        if (meanwhile && sinceMeanwhile.elapsed() >= kMeanwhileEveryMs) {
            meanwhile();
            sinceMeanwhile.restart();
        }
        if (end.si_pid == tid || looks < 100)
            ::sched_yield();
        else
            ::usleep(100);
    }
}

void *signalArgument(int signal)
{
    return reinterpret_cast<void *>(std::intptr_t(signal));
}

} // namespace TracedStops
