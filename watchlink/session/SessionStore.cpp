/*
 * Finds, creates and ends sessions through a list of raw pointers guarded by a read-write lock.
 * Lookups can run side by side, while changes exclude them. The lock covers the list and not the
 * sessions, so a pointer that was handed out can outlast its entry in the list.
 */
#include "SessionStore.h"

#include "ISession.h"
#include "SessionFactory.h"
#include "WatchID.h"

#include <QReadLocker>
#include <QWriteLocker>
#include <algorithm>

SessionStore::SessionStore(SessionFactory *factory)
    : mFactory(factory)
{
}

SessionStore::~SessionStore() { DeleteAll(nullptr); }

ISession *SessionStore::FindSession(const WatchID &id)
{
    QReadLocker locker(&mLock);
    const auto found = std::find_if(
        mSessions.cbegin(), mSessions.cend(), [&id](ISession *session) { return session->GetWatchID() == id; });
    return found == mSessions.cend() ? nullptr : *found;
}

ISession *SessionStore::NewSession(const WatchID &id)
{
    // The check and the insert take the lock separately, so two threads calling at once could both
    // miss and create two sessions for one watch.
    if (ISession *existing = FindSession(id))
        return existing;
    ISession *session = mFactory->createSession(id);
    QWriteLocker locker(&mLock);
    mSessions.push_back(session);
    return session;
}

bool SessionStore::DeleteSession(const WatchID &id)
{
    ISession *session = nullptr;
    {
        QWriteLocker locker(&mLock);
        const auto found = std::find_if(
            mSessions.begin(), mSessions.end(), [&id](ISession *s) { return s->GetWatchID() == id; });
        if (found == mSessions.end())
            return false;
        session = *found;
        mSessions.erase(found);
    }
    session->DeleteLater();
    return true;
}

void SessionStore::DeleteAll(ISessionListener *listener)
{
    std::vector<ISession *> sessions;
    {
        QWriteLocker locker(&mLock);
        // Swapping empties the list in one step, so lookups made during teardown no longer find
        // these sessions.
        sessions.swap(mSessions);
    }
    for (ISession *session : sessions) {
        if (listener)
            session->SetListener(listener);
        session->DeleteLater();
    }
}
