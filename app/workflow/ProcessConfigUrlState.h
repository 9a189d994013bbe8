#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QJsonObject>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class IFilteredSessionManager;
class PreferencesHandler;
class ProcessConfigServiceReply;
class WatchData;

// Moves the watch to a configuration URL that the user typed: fetches the configuration from
// it and, when that works, stores the URL in the handler's shared holder and the watch's
// preferences and writes them to the watch. Neither the environment nor the account export
// change.
class HEARTH_EXPORT ProcessConfigUrlState : public HandlerState
{
    Q_OBJECT

public:
    ProcessConfigUrlState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, const QSharedPointer<QString> &configUrl,
        QState *parent = nullptr);
    ~ProcessConfigUrlState() override;

public slots:
    void onInformationResponse(QJsonObject resp) override;
    void onConfigOK();
    // The retry time is not offered: a typed URL that is unavailable has simply failed.
    void onConfigUnavailableTime(QString retryAt);

signals:
    void ConfigOK();
    void ConfigFail();
    void PreferenceError();
    void SessionDisconnected();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<QString> m_configUrl;
    QSharedPointer<ProcessConfigServiceReply> m_reply;
    // Kept after the exit, until the next answer replaces it.
    QSharedPointer<ConfigService> m_configService;
    QSharedPointer<PreferencesHandler> m_preferencesHandler;
};
