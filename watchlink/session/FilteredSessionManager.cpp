/*
 * Narrows a SessionManager that serves many watches down to one, so that its users need not handle
 * session ids. Requests are passed on with the stored id added, as plain calls on the caller's
 * thread. Signals from the manager arrive for whichever watch they concern; each is compared with
 * the stored id and re-emitted without it, or dropped. With views for watches A and B on one
 * manager, a file written to B reaches both views, but only B's view emits sessionWroteFile. The
 * view keeps no copy of files or progress, so the manager remains the one source of state.
 */
#include "FilteredSessionManager.h"

#include "SessionManager.h"

// The manager must not be null, as the calls below use it without a test. Holding the shared
// pointer keeps the manager alive for as long as this view exists.
FilteredSessionManager::FilteredSessionManager(
    const QSharedPointer<SessionManager>& manager, const SessionID& id, QObject* parent)
    : IFilteredSessionManager(parent)
    , mSessionManager(manager)
    , mSessionId(id)
{
    // By signature, so that the view follows the manager's signals by name and type.
    const SessionManager* source = mSessionManager.data();
    // These connections are matched as text at run time. If a signal or slot is renamed or a
    // parameter type changes, the code still compiles; the connect fails with a warning and the
    // view stays silent for that signal.
    connect(source, SIGNAL(sessionCreated(const SessionID&)), this, SLOT(onSessionCreated(const SessionID&)));
    connect(source, SIGNAL(sessionConnected(const SessionID&)), this, SLOT(onSessionConnected(const SessionID&)));
    connect(source, SIGNAL(sessionDeviceInfo(const SessionID&, const FitnessDeviceInfo&)), this,
        SLOT(onSessionDeviceInfo(const SessionID&, const FitnessDeviceInfo&)));
    connect(source, SIGNAL(sessionFilesListed(const SessionID&, const QFitnessFileMap&)), this,
        SLOT(onSessionFilesListed(const SessionID&, const QFitnessFileMap&)));
    connect(source, SIGNAL(sessionDisconnected(const SessionID&)), this, SLOT(onSessionDisconnected(const SessionID&)));
    connect(source, SIGNAL(sessionFileReady(const SessionID&, const QString&, const QByteArray&)), this,
        SLOT(onSessionFileReady(const SessionID&, const QString&, const QByteArray&)));
    connect(source, SIGNAL(sessionFilesRead(const SessionID&)), this, SLOT(onSessionFilesRead(const SessionID&)));
    // The type must be spelled size_t on both sides: the match is on the written name, so unsigned
    // long would not fit even where it is the same type.
    connect(source, SIGNAL(sessionStartedJobs(const SessionID&, size_t)), this,
        SLOT(onSessionStartedJobs(const SessionID&, size_t)));
    connect(source, SIGNAL(sessionFinishedJobs(const SessionID&, size_t)), this,
        SLOT(onSessionFinishedJobs(const SessionID&, size_t)));
    connect(source, SIGNAL(sessionJobsProgress(const SessionID&, size_t, size_t)), this,
        SLOT(onSessionJobsProgress(const SessionID&, size_t, size_t)));
    connect(source, SIGNAL(sessionWroteFile(const SessionID&, const QString&)), this,
        SLOT(onSessionWroteFile(const SessionID&, const QString&)));
    connect(source, SIGNAL(sessionRestResponse(const SessionID&, const QString&, const QByteArray&)), this,
        SLOT(onSessionRestResponse(const SessionID&, const QString&, const QByteArray&)));
    connect(source, SIGNAL(sessionDeletedFile(const SessionID&, const QString&)), this,
        SLOT(onSessionDeletedFile(const SessionID&, const QString&)));
    connect(source, SIGNAL(sessionFormatted(const SessionID&)), this, SLOT(onSessionFormatted(const SessionID&)));
    connect(source, SIGNAL(sessionHardwareReset(const SessionID&)), this,
        SLOT(onSessionHardwareReset(const SessionID&)));
    connect(source, SIGNAL(sessionEphemerisUpdated(const SessionID&)), this,
        SLOT(onSessionEphemerisUpdated(const SessionID&)));
    connect(source, SIGNAL(sessionGotSettings(const SessionID&, const SessionSettings&)), this,
        SLOT(onSessionGotSettings(const SessionID&, const SessionSettings&)));
    connect(source, SIGNAL(sessionError(const SessionError&)), this, SLOT(onSessionError(const SessionError&)));
}

// Nothing to disconnect by hand: QObject drops the connections when the view is destroyed.
FilteredSessionManager::~FilteredSessionManager() = default;

// Device events carry DeviceDetails and no SessionID, so the serial number is compared with the
// id's unique string instead.
bool FilteredSessionManager::isMine(const DeviceDetails& device) const
{
    return device.serialNumber == mSessionId.getUniqueWString();
}

// Asks the manager afresh on each call, so the answer is the manager's present one and not that of
// the last sessionFilesListed.
QFitnessFileMap FilteredSessionManager::getFitnessFiles() const
{
    return mSessionManager->getFitnessFiles(mSessionId);
}

// The one query passed on without the id: the manager has a single time-out, not one for each
// watch.
int FilteredSessionManager::getEphemerisTimeout() const
{
    return mSessionManager->getEphemerisTimeout();
}

// Plugging in another watch is ignored here, so a view hands the manager only its own device and
// several views can be fed the same device events.
void FilteredSessionManager::onDeviceAdded(const DeviceDetails& aDevice)
{
    if (isMine(aDevice))
        mSessionManager->onDeviceAdded(aDevice);
}

// Uses the same test as onDeviceAdded, so removing another watch does not reach the manager
// through this view.
void FilteredSessionManager::onDeviceRemoved(const DeviceDetails& aDevice)
{
    if (isMine(aDevice))
        mSessionManager->onDeviceRemoved(aDevice);
}

// From here to onGetDeviceInfo the requests differ only in their arguments: each adds mSessionId
// and leaves checks and queueing to the manager. None returns a result.
void FilteredSessionManager::onReadFile(const QString& aFileID)
{
    mSessionManager->onReadFile(mSessionId, aFileID);
}

void FilteredSessionManager::onWriteFile(const QString& aFileID, const QByteArray& aBytes)
{
    mSessionManager->onWriteFile(mSessionId, aFileID, aBytes);
}

void FilteredSessionManager::onRestRequest(const QString& aUrl, const QByteArray& aRequestBytes)
{
    mSessionManager->onRestRequest(mSessionId, aUrl, aRequestBytes);
}

void FilteredSessionManager::onDeleteFile(const QString& aFileID)
{
    mSessionManager->onDeleteFile(mSessionId, aFileID);
}

void FilteredSessionManager::onSetTime(int aUtcSecs)
{
    mSessionManager->onSetTime(mSessionId, aUtcSecs);
}

void FilteredSessionManager::onReboot()
{
    mSessionManager->onReboot(mSessionId);
}

// The flag is passed on as given; the view itself does not wait.
void FilteredSessionManager::onUpdateEphemeris(bool waitForUpdate)
{
    mSessionManager->onUpdateEphemeris(mSessionId, waitForUpdate);
}

void FilteredSessionManager::onReadFiles()
{
    mSessionManager->onReadFiles(mSessionId);
}

void FilteredSessionManager::onFormat()
{
    mSessionManager->onFormat(mSessionId);
}

void FilteredSessionManager::onHardwareReset()
{
    mSessionManager->onHardwareReset(mSessionId);
}

// Asks for a check right away, through the same manager method that CallCheckEphemeris calls after
// its delay.
void FilteredSessionManager::onCheckEphemeris()
{
    mSessionManager->onCheckEphemeris(mSessionId);
}

void FilteredSessionManager::onGetSettings(const SessionSettings& get)
{
    mSessionManager->onGetSettings(mSessionId, get);
}

void FilteredSessionManager::onGetJobsProgress()
{
    mSessionManager->onGetJobsProgress(mSessionId);
}

void FilteredSessionManager::onGetDeviceInfo()
{
    mSessionManager->onGetDeviceInfo(mSessionId);
}

// First of the filters: an id that is not this view's ends the matter here, without a signal or an
// error.
void FilteredSessionManager::onSessionCreated(const SessionID& aID)
{
    if (aID == mSessionId)
        emit sessionCreated();
}

void FilteredSessionManager::onSessionConnected(const SessionID& aID)
{
    if (aID == mSessionId)
        emit sessionConnected();
}

void FilteredSessionManager::onSessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo)
{
    if (aID == mSessionId)
        emit sessionDeviceInfo(aInfo);
}

// The map is passed on whole; the filter works on the id alone and does not look into the files.
void FilteredSessionManager::onSessionFilesListed(const SessionID& aID, const QFitnessFileMap& aFileList)
{
    if (aID == mSessionId)
        emit sessionFilesListed(aFileList);
}

// The view stays connected after this, so if the manager later reports the same id as created or
// connected again, the same view passes that on.
void FilteredSessionManager::onSessionDisconnected(const SessionID& aID)
{
    if (aID == mSessionId)
        emit sessionDisconnected();
}

// Concerns a single file and names it, whereas onSessionFilesRead carries no file id.
void FilteredSessionManager::onSessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes)
{
    if (aID == mSessionId)
        emit sessionFileReady(aFileID, aBytes);
}

void FilteredSessionManager::onSessionFilesRead(const SessionID& aID)
{
    if (aID == mSessionId)
        emit sessionFilesRead();
}

void FilteredSessionManager::onSessionStartedJobs(const SessionID& aID, size_t total)
{
    if (aID == mSessionId)
        emit sessionStartedJobs(total);
}

void FilteredSessionManager::onSessionFinishedJobs(const SessionID& aID, size_t total)
{
    if (aID == mSessionId)
        emit sessionFinishedJobs(total);
}

// Done comes before total, and both are size_t, so exchanging them would compile without notice.
void FilteredSessionManager::onSessionJobsProgress(const SessionID& aID, size_t aBytesDone, size_t aTotalBytes)
{
    if (aID == mSessionId)
        emit sessionJobsProgress(aBytesDone, aTotalBytes);
}

void FilteredSessionManager::onSessionWroteFile(const SessionID& aID, const QString& aFileID)
{
    if (aID == mSessionId)
        emit sessionWroteFile(aFileID);
}

// The URL is passed along with the response, so that the receiver can tell which request it
// belongs to.
void FilteredSessionManager::onSessionRestResponse(
    const SessionID& aID, const QString& aUrl, const QByteArray& aResponseBytes)
{
    if (aID == mSessionId)
        emit sessionRestResponse(aUrl, aResponseBytes);
}

void FilteredSessionManager::onSessionDeletedFile(const SessionID& aID, const QString& aFileID)
{
    if (aID == mSessionId)
        emit sessionDeletedFile(aFileID);
}

void FilteredSessionManager::onSessionFormatted(const SessionID& aID)
{
    if (aID == mSessionId)
        emit sessionFormatted();
}

void FilteredSessionManager::onSessionHardwareReset(const SessionID& aID)
{
    if (aID == mSessionId)
        emit sessionHardwareReset();
}

void FilteredSessionManager::onSessionEphemerisUpdated(const SessionID& aID)
{
    if (aID == mSessionId)
        emit sessionEphemerisUpdated();
}

void FilteredSessionManager::onSessionGotSettings(const SessionID& aID, const SessionSettings& aGot)
{
    if (aID == mSessionId)
        emit sessionGotSettings(aGot);
}

// Here the id sits inside the error and is not a separate argument. The error is re-emitted whole,
// so unlike the other signals this one still carries the session id. An error with a different id
// is dropped, so one that belongs to no particular watch has to be picked up from the manager
// itself.
void FilteredSessionManager::onSessionError(const SessionError& aError)
{
    if (aError.mSessionId == mSessionId)
        emit sessionError(aError);
}
