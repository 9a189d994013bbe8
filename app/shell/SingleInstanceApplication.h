#pragma once

#include "hearth_export.h"

#include <QApplication>
#include <QScopedPointer>

class QLocalServer;
class QLockFile;

// A GUI application that knows whether another instance of it runs for the same user. A lock
// file decides who is first (the lock of an owner that died is taken over); the first instance
// listens on a local socket for the messages of later starts. Both live in the per-user runtime
// folder.
class HEARTH_EXPORT SingleInstanceApplication : public QApplication
{
    Q_OBJECT

public:
    SingleInstanceApplication(int &argc, char **argv, const QString &appId = QStringLiteral("KivaloConnect"));
    ~SingleInstanceApplication() override;

    // True when another instance held the lock at construction.
    bool isRunning() const;
    // Sends `message` to the running instance; false when none took it within `timeoutMs`.
    bool sendMessage(const QString &message, int timeoutMs);

    // The folder of the lock and the socket: XDG_RUNTIME_DIR, else the temporary folder with
    // the user id in the name.
    static QString runtimeFolder();

signals:
    void messageReceived(const QString &message);

private:
    void onNewConnection();

    QString m_lockPath;
    QString m_serverName;
    QScopedPointer<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    bool m_running = false;
};
