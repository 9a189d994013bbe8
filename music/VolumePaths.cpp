/*
 * Judges by canonical paths whether an entry sits below a folder; both must exist as far as the
 * entry's parent.
 */
#include "VolumePaths_p.h"

#include <QDir>
#include <QFileInfo>

namespace VolumePaths {

bool liesWithin(const QString &folder, const QString &path)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QFileInfo entry(QDir::cleanPath(path));
    if (base.isEmpty() || !isPlainFileName(entry.fileName()))
        return false;
    // Only the parent is resolved: an entry that is itself a link counts where it sits, not where
    // it points.
    const QString parent = entry.absoluteDir().canonicalPath();
    if (parent.isEmpty())
        return false;
    // The closing "/" keeps "/disk2/a" from passing as inside "/disk".
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return parent == base || parent.startsWith(prefix);
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'));
}

} // namespace VolumePaths
