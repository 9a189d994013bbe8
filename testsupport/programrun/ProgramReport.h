#pragma once

// Where a program that a test started stands, told when a wait on it runs out: whether it still
// runs or how it ended (its exit code, or its signal and whether the test sent it), the end of
// its standard error and of its log, its crash folder and, while it runs, every thread's stack.
// A rare failure then names its cause the first time it happens: a start that hangs is told
// from one killed from outside.

#include "ProgramLog.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>

class QTemporaryFile;

namespace TestSupport {

// Sends `signal` to `pid` and notes it as sent by this test, so that a report tells the ends it
// caused from those it did not. Every signal of the tests to their programs goes through here.
bool sendSignal(qint64 pid, int signal);

// Every thread of process `pid` with its stack, by gdb within `boundMs`; where gdb is missing or
// cannot attach, each thread's name, state and kernel wait from /proc. Bounded in size.
QString threadStacks(qint64 pid, int boundMs);

// The last `count` lines of `text`, each cut to a readable length, indented; with how many
// there were.
QString tailOf(const QByteArray &text, int count = 40);

// "signal 9 (SIGKILL)"
QString signalName(int signal);

class ProgramReport
{
public:
    ProgramReport();
    ~ProgramReport();
    ProgramReport(const ProgramReport &) = delete;
    ProgramReport &operator=(const ProgramReport &) = delete;

    // Starts `program` in `process` (its environment and standard output set up by the caller)
    // and waits for the start within waitBound(); true once it runs. `appData` is the user-data
    // folder whose Log.txt (from its present end) and crash-reports the report reads, when the
    // program has one. Its standard error goes to `errorFile`, appended, or when none is given
    // to a file of the report's own, which echoErrorOutput() shows.
    bool start(QProcess &process, const QString &program, const QStringList &arguments,
        const QString &appData = QString(), const QString &errorFile = QString());
    // The user-data folder, once a test knows it better than the command line told.
    void setAppData(const QString &folder);

    // Notes the moment it is first seen ended.
    bool running();
    // Until it has ended, within `boundMs`.
    bool waitForEnd(int boundMs);
    // Only while it has not been reaped: until then its pid names it and nothing else.
    bool signal(int signal);

    // What it wrote on its standard error since its start.
    QByteArray errorOutput() const;
    // What it wrote there since the last echo, on this process's standard error, when the file
    // is the report's own: what a forwarded channel would have shown.
    void echoErrorOutput();

    // The message of a wait for `what` that ran out. It looks at the program as it is now: call
    // it before the program is stopped.
    QString unmet(const QString &what);

    qint64 pid() const { return m_pid; }
    qint64 startedMs() const { return m_startedMs; }

private:
    void prepare(QProcess &process, const QString &appData, const QString &errorFile);
    QString endText();
    QString logText() const;
    QString crashFolderText() const;

    QProcess *m_process = nullptr;
    qint64 m_pid = 0;
    qint64 m_startedMs = 0;
    qint64 m_endedMs = 0;
    QString m_appData;
    LogEnd m_logStart;
    QString m_errorFile;
    qint64 m_errorStart = 0;
    qint64 m_echoed = 0;
    std::unique_ptr<QTemporaryFile> m_ownErrorFile;
};

} // namespace TestSupport
