#include "RawCopy.h"

#include "ExportHelper.h"
#include "Logger.h"
#include "Preferences.h"
#include "StoreDisk_p.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>

namespace {

// As the store's names: a taken one moves the time on, a bounded number of times.
constexpr int kNameTries = 100;

// The folders are made by mkpath, which syncs nothing: each level's entry is synced into its
// parent here, up to the home folder that holds the export tree.
void syncLevelsUpToHome(const QString &folder)
{
    const QString home = QDir::cleanPath(ExportHelper::getHomePath());
    QString level = QDir::cleanPath(folder);
    while (!level.isEmpty()) {
        StoreDisk::syncFolder(level);
        if (level == home || !level.startsWith(home + QLatin1Char('/')))
            return;
        level = QFileInfo(level).path();
    }
}

bool holds(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size())
        return false;
    return file.readAll() == bytes;
}

} // namespace

bool RawCopy::write(const QString &path, const QByteArray &bytes, bool replace, int *error, bool *taken)
{
    if (taken)
        *taken = false;
    const QFileInfo target(path);
    const QString folder = target.path();
    StoreDisk::StagedFile staged(folder);
    StoreDisk::Outcome placed = StoreDisk::Outcome::Failed;
    if (staged.write(bytes))
        placed = staged.place(target.fileName(), replace);
    if (placed == StoreDisk::Outcome::NameTaken && taken)
        *taken = true;
    if (placed != StoreDisk::Outcome::Done) {
        if (error)
            *error = placed == StoreDisk::Outcome::NameTaken ? int(QFileDevice::RenameError) : int(staged.error());
        return false;
    }
    syncLevelsUpToHome(QFileInfo(folder).path());
    return true;
}

QString RawCopy::keep(const QString &watchName, const QString &fileId, const QByteArray &bytes, long utcSecs)
{
    const char category[] = "RawCopy::keep";
    PreferenceData watch;
    watch.iWatchName = watchName;
    int error = 0;
    QString path;
    for (int tries = 0; tries < kNameTries; ++tries) {
        path = ExportHelper::getExportFileName(QStringLiteral(".mkbin"), watch, fileId, utcSecs + tries);
        if (path.isEmpty())
            break;
        bool taken = false;
        if (write(path, bytes, false, &error, &taken))
            return path;
        if (!taken)
            break;
        // The same file kept before, its watch copy not yet gone: that copy is this one.
        if (holds(path, bytes))
            return path;
    }
    Logger::LogError(0, category, QStringLiteral("Failed to keep %1 in %2. Error %3").arg(fileId, path).arg(error));
    return QString();
}
