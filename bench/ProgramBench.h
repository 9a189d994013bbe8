#pragma once

// What the benches that run the program against the web-service stand-in share: a run folder
// (kept and named on stderr with BENCH_KEEP=1, for its logs and record) and the stand-in,
// started for visits with its record in that folder.

#include "BuildPaths.h"
#include "StandInProcess.h"

#include <QTemporaryDir>

#include <cstdio>

class ProgramBench
{
public:
    // False, with a line on stderr, when the folder or the stand-in did not come up.
    bool start()
    {
        if (!m_root.isValid()) {
            std::fprintf(stderr, "no run folder\n");
            return false;
        }
        if (qEnvironmentVariableIntValue("BENCH_KEEP")) {
            m_root.setAutoRemove(false);
            std::fprintf(stderr, "run folder %s\n", qPrintable(m_root.path()));
        }
        if (!standIn.startForVisits(QStringLiteral(STANDIN_PROGRAM), record())) {
            std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(standIn.failure));
            return false;
        }
        return true;
    }

    QString path() const { return m_root.path(); }
    QString filePath(const QString &name) const { return m_root.filePath(name); }
    // The stand-in's record of the files it received.
    QString record() const { return m_root.filePath(QStringLiteral("received.jsonl")); }

    TestSupport::StandInProcess standIn;

private:
    QTemporaryDir m_root;
};
