#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QPointer>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class ProcessConfigServiceReply;
class WatchData;

// Makes sure the watch's own configuration service holds the document of the watch's
// configuration URL (the stored one, or the application's default), and relays the outcome.
class HEARTH_EXPORT GetDeviceConfigState : public HandlerState
{
    Q_OBJECT

public:
    explicit GetDeviceConfigState(const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~GetDeviceConfigState() override;

signals:
    void ConfigOK();
    void ConfigUnavailableTime(QString retryAt);
    void ConfigUnavailable();
    void ConfigTryReset();
    void ConfigFail();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<ProcessConfigServiceReply> m_reply;
    QPointer<ConfigService> m_connectedService;
};
