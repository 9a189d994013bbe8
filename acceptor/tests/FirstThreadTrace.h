#pragma once

// The program held at the moment it makes its first thread. Started as a TracedProcess, it is
// traced by this process (ptrace) from its exec on; its first clone of a thread stops it, its
// environment is read while neither thread runs, and both then run on untraced.

#include "LiveEnvironment.h"

#include <QProcess>

#include <functional>

// Asks, in the child before its exec, to be traced by the process that started it.
class TracedProcess : public QProcess
{
protected:
    void setupChildProcess() override;
};

class FirstThreadTrace
{
public:
    // `process` is a TracedProcess that has started: it waits, stopped, at its exec.
    explicit FirstThreadTrace(const QProcess &process);
    FirstThreadTrace(const FirstThreadTrace &) = delete;
    FirstThreadTrace &operator=(const FirstThreadTrace &) = delete;

    // Lets the program run until it makes its first thread, within `boundMs`, calling
    // `meanwhile` between looks; then reads `environment` and lets both threads go. False, with
    // `error` set, when no thread came.
    bool awaitFirstThread(int boundMs, const std::function<void()> &meanwhile = {});

    LiveEnvironment environment;
    // Set when this machine lets no process trace its child: the check cannot run here.
    QString refusal;
    QString error;

private:
    void detach();

    qint64 m_pid = 0;
    bool m_attached = false;
};
