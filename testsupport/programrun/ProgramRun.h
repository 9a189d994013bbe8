#pragma once

// One run of the real program from outside, with its own user-data, home, runtime and
// simulated-watch folders below a root folder, under the offscreen platform; its log read
// back line by line with the times the log gave them.

#include "ProgramFiles.h"
#include "ProgramLog.h"
#include "ProgramReport.h"
#include "TestWait.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

namespace TestSupport {

class ProgramRun
{
public:
    explicit ProgramRun(const QString &root);
    ~ProgramRun();
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // Terms accepted, the shipped token key and the given [Environment] lines; the log does
    // not wrap within a run, so that it is read whole.
    bool writeUserData(const QByteArray &environment) const;

    // A registered simulated watch that starts with the program, holding `files` (id, bytes).
    bool writeWatch(const QString &muid, const QList<QPair<QString, QByteArray>> &files) const;

    // `cacheDir`, when given, is the per-user cache (Qt keeps compiled QML there), shared by
    // runs as a user's starts share it.
    void start(const QString &program, const QStringList &extra = {}, const QString &cacheDir = QString());
    // SIGKILL, as a crash or a power cut ends it.
    void stop();
    // `signal` to the program while it has not ended.
    bool signal(int signal) { return m_report.signal(signal); }

    bool running() const { return m_report.running(); }
    qint64 pid() const { return m_process.processId(); }
    qint64 residentKb() const { return TestSupport::residentKb(pid()); }

    // The lines of the last started process only: a log kept from earlier runs stays out.
    QList<LogLine> log() const { return parseLog(logSince(appData, m_logStart)); }
    // The first of those lines whose category and message match, waited for while the program
    // runs; null ms when none came.
    LogLine waitFor(const QString &category, const QRegularExpression &message, int boundMs = waitBound()) const;
    // Where the program stands, for the message of a wait for `what` that ran out; before stop().
    std::string unmet(const QString &what) const { return m_report.unmet(what).toStdString(); }
    // What the last started process wrote on its standard error.
    QByteArray errorOutput() const { return m_report.errorOutput(); }

    const QString appData;
    const QString home;
    const QString watches;
    const QString runtime;
    // When set, the program's standard error is appended to this file; else to one of the run's
    // own, shown on this process's standard error once the program has ended.
    QString errorFile;
    // When set, the command line the program is started through: its first element is run
    // with the rest, the program and the program's arguments.
    QStringList launcher;
    qint64 startedMs = 0;

private:
    // Without an event loop its state follows the process's end only when it is asked.
    mutable QProcess m_process;
    mutable ProgramReport m_report;
    LogEnd m_logStart;
};

} // namespace TestSupport
