#include "KivaloRegistrationState.h"

KivaloRegistrationState::KivaloRegistrationState(const QSharedPointer<QString> &configUrl,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
    QState *parent)
    : HandlerState(-1, parent)
    , m_configUrl(configUrl)
    , m_watchData(watchData)
    , m_session(session)
{ }

KivaloRegistrationState::~KivaloRegistrationState() = default;

void KivaloRegistrationState::onStartRegistration() { }
