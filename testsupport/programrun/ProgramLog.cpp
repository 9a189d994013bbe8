/*
 * Reads the program's Log.txt from disk while another process may still be writing it. A caller
 * takes a LogEnd before starting a process and hands it back later, so that lines of earlier runs
 * stay out of what is read or waited for. The two waits poll every 50 ms, and parsing drops what
 * does not have the form of a log line.
 */
#include "ProgramLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

namespace TestSupport {

QList<LogLine> parseLog(const QByteArray &text)
{
    QList<LogLine> lines;
    for (const QByteArray &raw : text.split('\n')) {
        const int bar = raw.indexOf('|');
        if (bar < 0)
            continue;
        // The text carries " UTC", which the format does not know, so it is cut off first. The
        // result counts as local time until the time spec is set below, which relabels it without
        // shifting the hour.
        QDateTime at = QDateTime::fromString(QString::fromLatin1(raw.left(bar)).remove(QStringLiteral(" UTC")),
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        if (!at.isValid())
            continue;
        at.setTimeSpec(Qt::UTC);
        const QList<QByteArray> fields = raw.mid(bar + 1).split('|');
        if (fields.size() < 4)
            continue;
        LogLine line;
        line.ms = at.toMSecsSinceEpoch();
        line.category = QString::fromUtf8(fields[2]);
        // Cut from the raw line, not taken from fields[3], so that a message keeps its own bars.
        // After "0|Information|Category|a|b" it skips 1 + 11 + 8 bytes and 3 bars and yields
        // "a|b".
        line.message = QString::fromUtf8(raw.mid(bar + 1 + fields[0].size() + fields[1].size() + fields[2].size() + 3));
        lines.append(line);
    }
    return lines;
}

QByteArray logOf(const QString &folder)
{
    QFile file(folder + "/Log.txt");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitForLog(const QString &folder, const QByteArray &text, int baseMs)
{
    const QDeadlineTimer deadline(waitBound(baseMs));
    while (!logOf(folder).contains(text)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

namespace {

quint64 inodeOf(const QFile &file)
{
    struct stat status {};
    return ::fstat(file.handle(), &status) == 0 ? quint64(status.st_ino) : 0;
}

// Opens the log where `end` left it when it is the same file, else at its start.
bool openAfter(QFile &file, const LogEnd &end)
{
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file smaller than at the mark was emptied since, so it is read from its start although the
    // inode is the same.
    if (end.file && inodeOf(file) == end.file && file.size() >= end.size)
        file.seek(end.size);
    return true;
}

} // namespace

LogEnd logEnd(const QString &folder)
{
    QFile file(folder + "/Log.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return { inodeOf(file), file.size() };
}

QByteArray logSince(const QString &folder, const LogEnd &end)
{
    QFile file(folder + "/Log.txt");
    return openAfter(file, end) ? file.readAll() : QByteArray();
}

LogLine waitForLogLine(const QString &folder, const QString &category, const QRegularExpression &message,
    const std::function<bool()> &running, int boundMs, const LogEnd &from)
{
    const QDeadlineTimer deadline(boundMs);
    QFile file(folder + "/Log.txt");
    QByteArray pending;
    const QByteArray marker = "|" + category.toUtf8() + "|";
    for (;;) {
        if (file.isOpen() || openAfter(file, from)) {
            pending += file.readAll();
            // The program may be in the middle of a line. Text after the last line break stays in
            // `pending` until its rest arrives, so a message is matched whole.
            const int end = pending.lastIndexOf('\n');
            if (end >= 0) {
                const QByteArray complete = pending.left(end + 1);
                pending.remove(0, end + 1);
                if (complete.contains(marker)) {
                    for (const LogLine &line : parseLog(complete)) {
                        if (line.category == category && message.match(line.message).hasMatch())
                            return line;
                    }
                }
            }
        }
        if (deadline.hasExpired() || !running())
            return {};
        QThread::msleep(50);
    }
}

} // namespace TestSupport
