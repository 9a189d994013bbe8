/*
 * Reads back what the process-wide Logger wrote after a remembered file position. logPath() sets
 * the Logger up on its first call, clear() stores the current file size, and lines() reads from
 * there, with linesOf() filtering its result.
 */
#include "LogCapture.h"

#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace TestSupport {

namespace {

const int timeTextLength = 27;

QString logPath()
{
    // Declared before path, whose initializer uses it, and kept until the process ends. A log file
    // name that is already set stays in use.
    static QTemporaryDir dir;
    static const QString path = [] {
        Logger *logger = Logger::GetInstance();
        logger->SetLevel(Information | Error | Warning | Exception | Trace);
        logger->SetWrapSize(0xFFFFFFFFu);
        if (Logger::GetLoggerFileName().isEmpty())
            Logger::SetLoggerFileName(dir.filePath(QStringLiteral("Log.txt")));
        return Logger::GetLoggerFileName();
    }();
    return path;
}

} // namespace

LogCapture::LogCapture()
{
    clear();
}

void LogCapture::clear()
{
    m_start = QFileInfo(logPath()).size();
}

QStringList LogCapture::lines() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(m_start))
        return {};
    QStringList result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Drops the empty piece after the last line break too.
        if (line.size() > timeTextLength)
            result.append(QString::fromUtf8(line.mid(timeTextLength)));
    }
    return result;
}

QStringList LogCapture::linesOf(const char *category) const
{
    const QString field = QLatin1Char('|') + QString::fromUtf8(category) + QLatin1Char('|');
    QStringList result;
    for (const QString &line : lines()) {
        const int at = line.indexOf(field);
        if (at < 0)
            continue;
        // "|code|level|category|message" -> "level|message"
        const int levelStart = line.indexOf(QLatin1Char('|'), 1) + 1;
        // For "|10|Information|Category::method|message" the level starts at 4 and the field at
        // 15, which gives "Information|message".
        result.append(line.mid(levelStart, at - levelStart) + QLatin1Char('|') + line.mid(at + field.size()));
    }
    return result;
}

} // namespace TestSupport
