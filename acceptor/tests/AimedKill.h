#pragma once

// The program killed at one exact moment of one of its threads. Started as a TracedProcess, it
// is traced by this process (ptrace) from its exec on and its main thread is the one looked at;
// or, running already, it is seized and the thread it makes later under a given name is the one
// looked at. That thread is stopped at each of its system calls; once a call has made a new file,
// or given a file a new name, whose path is the one looked for, the program is killed there
// (SIGKILL), before that thread runs one more instruction. Its other threads run untraced.

#include <QProcess>
#include <QSet>
#include <QString>

#include <functional>

class AimedKill
{
public:
    // `process` is a TracedProcess that has started: it waits, stopped, at its exec.
    explicit AimedKill(const QProcess &process);
    // `pid` is a running child of this process, seized here and followed into the threads its
    // main thread makes from now on; the one that names itself `thread` (a QThread's object
    // name) is looked at, the others are let go once they have a name of their own.
    AimedKill(qint64 pid, const QString &thread);
    ~AimedKill();
    AimedKill(const AimedKill &) = delete;
    AimedKill &operator=(const AimedKill &) = delete;

    // Lets the program run until the thread looked at has made (or renamed a file to) a path
    // that `wanted` takes, within `boundMs`, and kills it there. The path; empty, with `error`
    // set, when the program ended first or made no such file in time (it is killed then all the
    // same). `wanted` sees each such path once, as its call begins.
    QString killWhenMade(const std::function<bool(const QString &)> &wanted, int boundMs);

    // Set when this machine lets no process trace its child: the kill cannot be aimed here.
    QString refusal;
    QString error;

private:
    QString killInThreads(const std::function<bool(const QString &)> &wanted, int boundMs);
    // Kills the program and takes in the ends of the threads traced beside its main thread.
    void killAll();

    qint64 m_pid = 0;
    bool m_attached = false;
    // Seized: the name of the thread looked at, and the threads followed so far.
    QString m_thread;
    QSet<qint64> m_threads;
};
