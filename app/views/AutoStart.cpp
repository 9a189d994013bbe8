/*
 * Switches launch at log-in on and off by writing or removing one desktop entry in the user's
 * autostart folder. The file is the only state: each question is answered by reading it again, so
 * a change made by the desktop or the user counts at once. Failures go to the log and, when asked
 * for, back to the caller. updateAutoStartup() builds on the other two operations to keep an
 * active entry pointing at the running program.
 */
#include "AutoStart.h"

#include "DesktopEntry.h"
#include "Logger.h"
#include "StateHelpers.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

const char kEntryName[] = "com.marlek.KivaloConnect.desktop";
// An entry is a few lines; anything larger is none of ours.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

// A missing, unreadable or oversized file gives an empty map, which isLaunchAtStartup() takes as
// off.
QMap<QString, QString> readEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes)
        return {};
    return DesktopEntry::mainGroup(file.read(kMaxEntryBytes));
}

// Failure gives an empty array, which never equals a generated entry, so the caller goes on to
// write a new one.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() <= kMaxEntryBytes ? file.read(kMaxEntryBytes) : QByteArray();
}

// The program that runs, as the kernel names it: a link to it is no program of its own.
QString runningProgram()
{
    return QCoreApplication::applicationFilePath();
}

// The system error number goes into the log, while the reason goes to the caller, who may pass
// null for it.
void tellNotDone(const char *category, const QString &what, const QString &path, int number,
    const StateHelpers::NotWritten &reason, StateHelpers::NotWritten *why)
{
    Logger::LogError(0, category,
        QStringLiteral("Not stored: %1 (%2 could not be written: %3)").arg(what, path, qt_error_string(number)));
    if (why)
        *why = reason;
}

} // namespace

QString AutoStart::entryPath()
{
    // A relative XDG_CONFIG_HOME is not to be trusted, so it counts as unset.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/") + QLatin1String(kEntryName);
}

QByteArray AutoStart::entryFor(const QString &program)
{
    const QString exec = DesktopEntry::execOf({ program, QStringLiteral("--hideSplashScreen") });
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Marlek Strandel\n"
                             "Exec=")
        + DesktopEntry::escaped(exec).toUtf8()
        + QByteArrayLiteral("\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

bool AutoStart::isLaunchAtStartup()
{
    const QMap<QString, QString> entry = readEntry(entryPath());
    // A desktop starts no entry it hides, nor one its own settings turned off.
    return !entry.isEmpty() && entry.value(QStringLiteral("Hidden")) != QLatin1String("true")
        && entry.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

bool AutoStart::setLaunchAtStartup(bool launch, StateHelpers::NotWritten *why)
{
    const char category[] = "AutoStart::setLaunchAtStartup";
    const QString path = entryPath();
    const QFileInfo info(path);
    const QString folder = info.path();
    if (launch) {
        const QByteArray entry = entryFor(runningProgram());
        // The whole content is compared, so an entry that was hidden or turned off differs and is
        // replaced.
        if (bytesOf(path) == entry)
            return true;
        QFileDevice::FileError error = QFileDevice::NoError;
        int number = 0;
        // Cleared first so that an error left by an earlier call is not taken for mkpath's own.
        errno = 0;
        if (!QDir().mkpath(folder)) {
            // The last mkdir's own error, where Qt kept it.
            number = errno != 0 ? errno : EACCES;
        } else if (WholeFile::write(path, entry, &error, WholeFile::Access::AsReplaced, &number)) {
            Logger::LogInformation(category, QStringLiteral("Launch at startup: on (%1)").arg(path));
            return true;
        }
        tellNotDone(category, QStringLiteral("launch at startup on"), path, number,
            StateHelpers::whyNotWrittenOf(folder, entry.size(), info.fileName()), why);
        return false;
    }
    // exists() follows links, so a link to a missing file counts as absent; the second test makes
    // sure it is still removed.
    if (!info.exists() && !info.isSymLink())
        return true;
    // Removes the entry itself; if that is a link, its target stays.
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        // Saved at once, since the calls that follow may change errno.
        const int number = errno;
        tellNotDone(category, QStringLiteral("launch at startup off"), path, number,
            StateHelpers::whyNotWrittenOf(folder, 0), why);
        return false;
    }
    WholeFile::syncFolder(folder);
    Logger::LogInformation(category, QStringLiteral("Launch at startup: off (%1 removed)").arg(path));
    return true;
}

void AutoStart::updateAutoStartup()
{
    // Without this check the write at the end would turn on an entry that is missing or switched
    // off.
    if (!isLaunchAtStartup())
        return;
    const QString program = runningProgram();
    const std::optional<QStringList> arguments
        = DesktopEntry::argumentsOf(readEntry(entryPath()).value(QStringLiteral("Exec")));
    // Only the program is compared, so an entry with other options for the same program stays as
    // it is.
    if (arguments && !arguments->isEmpty() && arguments->first() == program)
        return;
    Logger::LogInformation("AutoStart::updateAutoStartup",
        QStringLiteral("The entry started %1; now %2")
            .arg(arguments && !arguments->isEmpty() ? arguments->first() : QStringLiteral("nothing"), program));
    setLaunchAtStartup(true);
}
