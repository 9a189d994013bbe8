#pragma once

// The real program as separate processes. The processes of one test share a runtime folder
// (where the single-instance lock lies) and a per-user data folder of their own, so that
// neither another test nor the user's own folders are touched.

#include "BuildPaths.h"
#include "ProgramFiles.h"
#include "ProgramLog.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

class ProgramProcesses : public ::testing::Test
{
protected:
    ~ProgramProcesses() override { killAll(); }

    // Ends every process still running; a fixture with folders of its own calls it first.
    void killAll()
    {
        for (const auto &process : processes) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(pid_t(process->processId()), SIGKILL);
                process->waitForFinished(TestSupport::waitBound());
            }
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
        for (const QString &key : extra.keys())
            result.insert(key, extra.value(key));
        for (const QString &key : unset)
            result.remove(key);
        return result;
    }

    QProcess &run(const QStringList &arguments, const QProcessEnvironment &extra = {},
        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        return runProgram(QStringLiteral(TEST_BIN_DIR "/acceptor"), arguments, extra, channels);
    }

    QProcess &runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &extra = {},
        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        return runIn(std::make_unique<QProcess>(), program, arguments, extra, channels);
    }

    // As runProgram(), in a process of the caller's kind (one that sets its child up).
    QProcess &runIn(std::unique_ptr<QProcess> made, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &extra = {}, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        processes.push_back(std::move(made));
        QProcess &process = *processes.back();
        process.setProcessEnvironment(environment(extra));
        process.setProcessChannelMode(channels);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(TestSupport::waitBound()));
        return process;
    }

    // Where the program keeps its files without a user-data folder on its command line.
    QString platformFolder() const { return dataHome.path() + "/Marlek/KivaloConnect"; }

    static QByteArray logOf(const QString &folder) { return TestSupport::logOf(folder); }
    static bool waitForLog(const QString &folder, const QByteArray &text, int baseMs = 60000)
    {
        return TestSupport::waitForLog(folder, text, baseMs);
    }

    // Without LANG, LANGUAGE or any LC_ variable: the system names no language.
    bool unsetLocale = false;
    TestSupport::TempDir runtime;
    TestSupport::TempDir dataHome;
    // Variables of the test's own environment that no process is given.
    QStringList unset;
    std::vector<std::unique_ptr<QProcess>> processes;
};
