/*
 * Ties the long-lived services to the splash window, the tray and the windows of the watches. A
 * MUID string is the key under which a watch is addressed, both in calls from outside and in the
 * signals and slots that report its arrival and removal. The services are held through shared
 * pointers, while the user interface comes from a factory held as a plain pointer.
 */
#pragma once

#include "hearth_export.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class AppHandler;
class DeviceMaintainer;
class IDeviceHandler;
class IUIFactory;
class OrvaneUpdateManager;
class SessionManager;

// The running application: its long-lived services, the splash window and tray, and once the
// application is found compatible the device handling and the watches' windows.
class HEARTH_EXPORT AppController : public QObject
{
    Q_OBJECT

public:
    AppController(IUIFactory *factory, const QString &watchDir, bool hideSplashScreen);
    ~AppController() override;

    void showSplashScreen();
    void createSystemTray();
    void displayWindowForDevice(const QString &muid);
    QList<QString> connectedWatchIds();
    bool isWatchRebooting(const QString &muid) const;

    // Gives out a weak pointer, which neither keeps the handler alive nor promises that there is
    // one: lock it for each use and check the result.
    QWeakPointer<IDeviceHandler> getHandlerForId(const QString &muid) const;
    QList<QString> listHandlerIds() const;
    QList<QString> listTestWatchIds() const;
    bool addTestWatch(const QString &id);
    bool removeTestWatch(const QString &id);

    // For the acceptance-step server: null until the application is found compatible.
    const QSharedPointer<DeviceMaintainer> &deviceMaintainer() const { return m_deviceMaintainer; }
    // Refers to the member itself; copy the shared pointer to keep the object beyond the current
    // call.
    const QSharedPointer<AppHandler> &appHandler() const { return m_appHandler; }

signals:
    void quit();
    void deviceAdded(QString aMUI);
    void deviceRemoved(QString aMUI);

public slots:
    void onActivate();
    void onAboutToQuit();
    void onHandlerConfigured();
    void onOrvaneCompatible();
    void onRequestQuit();
    void onDeviceAdded(QString aMUID);
    void onDeviceRemoved(QString aMUID);
    void onCloseWatchWindow(QString aMUID);
    void onOpenClient();
    void onQuitClient();
    void onAddReopenHandler();

private:
    IUIFactory *m_factory;
    QString m_watchDir;
    // Members are destroyed in reverse order of declaration, so of what is still held then, the
    // application handler goes first and the session manager last.
    QSharedPointer<SessionManager> m_sessionManager;
    QSharedPointer<DeviceMaintainer> m_deviceMaintainer;
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
    QSharedPointer<AppHandler> m_appHandler;
};
