/*
 * Puts a queue and a thread of its own in front of a FitnessSession, so that callers do not wait
 * for the watch. Operations become tasks in a shared list, which the scheduler works through on
 * its thread. Reports travel the other way: the inner session calls this object as its listener,
 * and it passes them to the outer listener under its own identity. The atomic session pointer
 * doubles as the switch that turns operations off once DeleteLater has run. The end comes with the
 * inner session's SessionDeleted, after which this object is gone.
 */
#include "AsyncFitnessSession.h"

#include "EndingThreads.h"
#include "FitnessSession.h"
#include "FitnessTaskScheduler.h"
#include "SessionTaskList.h"
#include "SessionTasks_p.h"

#include <QThread>

// The scheduler is built from mTasks and mSession, so both must stay declared before mScheduler in
// the class: members are initialised in declaration order, not in the order of this list.
AsyncFitnessSession::AsyncFitnessSession(const WatchID &id, ISessionListener *listener,
    WatchConnectionFactory *factory)
    : mWatchID(id)
    , mListener(listener)
    , mSession(new FitnessSession(id, this, factory))
    , mTasks(new SessionTaskList)
    , mThread(new QThread)
    , mScheduler(new FitnessTaskScheduler(mTasks, mSession.load()))
{
    mThread->setObjectName(QStringLiteral("AsyncFitSessScheduler"));
    // Moving the scheduler makes its queued slots and its deferred deletion run on the new thread.
    mScheduler->moveToThread(mThread);
    QObject::connect(mThread, &QThread::started, mScheduler, &FitnessTaskScheduler::onStart);
    // The teardown is a chain: the finished scheduler deletes itself, its destruction quits the
    // thread, and the finished thread deletes its own object. Nothing here deletes either one
    // directly.
    QObject::connect(mScheduler, &FitnessTaskScheduler::finished, mScheduler, &QObject::deleteLater);
    // Direct: the thread ends with its scheduler even when the thread that made it no
    // longer turns its event loop (QThread::quit is safe from any thread).
    QObject::connect(mScheduler, &QObject::destroyed, mThread, &QThread::quit, Qt::DirectConnection);
    QObject::connect(mThread, &QThread::finished, mThread, &QObject::deleteLater);
    // Started last, so that the started signal cannot fire before onStart is connected.
    mThread->start(QThread::InheritPriority);
}

// Frees neither the thread nor the scheduler, as the connections made in the constructor do that.
AsyncFitnessSession::~AsyncFitnessSession() = default;

// Turns one call into a heap-allocated task bound to the inner session, with the remaining
// arguments handed to the task's constructor. Once DeleteLater has emptied mSession, the call is
// dropped without a report.
template <typename Task, typename... Args>
void AsyncFitnessSession::queue(Args &&...args)
{
    FitnessSession *session = mSession.load();
    if (!session)
        return;
    mTasks->Insert(new Task(session, std::forward<Args>(args)...));
}

// Goes straight to the inner session on the caller's thread, as a queued time-out would have to
// wait behind the very task that is taking too long.
void AsyncFitnessSession::ConnectionTimeout()
{
    if (FitnessSession *session = mSession.load())
        session->ConnectionTimeout();
}

void AsyncFitnessSession::DeleteLater()
{
    // The exchange lets just one call through: the first gets the pointer and goes on, a repeated
    // or simultaneous one gets null and returns.
    if (!mSession.exchange(nullptr))
        return;
    // The session deletes itself on this thread, so nothing can wait for it; the application's
    // teardown still does, so no session thread runs on past it.
    EndingThreads::deleteAtExit(mThread);
    // Must stay the last statement. Once the scheduler is told to exit, its thread may bring about
    // SessionDeleted, and this object may be deleted before the call returns.
    mScheduler->onExit();
}

void AsyncFitnessSession::ConnectionRemoved(const DeviceDetails &device) { queue<ConnectionRemovedTask>(device); }
void AsyncFitnessSession::UpdateConnectionIfNeeded(const DeviceDetails &device)
{
    queue<UpdateConnectionIfNeededTask>(device);
}
void AsyncFitnessSession::GetDeviceInfo() { queue<GetDeviceInfoTask>(); }
void AsyncFitnessSession::ListFiles() { queue<ListFilesTask>(); }
void AsyncFitnessSession::ReadFile(const std::string &fileId) { queue<ReadFileTask>(fileId); }
void AsyncFitnessSession::WriteFile(const std::string &fileId, const QByteArray &data)
{
    queue<WriteFileTask>(fileId, data);
}
void AsyncFitnessSession::RestRequest(const std::string &url, const QByteArray &body)
{
    queue<RestRequestTask>(url, body);
}
void AsyncFitnessSession::DoDeleteFile(const std::string &fileId) { queue<DeleteFileTask>(fileId); }
void AsyncFitnessSession::SetTime(int seconds) { queue<SetTimeTask>(seconds); }
void AsyncFitnessSession::Reboot() { queue<RebootTask>(); }
void AsyncFitnessSession::Format() { queue<FormatTask>(); }
void AsyncFitnessSession::HardwareReset() { queue<HardwareResetTask>(); }
void AsyncFitnessSession::UpdateEphemeris(bool wait) { queue<UpdateEphemerisTask>(wait); }
void AsyncFitnessSession::CheckEphemeris() { queue<CheckEphemerisTask>(); }
void AsyncFitnessSession::GetSettings(const SessionSettings &request) { queue<GetSettingsTask>(request); }

// Acts at once instead of being queued. After DeleteLater it does nothing, so the tasks left for
// the shutdown stay in the list.
void AsyncFitnessSession::ClearPendingCommands()
{
    if (mSession.load())
        mTasks->Clear();
}

// This and the relays below ignore the inner session they are given and pass this object, the one
// the listener knows. The listener is loaded once into a local, so a SetListener(nullptr) between
// test and call cannot lead to a null call. A report that has already loaded the old listener
// still goes to it.
void AsyncFitnessSession::SessionConnected(ISession *)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionConnected(this);
}

void AsyncFitnessSession::SessionDisconnected(ISession *)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionDisconnected(this);
}

void AsyncFitnessSession::SessionDeviceInfo(ISession *, const FitnessDeviceInfo &info)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionDeviceInfo(this, info);
}

void AsyncFitnessSession::SessionFilesListed(ISession *, const std::vector<WatchFile> &files)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionFilesListed(this, files);
}

void AsyncFitnessSession::SessionFileRead(ISession *, const std::string &fileId, const WatchFile &file)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionFileRead(this, fileId, file);
}

void AsyncFitnessSession::SessionFileWritten(ISession *, const std::string &fileId)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionFileWritten(this, fileId);
}

void AsyncFitnessSession::SessionRestResponse(ISession *, const std::string &url, const QByteArray &body)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionRestResponse(this, url, body);
}

// The done and total counts pass through unchanged, and without a listener the report is dropped.
void AsyncFitnessSession::SessionReadProgress(ISession *, const std::string &fileId, unsigned long done,
    unsigned long total)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionReadProgress(this, fileId, done, total);
}

void AsyncFitnessSession::SessionWriteProgress(ISession *, const std::string &fileId, unsigned long done,
    unsigned long total)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionWriteProgress(this, fileId, done, total);
}

void AsyncFitnessSession::SessionFileDeleted(ISession *, const std::string &fileId)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionFileDeleted(this, fileId);
}

void AsyncFitnessSession::SessionEphemerisUpdate(ISession *, EphemerisState state)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionEphemerisUpdate(this, state);
}

void AsyncFitnessSession::SessionGotSettings(ISession *, const SessionSettings &settings)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionGotSettings(this, settings);
}

void AsyncFitnessSession::SessionFormatted(ISession *)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionFormatted(this);
}

void AsyncFitnessSession::SessionHardwareReset(ISession *, const std::string &text)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionHardwareReset(this, text);
}

void AsyncFitnessSession::SessionErrorOccurred(ISession *, int code, const std::wstring &info,
    const std::string &file)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionErrorOccurred(this, code, info, file);
}

// The listener hears of the end while this object still exists, and must not use the pointer after
// returning. The deletion happens without a listener too, or the object would never be freed.
void AsyncFitnessSession::SessionDeleted(ISession *)
{
    if (ISessionListener *listener = mListener.load())
        listener->SessionDeleted(this);
    delete this;
}
