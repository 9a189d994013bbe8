#pragma once

#include "IUIFactory.h"
#include "hearth_export.h"

#include <QMap>
#include <QSystemTrayIcon>
#include <functional>

class QAction;
class QMenu;
class QQmlEngine;
class QWindow;

// Owns the one QML engine of all windows, registers the module "Orvane" 1.0, sets the
// application's fonts, keeps the windows by handler id and makes the tray.
class HEARTH_EXPORT UIFactory : public IUIFactory
{
    Q_OBJECT

public:
    explicit UIFactory(QObject *parent = nullptr);
    ~UIFactory() override;

    bool containsWatchWindow(const QString &id) const override;

    QSharedPointer<WatchWindow> createWatchWindow(const QWeakPointer<const WatchStatus> &status) override;
    void closeWatchWindow(const QString &id) override;
    void closeAllWatchWindows() override;
    void switchWatchWindow(
        const QString &oldId, const QString &newId, const QWeakPointer<const WatchStatus> &status) override;
    void activateWindow(const QString &id) override;
    void activateAllWindows() override;
    void updateBackgroundForegroundState() override;
    bool createSystemTray() override;

    // The top-level window of `id`; null without an entry (none is added).
    QWindow *getQWindowForWatch(const QString &id);
    // The fatal message about a broken installation, then exit status 1.
    void ShowBadInstallMessage();

    // The types of the module "Orvane" 1.0, registered once per process.
    static void registerQmlTypes();

    // Test seams: what ShowBadInstallMessage() does instead of its box and exit, and whether
    // the desktop offers a tray. An empty function restores the real one.
    static void setBadInstallHandler(std::function<void()> handler);
    static void setSystemTrayCheck(std::function<bool()> check);

public slots:
    void onSystemTrayActivated(QSystemTrayIcon::ActivationReason aReason);
    void onLanguageChanged();

signals:
    // A close took the last window away. Qt ends the program on that only for a window still
    // on the screen and only while its loop runs; a window the user closed during start-up is
    // neither.
    void lastWindowClosed();

private:
    QQmlEngine *m_engine;
    QMap<QString, QSharedPointer<WatchWindow>> m_windows;
    QAction *m_openAction = nullptr;
    QAction *m_exitAction = nullptr;
    QSharedPointer<QSystemTrayIcon> m_trayIcon;
    QSharedPointer<QMenu> m_trayMenu;
};
