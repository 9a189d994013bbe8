#pragma once

#include "ISession.h"
#include "ISessionListener.h"
#include "WatchID.h"
#include "tether_export.h"

#include <atomic>

class FitnessSession;
class FitnessTaskScheduler;
class ISessionTask;
class QThread;
class SessionTaskList;
class WatchConnectionFactory;

// The session of one plugged-in watch: every operation is queued as a task and returns at
// once; the thread "AsyncFitSessScheduler" runs the tasks, most urgent first, against the
// inner FitnessSession, and every report of the inner session is relayed as this session's.
// It deletes itself after relaying the inner session's SessionDeleted.
class TETHER_EXPORT AsyncFitnessSession : public ISession, public ISessionListener
{
public:
    AsyncFitnessSession(const WatchID &id, ISessionListener *listener, WatchConnectionFactory *factory);

    // ISession
    void ConnectionTimeout() override;
    // Ignores every later operation; the running task finishes, queued connects and
    // disconnects run, then SessionDeleted is the last report.
    void DeleteLater() override;
    const WatchID &GetWatchID() const override { return mWatchID; }
    ISessionListener *GetListener() const override { return mListener.load(); }
    void SetListener(ISessionListener *listener) override { mListener.store(listener); }
    void ConnectionRemoved(const DeviceDetails &device) override;
    void UpdateConnectionIfNeeded(const DeviceDetails &device) override;
    void GetDeviceInfo() override;
    void ListFiles() override;
    void ReadFile(const std::string &fileId) override;
    void WriteFile(const std::string &fileId, const QByteArray &data) override;
    void RestRequest(const std::string &url, const QByteArray &body) override;
    void DoDeleteFile(const std::string &fileId) override;
    void SetTime(int seconds) override;
    void Reboot() override;
    void Format() override;
    void HardwareReset() override;
    void UpdateEphemeris(bool wait) override;
    void CheckEphemeris() override;
    void GetSettings(const SessionSettings &request) override;
    void ClearPendingCommands() override;

    // ISessionListener: the inner session's reports.
    void SessionConnected(ISession *session) override;
    void SessionDisconnected(ISession *session) override;
    void SessionDeviceInfo(ISession *session, const FitnessDeviceInfo &info) override;
    void SessionFilesListed(ISession *session, const std::vector<WatchFile> &files) override;
    void SessionFileRead(ISession *session, const std::string &fileId, const WatchFile &file) override;
    void SessionFileWritten(ISession *session, const std::string &fileId) override;
    void SessionRestResponse(ISession *session, const std::string &url, const QByteArray &body) override;
    void SessionReadProgress(ISession *session, const std::string &fileId, unsigned long done,
        unsigned long total) override;
    void SessionWriteProgress(ISession *session, const std::string &fileId, unsigned long done,
        unsigned long total) override;
    void SessionFileDeleted(ISession *session, const std::string &fileId) override;
    void SessionEphemerisUpdate(ISession *session, EphemerisState state) override;
    void SessionGotSettings(ISession *session, const SessionSettings &settings) override;
    void SessionFormatted(ISession *session) override;
    void SessionHardwareReset(ISession *session, const std::string &text) override;
    void SessionErrorOccurred(ISession *session, int code, const std::wstring &info,
        const std::string &file) override;
    void SessionDeleted(ISession *session) override;

private:
    ~AsyncFitnessSession() override;

    template <typename Task, typename... Args>
    void queue(Args &&...args);

    WatchID mWatchID;
    // Replaced on the main thread while the session thread relays through it.
    std::atomic<ISessionListener *> mListener;
    std::atomic<FitnessSession *> mSession;
    SessionTaskList *mTasks;
    QThread *mThread;
    FitnessTaskScheduler *mScheduler;
};
