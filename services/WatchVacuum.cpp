/*
 * Archives what the preserver read from the watch. getFiles() notes each listed file in mListing
 * and asks the preserver for those to be archived; control comes back through onPreservedFiles()
 * or onPreserverError(), and both end in finish(), which emits GotFiles. mListing grows through
 * both halves, first with what the watch held, then with the fate of each entry, and is itself
 * written as the last entry. mRunning marks the span between the two halves, so signals outside a
 * run are ignored.
 */
#include "WatchVacuum.h"

#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "WatchFilePreserver.h"

#include <QDateTime>
#include <QFileInfo>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

namespace {

const QString ArchiveName = QStringLiteral("WATCH_FILES.zip");
const QString ListingName = QStringLiteral("DIRLIST.txt");
// The preferences document holds the account token pair, scrambled only with the MUID that
// the archive holds as well. Other files of its type (the golf marker) hold no secret.
bool isPreferences(const QString &id)
{
    // Ignores case because hex digits in an id may be written either way; a missed match would
    // archive the document with its tokens.
    return id.compare(FitnessFileInfo::getPreferencesName(), Qt::CaseInsensitive) == 0;
}

} // namespace

WatchVacuum::WatchVacuum(const QSharedPointer<IFilteredSessionManager> &session, const QString &folder, QObject *parent)
    : QObject(parent)
    , mSession(session)
    , mPreserver(new WatchFilePreserver(session))
    , mFolder(folder)
{
    connect(mPreserver.data(), &WatchFilePreserver::Preserved, this, &WatchVacuum::onPreservedFiles);
    connect(mPreserver.data(), &WatchFilePreserver::Error, this, &WatchVacuum::onPreserverError);
}

WatchVacuum::~WatchVacuum() = default;

// Parses the document, empties both tokens and writes it out again, so the archived bytes are a
// fresh serialization and not a patched copy. When parsing fails, archived is left untouched, so
// the caller must not use it after false.
bool WatchVacuum::withoutSecrets(const QByteArray &document, QByteArray &archived)
{
    PreferenceData data;
    if (!populatePreferenceData(data, document))
        return false;
    data.iAuthToken.clear();
    data.iTokenSecret.clear();
    archived.clear();
    return streamPreferenceData(data, archived);
}

// The files are picked from the session's current listing, but the preserver matches the ids
// against a fresh one, so the "Read" count here and the later "Got" count can differ.
void WatchVacuum::getFiles()
{
    const char category[] = "WatchVacuum::getFiles";
    mFileList.clear();
    // Set before startPreserve(), since a signal arriving while this is false would be dropped and
    // GotFiles would not follow.
    mRunning = true;
    const QFitnessFileMap files = mSession->getFitnessFiles();
    Logger::LogInformation(category, QStringLiteral("Requesting %1 files").arg(files.size()));
    mListing = QStringLiteral("Read %1 files\n").arg(files.size());
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QString &id = it.key();
        if (!id.startsWith(QLatin1String("0x"))) {
            Logger::LogInformation(category, QStringLiteral("Skip: %1").arg(id));
            continue;
        }
        mListing += QStringLiteral("%1 (%2 bytes)").arg(id, QString::number(it.value().mSize));
        // Such a file still gets its line in the listing, with its size, but is not requested from
        // the watch.
        if (FitnessFileInfo::isLifeQ(id))
            mListing += QStringLiteral(" DONT SEND");
        else
            mPreserver->addFileToPreserve(id);
        mListing += QLatin1Char('\n');
    }
    mPreserver->startPreserve();
}

// Turns the end of a run into one GotFiles. The flag drops before the emit, so a receiver that
// causes another report finds the run already over.
void WatchVacuum::finish(bool ok)
{
    // The preserver may report the watch's loss more than once.
    if (!mRunning)
        return;
    mRunning = false;
    emit GotFiles(ok);
}

void WatchVacuum::onPreserverError()
{
    if (!mRunning)
        return;
    Logger::LogInformation("WatchVacuum::onPreserverError", QStringLiteral("Failed to get files from watch"));
    finish(false);
}

void WatchVacuum::onPreservedFiles()
{
    const char category[] = "WatchVacuum::onPreservedFiles";
    if (!mRunning)
        return;
    const QMap<QString, QByteArray> files = mPreserver->getFiles();
    Logger::LogInformation(category, QStringLiteral("Got %1 files from watch").arg(files.size()));

    // mdCreate starts a new archive and replaces one left under the same name.
    QuaZip zip(mFolder + QLatin1Char('/') + ArchiveName);
    if (!zip.open(QuaZip::mdCreate)) {
        Logger::LogInformation(category, QStringLiteral("Error creating zip: %1").arg(zip.getZipError()));
        finish(false);
        return;
    }
    mListing += QStringLiteral("Got %1 files\n").arg(files.size());
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Starts as the contents read. For the preferences document withoutSecrets() replaces it;
        // if that fails it still holds the original tokens, so the loop must skip addFile().
        QByteArray bytes = it.value();
        if (isPreferences(it.key()) && !withoutSecrets(it.value(), bytes)) {
            // Left out: its tokens could not be removed.
            Logger::LogInformation(category, QStringLiteral("Left out: %1").arg(it.key()));
            mListing += QStringLiteral("%1.bin (%2 bytes) DONT SEND\n").arg(it.key(), QString::number(it.value().size()));
            continue;
        }
        addFile(zip, mFolder, it.key() + QStringLiteral(".bin"), bytes, mListing);
    }
    // The listing is turned into bytes before its own entry is added, so the result text for that
    // entry goes to a throwaway string.
    QString scratch;
    addFile(zip, mFolder, ListingName, mListing.toLatin1(), scratch);
    mListing.clear();
    zip.close();
    if (zip.getZipError() != 0)
        Logger::LogInformation(category, QStringLiteral("Failed to close zip: %1").arg(zip.getZipError()));
    // Filled before finish(), because receivers read getFileList() while handling GotFiles.
    mFileList.append(zip.getZipName());
    finish(true);
}

// Adds one entry and appends its outcome to listing, for example "DIRLIST.txt (120 bytes) OK". A
// failure is only logged and noted there, so the remaining files are still tried. The zip takes
// one open entry at a time, hence the close before returning.
void WatchVacuum::addFile(QuaZip &zip, const QString &folder, const QString &name, const QByteArray &bytes,
    QString &listing) const
{
    const char category[] = "WatchVacuum::addFile";
    listing += QStringLiteral("%1 (%2 bytes)").arg(name, QString::number(bytes.size()));
    // Made from the name alone: made from the folder's path, the entry would carry the folder's
    // directory mode, and extractors would make a folder of it.
    QuaZipNewInfo info(name);
    info.dateTime = QFileInfo(folder).lastModified();
    info.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, info)) {
        Logger::LogInformation(category, QStringLiteral("Failed to create %1: %2").arg(name).arg(entry.getZipError()));
        listing += QStringLiteral(" FAIL CREATE\n");
        return;
    }
    // A short write counts as a failure just as -1 does; an empty file writes 0 of 0 bytes and is
    // OK.
    if (entry.write(bytes) != bytes.size()) {
        Logger::LogInformation(category, QStringLiteral("Failed to write %1: %2").arg(name).arg(entry.getZipError()));
        listing += QStringLiteral(" FAIL WRITE");
    } else {
        Logger::LogInformation(category, QStringLiteral("Added %1 (%2 bytes)").arg(name).arg(bytes.size()));
        listing += QStringLiteral(" OK");
    }
    entry.close();
    // Closing finishes the entry and can fail after a good write; the line then reads " OK FAIL
    // CLOSE".
    if (entry.getZipError() != 0) {
        Logger::LogInformation(category, QStringLiteral("Failed to close zip: %1").arg(entry.getZipError()));
        listing += QStringLiteral(" FAIL CLOSE");
    }
    listing += QLatin1Char('\n');
}
