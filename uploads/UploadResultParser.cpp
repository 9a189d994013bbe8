/*
 * Turns the service's final reply into files on disk and opened pages. begin() reads the reply,
 * settles folder and base name, claims that name together with the workout's copy, and walks the
 * exports; finish() then looks at what is still outstanding. That can be the downloads (iWaiting)
 * and the delayed links (iUrlsToOpen), and whichever ends last calls report(). iAllWorked only
 * goes out with the signal, while iCopied and iNotKept decide whether the workout leaves the
 * store.
 */
#include "UploadResultParser.h"

#include "ConfigService.h"
#include "ExportHelper.h"
#include "Logger.h"
#include "OpenUrl.h"
#include "Preferences.h"
#include "RawCopy.h"
#include "SystemConfig.h"
#include "Time.h"
#include "UploadResultReply.h"
#include "WatchData.h"
#include "WholeFile.h"
#include "FitnessFileInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <limits>
#include <unistd.h>

namespace {

// The one process-wide count that keeps names of unreadable workouts apart.
int sUnknownCount = 0;

QString localFormat(long secs, const char *format)
{
    return QString::fromStdString(Util::Time::utcToLocalFormat(secs, format));
}

bool isWebUrl(const QString &text)
{
    const QString scheme = QUrl(text, QUrl::TolerantMode).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

UploadResultParser::UploadResultParser(const unsigned long &key, const QSharedPointer<PendingUploadsStore> &store,
    const QString &resultText, const UploadResultParser::Options &options, const QSharedPointer<WatchData> &watchData)
    : iKey(key)
    , iStore(store)
    , iResultText(resultText)
    , iOptions(options)
    , iWatchData(watchData)
{
    // Called by name, so begin() must stay a slot or invokable under this name; a mismatch shows
    // only at run time.
    QMetaObject::invokeMethod(this, "begin", Qt::QueuedConnection);
}

UploadResultParser::~UploadResultParser() = default;

void UploadResultParser::begin()
{
    const char category[] = "UploadResultParser::begin";
    // The slot is public, so it can be called directly as well as from the queue; a second run
    // would claim a name and fetch the exports again.
    if (iBegun)
        return;
    iBegun = true;
    iUrlsToOpen.clear();
    iWaiting = false;
    // report() is called directly because nothing is outstanding yet; iCopied is still false, so
    // the workout stays in the store.
    if (!WatchData::assertConfigured(QString::fromLatin1(category), iWatchData)) {
        iAllWorked = false;
        report();
        return;
    }
    const QSharedPointer<Preferences> preferences = iWatchData->getPreferences().toStrongRef();

    const UploadResultReply reply = UploadResultReply::read(iResultText);
    // Leaves before a folder is made or a name claimed, so an unreadable reply changes nothing on
    // disk.
    if (!reply.parsed) {
        Logger::LogError(0, category, QStringLiteral("Failed to parse: %1").arg(iResultText));
        iAllWorked = false;
        finish();
        return;
    }
    // Also sets iFolder, which the check below and isBeside() depend on, so it has to run first.
    const QString base = exportBaseName(preferences->GetWatchName(), reply.named, reply.startMSecs, reply.type);
    if (base.isEmpty() || !QFileInfo(iFolder).isDir()) {
        Logger::LogError(0, category, QStringLiteral("No export folder => nothing saved"));
        // Fetched only for the size given in the note, which is 0 without a store or a record.
        // iAllWorked is left alone: the failure is this computer's and shows through notKept().
        PendingUploadsStore::File record;
        const bool stored = iStore && iStore->getFile(iKey, record);
        noteNotKept(base.isEmpty() ? ExportHelper::getBaseDir() : base + QStringLiteral(".mkbin"),
            stored ? record.bytes.size() : 0, NotKept::Part::Copy);
        finish();
        return;
    }
    // Without its copy nothing of the activity is written: the next try finds its name as it was.
    if (!claimStem(base)) {
        finish();
        return;
    }
    // From here on the claimed stem counts, not base, so that the exports carry the same name as
    // the copy.
    const QString &baseName = iStem.stem();

    QList<DownloadAndSaverRequest::Req> downloads;
    bool firstLink = true;
    for (const UploadResultReply::Export &entry : reply.exports) {
        const QString &exporter = entry.exporter;
        const QString &url = entry.url;
        // Any other status makes the whole result false, but the exports after it are still
        // handled.
        if (entry.status != QLatin1String("SUCCESS")) {
            Logger::LogInformation(category, QStringLiteral("EXPORT STATUS %1 Exporter %2=%3").arg(entry.status, exporter, url));
            iAllWorked = false;
            continue;
        }
        // A success without an address has nothing to fetch or link, and does not count as a
        // failure.
        if (url.isEmpty()) {
            Logger::LogInformation(category, QStringLiteral("SKIP EXPORT RESULT %1=%2").arg(exporter, url));
            continue;
        }
        Logger::LogInformation(category, QStringLiteral("EXPORT RESULT %1=%2").arg(exporter, url));
        if (entry.isFile) {
            // A file export takes a dot and lower case, a link an underscore and ".url": for the
            // stem "Run_07-30-00", "GPX" gives "Run_07-30-00.gpx" and a link named "Site" gives
            // "Run_07-30-00_Site.url".
            const QString path = baseName + QLatin1Char('.') + ExportHelper::safePathComponent(exporter).toLower();
            if (!isWebUrl(url) || !isBeside(path)) {
                Logger::LogError(0, category, QStringLiteral("Refused export %1 to %2").arg(url, path));
                iAllWorked = false;
                continue;
            }
            downloads.append({ url, path });
            Logger::LogInformation(category, QStringLiteral("Will download and save to: %1").arg(path));
            continue;
        }
        // A line break would add lines of its own to the shortcut.
        QString link = url;
        link.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        const QString path = baseName + QLatin1Char('_') + ExportHelper::safePathComponent(exporter) + QStringLiteral(".url");
        if (!isBeside(path)) {
            Logger::LogError(0, category, QStringLiteral("Refused link %1 to %2").arg(link, path));
            iAllWorked = false;
            continue;
        }
        // An unwritten shortcut goes to iNotKept, not iAllWorked, and the link may still be opened
        // below.
        if (!saveLink(path, link))
            noteNotKept(path, link.size(), NotKept::Part::Link);
        if (!iOptions.autoOpenExportUrls)
            continue;
        if (!isWebUrl(link)) {
            Logger::LogWarning(category, QStringLiteral("Not opening %1").arg(link));
        } else if (firstLink) {
            // The first web link opens at once, the others wait for finish(): of three, one opens
            // here and two go to iUrlsToOpen. A link refused above does not use up the first
            // place.
            firstLink = false;
            Logger::LogInformation(category, QStringLiteral("Auto-open: %1").arg(link));
            OpenUrl::open(QUrl(link, QUrl::TolerantMode));
        } else {
            iUrlsToOpen.append(link);
        }
    }
    if (!reply.typeError.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Upload Result Parse Exception: %1").arg(reply.typeError));
        // Links read before the faulty entry are already saved; the downloads gathered so far are
        // dropped, so finish() has none to wait for.
        downloads.clear();
    }

    if (!downloads.isEmpty()) {
        QString token;
        QString secret;
        preferences->GetKivaloTokens(token, secret);
        const QSharedPointer<ConfigService> service = iWatchData->getConfigService().toStrongRef();
        // deleteLater as the deleter lets the last reference go even while the request is
        // delivering its own signal.
        iDownload = QSharedPointer<DownloadAndSaverRequest>(
            new DownloadAndSaverRequest(service, token, secret, downloads, false), &QObject::deleteLater);
        // Staged and renamed as the copy is, under a name the start-up sweep knows.
        iDownload->setSaver([](const QString &path, const QByteArray &bytes, int *error) {
            return RawCopy::write(path, bytes, true, error);
        });
        connect(iDownload.data(), &DownloadAndSaverRequest::saveDone, this, &UploadResultParser::onDownloadedAndSaved);
    }
    finish();
}

// Sets iFolder as a side effect. With a start of 1700000000123 ms the seconds are 1700000000,
// which in a UTC zone gives the folder for 2023-11-14 and the name "<type>_22-13-20".
QString UploadResultParser::exportBaseName(const QString &watchName, bool hasStart, qint64 startMSecs, const QString &type)
{
    const QString watch = ExportHelper::safePathComponent(watchName);
    QString name;
    if (hasStart) {
        const qint64 secs64 = startMSecs / 1000;
        // Where long has 32 bits a later time is capped rather than wrapped into a wrong date.
        const long secs = secs64 > std::numeric_limits<long>::max() ? std::numeric_limits<long>::max() : long(secs64);
        const QString date = localFormat(secs, "%Y-%m-%d");
        // A start time beyond the formatter's reach names no folder.
        if (date.isEmpty())
            return QString();
        iFolder = ExportHelper::getAndCreateWatchFolder(watch, date);
        name = ExportHelper::safePathComponent(type) + QLatin1Char('_') + localFormat(secs, "%H-%M-%S");
    } else {
        // The reply gave no usable start, so the present time stands in. Two such workouts in the
        // same second still differ by the count, ending in "_1" and "_2".
        const int n = ++sUnknownCount;
        const long secs = Util::Time::now().getSecs();
        iFolder = ExportHelper::getAndCreateWatchFolder(watch, QStringLiteral("Invalid"));
        name = QStringLiteral("Unknown_%1_%2_%3").arg(localFormat(secs, "%Y-%m-%d"), localFormat(secs, "%H-%M-%S")).arg(n);
    }
    if (iFolder.isEmpty())
        return QString();
    return iFolder + QLatin1Char('/') + name;
}

// With iFolder "/e/w/d", "/e/w/d/Run.gpx" passes. "/e/w/d/../x.url" cleans to "/e/w/x.url" and
// fails the prefix, and "/e/w/d/a/b" has a further slash after the folder's own. Only the path is
// cleaned, so iFolder must already be in clean form.
bool UploadResultParser::isBeside(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(iFolder + QLatin1Char('/')) && clean.indexOf(QLatin1Char('/'), iFolder.size() + 1) < 0
        && clean.size() > iFolder.size() + 1;
}

bool UploadResultParser::claimStem(const QString &base)
{
    const char category[] = "UploadResultParser::begin";
    PendingUploadsStore::File record;
    // No store, no record and a record that is not a workout are treated alike: only a name is
    // claimed below, and iCopied stays false.
    if (iStore && iStore->getFile(iKey, record) && FitnessFileInfo::isWorkoutFile(record.fileId)) {
        // The user's only copy once the store lets go of it: whole or not at all, on disk
        // first, and never in the place of another activity's files.
        int error = 0;
        if (iStem.claim(base, &record.bytes, &error)) {
            Logger::LogInformation(category, QStringLiteral("Saved MKBIN to: %1.mkbin").arg(iStem.stem()));
            iCopied = true;
            return true;
        }
        // The numbered name it tried, which may be too long where the base name is not.
        const QString tried = iStem.failedStem().isEmpty() ? base : iStem.failedStem();
        Logger::LogError(0, category, QStringLiteral("Failed to write mkbin %1.mkbin. Error %2").arg(tried).arg(error));
        // Passing namesTaken on matters: it keeps nameTooLong false, so report() does not give the
        // workout up.
        noteNotKept(tried + QStringLiteral(".mkbin"), record.bytes.size(), NotKept::Part::Copy, iStem.namesTaken());
        return false;
    }
    // The exports have a name of their own all the same.
    if (iStem.claim(base))
        return true;
    Logger::LogError(0, category, QStringLiteral("No name left for the exports of %1").arg(base));
    noteNotKept(base, 0, NotKept::Part::Copy, true);
    return false;
}

// The first failure wins; later ones are only logged by the callers. An empty path means that
// every file was written, so callers must pass one that is not empty.
void UploadResultParser::noteNotKept(const QString &path, qint64 bytes, NotKept::Part part, bool namesTaken)
{
    if (!iNotKept.path.isEmpty())
        return;
    // Only a folder that is there tells how long a name its disk takes: the nearest one, on
    // whose disk the folders still to be made lie. A folder's name too long (the device's) is
    // mended by a rename, so only the file's own counts.
    const QFileInfo file(path);
    const QString level = WholeFile::nearestFolder(file.path());
    // -1, for no limit or no folder to ask, makes no name too long. The limit counts encoded
    // bytes, not characters: with a limit of 255, 130 letters "é" in UTF-8 are 260 bytes and too
    // long.
    const long nameMax = QFileInfo(level).isDir() ? ::pathconf(QFile::encodeName(level).constData(), _PC_NAME_MAX) : -1;
    const auto over = [nameMax](const QString &name) { return nameMax > 0 && QFile::encodeName(name).size() > nameMax; };
    bool foldersFit = true;
    // Covers just the folders below the nearest existing one: for "/e/w/d" with only "/e" there,
    // "w" and "d" are measured.
    for (const QString &name : file.path().mid(level.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        foldersFit = foldersFit && !over(name);
    const bool nameTooLong = !namesTaken && foldersFit && over(file.fileName());
    iNotKept = NotKept { path, bytes, namesTaken, nameTooLong, part, iCopied };
}

bool UploadResultParser::saveLink(const QString &path, const QString &url) const
{
    const char category[] = "UploadResultParser::saveLink";
    // begin() skips empty addresses, but one made of line breaks alone is empty once they are
    // removed. No file is made then, and that is no failure.
    if (url.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Empty url"));
        return true;
    }
    // In the locale's encoding, as a text stream would write it; whole or not at all.
    QByteArray text;
    {
        // The stream buffers, and its end of scope flushes into text; without the inner block the
        // write below could get an empty array.
        QTextStream stream(&text, QIODevice::WriteOnly);
        stream << "[InternetShortCut]" << "\nURL=" << url << "\n";
    }
    int error = 0;
    if (!RawCopy::write(path, text, true, &error)) {
        Logger::LogError(0, category, QStringLiteral("Failed to create url file %1. Error %2").arg(path).arg(error));
        return false;
    }
    Logger::LogInformation(category, QStringLiteral("Saved: %1 to %2").arg(url, path));
    return true;
}

void UploadResultParser::finish()
{
    const char category[] = "UploadResultParser::finish";
    if (!iUrlsToOpen.isEmpty()) {
        const int delay = qMax(0, SystemConfig::GetOpenUrlDelay());
        Logger::LogInformation(category, QStringLiteral("Wait %1 secs open %2 urls").arg(delay).arg(iUrlsToOpen.size()));
        // Capped because the timer takes an int: 3000000 s would be 3000000000 ms, above
        // 2147483647. With this as context, nothing fires once the parser is deleted.
        QTimer::singleShot(int(qMin<qint64>(qint64(delay) * 1000, std::numeric_limits<int>::max())), this,
            &UploadResultParser::onOpenUrls);
    }
    // Without a download, report() comes now or, if links are waiting, from onOpenUrls().
    if (!iDownload) {
        if (iUrlsToOpen.isEmpty())
            report();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Waiting on download of file based export results"));
    iWaiting = true;
}

void UploadResultParser::onDownloadedAndSaved(DownloadAndSaverRequest::Results aResults)
{
    const char category[] = "UploadResultParser::onDownloadedAndSaved";
    for (const DownloadAndSaverRequest::Result &result : qAsConst(aResults)) {
        if (!result.ok) {
            Logger::LogInformation(category, QStringLiteral("Error for %1: %2").arg(result.location, result.errorText));
            // Arrived but not written: the activity is not kept whole, whatever the service did.
            if (result.failure.isNull())
                noteNotKept(result.location, 0, NotKept::Part::Export);
            else
                iAllWorked = false;
            continue;
        }
        Logger::LogInformation(category, QStringLiteral("Saved %1").arg(result.location));
        if (iOptions.autoOpenFileExportFolder) {
            // Cleared at the first saved file, so several files in the one folder open it once.
            iOptions.autoOpenFileExportFolder = false;
            const QString folder = result.location.left(result.location.lastIndexOf(QLatin1Char('/')));
            const QString text = QStringLiteral("file:///") + folder;
            Logger::LogInformation(category, QStringLiteral("Auto-open folder: %1").arg(text));
            OpenUrl::open(QUrl(text, QUrl::TolerantMode));
        }
    }
    // If the downloads end after 3 s and the links are due after 5 s, the list is not empty here,
    // and onOpenUrls() reports later because it finds iWaiting false.
    iWaiting = false;
    if (iUrlsToOpen.isEmpty())
        report();
}

void UploadResultParser::onOpenUrls()
{
    const QList<QString> urls = iUrlsToOpen;
    // The empty list tells onDownloadedAndSaved() that the links are done, so the loop runs on a
    // copy.
    iUrlsToOpen.clear();
    for (const QString &url : urls) {
        Logger::LogInformation("UploadResultParser::onOpenUrls", QStringLiteral("Auto-open: %1").arg(url));
        OpenUrl::open(QUrl(url, QUrl::TolerantMode));
    }
    if (!iWaiting)
        report();
}

void UploadResultParser::report()
{
    if (iReported)
        return;
    iReported = true;
    // iCopied is set only after a record was read from iStore, so the store is there without a
    // check. A workout neither copied nor marked nameTooLong stays in the store without a further
    // log line.
    if (iCopied && iNotKept.path.isEmpty()) {
        iStore->removeUploaded(iKey);
    } else if (iNotKept.nameTooLong && iStore) {
        // Its copy may be kept all the same, a link or an export beside it not.
        const QString kept = !iNotKept.copyKept ? QStringLiteral("the workout stays on the service only")
            : iNotKept.part == NotKept::Part::Link ? QStringLiteral("the workout is kept on this computer without that link")
                                                   : QStringLiteral("the workout is kept on this computer without that export");
        Logger::LogError(0, "UploadResultParser::report",
            QStringLiteral("Name longer than its disk allows: %1 => %2").arg(iNotKept.path, kept));
        iStore->removeUploaded(iKey);
    } else if (iCopied) {
        // Tried again from the store, under the name its copy now has.
        Logger::LogError(0, "UploadResultParser::report",
            QStringLiteral("Not kept whole: %1 => the workout stays to be tried again").arg(iNotKept.path));
    }
    // Comes last, so a slot finds the store and notKept() settled. The value can be true although
    // a file was not written.
    emit resultParsed(iAllWorked);
}
