#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>
#include <QString>

class DeregistrationHandler;
class FirmwareUpdateInfo;
class IFilteredSessionManager;
class WatchData;

// Removes the watch's link to the account: one deregistration per entry, which deletes the
// preferences file and, after a good firmware check, puts the firmware's settings files back.
// Leaves by the signal that names what happened.
class HEARTH_EXPORT DeregisterWatchState : public QState
{
    Q_OBJECT

public:
    DeregisterWatchState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<const FirmwareUpdateInfo> &firmwareInfo, QState *parent = nullptr);
    ~DeregisterWatchState() override;

public slots:
    void onDeregistrationError(QString aErrorStr);
    void onDeregistrationComplete(int aResult);

signals:
    void WatchDeregistered();
    void WatchDeregKeptSettings();
    void WatchError();
    void NetworkError();
    void InternalError();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<const FirmwareUpdateInfo> m_firmwareInfo;
    QSharedPointer<DeregistrationHandler> m_deregistration;
};
