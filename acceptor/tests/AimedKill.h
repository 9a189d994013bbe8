#pragma once

// The program killed at one exact moment of its main thread: started as a TracedProcess, it is
// traced by this process (ptrace) from its exec on and stopped at each system call of its main
// thread; once a call has made a new file whose path is the one looked for, it is killed there
// (SIGKILL), before it runs one more instruction. Its other threads run untraced.

#include <QProcess>
#include <QString>

#include <functional>

class AimedKill
{
public:
    // `process` is a TracedProcess that has started: it waits, stopped, at its exec.
    explicit AimedKill(const QProcess &process);
    AimedKill(const AimedKill &) = delete;
    AimedKill &operator=(const AimedKill &) = delete;

    // Lets the program run until its main thread has made a new file whose path `wanted` takes,
    // within `boundMs`, and kills it there. The path; empty, with `error` set, when the program
    // ended first or made no such file in time (it is killed then all the same).
    QString killWhenMade(const std::function<bool(const QString &)> &wanted, int boundMs);

    // Set when this machine lets no process trace its child: the kill cannot be aimed here.
    QString refusal;
    QString error;

private:
    qint64 m_pid = 0;
    bool m_attached = false;
};
