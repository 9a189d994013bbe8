#pragma once

#include "tether_export.h"

#include "DeviceDetails.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFile.h"
#include "ISessionListener.h"
#include "SessionError.h"
#include "SessionID.h"
#include "SessionSettings.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class ISession;
class SessionFactory;
class SessionState;
class SessionStore;
class WatchConnectionFactory;

Q_DECLARE_INTERFACE(ISessionListener, "ISessionListener")

// The one object through which the application reaches every watch: request slots that
// queue work on a watch's session, and signals that carry every session's results. It is
// the listener of every session; its callbacks run on the sessions' threads and hand each
// result to the manager's own thread, the only one its signals are emitted on.
class TETHER_EXPORT SessionManager : public QObject, public ISessionListener
{
    Q_OBJECT
    Q_INTERFACES(ISessionListener)
public:
    explicit SessionManager(QObject* parent);
    ~SessionManager() override;

    int InitialiseHIDAPI();
    QFitnessFileMap getFitnessFiles(const SessionID& id) const;
    // Expected duration of an ephemeris update, in seconds.
    int getEphemerisTimeout() const;
    // The session of a watch in the store; for any other watch, code 24 with this info.
    ISession* GetSessionForId(const SessionID& id, const QString& info, const QString& file = QString());

    // The waits before the first and before every later ephemeris re-check (1000 and
    // 6000 ms); tests shorten them.
    static void setEphemerisRecheckDelays(int firstMs, int laterMs);
    // How long the destructor waits for the sessions' running work to end (5000 ms); tests
    // on a loaded machine stretch it, so that only a session that never ends meets it.
    static void setSessionEndBound(int ms);

    // ISessionListener
    void SessionConnected(ISession* session) override;
    void SessionDisconnected(ISession* session) override;
    void SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info) override;
    void SessionFilesListed(ISession* session, const std::vector<WatchFile>& files) override;
    void SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file) override;
    void SessionFileWritten(ISession* session, const std::string& fileId) override;
    void SessionRestResponse(ISession* session, const std::string& url, const QByteArray& bytes) override;
    void SessionReadProgress(ISession* session, const std::string& fileId, unsigned long done,
        unsigned long total) override;
    void SessionWriteProgress(ISession* session, const std::string& fileId, unsigned long done,
        unsigned long total) override;
    void SessionFileDeleted(ISession* session, const std::string& fileId) override;
    void SessionEphemerisUpdate(ISession* session, ISessionListener::EphemerisState state) override;
    void SessionGotSettings(ISession* session, const SessionSettings& got) override;
    void SessionFormatted(ISession* session) override;
    void SessionHardwareReset(ISession* session, const std::string& text) override;
    void SessionErrorOccurred(ISession* session, int code, const std::wstring& info,
        const std::string& fileId) override;
    void SessionDeleted(ISession* session) override;

signals:
    void sessionCreated(const SessionID& aID);
    void sessionConnected(const SessionID& aID);
    void sessionFilesListed(const SessionID& aID, const QFitnessFileMap& aFileList);
    void sessionDisconnected(const SessionID& aID);
    void sessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void sessionFilesRead(const SessionID& aID);
    void sessionStartedJobs(const SessionID& aID, size_t total);
    void sessionFinishedJobs(const SessionID& aID, size_t total);
    void sessionJobsProgress(const SessionID& aID, size_t aBytesDone, size_t aTotalBytes);
    void sessionWroteFile(const SessionID& aID, const QString& aFileID);
    void sessionRestResponse(const SessionID& aID, const QString& aUrl, const QByteArray& aResponseBytes);
    void sessionDeletedFile(const SessionID& aID, const QString& aFileID);
    void sessionFormatted(const SessionID& aID);
    void sessionHardwareReset(const SessionID& aID);
    void sessionEphemerisUpdated(const SessionID& aID);
    void sessionGotSettings(const SessionID& aID, const SessionSettings& aGot);
    void sessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo);
    void sessionError(const SessionError& aError);

public slots:
    void onDeviceAdded(const DeviceDetails& aDevice);
    void onDeviceRemoved(const DeviceDetails& aDevice);
    void onDebugLevel(int debugLevel);
    void onSystemTestDir(const std::string& dir);
    void onReadFile(const SessionID& aID, const QString& aFileID);
    void onWriteFile(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void onRestRequest(const SessionID& aID, const QString& aUrl, const QByteArray& aRequestBytes);
    void onDeleteFile(const SessionID& aID, const QString& aFileID);
    void onSetTime(const SessionID& aID, int aUtcSecs);
    void onReboot(const SessionID& aID);
    void onUpdateEphemeris(const SessionID& aID, bool waitForUpdate);
    void onReadFiles(const SessionID& aID);
    void onFormat(const SessionID& aID);
    void onHardwareReset(const SessionID& aID);
    void onCheckEphemeris(const SessionID& aID);
    void onGetSettings(const SessionID& aID, const SessionSettings& get);
    void onGetJobsProgress(const SessionID& aID);
    void onGetDeviceInfo(const SessionID& aID);

private:
    ISession* findSession(const SessionID& id) const;
    // The state of a watch in the store, or null; a session callback that finds no session
    // does nothing.
    SessionState* stateOf(const SessionID& id) const;
    SessionID idOf(ISession* session) const;
    // Puts `state` (or null) in the id's entry; the one it replaces goes with deleteLater.
    void replaceState(const SessionID& id, SessionState* state);
    class CallbackScope;
    bool enterCallback();
    void leaveCallback();
    // Stops every report from here on and waits, bounded, for the callbacks under way.
    bool closeCallbacks(int timeoutMs);
    // Runs a session's result on the manager's thread: at once there, else posted with the
    // manager as context, so that a result not yet delivered goes with the manager.
    void deliver(std::function<void()> report);
    // The same for a result that counts only while the watch is still in the store.
    void deliverWhileStored(const SessionID& id, std::function<void()> report);

    std::unique_ptr<WatchConnectionFactory> mConnectionFactory;
    std::unique_ptr<SessionFactory> mSessionFactory;
    std::unique_ptr<SessionStore> mSessionStore;
    std::map<SessionID, SessionState*> mStates;
    // Guards the state map, which getFitnessFiles reads for any caller; held only for a
    // lookup or an insertion, never while a signal is emitted or a session is called.
    mutable QMutex mStatesMutex;
    // Removed sessions finish their running task after the removal and report their
    // deletion last; the destructor waits for those reports before freeing what they use.
    QMutex mEndingMutex;
    QWaitCondition mEndingDone;
    std::set<const ISession*> mEnding;
    QMutex mCallbackMutex;
    QWaitCondition mCallbacksDone;
    int mCallbacksRunning = 0;
    bool mClosing = false;
};
