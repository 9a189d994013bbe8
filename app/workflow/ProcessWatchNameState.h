#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QJsonObject>
#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class PreferencesHandler;
class WatchData;

// Acts on a reserved watch name typed on the settings page: deregistration, a custom
// configuration URL, or a move to another service environment; any other name does nothing.
class HEARTH_EXPORT ProcessWatchNameState : public HandlerState
{
    Q_OBJECT

public:
    ProcessWatchNameState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~ProcessWatchNameState() override;

    // True when `name` moves the watch to an environment with a configured URL, left in `url`.
    bool getReregisterConfigUrl(const QString &name, QString &url) const;

public slots:
    void onInformationResponse(QJsonObject resp) override;

signals:
    void DeregisterWatch();
    void ReregisteredWatch();
    void RegisterCustomConfig();
    void NameProcessed();
    void PreferenceError();
    void SessionDisconnected();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void deregisterWatch();
    void customRegisterWatch();
    void reregisterWatch(const QString &name, const QString &configUrl);
    void writePreferences(void (ProcessWatchNameState::*signal)());

    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<PreferencesHandler> m_preferencesHandler;
};
