/*
 * Lets one process per user and application id own a lock file, and lets later starts send it a
 * text over a local socket. The constructor decides the role: the lock's holder listens, while a
 * start that finds it held only reports isRunning and may call sendMessage. A message travels as a
 * four-byte length followed by UTF-8 text, one per connection, and comes out as messageReceived.
 */
#include "SingleInstanceApplication.h"

#include "Logger.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

#include <unistd.h>

namespace {
// Messages are short texts; anything longer is not one of ours.
constexpr quint32 kMaxMessageBytes = 64 * 1024;
constexpr int kHeaderBytes = 4;
const char kCategory[] = "SingleInstanceApplication";
} // namespace

SingleInstanceApplication::SingleInstanceApplication(int &argc, char **argv, const QString &appId)
    : QApplication(argc, argv)
{
    const QString folder = runtimeFolder();
    // Permissions are narrowed to the owner only for a folder created here; an existing one keeps
    // its own.
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_lockPath = folder + QLatin1Char('/') + appId + QStringLiteral(".lock");
    m_serverName = folder + QLatin1Char('/') + appId + QStringLiteral(".socket");

    m_lock.reset(new QLockFile(m_lockPath));
    // A lock whose owner is gone (crash, SIGKILL) is recognised by its process id and taken
    // over; age alone must never make a long-running owner's lock stale.
    m_lock->setStaleLockTime(0);
    // A zero timeout tries once without waiting. Only LockFailedError means that another process
    // holds the lock; after other errors the program runs on, without a server.
    if (!m_lock->tryLock(0)) {
        m_running = m_lock->error() == QLockFile::LockFailedError;
        if (!m_running)
            Logger::LogError(0, kCategory, QStringLiteral("Cannot use lock file %1").arg(m_lockPath));
        return;
    }

    // Reached only with the lock held, so a socket file under this name cannot belong to a living
    // owner and may be removed.
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by an owner that died would make listen() fail.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName))
        Logger::LogError(0, kCategory,
            QStringLiteral("Cannot listen on %1: %2").arg(m_serverName, m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstanceApplication::onNewConnection);
}

SingleInstanceApplication::~SingleInstanceApplication()
{
    // The server closes before the lock is released. In the other order a new owner could already
    // be listening under the same name when this close removes the socket file.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstanceApplication::isRunning() const
{
    return m_running;
}

bool SingleInstanceApplication::sendMessage(const QString &message, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    // The timeout applies to each wait separately: with 5000 ms the whole call can take up to
    // about 15 seconds.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray body = message.toUtf8();
    QByteArray packet;
    // QDataStream writes the length big-endian by default: "hi" goes out as 00 00 00 02 68 69. An
    // empty message is the four zero bytes alone and is still delivered.
    QDataStream(&packet, QIODevice::WriteOnly) << quint32(body.size());
    packet.append(body);
    socket.write(packet);
    // waitForBytesWritten also returns false when nothing is left to write, so an empty buffer
    // counts as success. True means the bytes left this process, not that the owner has read them.
    const bool written = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

QString SingleInstanceApplication::runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    // The user id in the name keeps the folders of different users apart in the shared temporary
    // directory.
    return QDir::tempPath() + QStringLiteral("/orvane-runtime-") + QString::number(::getuid());
}

void SingleInstanceApplication::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        const auto readMessage = [this, guard] {
            if (!guard || guard->bytesAvailable() < kHeaderBytes)
                return;
            quint32 size = 0;
            // Peeking leaves the header in the buffer, so a message arriving in pieces is judged
            // afresh on each readyRead. With a length of 10, nothing is consumed until 14 bytes
            // are there.
            QDataStream(guard->peek(kHeaderBytes)) >> size;
            if (size > kMaxMessageBytes) {
                Logger::LogError(0, kCategory, QStringLiteral("Message of %1 bytes refused").arg(size));
                guard->abort();
                return;
            }
            if (guard->bytesAvailable() < kHeaderBytes + qint64(size))
                return;
            guard->read(kHeaderBytes);
            const QString message = QString::fromUtf8(guard->read(size));
            guard->disconnectFromServer();
            emit messageReceived(message);
        };
        connect(socket, &QLocalSocket::readyRead, this, readMessage);
        // Bytes that arrived before the connection above was made may bring no further readyRead,
        // so the buffer is tried once at once.
        readMessage();
    }
}
