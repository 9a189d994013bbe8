/*
 * Answers questions about the operating system from fixed values and two small tables, asking
 * nothing of the system itself. The minimum-OS check maps a code to a level and compares that with
 * the running level.
 */
#include "SysInfo.h"

#include "Logger.h"

#include <QMap>

namespace {

const int runningLevel = 1;

const QMap<int, QString> &osLevels()
{
    static const QMap<int, QString> levels { { 999999, QStringLiteral("NEWER") } };
    return levels;
}

const QMap<QString, QString> &osNames()
{
    static const QMap<QString, QString> names { { QStringLiteral("NEWER"), QStringLiteral("Newer OS") } };
    return names;
}

} // namespace

QString SysInfo::productType()
{
    return QStringLiteral("linux");
}

QString SysInfo::OSVersion()
{
    return QStringLiteral("LINUX");
}

QString SysInfo::getNameFromOSVersion(const QString &code)
{
    return osNames().value(code);
}

bool SysInfo::SystemIsOrNewer(const QString &code)
{
    // Stays 0 for a code missing from the table, and 0 <= 1 passes; "NEWER" becomes 999999 and
    // fails.
    int level = 0;
    for (auto it = osLevels().cbegin(); it != osLevels().cend(); ++it) {
        if (it.value() == code) {
            level = it.key();
            break;
        }
    }
    Logger::LogTrace(
        "SysInfo::SystemIsOrNewer", QStringLiteral("Running %1, required %2").arg(runningLevel).arg(code));
    return level <= runningLevel;
}
