/*
 * Sets up the folders of one program run, starts the program in them and stops it by force. The
 * user data and watches are written first, then start() launches the process through the report,
 * which keeps its pid, its end and its error output. The log position taken at each start limits
 * later reads and waits to that run.
 */
#include "ProgramRun.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace TestSupport {

ProgramRun::ProgramRun(const QString &root)
    : appData(root + "/appData")
    , home(root + "/home")
    , watches(root + "/watches")
    , runtime(root + "/runtime")
{
    for (const QString &dir : { appData, home, watches, runtime })
        QDir().mkpath(dir);
    // Qt expects a runtime folder that belongs to its owner alone and warns about wider
    // permissions.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs while the process and the report still exist, so the last error output is shown before they
// go.
ProgramRun::~ProgramRun()
{
    stop();
}

bool ProgramRun::writeUserData(const QByteArray &environment) const
{
    // `environment` comes last, so its lines fall under [Environment] after the two set here.
    return TestSupport::writeUserData(appData,
        QByteArray("[App]\nPreferencesTokenKey=") + kShippedTokenKey + "\n[Environment]\nLogWrapSize=1000000000\nActivityHomePath="
            + home.toUtf8() + "/Activities\n" + environment);
}

bool ProgramRun::writeWatch(const QString &muid, const QList<QPair<QString, QByteArray>> &files) const
{
    const QByteArray preferences = watchPreferences(muid, QStringLiteral("bench-token"), QStringLiteral("bench-secret"),
        QString(), QStringLiteral("Bench"));
    // Nothing has been written to the watch's folder at this point.
    if (preferences.isEmpty())
        return false;
    return TestSupport::writeWatch(watches, muid,
        R"({"hwRev": 1, "swVer": "1.2.3", "productId": 2012, "recoveryMode": 0, "bluetoothVer": 0, "batteryPercent": 100})",
        QList<QPair<QString, QByteArray>> { { "0x00f20000", preferences }, { "0x00850000", R"({"version": 1})" } } + files);
}

void ProgramRun::start(const QString &program, const QStringList &extra, const QString &cacheDir)
{
    // The later inserts replace the values of the system's environment, so the user's own settings
    // and cache stay out of the run.
    QProcessEnvironment environment = offscreenEnvironment();
    environment.insert("XDG_CACHE_HOME", cacheDir.isEmpty() ? home + "/.cache" : cacheDir);
    environment.insert("HOME", home);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Must come before the start, or the program's first lines would count as earlier ones.
    m_logStart = logEnd(appData);
    const QStringList arguments = QStringList { "--appData", appData, "--watches", watches } + extra;
    // With a launcher of "a", "-b" the command is "a -b program --appData …", and the process
    // watched and signalled is the one started as "a".
    if (launcher.isEmpty())
        m_report.start(m_process, program, arguments, appData, errorFile);
    else
        m_report.start(m_process, launcher.first(), launcher.mid(1) + QStringList { program } + arguments, appData, errorFile);
    startedMs = m_report.startedMs();
}

void ProgramRun::stop()
{
    // False when nothing runs, so stopping twice or before a start is harmless. Waiting for the
    // end lets the echo below show the output whole.
    if (m_report.signal(SIGKILL))
        m_report.waitForEnd(waitBound(10000));
    m_report.echoErrorOutput();
}

LogLine ProgramRun::waitFor(const QString &category, const QRegularExpression &message, int boundMs) const
{
    return waitForLogLine(appData, category, message, [this] { return running(); }, boundMs, m_logStart);
}

} // namespace TestSupport
