#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class WatchData;

// Registers the watch with the user's account through the web page.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT KivaloRegistrationState : public HandlerState
{
    Q_OBJECT

public:
    KivaloRegistrationState(const QSharedPointer<QString> &configUrl,
        const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
        QState *parent = nullptr);
    ~KivaloRegistrationState() override;

public slots:
    void onStartRegistration();

signals:
    void RegistrationComplete();
    void RegistrationCancelled();
    void RegistrationError();
    void WatchError();
    void NoSettings();
    void ConfigFail();
    void ConfigTryReset();
    void ConfigUnavailable();
    void ConfigUnavailableTime(QString retryAt);

private:
    QSharedPointer<QString> m_configUrl;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<IFilteredSessionManager> m_session;
};
