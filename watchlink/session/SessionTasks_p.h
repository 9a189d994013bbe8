/*
 * Wraps calls on a FitnessSession as objects that can wait in a queue and run later. GetPriority
 * gives a scheduler the number to choose by, and Execute forwards the stored arguments to the
 * matching session method. The number is one of three fixed levels or, for work tied to a file,
 * comes from FitnessFileInfo. The tasks hold a bare session pointer and do not delete it, so the
 * session has to outlive every task still to be executed.
 */
#pragma once

// The task family of the asynchronous session: each runs one operation of the inner session
// with copies of its arguments.

#include "DeviceDetails.h"
#include "FitnessFileInfo.h"
#include "FitnessSession.h"
#include "ISessionTask.h"
#include "SessionSettings.h"

#include <QByteArray>
#include <string>

namespace SessionTasks {

// Connecting, disconnecting and stopping go first; the watch's own questions next.
constexpr int ConnectPriority = 0;
constexpr int QueryPriority = 1;
// Far above the two levels before it, so that listing, reboot, format and reset come after queued
// work with a smaller number.
constexpr int WholeWatchPriority = 999999;

class SessionTask : public ISessionTask
{
public:
    explicit SessionTask(FitnessSession *session)
        : mSession(session)
    {
    }

protected:
    FitnessSession *mSession;
};

// A task on one file: its priority comes from the file catalogue at every pick.
class FileTask : public SessionTask
{
public:
    FileTask(FitnessSession *session, const std::string &fileId)
        : SessionTask(session)
        , mFileId(fileId)
    {
    }
    int GetPriority() const override { return FitnessFileInfo::GetPriority(mFileId); }

protected:
    std::string mFileId;
};

} // namespace SessionTasks

// The base constructor can be named without the SessionTasks prefix, because a derived class finds
// its base's name through inheritance. The same holds for the other global task classes.
class UpdateConnectionIfNeededTask : public SessionTasks::SessionTask
{
public:
    UpdateConnectionIfNeededTask(FitnessSession *session, const DeviceDetails &device)
        : SessionTask(session)
        , mDevice(device)
    {
    }
    int GetPriority() const override { return SessionTasks::ConnectPriority; }
    void Execute() override { mSession->UpdateConnectionIfNeeded(mDevice); }

private:
    // Held by value, since the caller's object may be gone by the time the task runs.
    DeviceDetails mDevice;
};

// Shares level 0 with UpdateConnectionIfNeededTask, so priority alone does not order a connection
// and its removal; that is left to whatever picks the tasks.
class ConnectionRemovedTask : public SessionTasks::SessionTask
{
public:
    ConnectionRemovedTask(FitnessSession *session, const DeviceDetails &device)
        : SessionTask(session)
        , mDevice(device)
    {
    }
    int GetPriority() const override { return SessionTasks::ConnectPriority; }
    void Execute() override { mSession->ConnectionRemoved(mDevice); }

private:
    DeviceDetails mDevice;
};

// Takes nothing beyond the session, so it inherits the base constructor, as the other tasks
// without arguments do.
class GetDeviceInfoTask : public SessionTasks::SessionTask
{
public:
    using SessionTask::SessionTask;
    int GetPriority() const override { return SessionTasks::QueryPriority; }
    void Execute() override { mSession->GetDeviceInfo(); }
};

class SetTimeTask : public SessionTasks::SessionTask
{
public:
    SetTimeTask(FitnessSession *session, int seconds)
        : SessionTask(session)
        , mSeconds(seconds)
    {
    }
    int GetPriority() const override { return SessionTasks::QueryPriority; }
    void Execute() override { mSession->SetTime(mSeconds); }

private:
    // Fixed when the task is made; time spent in the queue is not added to it.
    int mSeconds;
};

class CheckEphemerisTask : public SessionTasks::SessionTask
{
public:
    using SessionTask::SessionTask;
    int GetPriority() const override { return SessionTasks::QueryPriority; }
    void Execute() override { mSession->CheckEphemeris(); }
};

class GetSettingsTask : public SessionTasks::SessionTask
{
public:
    GetSettingsTask(FitnessSession *session, const SessionSettings &request)
        : SessionTask(session)
        , mRequest(request)
    {
    }
    int GetPriority() const override { return SessionTasks::QueryPriority; }
    void Execute() override { mSession->GetSettings(mRequest); }

private:
    // Stored as a plain SessionSettings, so an object of a derived class would lose its own part
    // in the copy.
    SessionSettings mRequest;
};

class RestRequestTask : public SessionTasks::SessionTask
{
public:
    RestRequestTask(FitnessSession *session, const std::string &url, const QByteArray &body)
        : SessionTask(session)
        , mUrl(url)
        , mBody(body)
    {
    }
    int GetPriority() const override { return SessionTasks::QueryPriority; }
    void Execute() override { mSession->RestRequest(mUrl, mBody); }

private:
    std::string mUrl;
    // QByteArray shares its buffer until one side modifies it, so copying a large body is cheap
    // and later changes by the caller do not reach the queued task. The same goes for mData in
    // WriteFileTask.
    QByteArray mBody;
};

class ReadFileTask : public SessionTasks::FileTask
{
public:
    using FileTask::FileTask;
    void Execute() override { mSession->ReadFile(mFileId); }
};

class WriteFileTask : public SessionTasks::FileTask
{
public:
    WriteFileTask(FitnessSession *session, const std::string &fileId, const QByteArray &data)
        : FileTask(session, fileId)
        , mData(data)
    {
    }
    void Execute() override { mSession->WriteFile(mFileId, mData); }

private:
    QByteArray mData;
};

// Has the priority of the file itself, equal to that of a read or write of the same file, so
// priority alone does not order a delete against them.
class DeleteFileTask : public SessionTasks::FileTask
{
public:
    using FileTask::FileTask;
    void Execute() override { mSession->DoDeleteFile(mFileId); }
};

class UpdateEphemerisTask : public SessionTasks::SessionTask
{
public:
    UpdateEphemerisTask(FitnessSession *session, bool wait)
        : SessionTask(session)
        , mWait(wait)
    {
    }
    int GetPriority() const override
    {
        // Ranks the update as if it were a transfer of the ephemeris file, so it competes with the
        // file tasks and not at the level of CheckEphemerisTask.
        return FitnessFileInfo::GetPriority(FitnessFileInfo::getEncodedEphemerisName().toStdString());
    }
    void Execute() override { mSession->UpdateEphemeris(mWait); }

private:
    bool mWait;
};

class ListFilesTask : public SessionTasks::SessionTask
{
public:
    using SessionTask::SessionTask;
    int GetPriority() const override { return SessionTasks::WholeWatchPriority; }
    void Execute() override { mSession->ListFiles(); }
};

class RebootTask : public SessionTasks::SessionTask
{
public:
    using SessionTask::SessionTask;
    int GetPriority() const override { return SessionTasks::WholeWatchPriority; }
    void Execute() override { mSession->Reboot(); }
};

class FormatTask : public SessionTasks::SessionTask
{
public:
    using SessionTask::SessionTask;
    int GetPriority() const override { return SessionTasks::WholeWatchPriority; }
    void Execute() override { mSession->Format(); }
};

class HardwareResetTask : public SessionTasks::SessionTask
{
public:
    using SessionTask::SessionTask;
    int GetPriority() const override { return SessionTasks::WholeWatchPriority; }
    void Execute() override { mSession->HardwareReset(); }
};
