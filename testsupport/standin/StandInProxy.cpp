/*
 * Accepts connections, collects each request's head, checks its credentials and then either
 * refuses it or joins it to a local port. onConnection() gathers the bytes up to the blank line
 * and hands them to answer(), which calls refuse() or opens a second socket and lets relay() copy
 * in both directions. The sockets are driven by signals, so nothing here blocks.
 */
#include "StandInProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// A request's head larger than this is no client of ours.
constexpr int kMaxHead = 16 * 1024;

// Each side's bytes to the other until either closes; then both close.
void relay(QTcpSocket *from, QTcpSocket *to)
{
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
    // disconnectFromHost() sends what is still queued before it closes, so the last bytes of one
    // side reach the other.
    QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    QObject::connect(from, &QTcpSocket::disconnected, from, &QObject::deleteLater);
}

} // namespace

StandInProxy::StandInProxy(const QByteArray &user, const QByteArray &password, QObject *parent)
    : QObject(parent)
    , m_credentials((user + ':' + password).toBase64())
{
    connect(&m_server, &QTcpServer::newConnection, this, &StandInProxy::onConnection);
}

bool StandInProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

void StandInProxy::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        // Read up to the end of the head; the bytes after it belong to the tunnel.
        auto *buffer = new QByteArray;
        connect(client, &QObject::destroyed, [buffer] { delete buffer; });
        connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
            buffer->append(client->readAll());
            // The whole buffer is searched, so a blank line split between two reads is still
            // found.
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer->size() > kMaxHead)
                    client->abort();
                return;
            }
            // From here on, bytes from the client stay in its socket until the tunnel stands and
            // are not taken for a head.
            disconnect(client, &QTcpSocket::readyRead, this, nullptr);
            answer(client, buffer->left(end), buffer->mid(end + 4));
        });
    }
}

void StandInProxy::answer(QTcpSocket *client, const QByteArray &head, const QByteArray &rest)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    QByteArray given;
    for (const QByteArray &line : lines.mid(1)) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "proxy-authorization")
            given = line.mid(colon + 1).trimmed();
    }
    // The credentials are checked before the method: a GET without them gets 407, and only one
    // with them gets 405.
    if (given != "Basic " + m_credentials) {
        ++m_refused;
        refuse(client, "HTTP/1.1 407 Proxy Authentication Required",
            "Proxy-Authenticate: Basic realm=\"stand-in proxy\"\r\n");
        return;
    }
    const QByteArray target = request.value(1);
    const int colon = target.lastIndexOf(':');
    const QByteArray host = target.left(colon);
    const quint16 port = quint16(target.mid(colon + 1).toUInt());
    if (request.value(0) != "CONNECT") {
        refuse(client, "HTTP/1.1 405 Method Not Allowed");
        return;
    }
    if ((host != "127.0.0.1" && host != "localhost") || !m_targets.contains(port)) {
        refuse(client, "HTTP/1.1 502 Bad Gateway");
        return;
    }
    ++m_tunnelled;
    auto *upstream = new QTcpSocket(this);
    connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // The bytes that came with the head go first, ahead of anything read later, to keep the
        // stream in order.
        if (!rest.isEmpty())
            upstream->write(rest);
        relay(client, upstream);
        relay(upstream, client);
        // Sent while the tunnel was opening.
        if (client->bytesAvailable() > 0)
            upstream->write(client->readAll());
    });
    connect(upstream, &QAbstractSocket::errorOccurred, client, [client, upstream] {
        // Only a failed connection is answered 502; once the tunnel stands, such a reply would
        // land inside its data.
        if (upstream->state() != QAbstractSocket::ConnectedState) {
            refuse(client, "HTTP/1.1 502 Bad Gateway");
            upstream->deleteLater();
        }
    });
    upstream->connectToHost(QHostAddress::LocalHost, port);
}

void StandInProxy::refuse(QTcpSocket *client, const QByteArray &statusLine, const QByteArray &extraHeaders)
{
    client->write(statusLine + "\r\n" + extraHeaders
        + "Content-Length: 0\r\nConnection: close\r\nProxy-Connection: close\r\n\r\n");
    client->disconnectFromHost();
}
