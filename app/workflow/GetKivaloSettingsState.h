#pragma once

#include "HandlerState.h"
#include "UserProfile.h"
#include "hearth_export.h"

#include <QElapsedTimer>
#include <QSharedPointer>
#include <QStringList>

class GetUserRequestKivalo;
class IFilteredSessionManager;
class ISettings;
class QTimer;
class SettingsHandler;
class TimedProgressMonitor;
class WatchData;

// Brings the account's user profile onto a registered watch: reads the watch's settings,
// fetches the profile (handing over the settings to sync), records the account's consent to
// anonymous data and writes the settings back. Leaves by one of six signals; its bar follows
// the time spent.
class HEARTH_EXPORT GetKivaloSettingsState : public HandlerState
{
    Q_OBJECT

public:
    // A settings problem already in `shownProblems` is not shown again: the state goes on.
    GetKivaloSettingsState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, const QSharedPointer<QStringList> &shownProblems = {},
        QState *parent = nullptr);
    ~GetKivaloSettingsState() override;

public slots:
    void onKivaloSettingsRetrieved(UserProfile profile);
    void onKivaloSettingsFailure();
    void onKivaloSettingsMissing();
    void onReadSettings();
    void onWrittenSettings();
    void onWatchError();
    void onWatchResponseError();
    void onNoSettings();
    void onProgress();

signals:
    void Done();
    void NotRegistered();
    void NetworkError();
    void WatchError();
    // The watch answered the settings read, and refused it.
    void WatchRefused();
    // Why the settings were left as they were, as a person reads it.
    void WatchResponseError(QString detail);
    // The account's settings are asked of the service (true) until its answer came (false).
    void waitingForService(bool waiting);
    void NoSettings();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<QStringList> m_shownProblems;
    QSharedPointer<SettingsHandler> m_settingsHandler;
    QSharedPointer<ISettings> m_settings;
    QSharedPointer<GetUserRequestKivalo> m_profileRequest;
    UserProfile m_profile;
    QSharedPointer<QTimer> m_progressTimer;
    QSharedPointer<TimedProgressMonitor> m_progressMonitor;
    // Since the entry: the monitor's curve only touches 100 at the expected time exactly.
    QElapsedTimer m_sinceEntry;
};
