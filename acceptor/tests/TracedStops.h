#pragma once

// A child that this process traces (ptrace), seen from the tracer: who traces it, and its next
// stop, shared by the tests that hold the program at a moment of its own.

#include <QDeadlineTimer>

#include <functional>

namespace TracedStops {

// The thread that traces `pid`, 0 for none, -1 when it cannot be read.
qint64 tracerOf(qint64 pid);

enum class Stop { None, Stopped, Ended };

// The next stop of thread `tid` within the deadline, `status` what waitid gives for it (a signal,
// or SIGTRAP with a ptrace event above its low byte, or SIGTRAP | 0x80 at a system call). An end
// is seen without reaping it: that is the QProcess's to do. `meanwhile` is called between looks,
// every few milliseconds at most.
Stop nextStop(qint64 tid, const QDeadlineTimer &deadline, int &status, const std::function<void()> &meanwhile = {});

// A signal as ptrace takes it in its data argument.
void *signalArgument(int signal);

} // namespace TracedStops
