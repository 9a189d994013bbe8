#pragma once

// The real program run from outside, for the benchmarks that time it: the web-service
// stand-in as a process, a user-data folder with accepted terms and the token key, a folder
// of simulated watches, the program itself under the offscreen platform, and its log read
// back line by line with the times the log gave them.

#include "Preferences.h"
#include "SystemConfig.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/types.h>

namespace Bench {

constexpr char kTokenKey[] = "R4T8M2W6Q1Z5";

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that no compression or cache makes cheaper, the same for every run.
inline QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random() & 0xFF);
    return bytes;
}

// Milliseconds since the epoch, on the clock the program's log uses.
inline qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The web-service stand-in as a process, answering every upload finished at its first poll;
// it prints its ports once it listens. Its replies folder (beside the record) holds what a
// visit's services answer: a firmware description with the watch's own version.
class StandIn
{
public:
    bool start(const QString &program, const QString &record)
    {
        const QString replies = QFileInfo(record).absolutePath() + "/replies";
        if (!writeFile(replies + "/firmware",
                "<?xml version=\"1.0\"?>\n<FirmwareInfo><Major>1</Major><Minor>2</Minor><Build>3</Build>"
                "<URL>0x000000f0</URL></FirmwareInfo>\n"))
            return false;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, { "--record", record, "--replies", replies, "--pending-polls", "0" });
        if (!m_process.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(20000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired() && m_process.waitForReadyRead(int(deadline.remainingTime())))
            out += m_process.readAllStandardOutput();
        const QRegularExpressionMatch ready
            = QRegularExpression(R"(^ready port=(\d+) control=(\d+) untrusted=\d+ config=(\S+))").match(QString::fromLatin1(out));
        if (!ready.hasMatch())
            return false;
        port = ready.captured(1).toUShort();
        configUrl = ready.captured(3);
        return true;
    }
    ~StandIn()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString url(const QString &path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path); }

    quint16 port = 0;
    QString configUrl;

private:
    QProcess m_process;
};

// One line of the program's log: its time and the text after it.
struct LogLine
{
    qint64 ms = 0;
    QString category;
    QString message;
};

// "2026-12-16 03:13:26.123 UTC|0|Information|Category|message"
inline QList<LogLine> parseLog(const QByteArray &text)
{
    QList<LogLine> lines;
    for (const QByteArray &raw : text.split('\n')) {
        const int bar = raw.indexOf('|');
        if (bar < 0)
            continue;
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
        line.message = QString::fromUtf8(raw.mid(bar + 1 + fields[0].size() + fields[1].size() + fields[2].size() + 3));
        lines.append(line);
    }
    return lines;
}

// Resident memory of a process in KiB, 0 when it is gone.
inline qint64 residentKb(qint64 pid)
{
    for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// The program with its own user-data, home and runtime folders below `root`.
class Program
{
public:
    explicit Program(const QString &root)
        : appData(root + "/appData")
        , home(root + "/home")
        , watches(root + "/watches")
        , runtime(root + "/runtime")
    {
        for (const QString &dir : { appData, home, watches, runtime })
            QDir().mkpath(dir);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~Program() { stop(); }

    // Terms accepted, the token key and the given [Environment] lines; the log does not wrap
    // within a run, so that it is read whole.
    bool writeUserData(const QByteArray &environment) const
    {
        const QByteArray prefs = QByteArray("[App]\nPreferencesTokenKey=") + kTokenKey
            + "\n[Environment]\nLogWrapSize=1000000000\nActivityHomePath=" + home.toUtf8() + "/Activities\n" + environment;
        return writeFile(appData + "/prefs.ini", prefs) && writeFile(appData + "/LegalTermsFile1", "accepted\n");
    }

    // A registered simulated watch that starts with the program, holding `files` (id, bytes).
    bool writeWatch(const QString &muid, const QList<QPair<QString, QByteArray>> &files) const
    {
        const QString dir = watches + "/" + muid;
        // The tokens are encoded with the key of this user-data folder.
        SystemConfig::SetDesktopFolders(appData, home);
        Preferences preferences(muid);
        preferences.SetWatchName(QStringLiteral("Bench"));
        preferences.SaveKivaloTokens(QStringLiteral("bench-token"), QStringLiteral("bench-secret"));
        QByteArray document;
        if (!preferences.Serialize(document))
            return false;
        bool ok = writeFile(dir + "/devinfo",
                      R"({"hwRev": 1, "swVer": "1.2.3", "productId": 2012, "recoveryMode": 0, "bluetoothVer": 0, "batteryPercent": 100})")
            && writeFile(dir + "/autostart", "") && writeFile(dir + "/0x00f20000", document)
            && writeFile(dir + "/0x00850000", R"({"version": 1})");
        for (const auto &file : files)
            ok = ok && writeFile(dir + "/" + file.first, file.second);
        return ok;
    }

    // `cacheDir`, when given, is the per-user cache (Qt keeps compiled QML there), shared by
    // runs as a user's starts share it.
    void start(const QString &program, const QStringList &extra = {}, const QString &cacheDir = QString())
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CACHE_HOME", cacheDir.isEmpty() ? home + "/.cache" : cacheDir);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform has no OpenGL.
        environment.insert("QT_QUICK_BACKEND", "software");
        environment.insert("HOME", home);
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("XDG_DATA_HOME", home + "/.local/share");
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!errorFile.isEmpty())
            m_process.setStandardErrorFile(errorFile, QIODevice::Append);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        startedMs = nowMs();
        m_process.start(program, QStringList { "--appData", appData, "--watches", watches } + extra);
        m_process.waitForStarted(10000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    QList<LogLine> log() const { return parseLog(readFile(appData + "/Log.txt")); }

    // The first line whose category and message match, waited for; null ms when none came.
    // Reads only what the log gained since the last look, so that the waiting costs the
    // program next to nothing.
    LogLine waitFor(const QString &category, const QRegularExpression &message, int timeoutMs) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        QFile file(appData + "/Log.txt");
        QByteArray pending;
        const QByteArray marker = "|" + category.toUtf8() + "|";
        for (;;) {
            if (file.isOpen() || file.open(QIODevice::ReadOnly)) {
                pending += file.readAll();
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

    qint64 residentKb() const { return Bench::residentKb(pid()); }

    const QString appData;
    const QString home;
    const QString watches;
    const QString runtime;
    // When set, the program's standard error is appended to this file instead of forwarded.
    QString errorFile;
    qint64 startedMs = 0;

private:
    QProcess m_process;
};

} // namespace Bench
