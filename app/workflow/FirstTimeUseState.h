#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>

class OrvaneUpdateManager;
class WatchData;

// The page on which a new or unregistered watch waits for the user to register or decline.
// While it shows, the watch is out of the application-update manager's checks; leaving by
// any edge puts it back.
class HEARTH_EXPORT FirstTimeUseState : public QState
{
    Q_OBJECT

public:
    FirstTimeUseState(const QSharedPointer<WatchData> &watchData, const QSharedPointer<OrvaneUpdateManager> &updateManager,
        QState *parent = nullptr);
    ~FirstTimeUseState() override;

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
};
