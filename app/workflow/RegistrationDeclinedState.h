#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class PreferencesHandler;
class WatchData;

// Records that the user declined registration: marks the watch's preferences declined, turns
// the account service off in them and writes them to the watch. A watch without preferences
// gets new ones with its default name and the current configuration URL.
class HEARTH_EXPORT RegistrationDeclinedState : public HandlerState
{
    Q_OBJECT

public:
    RegistrationDeclinedState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, const QSharedPointer<QString> &configUrl, QState *parent = nullptr);
    ~RegistrationDeclinedState() override;

signals:
    void Okay();
    void Error();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void releaseWriter();

    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<QString> m_configUrl;
    QSharedPointer<PreferencesHandler> m_writer;
};
