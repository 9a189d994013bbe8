#include "QNetworkAccessManagerWrapper.h"

#include "QNetworkReplyWrapper.h"
#include "QResendableRequest.h"

#include <QNetworkAccessManager>
#include <QUrl>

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
// POST over a kept-alive connection (a fresh connection's first segments are acknowledged at
// once, so only reused connections pay). The sockets belong to the manager's private HTTP
// thread and no public API reaches them, so before each upload the wrapper sets TCP_NODELAY on
// this process's TCP connections to the port it is about to use. The kept-alive connection the
// manager will take is among them and gets the option before the manager writes to it. The
// option only stops the kernel from holding back small segments, so another component's
// connection to the same port loses nothing. A connection through a proxy (its own port) is
// left as Qt made it.
void enableNoDelayTowards(const QUrl &url)
{
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return;
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return;
    const int own = dirfd(fds);
    while (const dirent *entry = readdir(fds)) {
        bool isNumber = false;
        const int fd = QByteArray(entry->d_name).toInt(&isNumber);
        struct stat info;
        if (!isNumber || fd == own || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage peer {};
        socklen_t length = sizeof(peer);
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        int peerPort = -1;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
        if (peerPort != port)
            continue;
        int noDelay = 0;
        socklen_t size = sizeof(noDelay);
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size) == 0 && !noDelay) {
            noDelay = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        }
    }
    closedir(fds);
}

} // namespace

INetworkAccessManager::~INetworkAccessManager() = default;

QNetworkAccessManagerWrapper::QNetworkAccessManagerWrapper(QNetworkAccessManager *manager, QObject *parent)
    : INetworkAccessManager(parent), m_manager(manager)
{
    if (m_manager)
        m_manager->setParent(this);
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
    return send(new QResendableRequest(request, Get, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::post(const QNetworkRequest &request, const QByteArray &body)
{
    enableNoDelayTowards(request.url());
    return send(new QResendableRequest(request, Post, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::post(const QNetworkRequest &request, QHttpMultiPartCreator *body)
{
    enableNoDelayTowards(request.url());
    return send(new QResendableRequest(request, Post, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::put(const QNetworkRequest &request, const QByteArray &body)
{
    enableNoDelayTowards(request.url());
    return send(new QResendableRequest(request, Put, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::put(const QNetworkRequest &request, QHttpMultiPartCreator *body)
{
    enableNoDelayTowards(request.url());
    return send(new QResendableRequest(request, Put, body, m_manager));
}

QPointer<INetworkReply> QNetworkAccessManagerWrapper::send(QResendableRequest *request)
{
    QPointer<QNetworkReply> reply = request->send();
    if (reply)
        reply->setParent(nullptr);
    return new QNetworkReplyWrapper(request, reply);
}
