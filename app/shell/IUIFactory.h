#pragma once

#include "hearth_export.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class WatchStatus;
class WatchWindow;

// The user interface as the application shell sees it: one window per handler id (a watch's
// MUID, or "Application" for the splash window), the tray and raising windows.
class HEARTH_EXPORT IUIFactory : public QObject
{
    Q_OBJECT

public:
    explicit IUIFactory(QObject *parent);
    ~IUIFactory() override;

    virtual bool containsWatchWindow(const QString &id) const = 0;
    // Null when nothing was made; the factory keeps its own reference to the window.
    virtual QSharedPointer<WatchWindow> createWatchWindow(const QWeakPointer<const WatchStatus> &status) = 0;
    virtual void closeWatchWindow(const QString &id) = 0;
    virtual void closeAllWatchWindows() = 0;
    virtual void switchWatchWindow(
        const QString &oldId, const QString &newId, const QWeakPointer<const WatchStatus> &status)
        = 0;
    virtual void activateWindow(const QString &id) = 0;
    virtual void activateAllWindows() = 0;
    virtual void updateBackgroundForegroundState() = 0;
    // False when the desktop has no tray.
    virtual bool createSystemTray() = 0;

signals:
    void openClient();
    void quitClient();
};
