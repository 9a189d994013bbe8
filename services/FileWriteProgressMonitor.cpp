/*
 * Tracks one file write in two ways: updateProgress() reads the byte counts from the session's
 * file table, and the session's signal for the same file id completes the monitor. The session is
 * promoted to a strong pointer only for the length of a call.
 */
#include "FileWriteProgressMonitor.h"

#include "SessionState.h"

FileWriteProgressMonitor::FileWriteProgressMonitor(QWeakPointer<IFilteredSessionManager> sessionManager,
    const QString& fileId, unsigned int weight, QObject* parent)
    : IntProgressMonitor(weight, parent)
    , mSessionManager(sessionManager)
    , mFileId(fileId)
{
    if (const QSharedPointer<IFilteredSessionManager> session = mSessionManager.toStrongRef())
        connect(session.data(), &IFilteredSessionManager::sessionWroteFile, this, &FileWriteProgressMonitor::onFileWritten);
}

FileWriteProgressMonitor::~FileWriteProgressMonitor() = default;

void FileWriteProgressMonitor::updateProgress()
{
    const QSharedPointer<IFilteredSessionManager> session = mSessionManager.toStrongRef();
    if (!session)
        return;
    const FitnessFile file = session->getFitnessFiles().value(mFileId);
    const qint64 target = qint64(file.mSize) * SessionState::getWriteMultipler(mFileId, true);
    // A target of 0 is passed on as -1, the value for an unknown total.
    setProgressTarget(target == 0 ? -1 : target, qint64(file.mWriteProgress));
}

void FileWriteProgressMonitor::onFileWritten(QString aFileID)
{
    if (aFileID == mFileId)
        ensureComplete();
}
