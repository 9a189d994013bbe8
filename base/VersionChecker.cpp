/*
 * Decides whether one dotted version precedes another by turning both into lists of numbers,
 * comparing them from the left and logging what settled it.
 */
#include "VersionChecker.h"

#include "Logger.h"

#include <QStringList>
#include <QVector>

namespace {

const char category[] = "VersionChecker::isOlder";

QVector<qlonglong> versionParts(const QString &version)
{
    QVector<qlonglong> parts;
    // Empty parts are kept and count 0, so later parts keep their position: "1..2" gives 1, 0, 2.
    for (const QString &part : version.split(QLatin1Char('.'), Qt::KeepEmptyParts)) {
        bool ok = false;
        const qlonglong number = part.toLongLong(&ok, 10);
        parts.append(ok ? number : 0);
    }
    return parts;
}

} // namespace

bool VersionChecker::isOlder(const QString &current, const QString &latest)
{
    Logger::LogInformation(category, QStringLiteral("cur %1 latest %2").arg(current, latest));
    if (current == latest) {
        Logger::LogInformation(category, QStringLiteral("The versions are the same"));
        return false;
    }

    const QVector<qlonglong> cur = versionParts(current);
    const QVector<qlonglong> lat = versionParts(latest);
    const int common = qMin(cur.size(), lat.size());
    for (int i = 0; i < common; ++i) {
        // The first unequal part decides and later ones are not looked at: for "1.10" and "1.9",
        // 10 < 9 is false.
        if (cur[i] != lat[i]) {
            Logger::LogInformation(
                category, QStringLiteral("Part %1. Is cur (%2) < latest(%3)").arg(i).arg(cur[i]).arg(lat[i]));
            return cur[i] < lat[i];
        }
    }
    Logger::LogInformation(category,
        QStringLiteral("End of isUpdateAvailable. Is cur Len %1 < latest len %2")
            .arg(common)
            .arg(lat.size()));
    // With equal common parts the longer list is newer, so "1.2" is older than "1.2.0".
    return cur.size() < lat.size();
}
