#pragma once

#include "ILogger.h"
#include "bedrock_export.h"

#include <QMutex>
#include <QString>
#include <atomic>

// One bit per level; the level mask of Logger is a set of these.
enum LogValues {
    Information = 1,
    Error = 2,
    Warning = 4,
    Exception = 8,
    Trace = 0x8000,
};

// The process-wide log writer. Each line is "<UTC time>|code|level|category|message" and goes
// to the file in one unbuffered write() on a descriptor kept open in append mode, so a crash
// never loses a line that was logged and two threads' lines never interleave.
class BEDROCK_EXPORT Logger
{
public:
    // A logger of its own (tests, benchmarks); the process logs through GetInstance().
    Logger();
    virtual ~Logger();

    static Logger *GetInstance();
    static void SetLoggerFileName(const QString &path);
    static QString GetLoggerFileName();
    static QString GetPrevLoggerFileName();

    static void LogInformation(const char *category, const QString &message);
    static void LogError(unsigned int code, const char *category, const QString &message);
    static void LogWarning(const char *category, const QString &message);
    static void LogTrace(const char *category, const QString &message);
    static void LogException(unsigned int code, const char *category, const QString &message);
    static void LogUnknownException(unsigned int code, const char *category);
    static void Cleanup();

    void SetLevel(int mask) { m_level.store(mask, std::memory_order_relaxed); }
    int GetLevel() const { return m_level.load(std::memory_order_relaxed); }
    void SetWrapSize(unsigned int bytes) { m_wrapSize.store(bytes, std::memory_order_relaxed); }
    unsigned int GetWrapSize() const { return m_wrapSize.load(std::memory_order_relaxed); }

    // The path is taken once; later calls are ignored, and so is a relative path.
    void SetFileName(const QString &path);
    QString FileName() const;
    QString PrevFileName() const;

    void Log(LogValues level, unsigned int code, const char *category, const QString &message);
    void DoLog(unsigned int code, const char *category, const char *levelName, const QString &message);

protected:
    // Guards the path and every file operation.
    QRecursiveMutex &Mutex() const { return m_mutex; }
    // The open log file, or -1 (tests make its writes fail).
    int FileDescriptor() const { return m_fd; }
    // "yyyy-MM-dd hh:mm:ss.zzz UTC", 27 characters, without a terminating NUL.
    static void FormatTime(qint64 msSinceEpoch, char *out);

private:
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // With the mutex held.
    bool openFile();
    void closeFile();
    bool fileStillAtPath() const;
    void wrapFile();
    bool writeLine(const char *data, qint64 size, qint64 &written);
    // Writes the time text and returns the time in milliseconds since 1970.
    qint64 formatTime(char *out);

    std::atomic<int> m_level;
    QString m_path;
    QByteArray m_encodedPath;
    QByteArray m_encodedPrevPath;
    std::atomic<bool> m_hasPath { false };
    std::atomic<unsigned int> m_wrapSize;
    mutable QRecursiveMutex m_mutex;

    int m_fd = -1;
    // Which file the descriptor holds, to notice a file deleted or renamed behind its back.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = 0;
    qint64 m_checkedMs = -1;
    // The time text of the second last formatted.
    qint64 m_stampSecond = -1;
    char m_stamp[27] = {};

    static std::atomic<Logger *> iInstance;
};
