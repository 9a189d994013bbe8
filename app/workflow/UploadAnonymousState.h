#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>

class IFilteredSessionManager;
class WatchData;

// Uploads the watch's anonymous diagnostic files.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT UploadAnonymousState : public QState
{
    Q_OBJECT

public:
    UploadAnonymousState(QState *parent, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData);
    ~UploadAnonymousState() override;

signals:
    void Done();
    void Error();
    void SessionDisconnected();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
