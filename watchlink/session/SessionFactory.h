#pragma once

#include "tether_export.h"

class ISession;
class ISessionListener;
class WatchConnectionFactory;
class WatchID;

// Makes the session of a newly plugged-in watch.
class TETHER_EXPORT SessionFactory
{
public:
    SessionFactory(ISessionListener *listener, WatchConnectionFactory *factory);
    virtual ~SessionFactory();

    // A new asynchronous session whose thread already runs; never null.
    ISession *createSession(const WatchID &id);

private:
    ISessionListener *mListener;
    WatchConnectionFactory *mFactory;
};
