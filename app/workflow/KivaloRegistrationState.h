#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class IFilteredSessionManager;
class ISettings;
class JoinKivaloRequest;
class Preferences;
class ProcessConfigServiceReply;
class SettingsHandler;
class UserProfile;
class WatchData;

// Registers the watch with the user's account: reads the profile from the watch's settings,
// fetches a configuration service of its own and hands both to the account join, which opens
// the registration page and waits for the user. The tokens go into the preferences, which are
// written to the watch when the account answers.
class HEARTH_EXPORT KivaloRegistrationState : public HandlerState
{
    Q_OBJECT

public:
    KivaloRegistrationState(const QSharedPointer<QString> &configUrl,
        const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
        QState *parent = nullptr);
    ~KivaloRegistrationState() override;

public slots:
    // Starts once the service is configured and the profile read, whichever comes last.
    void onStartRegistration();
    void onShowWebPage(QString url);
    void onKivaloTokensRetrieved(QString token, QString secret);
    void onKivaloRegistrationComplete();
    void onKivaloRegistrationCancelled();
    void onKivaloRegistrationError();
    void onReadSettings();
    void onNoSettings();
    void onSettingsWatchError();

signals:
    void RegistrationComplete();
    void RegistrationCancelled();
    // Why the registration failed, as a person reads it (a failed request's); empty when the
    // failure is this computer's.
    void RegistrationError(QString aFailure);
    void WatchError();
    // The watch answered the settings read, and refused it.
    void WatchRefused();
    void NoSettings();
    void ConfigFail();
    void ConfigTryReset();
    void ConfigUnavailable();
    void ConfigUnavailableTime(QString retryAt);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;
    // The preferences document as it goes to the watch; false when it could not be made.
    virtual bool serialise(const Preferences &preferences, QByteArray &bytes) const;

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<QString> m_configUrl;
    QSharedPointer<JoinKivaloRequest> m_joinRequest;
    QSharedPointer<UserProfile> m_userProfile;
    QSharedPointer<ConfigService> m_configService;
    QSharedPointer<Preferences> m_preferences;
    QSharedPointer<SettingsHandler> m_settingsHandler;
    QSharedPointer<ISettings> m_settings;
    QSharedPointer<ProcessConfigServiceReply> m_reply;
};
