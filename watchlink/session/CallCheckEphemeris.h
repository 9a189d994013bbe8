#pragma once

#include "SessionID.h"

#include <QObject>

class QTimer;
class SessionManager;

// One pending re-check of a watch's ephemeris update. The manager owns it as a child, so a
// re-check never reaches a destroyed manager.
class CallCheckEphemeris : public QObject
{
    Q_OBJECT
public:
    CallCheckEphemeris(SessionManager* manager, const SessionID& watch, int delayMs);
    ~CallCheckEphemeris() override;

    // The wait before this re-check, in ms.
    int interval() const;

public slots:
    void onTimeout();

private:
    QTimer* mTimer;
    SessionManager* mManager;
    SessionID mWatch;
};
