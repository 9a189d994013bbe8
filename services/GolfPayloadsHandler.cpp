/*
 * Runs as a state machine: each step sends requests to the session, and the session's signals,
 * checked against mState, decide the next step. A plain set goes straight to WritingPayloads. A
 * global one passes through Deleting, or through Reading and Formatting, then WritingSaves and
 * WritingPayloads. The lists mKeepList, mSavedFiles and mPayloads hold what is still unanswered,
 * and the answer that empties one starts the next step. Success and failure both end in finished,
 * which returns to Idle and reports.
 */
#include "GolfPayloadsHandler.h"

#include "FileWriteProgressMonitor.h"
#include "FitnessFileInfo.h"
#include "Logger.h"
#include "NamedProgressGroup.h"
#include "ProgressGroup.h"
#include "SessionFileDeleter.h"

namespace {

const QLatin1String kWriteSavedFiles("WriteSavedFiles");
const QLatin1String kWriteCourses("WriteCourses");
// Looked for anywhere in an id, not compared whole: "0x00812345" contains it and is kept.
const QLatin1String kKeptPrefix("0x008");
const QLatin1String kGolfScorecard("0x00940000");
// Error code of a failed format.
constexpr int kFormatError = 9;

// "0x" and eight hex digits: the only ids the session can write. Checked before a global
// update deletes or formats anything, as the session would refuse a bad id only at its write.
bool isWatchFileId(const QString& id)
{
    return FitnessFileInfo::isHexFileId(id, 8, 8, Qt::CaseInsensitive);
}

// Files a course file must never replace: the fix-maps marker would hold every later update
// run back until the user runs a global update, and the others are the watch's own.
bool isReservedFileId(const QString& id)
{
    for (const QString& reserved : { FitnessFileInfo::getGolfFixMapsName(), FitnessFileInfo::getPreferencesName(),
             FitnessFileInfo::getSettingsName(), FitnessFileInfo::getFirmwarePkgName(), FitnessFileInfo::getManifestName() })
        if (id.compare(reserved, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// An empty reported id names no file: every id contains it.
bool names(const QString& id, const QString& reported)
{
    // The reported id may be shorter than the listed one or differ in case, so it can fit several
    // entries; callers take the first that fits.
    return !reported.isEmpty() && id.contains(reported, Qt::CaseInsensitive);
}

QString errorText(const char* format, const SessionError& error)
{
    return QString::fromLatin1(format).arg(error.mFile).arg(error.mType).arg(error.mInfo);
}

} // namespace

GolfPayloadsHandler::GolfPayloadsHandler(const QSharedPointer<IFilteredSessionManager>& sessionManager, QObject* parent)
    : QObject(parent)
    , mSessionManager(sessionManager)
{
    // Done before the signals are connected, as onGolfPayloads takes such a list and may be called
    // through a queued connection.
    GolfMapFile::registerMetaType();
    if (!mSessionManager)
        return;
    IFilteredSessionManager* session = mSessionManager.data();
    connect(session, &IFilteredSessionManager::sessionWroteFile, this, &GolfPayloadsHandler::onWroteFile);
    connect(session, &IFilteredSessionManager::sessionFormatted, this, &GolfPayloadsHandler::onSessionFormatted);
    connect(session, &IFilteredSessionManager::sessionFileReady, this, &GolfPayloadsHandler::onReadFile);
    connect(session, &IFilteredSessionManager::sessionError, this, &GolfPayloadsHandler::onSessionError);
}

GolfPayloadsHandler::~GolfPayloadsHandler()
{
    // Cuts the signals while the members still exist; Qt itself would do so in the QObject
    // destructor, after they are destroyed. The deleter goes through deleteLater and can outlive
    // this object.
    if (mSessionManager)
        disconnect(mSessionManager.data(), nullptr, this, nullptr);
    if (mDeleter)
        disconnect(mDeleter.data(), nullptr, this, nullptr);
}

void GolfPayloadsHandler::onGolfPayloads(const FitnessDeviceInfo& aDevInfo, const GolfMapFiles& aPayloads,
    bool isGlobal, const QSharedPointer<NamedProgressGroup>& progressGroup)
{
    // A set handed over during a run is dropped without a golfPayloadsProcessed signal, and the
    // running set goes on unchanged.
    if (mState != Idle) {
        Logger::LogError(0, "GolfPayloadsHandler::onGolfPayloads", QStringLiteral("ERROR still processing previous payloads"));
        return;
    }
    mPayloads = aPayloads;
    mRefused.clear();
    mCoursesWritten = 0;
    mGlobal = isGlobal;
    mProgressGroup = progressGroup;
    Logger::LogInformation("GolfPayloadsHandler::onGolfPayloads",
        QStringLiteral("%1 payloads to process (%2)")
            .arg(mPayloads.size())
            .arg(isGlobal ? QStringLiteral("GLOBAL") : QStringLiteral("non-global")));

    // One malformed id fails the whole set, and this is checked before the watch is touched. The
    // log takes at most 64 characters of the id, whose length is not known to be sane here.
    for (const GolfMapFile& payload : qAsConst(mPayloads)) {
        if (!isWatchFileId(payload.fileId)) {
            Logger::LogError(0, "GolfPayloadsHandler::onGolfPayloads",
                QStringLiteral("Invalid golf file id \"%1\" => nothing written").arg(payload.fileId.left(64)));
            finished(false);
            return;
        }
    }
    // Reserved ids are dropped one by one, unlike malformed ones. Of three files with one
    // reserved, two are written and mRefused holds the third.
    GolfMapFiles accepted;
    for (const GolfMapFile& payload : qAsConst(mPayloads)) {
        if (!isReservedFileId(payload.fileId)) {
            accepted.append(payload);
            continue;
        }
        Logger::LogError(0, "GolfPayloadsHandler::onGolfPayloads",
            QStringLiteral("Golf file %1 would replace a reserved watch file => not written").arg(payload.fileId));
        mRefused.append(payload.fileId);
    }
    mPayloads = accepted;
    // Nothing left to write counts as success, even without a session. This also keeps a global
    // update from deleting or formatting when no course would follow.
    if (mPayloads.isEmpty()) {
        finished(true);
        return;
    }
    if (!mSessionManager) {
        Logger::LogError(0, "GolfPayloadsHandler::onGolfPayloads", QStringLiteral("No watch"));
        finished(false);
        return;
    }

    // The weights add up to 100 in each branch. The saves get 10 where kept files are written
    // back, and 1 where the marker is all that is written.
    if (!isGlobal) {
        mCoursesProgress = addProgressGroup(kWriteCourses, 100);
        writePayloads();
    } else if (aDevInfo.isQuilletDevice()) {
        mSavedFilesProgress = addProgressGroup(kWriteSavedFiles, 10);
        mCoursesProgress = addProgressGroup(kWriteCourses, 90);
        QuilletStyleGlobalUpdate();
    } else {
        mSavedFilesProgress = addProgressGroup(kWriteSavedFiles, 1);
        mCoursesProgress = addProgressGroup(kWriteCourses, 99);
        NewStyleGolbalUpdate();
    }
}

void GolfPayloadsHandler::NewStyleGolbalUpdate()
{
    Logger::LogInformation("GolfPayloadsHandler::NewStyleGolbalUpdate", QStringLiteral("START GLOBAL UPDATE SOPWEN"));
    setState(Deleting);
    // Left empty for this kind of update, so that startWritingSaves writes the marker alone.
    mSavedFiles.clear();
    // A late done from an earlier deleter would otherwise be taken for the answer of the new one.
    if (mDeleter)
        disconnect(mDeleter.data(), nullptr, this, nullptr);
    // Released with deleteLater because the deleter may be replaced inside its own done signal: a
    // failure ends the run, and a receiver of that result may start the next global update at
    // once.
    mDeleter = QSharedPointer<SessionFileDeleter>(new SessionFileDeleter(mSessionManager), &QObject::deleteLater);
    // Connected before start, so a done emitted inside start is not missed.
    connect(mDeleter.data(), &SessionFileDeleter::done, this, &GolfPayloadsHandler::onGolbalUpdateFilesDeleted);
    mDeleter->addFilesToDelete(FitnessFileInfo::getGolfFilePrefix(), FitnessFileInfo::getRecentCoursesName());
    mDeleter->start();
}

void GolfPayloadsHandler::onGolbalUpdateFilesDeleted(bool ok)
{
    if (mState != Deleting)
        return;
    if (!ok) {
        Logger::LogError(0, "GolfPayloadsHandler::onGolbalUpdateFilesDeleted", QStringLiteral("DELETING PAYLOADS ERROR"));
        finished(false);
        return;
    }
    Logger::LogInformation("GolfPayloadsHandler::onGolbalUpdateFilesDeleted", QStringLiteral("DELETING PAYLOADS SUCCESS"));
    startWritingSaves();
}

// Reads the files to keep into memory; onReadFile starts the format once the last one has arrived.
// Files not picked here are not written back after the format.
void GolfPayloadsHandler::QuilletStyleGlobalUpdate()
{
    Logger::LogInformation("GolfPayloadsHandler::QuilletStyleGlobalUpdate", QStringLiteral("START GLOBAL UPDATE QUILLET"));
    setState(Reading);
    mSavedFiles.clear();
    mKeepList.clear();

    QVector<QString> reads;
    const QFitnessFileMap files = mSessionManager->getFitnessFiles();
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QString& id = it.key();
        // These three match any id that contains the text, while the two names below must match
        // the whole id.
        if (id.contains(kKeptPrefix, Qt::CaseInsensitive)
            || id.contains(FitnessFileInfo::getGolfHistoryName(), Qt::CaseInsensitive)
            || id.contains(kGolfScorecard, Qt::CaseInsensitive)) {
            Logger::LogInformation("GolfPayloadsHandler::QuilletStyleGlobalUpdate", QStringLiteral("Will save file: %1").arg(id));
        } else if (id.compare(FitnessFileInfo::getDecodedEphemerisName(), Qt::CaseInsensitive) == 0
            || id.compare(FitnessFileInfo::getSoftwareInfoName(), Qt::CaseInsensitive) == 0) {
            Logger::LogInformation("GolfPayloadsHandler::QuilletStyleGlobalUpdate", QStringLiteral("Will save quick fix: %1").arg(id));
        } else {
            continue;
        }
        reads.append(id);
    }
    Logger::LogInformation("GolfPayloadsHandler::QuilletStyleGlobalUpdate", QStringLiteral("Also save prefs file"));
    // Asked for whether or not the file map lists it, so the list is never empty and there is at
    // least one answer to wait for.
    reads.append(FitnessFileInfo::getPreferencesName());

    // The whole list is known before the first request: a watch answering inside the request
    // must not find it empty and start the format with files still unread.
    for (const QString& id : qAsConst(reads))
        mKeepList.append(id.toLower());
    // Walks the local list, as onReadFile removes entries from mKeepList while requests are still
    // going out. A read error reported inside a request ends the run, and the remaining reads are
    // then not sent.
    for (const QString& id : qAsConst(reads)) {
        if (mState != Reading)
            return;
        mSessionManager->onReadFile(id);
    }
}

void GolfPayloadsHandler::onReadFile(const QString& aFileID, const QByteArray& aBytes)
{
    if (mState != Reading)
        return;
    // The first answer takes the id off the list, so a repeated answer, or one for a file not
    // asked for, is ignored and not saved twice.
    const int index = mKeepList.indexOf(aFileID.toLower());
    if (index < 0)
        return;
    Logger::LogInformation("GolfPayloadsHandler::onReadFile",
        QStringLiteral("Saved file %1 (%2 bytes)").arg(aFileID).arg(aBytes.size()));
    mSavedFiles.append(SavedFile { aFileID, aBytes });
    mKeepList.remove(index);
    // The format must wait for the last file, since from then on memory holds the copy to restore.
    // With four ids listed, the first three answers return here and the fourth starts the format.
    if (!mKeepList.isEmpty())
        return;
    Logger::LogInformation("GolfPayloadsHandler::onReadFile", QStringLiteral("All files saved => FORMAT"));
    // Set before the request, so that a watch answering inside onFormat finds the state
    // onSessionFormatted checks for.
    setState(Formatting);
    mSessionManager->onFormat();
}

void GolfPayloadsHandler::onSessionFormatted()
{
    // A format reported in another state was not asked for by this run and must not start the
    // writes.
    if (mState != Formatting)
        return;
    startWritingSaves();
}

// Both kinds of global update meet here, once the old golf data is gone. The confirmations counted
// in onWroteFile lead on to writePayloads.
void GolfPayloadsHandler::startWritingSaves()
{
    Logger::LogInformation("GolfPayloadsHandler::startWritingSaves", QStringLiteral("%1 saved files").arg(mSavedFiles.size()));
    // In front of the kept files, so the marker is the first write requested. After a format with
    // five kept files the list has six entries; after a plain delete it has one.
    mSavedFiles.prepend(SavedFile { FitnessFileInfo::getGolfFixMapsName(), QByteArray(1, '\x01') });
    setState(WritingSaves);
    // A copy, because onWroteFile removes confirmed entries from mSavedFiles and may do so during
    // the loop below.
    const QVector<SavedFile> saves = mSavedFiles;
    // The monitors are all in place before the first write, so a write answered at once is already
    // being watched.
    for (const SavedFile& file : saves)
        addWriteMonitor(mSavedFilesProgress, file.fileId, file.bytes.size());
    for (const SavedFile& file : saves) {
        // An answer given inside the request may already have ended this phase.
        if (mState != WritingSaves)
            return;
        Logger::LogInformation("GolfPayloadsHandler::startWritingSaves",
            QStringLiteral("Write back saved file: %1 (%2 bytes)").arg(file.fileId).arg(file.bytes.size()));
        mSessionManager->onWriteFile(file.fileId, file.bytes);
    }
}

// The last step of both kinds of run: called directly for a plain set, and by onWroteFile after
// the last saved file for a global one.
void GolfPayloadsHandler::writePayloads()
{
    setState(WritingPayloads);
    // Copied for the same reason as the saves: confirmations shrink mPayloads, and finished clears
    // it.
    const GolfMapFiles payloads = mPayloads;
    for (const GolfMapFile& payload : payloads)
        addWriteMonitor(mCoursesProgress, payload.fileId, payload.bytes.size());
    for (const GolfMapFile& payload : payloads) {
        // A write error reported inside the request ends the run; the files after it are then not
        // sent.
        if (mState != WritingPayloads)
            return;
        Logger::LogInformation("GolfPayloadsHandler::writePayloads",
            QStringLiteral("Write golf file %1 (size %2)").arg(payload.fileId).arg(payload.bytes.size()));
        mSessionManager->onWriteFile(payload.fileId, payload.bytes);
    }
}

// Each confirmation takes one entry off the list of the current step. With two saved files, the
// first leaves one and the second starts the course files. An id that fits no entry changes
// nothing.
void GolfPayloadsHandler::onWroteFile(const QString& aFileID)
{
    if (mState == WritingSaves) {
        for (int i = 0; i < mSavedFiles.size(); ++i) {
            if (!names(mSavedFiles.at(i).fileId, aFileID))
                continue;
            mSavedFiles.remove(i);
            Logger::LogInformation("GolfPayloadsHandler::onWroteFile",
                QStringLiteral("Wrote saved file %1 (%2 left)").arg(aFileID).arg(mSavedFiles.size()));
            if (mSavedFiles.isEmpty())
                writePayloads();
            return;
        }
    } else if (mState == WritingPayloads) {
        for (int i = 0; i < mPayloads.size(); ++i) {
            if (!names(mPayloads.at(i).fileId, aFileID))
                continue;
            mPayloads.remove(i);
            // Counted per confirmation and not per request, so after a failure the count still
            // tells how many courses reached the watch.
            ++mCoursesWritten;
            Logger::LogInformation("GolfPayloadsHandler::onWroteFile",
                QStringLiteral("Wrote golf file %1 (%2 left)").arg(aFileID).arg(mPayloads.size()));
            if (!mPayloads.isEmpty())
                return;
            // The marker goes only after the last course is confirmed; deleted earlier, it could
            // not show that the update was cut short. The run ends without waiting for the answer
            // to this delete.
            if (mGlobal)
                mSessionManager->onDeleteFile(FitnessFileInfo::getGolfFixMapsName());
            finished(true);
            return;
        }
    }
}

void GolfPayloadsHandler::onSessionError(const SessionError& aError)
{
    if (aError.isMinor())
        return;
    // Only the first entry the error names counts; an error that names none is ignored.
    const auto endIfNamed = [this, &aError](const QString& id, const char* format) {
        // The reverse of the test in onWroteFile: here the file text of the error must contain the
        // listed id, which may be the shorter one.
        if (!names(aError.mFile, id))
            return false;
        Logger::LogError(0, "GolfPayloadsHandler::onSessionError", errorText(format, aError));
        // The marker is not removed on this path, so after a failed global update it stays on the
        // watch if it was already written.
        finished(false);
        return true;
    };
    switch (mState) {
    case Reading:
        for (const QString& id : qAsConst(mKeepList))
            if (endIfNamed(id, "READ ERROR %1 %2 %3"))
                return;
        break;
    case Formatting:
        // A format has no file to match, so the error type alone tells whether it failed; other
        // errors are ignored while waiting.
        if (aError.mType == kFormatError) {
            Logger::LogError(0, "GolfPayloadsHandler::onSessionError", QStringLiteral("FORMAT ERROR"));
            finished(false);
        }
        break;
    case WritingSaves:
        for (const SavedFile& file : qAsConst(mSavedFiles))
            if (endIfNamed(file.fileId, "WRITE ERROR %1 %2 %3"))
                return;
        break;
    case WritingPayloads:
        // The loop must return once endIfNamed is true, because finished has then cleared
        // mPayloads, the list being walked.
        for (const GolfMapFile& payload : qAsConst(mPayloads))
            if (endIfNamed(payload.fileId, "GOLF FILE ERROR %1 %2 %3"))
                return;
        break;
    default:
        // Idle, or deleting: the deleter reports its own failures.
        break;
    }
}

// Every accepted set ends here, whatever the result. mRefused and mCoursesWritten are kept for the
// receiver of the signal and reset by the next set. Leftover saved files and read ids are ignored
// in Idle and cleared when the next global update starts.
void GolfPayloadsHandler::finished(bool ok)
{
    QString outcome = QStringLiteral("Golf Payloads processed: %1").arg(ok ? QStringLiteral("OK") : QStringLiteral("ERROR"));
    if (!mRefused.isEmpty())
        outcome += QStringLiteral(" (%1 refused: %2)").arg(mRefused.size()).arg(mRefused.join(QStringLiteral(", ")));
    Logger::LogInformation("GolfPayloadsHandler::finished", outcome);
    // Called after a failure too, so the progress does not stay short of its end.
    if (mProgressGroup)
        mProgressGroup->ensureComplete();
    mProgressGroup.reset();
    mSavedFilesProgress.reset();
    mCoursesProgress.reset();
    // Idle before the signal, so that a receiver may hand over its next set at once.
    mPayloads.clear();
    setState(Idle);
    emit golfPayloadsProcessed(ok);
}

void GolfPayloadsHandler::setState(int state)
{
    mState = state;
}

// Without a progress group from the caller this returns null, and addWriteMonitor then does
// nothing; the writes themselves do not depend on progress.
QSharedPointer<ProgressGroup> GolfPayloadsHandler::addProgressGroup(const QString& name, unsigned int weight)
{
    if (!mProgressGroup)
        return {};
    const QSharedPointer<ProgressGroup> group(new ProgressGroup(weight), &QObject::deleteLater);
    mProgressGroup->addMonitor(name, group);
    return group;
}

void GolfPayloadsHandler::addWriteMonitor(const QSharedPointer<ProgressGroup>& group, const QString& fileId, int size)
{
    if (!group)
        return;
    // The monitor is given a weak reference, which does not keep the session alive.
    group->addMonitor(new FileWriteProgressMonitor(mSessionManager.toWeakRef(), fileId, unsigned(size), nullptr));
}
