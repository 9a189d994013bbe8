/*
 * Makes an AsyncFitnessSession on each call, handing every one the same listener and connection
 * factory, neither of which is owned here.
 */
#include "SessionFactory.h"

#include "AsyncFitnessSession.h"

SessionFactory::SessionFactory(ISessionListener *listener, WatchConnectionFactory *factory)
    : mListener(listener)
    , mFactory(factory)
{
}

SessionFactory::~SessionFactory() = default;

ISession *SessionFactory::createSession(const WatchID &id) { return new AsyncFitnessSession(id, mListener, mFactory); }
