/*
 * Routes requests from the application to per-watch sessions and brings their results back as
 * signals. A request slot looks up the session, records tracked work in the watch's SessionState
 * and then calls the session. Results enter through the listener callbacks, which pass the
 * CallbackScope gate, copy what they need and run a closure on the manager's thread that updates
 * the state and emits. Sessions live in the store and states in mStates under the same id, so
 * adding or removing a watch must change both. The destructor shuts the gate first, then waits for
 * ending sessions before freeing the connection factory.
 */
#include "SessionManager.h"

#include "CallCheckEphemeris.h"
#include "ISession.h"
#include "Logger.h"
#include "NullSessionListener.h"
#include "SessionFactory.h"
#include "SessionState.h"
#include "SessionStore.h"
#include "WatchConnectionFactory.h"
#include "WatchID.h"

#include <hidapi/hidapi.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>
#include <QVector>

#include <atomic>

namespace {

// Atomic because the static setters may be called from another thread than the one that arms a
// re-check.
std::atomic<int> gFirstRecheckMs{1000};
std::atomic<int> gLaterRecheckMs{6000};

// The answers of one update may re-arm the check this often before it gives up.
const unsigned kMaxEphemerisRechecks = 11;

// Writes the Enter and Exit lines of one call, also when it leaves by an exception.
class ScopedTrace
{
public:
    // The category is kept as a bare pointer and read again on exit, so it must outlive the trace;
    // a string literal does.
    ScopedTrace(const char* category, const QString& text)
        : mCategory(category)
        , mText(text)
    {
        Logger::LogInformation(mCategory, QStringLiteral("Enter { %1").arg(mText));
    }
    ~ScopedTrace() { Logger::LogInformation(mCategory, QStringLiteral("Exit %1 }").arg(mText)); }
    ScopedTrace(const ScopedTrace&) = delete;
    ScopedTrace& operator=(const ScopedTrace&) = delete;

private:
    const char* mCategory;
    QString mText;
};

QString traceText(const SessionID& id, const QString& detail = QString())
{
    return detail.isEmpty() ? id.text() : id.text() + QLatin1Char(' ') + detail;
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// How long the destructor waits for the sessions' running work to end before the
// connection factory that work may still use is released.
std::atomic<int> gSessionEndMs{5000};

// Ignores the last reports of ending sessions, but counts their deletions: a session's
// running task finishes after DeleteLater and may still use the connection factory.
class ClosingListener : public NullSessionListener
{
public:
    void SessionDeleted(ISession*) override { mDeleted.release(); }
    // Takes all count permits or none; with a count of 0 it succeeds at once.
    bool waitForSessions(int count, int timeoutMs) { return mDeleted.tryAcquire(count, timeoutMs); }

private:
    QSemaphore mDeleted;
};

} // namespace

// Each object is built from a raw pointer to the one before it, so the order of the members in the
// class matters and the destructor releases them in reverse.
SessionManager::SessionManager(QObject* parent)
    : QObject(parent)
    , mConnectionFactory(new WatchConnectionFactory)
    , mSessionFactory(new SessionFactory(this, mConnectionFactory.get()))
    , mSessionStore(new SessionStore(mSessionFactory.get()))
{
    ScopedTrace trace("SessionManager::SessionManager", QString());
}

// One listener callback of a session: it posts its result only while the manager is not
// closing, and the destructor waits for the callbacks under way, so that none posts to a
// manager that is gone.
class SessionManager::CallbackScope
{
public:
    explicit CallbackScope(SessionManager* manager)
        : mManager(manager)
        , mOpen(manager->enterCallback())
    {
    }
    ~CallbackScope()
    {
        if (mOpen)
            mManager->leaveCallback();
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

    bool open() const { return mOpen; }

private:
    SessionManager* mManager;
    const bool mOpen;
};

SessionManager::~SessionManager()
{
    // From here on the sessions' reports are dropped, whichever thread they come from; the
    // ones under way end first, before anything of the manager goes. What they posted and was
    // not delivered goes with the object: no signal is emitted from here on.
    const int endBoundMs = gSessionEndMs;
    // This wait has its own bound, apart from the one shared by the two waits below: with 5000 ms
    // the destructor may block for about 10 seconds in all.
    const bool callbacksEnded = closeCallbacks(endBoundMs);
    ScopedTrace trace("SessionManager::~SessionManager", QString());
    if (!callbacksEnded)
        Logger::LogWarning("SessionManager::~SessionManager", QStringLiteral("A session report did not end in time"));
    std::map<SessionID, SessionState*> states;
    {
        QMutexLocker lock(&mStatesMutex);
        // Taken out under the lock, so that stateOf finds nothing from now on, while the states
        // themselves live until the waits below are over.
        states.swap(mStates);
    }
    // Every session in the store has a state; whatever they report while they wind down
    // goes nowhere.
    int sessions = 0;
    // A null entry marks a removed watch. Its session is awaited through mEnding and must not be
    // counted here, or the semaphore would be waited on for a permit that never comes.
    for (const auto& entry : states)
        sessions += entry.second ? 1 : 0;
    auto* closing = new ClosingListener;
    mSessionStore->DeleteAll(closing);
    mSessionStore.reset();
    mSessionFactory.reset();
    QElapsedTimer clock;
    // Started before the first wait, so both waits share one bound: if the stored sessions take
    // 3000 of 5000 ms, the removed ones get at most 2000.
    clock.start();
    bool ended = closing->waitForSessions(sessions, endBoundMs);
    {
        QMutexLocker lock(&mEndingMutex);
        // One wake-up may stand for just one of several sessions, so the set is checked again each
        // time. A used-up bound ends the loop before a negative rest could be cast to unsigned.
        while (ended && !mEnding.empty()) {
            const int left = endBoundMs - int(clock.elapsed());
            ended = left > 0 && mEndingDone.wait(&mEndingMutex, unsigned(left));
        }
    }
    if (ended) {
        mConnectionFactory.reset();
        // The listener may go only now: until every session has reported, one of them could still
        // call it.
        delete closing;
    } else {
        // Better kept than freed under a running task: the process is ending anyway.
        Logger::LogWarning("SessionManager::~SessionManager",
            QStringLiteral("Sessions still running; their connection factory is kept"));
        mConnectionFactory.release();
    }
    for (auto& entry : states)
        delete entry.second;
}

void SessionManager::setSessionEndBound(int ms)
{
    // The destructor reads the value once at its start, so a change during its waits has no effect
    // on them.
    gSessionEndMs = ms;
}

void SessionManager::setEphemerisRecheckDelays(int firstMs, int laterMs)
{
    // A re-check that is already armed keeps the delay it was created with.
    gFirstRecheckMs = firstMs;
    gLaterRecheckMs = laterMs;
}

int SessionManager::InitialiseHIDAPI()
{
    return hid_init();
}

QFitnessFileMap SessionManager::getFitnessFiles(const SessionID& id) const
{
    // An unknown watch gives an empty map here, without the code 24 that GetSessionForId emits.
    if (!findSession(id))
        return QFitnessFileMap();
    SessionState* state = stateOf(id);
    return state ? state->getFitnessFiles() : QFitnessFileMap();
}

// Matches the default waits of the re-check chain: one of 1 s for count 1 and ten of 6 s for
// counts 2 to 11 make 61 s. It is a fixed number and does not follow setEphemerisRecheckDelays.
int SessionManager::getEphemerisTimeout() const
{
    return 61;
}

ISession* SessionManager::GetSessionForId(const SessionID& id, const QString& info, const QString& file)
{
    ISession* session = findSession(id);
    if (!session)
        emit sessionError(SessionError(24, id, info, file));
    return session;
}

ISession* SessionManager::findSession(const SessionID& id) const
{
    return mSessionStore->FindSession(WatchID(id.getUniqueWString()));
}

SessionState* SessionManager::stateOf(const SessionID& id) const
{
    QMutexLocker lock(&mStatesMutex);
    // Uses find instead of operator[], so that a lookup never adds an entry. Null means either no
    // entry or one that a removal has nulled.
    const auto it = mStates.find(id);
    return it == mStates.end() ? nullptr : it->second;
}

SessionID SessionManager::idOf(ISession* session) const
{
    return SessionID(session->GetWatchID().getMUID());
}

void SessionManager::replaceState(const SessionID& id, SessionState* state)
{
    // The exchange is done under the lock, and the old state is handed to deleteLater outside it.
    // Deferred deletion lets a slot that was called by this state's own signal return first.
    SessionState* replaced = nullptr;
    {
        QMutexLocker lock(&mStatesMutex);
        SessionState*& entry = mStates[id];
        replaced = entry;
        entry = state;
    }
    if (replaced)
        replaced->deleteLater();
}

// Device slots

void SessionManager::onDeviceAdded(const DeviceDetails& aDevice)
{
    ScopedTrace trace("SessionManager::onDeviceAdded", QString::fromStdWString(aDevice.serialNumber));
    const WatchID watchId(aDevice.serialNumber);
    ISession* session = mSessionStore->FindSession(watchId);
    // A watch already in the store keeps its session and state and only has its connection updated
    // below.
    if (!session) {
        session = mSessionStore->NewSession(watchId);
        const SessionID sessionId = idOf(session);
        auto* state = new SessionState(nullptr, sessionId, true);
        // Only a removal leaves an entry behind, and it nulls it; anything else is stale.
        replaceState(sessionId, state);
        // Wired before sessionCreated is emitted, so that a slot reacting to it can already send
        // requests whose job signals are passed on.
        connect(state, &SessionState::sessionFilesRead, this, &SessionManager::sessionFilesRead);
        connect(state, &SessionState::sessionStartedJobs, this, &SessionManager::sessionStartedJobs);
        connect(state, &SessionState::sessionFinishedJobs, this, &SessionManager::sessionFinishedJobs);
        connect(state, &SessionState::sessionError, this, &SessionManager::sessionError);
        emit sessionCreated(sessionId);
    }
    // Comes last, so that reports caused by the connection find the state registered and follow
    // sessionCreated.
    session->UpdateConnectionIfNeeded(aDevice);
}

void SessionManager::onDeviceRemoved(const DeviceDetails& aDevice)
{
    ScopedTrace trace("SessionManager::onDeviceRemoved", QString::fromStdWString(aDevice.serialNumber));
    const WatchID watchId(aDevice.serialNumber);
    ISession* session = mSessionStore->FindSession(watchId);
    if (!session) {
        emit sessionError(SessionError(24, SessionID(aDevice.serialNumber), QStringLiteral("DeviceRemoved"), QString()));
        return;
    }
    // The entry stays in the map with null, which is how the destructor tells a removed watch from
    // a stored one.
    replaceState(idOf(session), nullptr);
    {
        QMutexLocker lock(&mEndingMutex);
        // Recorded before the deletion starts, because SessionDeleted may run on another thread at
        // once. Inserted later, the session would stay in the set for good and the destructor
        // would wait its whole bound. The lock is dropped before DeleteSession, since
        // SessionDeleted takes the same non-recursive mutex.
        mEnding.insert(session);
    }
    mSessionStore->DeleteSession(watchId);
}

void SessionManager::onDebugLevel(int debugLevel)
{
    ScopedTrace trace("SessionManager::onDebugLevel", QString());
    mConnectionFactory->setDebugLevel(debugLevel);
}

void SessionManager::onSystemTestDir(const std::string& dir)
{
    ScopedTrace trace("SessionManager::onSystemTestDir", QString());
    mConnectionFactory->setSystemTestDir(dir);
}

// Request slots: the watch's state first, then the session's task; an unknown watch earns
// code 24 at once.

void SessionManager::onReadFile(const SessionID& aID, const QString& aFileID)
{
    ScopedTrace trace("SessionManager::onReadFile", traceText(aID, aFileID));
    ISession* session = GetSessionForId(aID, QStringLiteral("ReadFile"), aFileID);
    if (!session)
        return;
    // The request is recorded before the session starts on it, so that its result cannot reach the
    // state first.
    if (SessionState* state = stateOf(aID))
        state->RequestRead(aFileID);
    session->ReadFile(utf8(aFileID));
}

void SessionManager::onWriteFile(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes)
{
    ScopedTrace trace("SessionManager::onWriteFile", traceText(aID, aFileID));
    ISession* session = GetSessionForId(aID, QStringLiteral("WritrFile"), aFileID);
    if (!session)
        return;
    if (SessionState* state = stateOf(aID))
        state->RequestWrite(aFileID, size_t(aBytes.size()));
    session->WriteFile(utf8(aFileID), aBytes);
}

void SessionManager::onRestRequest(const SessionID& aID, const QString& aUrl, const QByteArray& aRequestBytes)
{
    ScopedTrace trace("SessionManager::onRestRequest", traceText(aID, aUrl));
    // The URL takes the place of the file id in the error for an unknown watch.
    ISession* session = GetSessionForId(aID, QStringLiteral("RestRequest"), aUrl);
    if (!session)
        return;
    session->RestRequest(utf8(aUrl), aRequestBytes);
}

void SessionManager::onDeleteFile(const SessionID& aID, const QString& aFileID)
{
    ScopedTrace trace("SessionManager::onDeleteFile", traceText(aID, aFileID));
    ISession* session = GetSessionForId(aID, QStringLiteral("DeleteFile"), aFileID);
    if (!session)
        return;
    if (SessionState* state = stateOf(aID))
        state->RequestDelete(aFileID);
    session->DoDeleteFile(utf8(aFileID));
}

void SessionManager::onSetTime(const SessionID& aID, int aUtcSecs)
{
    ScopedTrace trace("SessionManager::onSetTime", traceText(aID));
    if (ISession* session = GetSessionForId(aID, QStringLiteral("SetTime")))
        session->SetTime(aUtcSecs);
}

void SessionManager::onReboot(const SessionID& aID)
{
    ScopedTrace trace("SessionManager::onReboot", traceText(aID));
    if (ISession* session = GetSessionForId(aID, QStringLiteral("Reboot")))
        session->Reboot();
}

void SessionManager::onUpdateEphemeris(const SessionID& aID, bool waitForUpdate)
{
    ScopedTrace trace("SessionManager::onUpdateEphemeris", traceText(aID));
    ISession* session = GetSessionForId(aID, QStringLiteral("UpadteEphemeris"));
    if (!session)
        return;
    // Opens the update in the state before the first answer can come; SessionEphemerisUpdate
    // closes it again with EndUpdateEphemeris, on success or when it gives up.
    if (SessionState* state = stateOf(aID))
        state->StartUpdateEphemeris();
    session->UpdateEphemeris(waitForUpdate);
}

void SessionManager::onReadFiles(const SessionID& aID)
{
    ScopedTrace trace("SessionManager::onReadFiles", traceText(aID));
    if (ISession* session = GetSessionForId(aID, QStringLiteral("ReadFiles")))
        session->ListFiles();
}

void SessionManager::onFormat(const SessionID& aID)
{
    ScopedTrace trace("SessionManager::onFormat", traceText(aID));
    if (ISession* session = GetSessionForId(aID, QStringLiteral("Format")))
        session->Format();
}

void SessionManager::onHardwareReset(const SessionID& aID)
{
    ScopedTrace trace("SessionManager::onHardwareReset", traceText(aID));
    if (ISession* session = GetSessionForId(aID, QStringLiteral("HardwareReset")))
        session->HardwareReset();
}

// One step of the re-check chain: the answer goes to SessionEphemerisUpdate, which arms the next
// step or ends the chain.
void SessionManager::onCheckEphemeris(const SessionID& aID)
{
    ScopedTrace trace("SessionManager::onCheckEphemeris", traceText(aID));
    // A re-check that outlived its watch ends the chain silently.
    if (ISession* session = findSession(aID))
        session->CheckEphemeris();
}

void SessionManager::onGetSettings(const SessionID& aID, const SessionSettings& get)
{
    ScopedTrace trace("SessionManager::onGetSettings", traceText(aID));
    if (ISession* session = GetSessionForId(aID, QStringLiteral("GetSettings")))
        session->GetSettings(get);
}

void SessionManager::onGetJobsProgress(const SessionID& aID)
{
    ScopedTrace trace("SessionManager::onGetJobsProgress", traceText(aID));
    // The session is looked up only to prove that the watch is known; the figures come from the
    // state, and are 0 of 0 without one.
    if (!GetSessionForId(aID, QStringLiteral("GetJobsProgress")))
        return;
    size_t done = 0;
    size_t total = 0;
    if (SessionState* state = stateOf(aID))
        state->GetJobsProgress(done, total);
    emit sessionJobsProgress(aID, done, total);
}

void SessionManager::onGetDeviceInfo(const SessionID& aID)
{
    if (ISession* session = GetSessionForId(aID, QStringLiteral("GetDeviceInfo")))
        session->GetDeviceInfo();
}

// Listener callbacks, on the reporting session's thread. Each hands its result to the
// manager's thread, where the watch's state is told and the signal emitted; all but the
// connection reports, the device information and the deletion are dropped there once the
// watch has left the store.

void SessionManager::deliver(std::function<void()> report)
{
    // Posted reports run in the order of posting, so those of one session thread arrive in the
    // order it made them. They need an event loop running in the manager's thread.
    if (QThread::currentThread() == thread())
        report();
    else
        QMetaObject::invokeMethod(this, std::move(report), Qt::QueuedConnection);
}

void SessionManager::deliverWhileStored(const SessionID& id, std::function<void()> report)
{
    // The store is asked at delivery and not when the report came in, because the watch may be
    // removed while the report is queued.
    deliver([this, id, report = std::move(report)] {
        if (findSession(id))
            report();
    });
}

void SessionManager::SessionConnected(ISession* session)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    // The id is read here and captured in place of the session pointer, which may be dangling by
    // the time the closure runs. The other callbacks do the same.
    const SessionID id = idOf(session);
    deliver([this, id] { emit sessionConnected(id); });
}

void SessionManager::SessionDisconnected(ISession* session)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    deliver([this, id] { emit sessionDisconnected(id); });
}

void SessionManager::SessionDeviceInfo(ISession* session, const FitnessDeviceInfo& info)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    deliver([this, id, info] { emit sessionDeviceInfo(id, info); });
}

void SessionManager::SessionFilesListed(ISession* session, const std::vector<WatchFile>& files)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    // The list is captured by copy, since the caller's vector need not outlive the call.
    deliverWhileStored(id, [this, id, files] {
        QVector<uint32_t> seen;
        QVector<FitnessFile> listed;
        for (const WatchFile& file : files) {
            // The first entry of a number wins; a later one is dropped even if its size differs.
            if (seen.contains(file.mNumber)) {
                Logger::LogInformation("SessionManager",
                    QStringLiteral("Skipping duplicate file %1").arg(file.mNumber, 0, 16));
                continue;
            }
            seen.append(file.mNumber);
            // The id is the number as eight zero-padded hexadecimal digits: 26 becomes 0x0000001a.
            listed.append(
                FitnessFile(QStringLiteral("0x%1").arg(file.mNumber, 8, 16, QLatin1Char('0')), file.mSize));
        }
        if (SessionState* state = stateOf(id))
            state->FilesListed(listed);
        // The signal carries the state's map after FilesListed and not the raw list, so slots see
        // the same as a call of getFitnessFiles.
        emit sessionFilesListed(id, getFitnessFiles(id));
    });
}

void SessionManager::SessionFileRead(ISession* session, const std::string& fileId, const WatchFile& file)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString fileText = fromUtf8(fileId);
    const QByteArray bytes = file.mData;
    deliverWhileStored(id, [this, id, fileText, bytes] {
        // The state hears of the result before the signal goes out, so a slot that asks the
        // manager for progress or files gets an answer taken after it.
        if (SessionState* state = stateOf(id))
            state->FileRead(fileText);
        emit sessionFileReady(id, fileText, bytes);
    });
}

void SessionManager::SessionFileWritten(ISession* session, const std::string& fileId)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString fileText = fromUtf8(fileId);
    deliverWhileStored(id, [this, id, fileText] {
        if (SessionState* state = stateOf(id))
            state->FileWritten(fileText);
        emit sessionWroteFile(id, fileText);
    });
}

void SessionManager::SessionRestResponse(ISession* session, const std::string& url, const QByteArray& bytes)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString urlText = fromUtf8(url);
    deliverWhileStored(id, [this, id, urlText, bytes] { emit sessionRestResponse(id, urlText, bytes); });
}

void SessionManager::SessionReadProgress(ISession* session, const std::string& fileId, unsigned long done,
    unsigned long total)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString fileText = fromUtf8(fileId);
    deliverWhileStored(id, [this, id, fileText, done, total] {
        // Progress emits nothing from here; it lands in the state, which onGetJobsProgress asks.
        if (SessionState* state = stateOf(id))
            state->ReadProgress(fileText, done, total);
    });
}

void SessionManager::SessionWriteProgress(ISession* session, const std::string& fileId, unsigned long done,
    unsigned long total)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString fileText = fromUtf8(fileId);
    deliverWhileStored(id, [this, id, fileText, done, total] {
        if (SessionState* state = stateOf(id))
            state->WriteProgress(fileText, done, total);
    });
}

void SessionManager::SessionFileDeleted(ISession* session, const std::string& fileId)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString fileText = fromUtf8(fileId);
    deliverWhileStored(id, [this, id, fileText] {
        if (SessionState* state = stateOf(id))
            state->FileDeleted(fileText);
        emit sessionDeletedFile(id, fileText);
    });
}

void SessionManager::SessionEphemerisUpdate(ISession* session, ISessionListener::EphemerisState state)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    deliverWhileStored(id, [this, id, state] {
        SessionState* bookkeeping = stateOf(id);
        if (!bookkeeping)
            return;
        bookkeeping->CheckedEphemeris();
        if (state == EPHEMERIS_UPDATE_DONE) {
            bookkeeping->EndUpdateEphemeris();
            emit sessionEphemerisUpdated(id);
            return;
        }
        // With the default delays, count 1 arms a check after 1000 ms and counts 2 to 11 arm one
        // after 6000 ms; count 12 ends the update with code 25.
        const unsigned checks = bookkeeping->GetEphemerisCheckCount();
        if (checks <= kMaxEphemerisRechecks) {
            // A child of the manager: it goes with the manager, never reaching one destroyed.
            new CallCheckEphemeris(this, id, checks == 1 ? gFirstRecheckMs.load() : gLaterRecheckMs.load());
            return;
        }
        bookkeeping->EndUpdateEphemeris();
        emit sessionError(SessionError(25, id, QString(), QString()));
    });
}

void SessionManager::SessionGotSettings(ISession* session, const SessionSettings& got)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    deliverWhileStored(id, [this, id, got] { emit sessionGotSettings(id, got); });
}

void SessionManager::SessionFormatted(ISession* session)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    deliverWhileStored(id, [this, id] {
        if (SessionState* state = stateOf(id))
            state->Formatted();
        emit sessionFormatted(id);
    });
}

void SessionManager::SessionHardwareReset(ISession* session, const std::string& text)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString message = fromUtf8(text);
    deliverWhileStored(id, [this, id, message] {
        // The text ends in the log; the signal has no place for it.
        Logger::LogInformation("SessionManager::SessionHardwareReset", message);
        emit sessionHardwareReset(id);
    });
}

void SessionManager::SessionErrorOccurred(ISession* session, int code, const std::wstring& info,
    const std::string& fileId)
{
    const CallbackScope scope(this);
    if (!scope.open())
        return;
    const SessionID id = idOf(session);
    const QString infoText = QString::fromStdWString(info);
    const QString fileText = fromUtf8(fileId);
    deliverWhileStored(id, [this, id, code, infoText, fileText] {
        // Only an error that names a file is told to the state; the signal goes out in either
        // case.
        if (!fileText.isEmpty()) {
            if (SessionState* state = stateOf(id))
                state->FileError(fileText, code);
        }
        emit sessionError(SessionError(code, id, infoText, fileText));
    });
}

void SessionManager::SessionDeleted(ISession* session)
{
    // Read before anything else: the session reports its deletion last, and erasing it from
    // mEnding may let the destructor go on.
    const SessionID id = idOf(session);
    const CallbackScope scope(this);
    {
        // The last report of a removed session: the destructor may be waiting for it.
        QMutexLocker lock(&mEndingMutex);
        // Done even when the gate is shut. The destructor shuts it before waiting for mEnding to
        // empty, so returning earlier would leave it waiting for the whole bound. The session is
        // looked up by address here and not dereferenced.
        if (mEnding.erase(session) > 0)
            mEndingDone.wakeAll();
    }
    if (!scope.open())
        return;
    // A newer session of the same watch means the watch is back: no disconnection.
    deliver([this, id] {
        if (!findSession(id))
            emit sessionDisconnected(id);
    });
}

bool SessionManager::enterCallback()
{
    QMutexLocker lock(&mCallbackMutex);
    // The check and the count share one lock with closeCallbacks, so a callback is either refused
    // or counted before the waiting begins; none slips in between.
    if (mClosing)
        return false;
    ++mCallbacksRunning;
    return true;
}

void SessionManager::leaveCallback()
{
    QMutexLocker lock(&mCallbackMutex);
    if (--mCallbacksRunning == 0)
        mCallbacksDone.wakeAll();
}

bool SessionManager::closeCallbacks(int timeoutMs)
{
    QMutexLocker lock(&mCallbackMutex);
    // Set for good: no later callback gets in, so the count can only fall from here.
    mClosing = true;
    // A fixed point in time, so that repeated wake-ups do not stretch the bound.
    QDeadlineTimer deadline(timeoutMs);
    while (mCallbacksRunning > 0) {
        if (!mCallbacksDone.wait(&mCallbackMutex, deadline))
            return false;
    }
    return true;
}
