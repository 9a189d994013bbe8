#include "Logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

ILogger::~ILogger() = default;

std::atomic<Logger *> Logger::iInstance { nullptr };

namespace {

QMutex &creationMutex()
{
    static QMutex mutex;
    return mutex;
}

const char *levelName(LogValues level)
{
    switch (level) {
    case Information:
        return "Information";
    case Error:
        return "Error";
    case Warning:
        return "Warning";
    case Exception:
        return "Exception";
    case Trace:
        return "Trace";
    }
    return nullptr;
}

} // namespace

Logger::Logger()
    : m_level(Information | Error | Warning | Exception)
    , m_wrapSize(0x100000)
{ }

Logger::~Logger() = default;

Logger *Logger::GetInstance()
{
    QMutex &creation = creationMutex();
    if (Logger *logger = iInstance.load(std::memory_order_acquire))
        return logger;
    QMutexLocker locker(&creation);
    Logger *logger = iInstance.load(std::memory_order_relaxed);
    if (!logger) {
        logger = new Logger;
        iInstance.store(logger, std::memory_order_release);
    }
    return logger;
}

void Logger::SetLoggerFileName(const QString &path)
{
    GetInstance()->SetFileName(path);
}

QString Logger::GetLoggerFileName()
{
    return GetInstance()->FileName();
}

QString Logger::GetPrevLoggerFileName()
{
    return GetInstance()->PrevFileName();
}

void Logger::LogInformation(const char *category, const QString &message)
{
    GetInstance()->Log(Information, 10, category, message);
}

void Logger::LogError(unsigned int code, const char *category, const QString &message)
{
    GetInstance()->Log(Error, code, category, message);
}

void Logger::LogWarning(const char *category, const QString &message)
{
    GetInstance()->Log(Warning, 30, category, message);
}

void Logger::LogTrace(const char *category, const QString &message)
{
    GetInstance()->Log(Trace, 20, category, message);
}

void Logger::LogException(unsigned int code, const char *category, const QString &message)
{
    GetInstance()->Log(Exception, code, category, message);
}

void Logger::LogUnknownException(unsigned int code, const char *category)
{
    GetInstance()->Log(Exception, code, category, QStringLiteral("Unknown exception has been caught."));
}

void Logger::Cleanup()
{
    Logger *logger = GetInstance();
    {
        QMutexLocker locker(&creationMutex());
        iInstance.store(nullptr, std::memory_order_release);
    }
    delete logger;
}

void Logger::SetFileName(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    if (!m_path.isEmpty())
        return;
    m_path = path;
    m_hasPath.store(!m_path.isEmpty(), std::memory_order_release);
}

QString Logger::FileName() const
{
    QMutexLocker locker(&m_mutex);
    return m_path;
}

QString Logger::PrevFileName() const
{
    QMutexLocker locker(&m_mutex);
    return QFileInfo(m_path).absolutePath() + QDir::separator() + QStringLiteral("Log.prev.txt");
}

void Logger::Log(LogValues level, unsigned int code, const char *category, const QString &message)
{
    if ((GetLevel() & level) != level)
        return;
    if (const char *name = levelName(level))
        DoLog(code, category, name, message);
}

void Logger::DoLog(unsigned int code, const char *category, const char *levelName, const QString &message)
{
    // Lines before the file is named are lost, not kept for later.
    if (!m_hasPath.load(std::memory_order_acquire))
        return;
    // A line waits at most a second; after that it is dropped rather than holding up its thread.
    if (!m_mutex.tryLock(1000))
        return;

    const QString time = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
        + QStringLiteral(" UTC");
    QString line = QStringLiteral("|%1|%2|%3|%4")
                       .arg(QString::number(code), QString::fromUtf8(levelName),
                           QString::fromUtf8(category ? category : ""), message);
    line.remove(QLatin1Char('\r'));
    line.remove(QLatin1Char('\n'));

    if (QFileInfo(m_path).size() > qint64(GetWrapSize())) {
        const QString prev = PrevFileName();
        if (QFile::exists(prev))
            QFile::remove(prev);
        QFile::rename(m_path, prev);
    }

    QFile file(m_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        file.write(time.toUtf8() + line.toUtf8() + '\n');
        file.close();
    }
    m_mutex.unlock();
}
