#pragma once

#include "hearth_export.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class QQmlEngine;
class QQuickWindow;
class QWindow;
class WatchStatus;

// One top-level window of the application, drawn from the page "qrc:///qml/Orvane.qml" for the
// status of one handler.
class HEARTH_EXPORT WatchWindow : public QObject
{
    Q_OBJECT

public:
    // Holds the status for as long as it shows it (none when it is already gone).
    explicit WatchWindow(const QWeakPointer<const WatchStatus> &status);
    ~WatchWindow() override;

    // Creates the window in `engine`; false when the page cannot be made.
    bool init(QQmlEngine *engine);
    // Shows another handler's status in the same window.
    void switchWatchStatus(const QWeakPointer<const WatchStatus> &status);

signals:
    void closeWindow(QString id);

public slots:
    void onCloseWindow();
    // The root window, null before a successful init().
    QWindow *window();

private:
    QQuickWindow *m_window = nullptr;
    QSharedPointer<const WatchStatus> m_status;
};
