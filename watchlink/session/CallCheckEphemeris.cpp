/*
 * Waits once for the given delay, asks the manager to check the watch's ephemeris, then deletes
 * itself.
 */
#include "CallCheckEphemeris.h"

#include "SessionManager.h"

#include <QTimer>

CallCheckEphemeris::CallCheckEphemeris(SessionManager* manager, const SessionID& watch, int delayMs)
    : QObject(manager)
    , mTimer(new QTimer)
    , mManager(manager)
    , mWatch(watch)
{
    mTimer->setSingleShot(true);
    connect(mTimer, &QTimer::timeout, this, &CallCheckEphemeris::onTimeout);
    mTimer->start(delayMs);
}

CallCheckEphemeris::~CallCheckEphemeris()
{
    mTimer->stop();
    // The timer has no parent, so it has to be released here.
    mTimer->deleteLater();
}

int CallCheckEphemeris::interval() const
{
    return mTimer->interval();
}

void CallCheckEphemeris::onTimeout()
{
    mManager->onCheckEphemeris(mWatch);
    // Deferred, because the timer's signal is still being delivered.
    deleteLater();
}
