#pragma once

#include "HandlerState.h"
#include "SessionError.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class PendingUploadsStore;
class WatchData;
class WatchFilePreserver;

// Formats the watch, keeping chosen files: reads them, formats, writes them back, then asks
// for the firmware installation. A system reset keeps workouts, steps and, on golf watches,
// the golf history and scorecards; a user reset keeps none of them. Golf watches get the
// fix-maps marker either way. Once the format was asked for, the kept workouts and steps go
// into the pending-uploads store if the reset cannot finish, so none is lost.
class HEARTH_EXPORT ResetDeviceState : public HandlerState
{
    Q_OBJECT

public:
    ResetDeviceState(const QSharedPointer<PendingUploadsStore> &store,
        const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData,
        bool user, QState *parent = nullptr);
    ~ResetDeviceState() override;

signals:
    void updateFirmware();
    void resetError();

public slots:
    void onFilesPreserved();
    void onFilesRestored();
    void onFormatComplete();
    void onPreserverError();
    void onSessionError(SessionError error);
    void sendResetError();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void savePreservedFiles();
    bool isGolfWatch() const;
    QString muid() const;

    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<PendingUploadsStore> m_store;
    QSharedPointer<IFilteredSessionManager> m_session;
    bool m_user;
    QSharedPointer<WatchFilePreserver> m_preserver;
    bool m_errorSent = false;
    // From the format request until the restore ended: the watch holds the kept files no more.
    bool m_formatting = false;
};
