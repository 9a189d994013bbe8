/*
 * Computes the paths of exports, their retry copies and the description files beside them, and
 * creates folders on the way. Folder requests meet in getAndCreateWatchFolder, which normalises
 * the path and refuses one outside the base; an empty result from it is passed on by the callers
 * that build file names. Outside text goes through safePathComponent before it becomes a single
 * folder or file name. The home path is one static value read anew at each call, so it should be
 * set before paths are built. The report functions only forward to OrvaneHelper.
 */
#include "ExportHelper.h"

#include "Logger.h"
#include "OrvaneHelper.h"
#include "Preferences.h"
#include "Time.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

QString ExportHelper::iHomePath;

namespace {

const QString kBaseName = QStringLiteral("Marlek Sports");
const QString kRetryFolder = QStringLiteral(".retry");
const QString kUnprocessed = QStringLiteral("Unprocessed");
const QString kPreferencesFile = QStringLiteral("preferences.dat");
const QString kDeviceInfoFile = QStringLiteral("deviceinfo.dat");

QString localFormat(long utcSecs, const char *pattern)
{
    return QString::fromStdString(Util::Time::utcToLocalFormat(utcSecs, pattern));
}

// The path without its last component; unchanged when it has no separator.
QString withoutLastComponent(const QString &path)
{
    const int last = path.lastIndexOf(QLatin1Char('/'));
    return last < 0 ? path : path.left(last);
}

// Drops the file name and the date folder, so all dates of one watch share the file:
// ".retry/Watch/2017-07-14/Run.fit" leads to ".retry/Watch/preferences.dat".
QString descriptionFileOf(const QString &retryPath, const QString &fileName)
{
    const QString path = QDir::toNativeSeparators(retryPath);
    return withoutLastComponent(withoutLastComponent(path)) + QLatin1Char('/') + fileName;
}

// Separators of either platform, NUL and every other control character.
bool isUnsafeInComponent(QChar ch)
{
    return ch == QLatin1Char('/') || ch == QLatin1Char('\\') || ch.category() == QChar::Other_Control;
}

} // namespace

void ExportHelper::setHomePath(const QString &path)
{
    iHomePath = path;
}

QString ExportHelper::getHomePath()
{
    // Tested at each call, so setting an empty path brings the user's home back at once.
    return iHomePath.isEmpty() ? QDir::homePath() : iHomePath;
}

QString ExportHelper::getBaseDir()
{
    return getHomePath() + QLatin1Char('/') + kBaseName;
}

QString ExportHelper::getAndCreateWatchFolder(const QString &first, const QString &second)
{
    const QString base = QDir::cleanPath(getBaseDir());
    // cleanPath resolves ".." in the text and folds double separators, so the comparison below
    // sees the real target. An empty first part simply drops out, leaving the second directly
    // under the base.
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + first + QLatin1Char('/') + second);
    // The separator in the prefix matters: without it a sibling such as "Marlek Sports2" would
    // pass as lying inside "Marlek Sports".
    if (path != base && !path.startsWith(base + QLatin1Char('/'))) {
        Logger::LogError(0, "ExportHelper::getAndCreateWatchFolder",
            QStringLiteral("Refused %1 outside %2").arg(path, base));
        return QString();
    }
    if (!QDir(path).exists())
        QDir().mkpath(path);
    return path;
}

QString ExportHelper::getUnprocessedDir(const PreferenceData &data)
{
    // Cleaning turns a watch name such as "a/b" into the single folder "a_b" instead of two
    // levels.
    return getAndCreateWatchFolder(safePathComponent(data.iWatchName), kUnprocessed);
}

QString ExportHelper::getRetryDir(const QString &part)
{
    return getAndCreateWatchFolder(kRetryFolder, part);
}

QString ExportHelper::getExportFileName(
    const QString &suffix, const PreferenceData &data, const QString &name, long utcSecs)
{
    const QString folder
        = getAndCreateWatchFolder(safePathComponent(data.iWatchName), localFormat(utcSecs, "%Y-%m-%d"));
    if (folder.isEmpty())
        return QString();
    // With the name "Run", the suffix ".fit" and 1500000000 in a UTC zone, the file is
    // "2017-07-14/Run_02-40-00.fit" in the watch's folder. Two exports of one name and second get
    // the same path; nothing here tests whether it exists.
    return folder + QLatin1Char('/') + safePathComponent(name) + QLatin1Char('_')
        + localFormat(utcSecs, "%H-%M-%S") + suffix;
}

QString ExportHelper::numberedStem(const QString &base, int n)
{
    // Any n below 2 gives the plain base, so numbering starts to show at 2.
    return n <= 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
}

bool ExportHelper::isOfStem(const QString &fileName, const QString &stem)
{
    // A case-insensitive disk may hold one under another case.
    if (fileName.size() <= stem.size() || !fileName.startsWith(stem, Qt::CaseInsensitive))
        return false;
    // The size test above guarantees this character. For the stem "Run_02-40-00", the file
    // "Run_02-40-00.fit" belongs, but "Run_02-40-00 (2).fit" does not, since a space follows the
    // stem.
    const QChar next = fileName.at(stem.size());
    return next == QLatin1Char('.') || next == QLatin1Char('_');
}

QString ExportHelper::getWatchNameFromExportName(const QString &exportPath)
{
    const QString path = QDir::toNativeSeparators(exportPath);
    // Skips the base and its separator by length alone, so the path has to lie under the current
    // base directory; the prefix itself is not compared.
    const int start = getBaseDir().length() + 1;
    if (path.length() < start)
        return QString();
    const QString rest = path.mid(start);
    const int separator = rest.indexOf(QLatin1Char('/'));
    return separator < 0 ? rest : rest.left(separator);
}

QString ExportHelper::getRetryExportName(const QString &exportPath)
{
    // Takes the watch, date and file name from the path and rebuilds them under the retry folder:
    // "Watch/2017-07-14/Run.fit" becomes ".retry/Watch/2017-07-14/Run.fit". The folder is created,
    // the file is not.
    const QString path = QDir::toNativeSeparators(exportPath);
    const QString watchName = getWatchNameFromExportName(path);
    const int last = path.lastIndexOf(QLatin1Char('/'));
    const QString fileName = last < 0 ? path : path.mid(last + 1);
    const QString folder = last < 0 ? path : path.left(last);
    const QString date = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    const QString retryFolder = getRetryDir(watchName + QLatin1Char('/') + date);
    if (retryFolder.isEmpty())
        return QString();
    return retryFolder + QLatin1Char('/') + fileName;
}

QString ExportHelper::getRetryPreferencesName(const QString &retryPath)
{
    return descriptionFileOf(retryPath, kPreferencesFile);
}

QString ExportHelper::getRetryDeviceInfoName(const QString &retryPath)
{
    return descriptionFileOf(retryPath, kDeviceInfoFile);
}

QString ExportHelper::getRetryPreferencesPathForWatch(const QString &folder, const QString &watchName)
{
    // The watch name is cleaned as in getExportFileName, so both arrive at the same folder name.
    return folder + QLatin1Char('/') + safePathComponent(watchName) + QLatin1Char('/') + kPreferencesFile;
}

QString ExportHelper::getRetryDeviceInfoPathForWatch(const QString &folder, const QString &watchName)
{
    return folder + QLatin1Char('/') + safePathComponent(watchName) + QLatin1Char('/') + kDeviceInfoFile;
}

QString ExportHelper::tempFileName()
{
    // mkstemp picks the name and creates the file with O_EXCL in one step.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/XXXXXX"));
    // mkstemp writes the chosen name over the six X characters in place, so the buffer must be
    // writable and is decoded only after the call.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        Logger::LogError(0, "ExportHelper::tempFileName",
            QStringLiteral("Failed to create a file in %1: %2")
                .arg(QDir::tempPath(), QString::fromLocal8Bit(std::strerror(errno))));
        return QString();
    }
    ::close(fd);
    return QFile::decodeName(pattern);
}

QString ExportHelper::safePathComponent(const QString &text)
{
    QString result = text;
    for (QChar &ch : result) {
        if (isUnsafeInComponent(ch))
            ch = QLatin1Char('_');
    }
    // Tested after the replacement: "../run" first becomes ".._run" and then "_.._run", whereas
    // "/.x" is already harmless as "_.x".
    if (result.startsWith(QLatin1Char('.')))
        result.prepend(QLatin1Char('_'));
    return result;
}

bool ExportHelper::isSafePathComponent(const QString &text)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('.')))
        return false;
    // Uses the same character test as safePathComponent, so the two agree on what needs changing.
    return std::none_of(text.cbegin(), text.cend(), isUnsafeInComponent);
}

QString ExportHelper::getErrorReport(QNetworkReply *reply)
{
    return OrvaneHelper::getErrorReport(reply);
}

QString ExportHelper::getErrorReport(INetworkReply *reply)
{
    return OrvaneHelper::getErrorReport(reply);
}

bool ExportHelper::isAuthenicationErrorReport(QString report)
{
    return OrvaneHelper::isAuthenicationErrorReport(report);
}

QString ExportHelper::getSslErrorReport(QList<QSslError> &errors)
{
    return OrvaneHelper::getSslErrorReport(errors);
}
