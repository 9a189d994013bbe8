#pragma once

// The program's log ("Log.txt" in its user-data folder) read back from outside.

#include "TestWait.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>

namespace TestSupport {

// One line of the program's log: its time and the text after it.
struct LogLine
{
    qint64 ms = 0;
    QString category;
    QString message;
};

// "2026-12-16 03:13:26.123 UTC|0|Information|Category|message"
QList<LogLine> parseLog(const QByteArray &text);

// The log of the program whose user-data folder is `folder`, whole; empty while there is none.
QByteArray logOf(const QString &folder);

// Until the log holds `text`, within waitBound(baseMs).
bool waitForLog(const QString &folder, const QByteArray &text, int baseMs = 60000);

// Where `folder`'s log ends now: what a process started next writes comes after it. A log
// moved away or made anew since is another file, read whole.
struct LogEnd
{
    quint64 file = 0; // inode, 0 when there was no log
    qint64 size = 0;
};
LogEnd logEnd(const QString &folder);
// What the log gained since `end`.
QByteArray logSince(const QString &folder, const LogEnd &end);

// The first line of `folder`'s log after `from` whose category and message match, waited for
// while `running` holds; null ms when none came within `boundMs`. Reads only what the log
// gained since the last look, so that the waiting costs the program next to nothing.
LogLine waitForLogLine(const QString &folder, const QString &category, const QRegularExpression &message,
    const std::function<bool()> &running, int boundMs = waitBound(), const LogEnd &from = {});

} // namespace TestSupport
