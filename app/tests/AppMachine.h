#pragma once

// The test machine of the application's tags, for the tests of its states.

#include "TestMachine.h"

#include <QList>
#include <QObject>

class AppTag
{
    Q_GADGET

public:
    enum StateTag {
        INITIAL,
        CHECKLEGAL,
        GETAPPCONFIG,
        CRASHREPORT,
        CRASHREPORTUPLOAD,
        CHECKINGORVANE,
        ORVANEAVAILABLE,
        ORVANEDOWNLOADING,
        WAITING,
        CONTACTINGSERVER,
        ERRORSTATE
    };
    Q_ENUM(StateTag)
};

using AppTags = QList<AppTag::StateTag>;

class AppCommands : public QObject
{
    Q_OBJECT

signals:
    void start();
    void acceptLegal();
    void sendCrashReport();
    void performOrvaneUpdate();
    void continueFromError();
    // Not the handler's: takes a test out of a state by an edge of its own.
    void leave();
};

using AppMachine = TestMachine<AppTag::StateTag, AppCommands>;
