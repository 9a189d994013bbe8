/*
 * Holds selected watch files in memory so that they can be written back later. startPreserve()
 * asks for a fresh listing, turns the registered prefixes into file ids and reads those files into
 * mPreservedFiles; startRestore() writes them out and removes each one as its write is confirmed.
 * mPhase admits one operation at a time, and each phase has a single session connection that
 * endPhase() drops. Register files before startPreserve(), and call reset() to start over after an
 * error.
 */
#include "WatchFilePreserver.h"

#include "Logger.h"

WatchFilePreserver::WatchFilePreserver(const QSharedPointer<IFilteredSessionManager>& session)
    : QObject(nullptr)
    , mSession(session)
{
    // A lost session is forwarded straight to Error, so the once-only latch in onSessionError()
    // does not apply to it.
    connect(mSession.data(), &IFilteredSessionManager::sessionDisconnected, this, &WatchFilePreserver::Error);
    connect(mSession.data(), &IFilteredSessionManager::sessionError, this, &WatchFilePreserver::onSessionError);
}

WatchFilePreserver::~WatchFilePreserver()
{
    if (mSession)
        disconnect(mSession.data(), nullptr, this, nullptr);
}

// Only stored here; it is matched against the watch's files once the listing has arrived.
void WatchFilePreserver::addFileToPreserve(QString prefix)
{
    mPreserveList.append(prefix);
}

// Non-empty bytes given here stand in for a read from the watch, and replace what was held under
// that id. Empty bytes count as not provided, so the file is read after all.
void WatchFilePreserver::addFileToPreserve(const QString& id, const QByteArray& bytes)
{
    Logger::LogInformation("WatchFilePreserver::addFileToPreserve",
        QStringLiteral("Client provided %1 (%2 bytes)").arg(id).arg(bytes.size()));
    mPreservedFiles.insert(id, bytes);
}

void WatchFilePreserver::startPreserve()
{
    if (mPhase != Phase::Idle) {
        Logger::LogWarning("WatchFilePreserver::startPreserve", QStringLiteral("Busy => refused"));
        return;
    }
    Logger::LogInformation("WatchFilePreserver::startPreserve", QStringLiteral("Get up to date directory listing"));
    mPhase = Phase::Listing;
    mPhaseConnection = connect(mSession.data(), &IFilteredSessionManager::sessionFilesListed, this,
        &WatchFilePreserver::onSessionFilesListed);
    // Asked for last: the phase and the connection are already in place should the session answer
    // from within this call.
    mSession->onReadFiles();
}

void WatchFilePreserver::onSessionFilesListed(const QFitnessFileMap&)
{
    if (mPhase != Phase::Listing)
        return;
    // Back to Idle and off the listing signal, so that a further listing can't start the reads
    // twice.
    endPhase();
    doPreserve();
}

void WatchFilePreserver::buildPreserveList()
{
    for (const QString& prefix : qAsConst(mPreserveList)) {
        const QFitnessFileMap files = mSession->getFitnessFiles();
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            const QString& id = it.key();
            if (!id.startsWith(prefix))
                continue;
            // Overlapping prefixes can find a file twice, and a client may have supplied it
            // already. With prefixes "A" and "AB", file "AB1" is added by the first and left alone
            // by the second; inserting again would wipe client bytes.
            if (mPreservedFiles.contains(id)) {
                Logger::LogInformation("WatchFilePreserver::buildPreserveList", QStringLiteral("Already preserving %1").arg(id));
            } else {
                Logger::LogInformation("WatchFilePreserver::buildPreserveList", QStringLiteral("Will preserve %1").arg(id));
                // The empty array is a placeholder that tells doPreserve() to read this file from
                // the watch.
                mPreservedFiles.insert(id, QByteArray());
            }
        }
    }
}

void WatchFilePreserver::doPreserve()
{
    buildPreserveList();
    if (mPreservedFiles.isEmpty()) {
        Logger::LogInformation("WatchFilePreserver::doPreserve", QStringLiteral("No files to preserve => DONE"));
        emit Preserved();
        return;
    }
    Logger::LogInformation("WatchFilePreserver::doPreserve",
        QStringLiteral("%1 files to preserve => READ").arg(mPreservedFiles.size()));
    mPhase = Phase::Reading;
    mDelivered.clear();
    mPhaseConnection = connect(mSession.data(), &IFilteredSessionManager::sessionFileReady, this,
        &WatchFilePreserver::onPreservedFile);
    // onPreservedFile() changes mPreservedFiles, possibly during this loop, so the loop walks a
    // copy.
    const QMap<QString, QByteArray> snapshot = mPreservedFiles;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        // A delivery may end the phase (and an owner's handler reset us); stop asking then.
        if (mPhase != Phase::Reading)
            return;
        if (!it.value().isEmpty()) {
            Logger::LogInformation("WatchFilePreserver::doPreserve", QStringLiteral("Client provided file contents"));
            // Goes through the same handler as a file read from the watch, so that it counts
            // towards completion.
            onPreservedFile(it.key(), it.value());
        } else {
            mSession->onReadFile(it.key());
        }
    }
}

void WatchFilePreserver::onPreservedFile(const QString& aFileID, const QByteArray& aBytes)
{
    // The session may deliver files that were not asked for here; those are ignored.
    if (mPhase != Phase::Reading || !mPreservedFiles.contains(aFileID))
        return;
    Logger::LogInformation("WatchFilePreserver::onPreservedFile",
        QStringLiteral("%1 (%2 bytes)").arg(aFileID).arg(aBytes.size()));
    // Ids are collected rather than deliveries counted, so a repeat doesn't finish the phase
    // early: with three files wanted, A, A, B makes two and the wait goes on. A file that is
    // really empty counts as well, which its stored bytes alone could not show.
    mDelivered.insert(aFileID);
    mPreservedFiles.insert(aFileID, aBytes);
    if (mDelivered.size() < mPreservedFiles.size())
        return;
    Logger::LogInformation("WatchFilePreserver::onPreservedFile",
        QStringLiteral("Preserved %1 files => DONE").arg(mDelivered.size()));
    // Idle before the signal, so that a Preserved handler can call startRestore() directly without
    // being refused as busy.
    endPhase();
    emit Preserved();
}

void WatchFilePreserver::startRestore()
{
    if (mPhase != Phase::Idle) {
        Logger::LogWarning("WatchFilePreserver::startRestore", QStringLiteral("Busy => refused"));
        return;
    }
    if (mPreservedFiles.isEmpty()) {
        Logger::LogInformation("WatchFilePreserver::startRestore", QStringLiteral("No files to restore => DONE"));
        emit Restored();
        return;
    }
    Logger::LogInformation("WatchFilePreserver::startRestore",
        QStringLiteral("%1 files to restore => WRITE").arg(mPreservedFiles.size()));
    mPhase = Phase::Writing;
    mPhaseConnection = connect(mSession.data(), &IFilteredSessionManager::sessionWroteFile, this,
        &WatchFilePreserver::onRestoredFile);
    // Confirmations remove entries from mPreservedFiles and may arrive during the loop, hence the
    // copy.
    const QMap<QString, QByteArray> snapshot = mPreservedFiles;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        if (mPhase != Phase::Writing)
            return;
        Logger::LogInformation("WatchFilePreserver::startRestore",
            QStringLiteral("Restore %1 (%2 bytes)").arg(it.key()).arg(it.value().size()));
        mSession->onWriteFile(it.key(), it.value());
    }
}

void WatchFilePreserver::onRestoredFile(const QString& aFileID)
{
    // remove() returns 0 for an unknown file or a repeated confirmation, so neither can complete
    // the restore. Once the last entry is gone the store is empty, and another startRestore()
    // reports Restored at once.
    if (mPhase != Phase::Writing || !mPreservedFiles.remove(aFileID))
        return;
    Logger::LogInformation("WatchFilePreserver::onRestoredFile",
        QStringLiteral("Restored %1 (%2 left)").arg(aFileID).arg(mPreservedFiles.size()));
    if (!mPreservedFiles.isEmpty())
        return;
    Logger::LogInformation("WatchFilePreserver::onRestoredFile", QStringLiteral("All files restored => DONE"));
    endPhase();
    emit Restored();
}

// Decides which session errors end in Error. Types 4 and 5 count even when minor if they concern a
// held file; anything else counts only when it is not minor. After the first, further errors are
// just logged until reset(). The phase is left as it is, so a new start is refused while it lasts.
void WatchFilePreserver::onSessionError(const SessionError& aError)
{
    const QString text = aError.toString();
    if (mErrorRaised) {
        Logger::LogTrace("WatchFilePreserver::onSessionError", QStringLiteral("Already raised error. Ignore: %1").arg(text));
        return;
    }
    const bool listed = mPreservedFiles.contains(aError.mFile);
    if (aError.mType == 4 && listed) {
        Logger::LogError(0, "WatchFilePreserver::onSessionError", QStringLiteral("Failed to preserve %1").arg(text));
    } else if (aError.mType == 5 && listed) {
        Logger::LogError(0, "WatchFilePreserver::onSessionError", QStringLiteral("Failed to restore %1").arg(text));
    } else if (!aError.isMinor()) {
        Logger::LogError(0, "WatchFilePreserver::onSessionError", QStringLiteral("Session Error: %1").arg(text));
    } else {
        Logger::LogError(0, "WatchFilePreserver::onSessionError", QStringLiteral("Ignore error: %1").arg(text));
        return;
    }
    // Set before the signal, because a handler may call reset(); setting it afterwards would undo
    // that and silence the next run's errors.
    mErrorRaised = true;
    emit Error();
}

// Drops the held contents and any running phase, but keeps the registered prefixes, so a later
// startPreserve() looks for the same files again.
void WatchFilePreserver::reset()
{
    Logger::LogInformation("WatchFilePreserver::reset", QStringLiteral("Stored: %1 files").arg(mPreservedFiles.size()));
    endPhase();
    mPreservedFiles.clear();
    mErrorRaised = false;
}

// Can be called in Idle too: disconnecting an empty connection does nothing.
void WatchFilePreserver::endPhase()
{
    disconnect(mPhaseConnection);
    mPhaseConnection = QMetaObject::Connection();
    mPhase = Phase::Idle;
}
