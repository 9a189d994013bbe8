#pragma once

// The real program as separate processes. The processes of one test share a runtime folder
// (where the single-instance lock lies) and a per-user data folder of their own, so that
// neither another test nor the user's own folders are touched. Every wait on one of them says,
// when it runs out, where that program stood (ProgramReport); their standard error is kept for
// that and shown once they have ended.

#include "BuildPaths.h"
#include "ProgramFiles.h"
#include "ProgramLog.h"
#include "ProgramReport.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

class ProgramProcesses : public ::testing::Test
{
protected:
    ~ProgramProcesses() override { killAll(); }

    // Ends every process still running; a fixture with folders of its own calls it first.
    void killAll()
    {
        for (const auto &started : processes) {
            if (started->report.signal(SIGKILL))
                started->report.waitForEnd(TestSupport::waitBound());
            started->report.echoErrorOutput();
        }
    }

    // The offscreen platform with no renderer chosen (the program draws in software), as the
    // program's tests run it; the entries of `extra` come on top.
    QProcessEnvironment environment(const QProcessEnvironment &extra = {}) const
    {
        QProcessEnvironment result = TestSupport::offscreenEnvironment();
        for (const QString &key : result.keys()) {
            if (unsetLocale && (key == "LANG" || key == "LANGUAGE" || key.startsWith("LC_")))
                result.remove(key);
        }
        result.insert("XDG_RUNTIME_DIR", runtime.path());
        result.insert("XDG_DATA_HOME", dataHome.path());
        result.insert("XDG_CONFIG_HOME", configHome.path());
        for (const QString &key : extra.keys())
            result.insert(key, extra.value(key));
        for (const QString &key : unset)
            result.remove(key);
        return result;
    }

    // Its standard output is read through the QProcess; its standard error lies in a file of
    // its report (errorOutput()).
    QProcess &run(const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        return runProgram(QStringLiteral(TEST_BIN_DIR "/acceptor"), arguments, extra);
    }

    QProcess &runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        return runIn(std::make_unique<QProcess>(), program, arguments, extra);
    }

    // As runProgram(), in a process of the caller's kind (one that sets its child up).
    QProcess &runIn(std::unique_ptr<QProcess> made, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &extra = {})
    {
        processes.push_back(std::make_unique<Started>());
        Started &started = *processes.back();
        started.process = std::move(made);
        QProcess &process = *started.process;
        process.setProcessEnvironment(environment(extra));
        // The program's own files tell where it stood; another program has none.
        const bool ours = program == QLatin1String(TEST_BIN_DIR "/acceptor");
        EXPECT_TRUE(started.report.start(process, program, arguments, ours ? appDataOf(arguments) : QString()))
            << process.errorString().toStdString();
        return process;
    }

    // Where the program keeps its files without a user-data folder on its command line.
    QString platformFolder() const { return dataHome.path() + "/Marlek/KivaloConnect"; }

    static QByteArray logOf(const QString &folder) { return TestSupport::logOf(folder); }

    // Until the log of `process` holds `text`, while it runs, within waitBound(baseMs); its
    // log lies in the user-data folder of its command line, or in `folder` when given.
    ::testing::AssertionResult waitForLog(QProcess &process, const QByteArray &text, int baseMs = 60000,
        const QString &folder = QString())
    {
        TestSupport::ProgramReport &report = reportOf(process);
        if (!folder.isEmpty())
            report.setAppData(folder);
        const QString logFolder = folder.isEmpty() ? appDataOf(process.arguments()) : folder;
        const QDeadlineTimer deadline(TestSupport::waitBound(baseMs));
        for (;;) {
            // Looked at once more after the end: the line may have come just before it.
            const bool running = report.running();
            if (TestSupport::logOf(logFolder).contains(text))
                return ::testing::AssertionSuccess();
            if (!running || deadline.hasExpired())
                break;
            QThread::msleep(50);
        }
        return ::testing::AssertionFailure()
            << report.unmet(QStringLiteral("\"%1\" in its log").arg(QString::fromUtf8(text))).toStdString();
    }

    // Until `process` has ended, within `boundMs`.
    ::testing::AssertionResult waitForEnd(QProcess &process, int boundMs = TestSupport::waitBound())
    {
        TestSupport::ProgramReport &report = reportOf(process);
        if (report.waitForEnd(boundMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << report.unmet(QStringLiteral("its end")).toStdString();
    }

    // Until `done` holds, looked at every 50 ms while `process` runs, within waitBound().
    ::testing::AssertionResult waitUntil(QProcess &process, const QString &what, const std::function<bool()> &done,
        int boundMs = TestSupport::waitBound())
    {
        TestSupport::ProgramReport &report = reportOf(process);
        const QDeadlineTimer deadline(boundMs);
        for (;;) {
            const bool running = report.running();
            if (done())
                return ::testing::AssertionSuccess();
            if (!running || deadline.hasExpired())
                break;
            QThread::msleep(50);
        }
        return ::testing::AssertionFailure() << report.unmet(what).toStdString();
    }

    // Where `process` stands, for the message of a wait for `what` of the test's own.
    std::string unmet(QProcess &process, const QString &what) { return reportOf(process).unmet(what).toStdString(); }

    // `signal` to `process` while it has not ended.
    bool send(QProcess &process, int signal) { return reportOf(process).signal(signal); }

    // What `process` wrote on its standard error.
    QByteArray errorOutput(QProcess &process) { return reportOf(process).errorOutput(); }

    TestSupport::ProgramReport &reportOf(const QProcess &process)
    {
        for (const auto &started : processes) {
            if (started->process.get() == &process)
                return started->report;
        }
        ADD_FAILURE() << "a process this fixture did not start";
        static TestSupport::ProgramReport none;
        return none;
    }

    // A folder for the processes of this test, kept until they have ended: one local to the
    // test's body would be removed while they still run, and what they write afterwards would
    // make it again and be left behind.
    const TestSupport::TempDir &folder()
    {
        folders.push_back(std::make_unique<TestSupport::TempDir>());
        return *folders.back();
    }

    // The value of --appData on a command line, else the platform's folder.
    QString appDataOf(const QStringList &arguments) const
    {
        for (int i = 0; i < arguments.size(); ++i) {
            if (arguments.at(i) == QLatin1String("--appData") && i + 1 < arguments.size())
                return arguments.at(i + 1);
            if (arguments.at(i).startsWith(QLatin1String("--appData=")))
                return arguments.at(i).mid(10);
        }
        return platformFolder();
    }

    struct Started
    {
        std::unique_ptr<QProcess> process;
        // Gone before its process.
        TestSupport::ProgramReport report;
    };

    // Without LANG, LANGUAGE or any LC_ variable: the system names no language.
    bool unsetLocale = false;
    TestSupport::TempDir runtime;
    TestSupport::TempDir dataHome;
    // The configuration folder, where a first start puts its entry that launches it at log-in.
    TestSupport::TempDir configHome;
    // Variables of the test's own environment that no process is given.
    QStringList unset;
    std::vector<std::unique_ptr<TestSupport::TempDir>> folders;
    std::vector<std::unique_ptr<Started>> processes;
};
