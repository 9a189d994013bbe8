#pragma once

#include "StateTransitionBlocker.h"
#include "TaggedStateMachine.h"
#include "hearth_export.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class AppHandlerConnector;
class ConfigService;
class CrashReportUploader;
class OrvaneUpdateManager;
class QTimer;
class SettingsController;
class WatchStatus;

// The application's own handler: terms, the application's configuration, earlier crash
// reports and the self-update check, shown in the splash window, before any watch is served.
class HEARTH_EXPORT AppHandler : public QObject
{
    Q_OBJECT

public:
    enum StateTag {
        INITIAL = 0,
        CHECKLEGAL = 1,
        GETAPPCONFIG = 2,
        CRASHREPORT = 3,
        CRASHREPORTUPLOAD = 4,
        CHECKINGORVANE = 5,
        ORVANEAVAILABLE = 6,
        ORVANEDOWNLOADING = 7,
        WAITING = 8,
        // Carried by no state: GETAPPCONFIG as reported once the service is slow to answer.
        CONTACTINGSERVER = 9,
        ERRORSTATE = 10,
    };
    Q_ENUM(StateTag)

    // An empty URL means the built-in default.
    AppHandler(const QSharedPointer<OrvaneUpdateManager> &updateManager, const QString &configUrl);
    ~AppHandler() override;

    QWeakPointer<const WatchStatus> getStatus() const;
    static QString getId();
    // Without the CONTACTINGSERVER substitution.
    StateTag getState() const;
    static QString enumToString(StateTag tag);

    const TaggedStateMachine<StateTag> &getStateMachine() const { return m_machine; }

    static const QString mId;
    // How long GETAPPCONFIG may wait before it reads CONTACTINGSERVER; read at construction.
    static int sContactingServerMs;

signals:
    void stateTransitionPending(QSharedPointer<StateTransitionBlocker> blocker);
    void configured();
    void orvaneCompatible();
    void requestQuit();
    void showWindow();
    void start();
    void acceptLegal();
    void rejectLegal();
    void quitOrvaneUpdate();
    void performOrvaneUpdate();
    void sendCrashReport();
    void continueFromError();

public slots:
    void onProgress();
    void onLocaleChanged();
    void onStateEntered();
    void onConfigured();
    void onConnectionTimer();

private:
    void buildStateMachine();

    QSharedPointer<SettingsController> m_settingsController;
    QSharedPointer<AppHandlerConnector> m_connector;
    TaggedStateMachine<StateTag> m_machine;
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
    QSharedPointer<CrashReportUploader> m_crashReportUploader;
    QSharedPointer<ConfigService> m_configService;
    QString m_configUrl;
    QPointer<QTimer> m_connectionTimer;
    bool m_timedOut = false;
};
