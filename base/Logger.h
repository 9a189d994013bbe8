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

// The process-wide log writer. Each line is "<UTC time>|code|level|category|message" and is
// appended by opening and closing the file, so a crash never loses buffered lines.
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

    // The path is taken once; later calls are ignored.
    void SetFileName(const QString &path);
    QString FileName() const;
    QString PrevFileName() const;

    void Log(LogValues level, unsigned int code, const char *category, const QString &message);
    void DoLog(unsigned int code, const char *category, const char *levelName, const QString &message);

protected:
    // Guards the path and every file operation.
    QRecursiveMutex &Mutex() const { return m_mutex; }

private:
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    std::atomic<int> m_level;
    QString m_path;
    std::atomic<bool> m_hasPath { false };
    std::atomic<unsigned int> m_wrapSize;
    mutable QRecursiveMutex m_mutex;

    static std::atomic<Logger *> iInstance;
};
