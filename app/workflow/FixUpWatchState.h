#pragma once

#include "hearth_export.h"

#include "SessionSettings.h"

#include <QSharedPointer>
#include <QState>
#include <QStringList>

class IFilteredSessionManager;
class ISettings;
class SettingsHandler;
class WatchData;

// Puts a known watch in order after the firmware check: repairs a failed firmware upgrade (one
// delete and reboot, then gives up), completes the first-use settings of a new watch, sets its
// clock to the service's time, stores the watch's time offset in its settings and writes them
// back. It waits only for signals and leaves by one of its own.
class HEARTH_EXPORT FixUpWatchState : public QState
{
    Q_OBJECT
public:
    // A settings problem already in `shownProblems` is not shown again: the state goes on.
    FixUpWatchState(QState* parent, const QSharedPointer<IFilteredSessionManager>& sessionManager,
        const QSharedPointer<WatchData>& watchData, const QSharedPointer<QStringList>& shownProblems = {});
    ~FixUpWatchState() override;

    // The watch's current file list holds the firmware package.
    bool hasFailedUpgrade() const;

signals:
    void RebootWatch();
    void WatchError();
    // The watch answered the settings read, and refused it.
    void WatchRefused();
    // Why the settings were left as they were, as a person reads it.
    void WatchResponseError(QString detail);
    void NoSettings();
    void Done();

public slots:
    void onReadSettings();
    void onGotTime(SessionSettings aSettings);
    void onWrittenSettings();
    void onWatchError();
    void onWatchResponseError();
    void onNoSettings();

protected:
    void onEntry(QEvent* event) override;
    void onExit(QEvent* event) override;

private:
    void processFirstUseDevice();
    void writeSettings();

    QSharedPointer<IFilteredSessionManager> mSessionManager;
    QSharedPointer<WatchData> mWatchData;
    QSharedPointer<QStringList> mShownProblems;
    QSharedPointer<SettingsHandler> mSettingsHandler;
    QSharedPointer<ISettings> mSettings;
    // Kept across entries: the state is entered again after the reboot it asked for.
    bool mFixingFailedUpgrade = false;
};
