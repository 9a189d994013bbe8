#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Days since 1970-01-01 to the civil date (proleptic Gregorian), without the time-zone lock
// that gmtime_r takes.
void civilDate(qint64 days, int &year, int &month, int &day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

char *digits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The length of "yyyy-MM-dd hh:mm:ss.zzz UTC".
constexpr int kTimeTextLength = 27;

} // namespace

Logger::Logger()
    : m_level(Information | Error | Warning | Exception)
    , m_wrapSize(0x100000)
{ }

Logger::~Logger()
{
    closeFile();
}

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
    // A relative path would put the log wherever the process happens to run.
    if (!m_path.isEmpty() || QFileInfo(path).isRelative())
        return;
    m_path = path;
    m_encodedPath = QFile::encodeName(m_path);
    m_encodedPrevPath = QFile::encodeName(PrevFileName());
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

    // Everything but the time is formatted before the lock is taken.
    QString fields;
    fields.reserve(message.size() + 48);
    fields += QLatin1Char('|');
    fields += QString::number(code);
    fields += QLatin1Char('|');
    fields += QLatin1String(levelName);
    fields += QLatin1Char('|');
    fields += QString::fromUtf8(category ? category : "");
    fields += QLatin1Char('|');
    fields += message;
    fields.remove(QLatin1Char('\r'));
    fields.remove(QLatin1Char('\n'));
    const QByteArray body = fields.toUtf8();

    QByteArray line(kTimeTextLength + body.size() + 1, Qt::Uninitialized);
    std::memcpy(line.data() + kTimeTextLength, body.constData(), size_t(body.size()));
    line.data()[line.size() - 1] = '\n';

    // A line waits at most a second; after that it is dropped rather than holding up its thread.
    if (!m_mutex.tryLock(1000))
        return;
    // Taken under the lock, so that the file's lines stay in time order.
    const qint64 ms = formatTime(line.data());
    // A file deleted or renamed from outside is made anew by the first line of a later
    // millisecond: a line costs one write(), and a burst of lines one look at the path a
    // millisecond.
    if (m_fd < 0 || (ms != m_checkedMs && !fileStillAtPath()))
        openFile();
    m_checkedMs = ms;
    if (m_fd >= 0 && m_size > qint64(GetWrapSize()))
        wrapFile();
    qint64 written = 0;
    if (m_fd >= 0 && !writeLine(line.constData(), line.size(), written)) {
        // Once more on a fresh descriptor (a full disk, a descriptor gone bad); then the line is
        // lost. A line begun is finished, not written twice.
        closeFile();
        if (openFile())
            writeLine(line.constData(), line.size(), written);
    }
    m_mutex.unlock();
}

void Logger::FormatTime(qint64 msSinceEpoch, char *out)
{
    const qint64 ms = msSinceEpoch >= 0 ? msSinceEpoch % 1000 : (1000 + msSinceEpoch % 1000) % 1000;
    const qint64 second = (msSinceEpoch - ms) / 1000;
    const qint64 days = second >= 0 ? second / 86400 : (second - 86399) / 86400;
    const int inDay = int(second - days * 86400);
    int year = 0, month = 0, day = 0;
    civilDate(days, year, month, day);
    char *p = digits(out, year, 4);
    *p++ = '-';
    p = digits(p, month, 2);
    *p++ = '-';
    p = digits(p, day, 2);
    *p++ = ' ';
    p = digits(p, inDay / 3600, 2);
    *p++ = ':';
    p = digits(p, inDay / 60 % 60, 2);
    *p++ = ':';
    p = digits(p, inDay % 60, 2);
    *p++ = '.';
    p = digits(p, int(ms), 3);
    std::memcpy(p, " UTC", 4);
}

qint64 Logger::formatTime(char *out)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ms = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // The date and time of day change once a second; only the milliseconds are new each line.
    if (qint64(now.tv_sec) != m_stampSecond) {
        FormatTime(qint64(now.tv_sec) * 1000, m_stamp);
        m_stampSecond = qint64(now.tv_sec);
    }
    std::memcpy(out, m_stamp, kTimeTextLength);
    digits(out + kTimeTextLength - 7, int(now.tv_nsec / 1000000), 3);
    return ms;
}

bool Logger::openFile()
{
    closeFile();
    m_fd = ::open(m_encodedPath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        return false;
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        closeFile();
        return false;
    }
    m_device = quint64(info.st_dev);
    m_inode = quint64(info.st_ino);
    m_size = qint64(info.st_size);
    return true;
}

void Logger::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool Logger::fileStillAtPath() const
{
    struct stat info {};
    return ::stat(m_encodedPath.constData(), &info) == 0 && quint64(info.st_dev) == m_device
        && quint64(info.st_ino) == m_inode;
}

void Logger::wrapFile()
{
    closeFile();
    ::unlink(m_encodedPrevPath.constData());
    // A failed rename leaves the line to go to the oversized file.
    ::rename(m_encodedPath.constData(), m_encodedPrevPath.constData());
    openFile();
}

bool Logger::writeLine(const char *data, qint64 size, qint64 &written)
{
    // One write() as a rule; only a short write (a nearly full disk) leaves a rest to go after it.
    while (written < size) {
        const ssize_t n = ::write(m_fd, data + written, size_t(size - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
        m_size += n;
    }
    return true;
}
