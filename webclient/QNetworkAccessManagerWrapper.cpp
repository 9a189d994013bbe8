#include "QNetworkAccessManagerWrapper.h"

#include "QNetworkReplyWrapper.h"
#include "QResendableRequest.h"
#include "ServiceBusy.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

enum Verb { Get = 0, Put = 1, Post = 2 };

// Qt 5's access manager never sets TCP_NODELAY on its HTTP sockets (the line is commented out
// in Qt 5.15) and writes a request's head and its body with separate writes. With Nagle on,
// the body then waits for the server's delayed ACK of the head: about 40 ms on every PUT and
// POST over a kept-alive connection (a fresh plain connection's first segments are
// acknowledged at once). The sockets belong to the manager's private HTTP
// thread and no public API reaches them, so the wrapper finds this process's TCP connections
// to the request's peer (its address and port) among the open descriptors and sets the option
// before the manager writes to one of them again. Listing the descriptors costs a system call
// or two per descriptor, so it is done only when a connection may have come since the last
// look: none is known yet, a known one has gone, or a request started while every known one
// was busy. A socket already set is passed by. A connection through a proxy (another address)
// is left as Qt made it; so is another component's connection elsewhere.
// A fresh TLS connection pays as well: after the handshake's exchanges the server acknowledges
// late, and Qt writes the body in TLS records smaller than a loopback segment, each of which
// Nagle holds. Qt waits for the application to take the "encrypted" signal before it writes the
// request, so a PUT or POST set there goes out on a connection with Nagle off.
class NoDelay
{
public:
    static NoDelay &instance()
    {
        // Never destroyed: a reply may end after static destruction began.
        static NoDelay *noDelay = new NoDelay;
        return *noDelay;
    }

    // A request of any verb to the URL starts; `reply` ends it.
    void started(const QUrl &url, QNetworkReply *reply)
    {
        const QString key = keyOf(url);
        if (key.isEmpty())
            return;
        {
            QMutexLocker locker(&m_mutex);
            Peer &peer = m_peers[key];
            if (peer.inFlight >= int(peer.connections.size()))
                peer.mayHaveNew = true;
            ++peer.inFlight;
        }
        if (!reply) {
            ended(key);
            return;
        }
        auto done = std::make_shared<bool>(false);
        const auto end = [this, key, done] {
            if (!*done) {
                *done = true;
                ended(key);
            }
        };
        QObject::connect(reply, &QNetworkReply::finished, end);
        QObject::connect(reply, &QObject::destroyed, end);
    }

    // A connection of a PUT or POST to the URL has finished its TLS handshake and is not yet
    // written to: it is among the peer's connections now.
    void encrypted(const QUrl &url)
    {
        const QString key = keyOf(url);
        if (key.isEmpty())
            return;
        {
            QMutexLocker locker(&m_mutex);
            m_peers[key].mayHaveNew = true;
        }
        prepare(url);
    }

    // Before a PUT or POST to the URL: its peer's connections go with Nagle off.
    void prepare(const QUrl &url)
    {
        const QString key = keyOf(url);
        if (key.isEmpty())
            return;
        if (!setNewConnections(key, url))
            return;
        // The answer comes on the application's thread; the manager looks the name up as well,
        // so Qt's cache of names mostly answers at once.
        QHostInfo::lookupHost(url.host(), QCoreApplication::instance(), [this, key](const QHostInfo &info) {
            QMutexLocker locker(&m_mutex);
            Peer &answered = m_peers[key];
            answered.lookingUp = false;
            answered.addresses = info.addresses();
        });
    }

private:
    struct Connection
    {
        int fd;
        dev_t device;
        ino_t inode;

        // The same socket as when it was found, and still connected.
        bool stillOpen() const
        {
            struct stat info;
            if (fstat(fd, &info) != 0 || info.st_dev != device || info.st_ino != inode)
                return false;
            tcp_info tcp {};
            socklen_t size = sizeof(tcp);
            return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &tcp, &size) == 0 && tcp.tcpi_state == TCP_ESTABLISHED;
        }
    };

    struct Peer
    {
        QList<QHostAddress> addresses;
        bool lookingUp = false;
        std::vector<Connection> connections;
        int inFlight = 0;
        bool mayHaveNew = true;
    };

    static QString keyOf(const QUrl &url)
    {
        const QString scheme = url.scheme();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
            return QString();
        return url.host().toLower() + QLatin1Char(' ')
            + QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
    }

    void ended(const QString &key)
    {
        QMutexLocker locker(&m_mutex);
        Peer &peer = m_peers[key];
        peer.inFlight = std::max(0, peer.inFlight - 1);
    }

    // Sets the option on the peer's connections not known yet, when there may be one; true when
    // the peer's addresses are to be looked up first.
    bool setNewConnections(const QString &key, const QUrl &url)
    {
        QMutexLocker locker(&m_mutex);
        Peer &peer = m_peers[key];
        if (peer.addresses.isEmpty()) {
            const QHostAddress literal(url.host());
            if (literal.isNull()) {
                if (peer.lookingUp || !QCoreApplication::instance())
                    return false;
                peer.lookingUp = true;
                return true;
            }
            peer.addresses = { literal };
        }
        const auto gone = std::remove_if(peer.connections.begin(), peer.connections.end(),
            [](const Connection &c) { return !c.stillOpen(); });
        if (gone != peer.connections.end()) {
            peer.connections.erase(gone, peer.connections.end());
            peer.mayHaveNew = true;
        }
        if (!peer.mayHaveNew && !peer.connections.empty())
            return false;
        findConnections(peer, url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
        peer.mayHaveNew = false;
        return false;
    }

    // With the mutex held: the connections to the peer among this process's descriptors, each
    // one not known yet set to TCP_NODELAY.
    static void findConnections(Peer &peer, int port)
    {
        DIR *fds = opendir("/proc/self/fd");
        if (!fds)
            return;
        const int own = dirfd(fds);
        while (const dirent *entry = readdir(fds)) {
            char *end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end || number == own || number < 0 || number > INT_MAX)
                continue;
            const int fd = int(number);
            if (std::any_of(peer.connections.begin(), peer.connections.end(), [fd](const Connection &c) { return c.fd == fd; }))
                continue;
            struct stat info;
            if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
                continue;
            sockaddr_storage address {};
            socklen_t length = sizeof(address);
            if (getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
                continue;
            const QHostAddress peerAddress(reinterpret_cast<const sockaddr *>(&address));
            int peerPort = -1;
            if (address.ss_family == AF_INET)
                peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
            else if (address.ss_family == AF_INET6)
                peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port);
            if (peerPort != port
                || std::none_of(peer.addresses.begin(), peer.addresses.end(), [&](const QHostAddress &a) {
                       return a.isEqual(peerAddress, QHostAddress::TolerantConversion);
                   }))
                continue;
            int noDelay = 0;
            socklen_t size = sizeof(noDelay);
            if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0 && !noDelay) {
                noDelay = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
            }
            peer.connections.push_back({ fd, info.st_dev, info.st_ino });
        }
        closedir(fds);
    }

    QMutex m_mutex;
    QHash<QString, Peer> m_peers;
};

void enableNoDelayTowards(const QUrl &url)
{
    NoDelay::instance().prepare(url);
}

} // namespace

INetworkAccessManager::~INetworkAccessManager() = default;

QNetworkAccessManagerWrapper::QNetworkAccessManagerWrapper(QNetworkAccessManager *manager, QObject *parent)
    : INetworkAccessManager(parent), m_manager(manager)
{
    if (!m_manager)
        return;
    m_manager->setParent(this);
#ifndef QT_NO_SSL
    // Emitted while Qt's HTTP thread waits, before the request is written.
    connect(
        m_manager, &QNetworkAccessManager::encrypted, this,
        [](QNetworkReply *reply) {
            if (reply
                && (reply->operation() == QNetworkAccessManager::PostOperation
                    || reply->operation() == QNetworkAccessManager::PutOperation))
                NoDelay::instance().encrypted(reply->url());
        },
        Qt::DirectConnection);
#endif
}

QNetworkAccessManagerWrapper::~QNetworkAccessManagerWrapper()
{
    if (m_manager) {
        m_manager->setParent(nullptr);
        m_manager->deleteLater();
    }
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::get(const QNetworkRequest &request)
{
    return send(request.url(), new QResendableRequest(request, Get, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::post(const QNetworkRequest &request, const QByteArray &body)
{
    enableNoDelayTowards(request.url());
    return send(request.url(), new QResendableRequest(request, Post, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::post(const QNetworkRequest &request, QHttpMultiPartCreator *body)
{
    enableNoDelayTowards(request.url());
    return send(request.url(), new QResendableRequest(request, Post, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::put(const QNetworkRequest &request, const QByteArray &body)
{
    enableNoDelayTowards(request.url());
    return send(request.url(), new QResendableRequest(request, Put, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::put(const QNetworkRequest &request, QHttpMultiPartCreator *body)
{
    enableNoDelayTowards(request.url());
    return send(request.url(), new QResendableRequest(request, Put, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::send(const QUrl &url, QResendableRequest *request)
{
    if (const qint64 busyUntil = ServiceBusy::until(url))
        return new QNetworkReplyWrapper(request, busyUntil);
    QPointer<QNetworkReply> reply = request->send();
    NoDelay::instance().started(url, reply);
    if (reply)
        reply->setParent(nullptr);
    return new QNetworkReplyWrapper(request, reply);
}
