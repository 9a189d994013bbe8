#pragma once

#include "tether_export.h"

#include <QReadWriteLock>
#include <vector>

class ISession;
class ISessionListener;
class SessionFactory;
class WatchID;

// The live sessions, one per plugged-in watch. A session leaves the store before its
// DeleteLater, which is never called under the lock, so its teardown may look sessions up.
class TETHER_EXPORT SessionStore
{
public:
    explicit SessionStore(SessionFactory *factory);
    ~SessionStore();

    ISession *FindSession(const WatchID &id);
    // The watch's session, made when it has none. Call from one thread only.
    ISession *NewSession(const WatchID &id);
    bool DeleteSession(const WatchID &id);
    // Hands each session `listener` (when given) before ending it.
    void DeleteAll(ISessionListener *listener);

private:
    SessionStore(const SessionStore &) = delete;
    SessionStore &operator=(const SessionStore &) = delete;

    SessionFactory *mFactory;
    std::vector<ISession *> mSessions;
    QReadWriteLock mLock;
};
