/*
 * Puts a watch file's bytes into a folder through StoreDisk's staged files, and clears staged
 * files that were left behind. write stages the bytes, moves them to the target name and then
 * syncs the folder levels above. keep builds the export name and lets ExportStem claim a name for
 * the bytes. sweepUnfinished goes two folder levels down and deletes only entries that pass both a
 * name test and an lstat test.
 */
#include "RawCopy.h"

#include "ExportHelper.h"
#include "ExportStem.h"
#include "Logger.h"
#include "Preferences.h"
#include "StoreDisk_p.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folders are made by mkpath, which syncs nothing: each level's entry is synced into its
// parent here, up to the home folder that holds the export tree.
void syncLevelsUpToHome(const QString &folder)
{
    const QString home = QDir::cleanPath(ExportHelper::getHomePath());
    QString level = QDir::cleanPath(folder);
    while (!level.isEmpty()) {
        StoreDisk::syncFolder(level);
        // Ends at the home folder, or after one sync for a level outside it. The added slash keeps
        // a sibling out: with home /home/a, the level /home/ab is not taken as below it.
        if (level == home || !level.startsWith(home + QLatin1Char('/')))
            return;
        level = QFileInfo(level).path();
    }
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
        // A taken name is reported as RenameError instead of the staged file's own error.
        if (error)
            *error = placed == StoreDisk::Outcome::NameTaken ? int(QFileDevice::RenameError) : int(staged.error());
        return false;
    }
    // Starts one level above the target's folder: for home/w/d/f it syncs home/w, then home.
    syncLevelsUpToHome(QFileInfo(folder).path());
    return true;
}

QString RawCopy::keep(const QString &watchName, const QString &fileId, const QByteArray &bytes, long utcSecs)
{
    PreferenceData watch;
    watch.iWatchName = watchName;
    const QString base = ExportHelper::getExportFileName(QString(), watch, fileId, utcSecs);
    ExportStem stem;
    int error = 0;
    // An empty base skips the claim, and the line below then logs error 0.
    if (!base.isEmpty() && stem.claim(base, &bytes, &error))
        return stem.stem() + QStringLiteral(".mkbin");
    Logger::LogError(0, "RawCopy::keep", QStringLiteral("Failed to keep %1 in %2. Error %3").arg(fileId, base).arg(error));
    return QString();
}

int RawCopy::sweepUnfinished(const QString &baseDir)
{
    int removed = 0;
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    // <base>/<watch name>/<date>: the export folders; the store's own folders sweep themselves.
    for (const QString &watch : QDir(baseDir).entryList(folders)) {
        const QString watchFolder = baseDir + QLatin1Char('/') + watch;
        for (const QString &date : QDir(watchFolder).entryList(folders)) {
            const QString folder = watchFolder + QLatin1Char('/') + date;
            const StoreDisk::Folder disk(folder);
            for (const QString &name : disk.fileNames()) {
                if (!StoreDisk::isStagedFileName(name))
                    continue;
                const QString path = folder + QLatin1Char('/') + name;
                // lstat does not follow a link, so a link fails the regular-file test. The 07777
                // mask makes the mode test exact: 0644 or 01600 is passed over.
                struct stat info;
                // mkstemp makes them so; a file of that name the user made is of the usual mode.
                if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
                    || (info.st_mode & 07777) != 0600 || info.st_uid != ::geteuid())
                    continue;
                if (disk.remove(name)) {
                    ++removed;
                    Logger::LogWarning("RawCopy::sweepUnfinished", QStringLiteral("Removed unfinished file %1").arg(path));
                }
            }
        }
    }
    return removed;
}
