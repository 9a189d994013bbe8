/*
 * Gathers file ids under lower-case keys, then asks the manager to delete each and counts the
 * confirmations until none is outstanding. The batch ends at the last confirmation or at the first
 * non-minor error that names one of its files. Either way it is emptied, so files must be added
 * again before another start.
 */
#include "SessionFileDeleter.h"

SessionFileDeleter::SessionFileDeleter(const QSharedPointer<IFilteredSessionManager>& manager)
    : QObject(nullptr)
    , mManager(manager)
    , mRunning(false)
    , mRemaining(0)
{
}

SessionFileDeleter::~SessionFileDeleter() = default;

void SessionFileDeleter::add(const FitnessFile& file)
{
    // The set is frozen once started, because mRemaining was taken from its size.
    if (mRunning)
        return;
    mFiles.insert(file.mId.toLower(), false);
}

void SessionFileDeleter::addFilesToDelete(const QString& include, const QString& exclude)
{
    const QFitnessFileMap files = mManager->getFitnessFiles();
    for (const FitnessFile& file : files) {
        if (!file.mId.contains(include, Qt::CaseInsensitive))
            continue;
        if (!exclude.isEmpty() && file.mId.contains(exclude, Qt::CaseInsensitive))
            continue;
        add(file);
    }
}

void SessionFileDeleter::start()
{
    if (mRunning)
        return;
    mRemaining = mFiles.size();
    if (mRemaining == 0) {
        onDone(true);
        return;
    }
    mRunning = true;
    // Connected before the first request, as an answer may come during the call itself.
    connect(mManager.data(), &IFilteredSessionManager::sessionDeletedFile, this, &SessionFileDeleter::onDeletedFile);
    connect(mManager.data(), &IFilteredSessionManager::sessionError, this, &SessionFileDeleter::onSessionError);
    // The keys are copied: an answer given synchronously may end the batch and empty the set.
    const QStringList ids = mFiles.keys();
    for (const QString& id : ids)
        mManager->onDeleteFile(id);
}

void SessionFileDeleter::onDeletedFile(const QString& file)
{
    const auto it = mFiles.find(file.toLower());
    if (it == mFiles.end())
        return;
    // A repeated confirmation of one file must not count twice.
    if (!it.value()) {
        it.value() = true;
        --mRemaining;
    }
    if (mRemaining < 1)
        onDone(true);
}

void SessionFileDeleter::onSessionError(const SessionError& aError)
{
    if (aError.isMinor())
        return;
    if (mFiles.contains(aError.mFile.toLower()))
        onDone(false);
}

void SessionFileDeleter::onDone(bool ok)
{
    // The batch is reset before done is emitted, so a slot may add files and start again at once.
    disconnect(mManager.data(), nullptr, this, nullptr);
    mFiles.clear();
    mRunning = false;
    mRemaining = 0;
    emit done(ok);
}
