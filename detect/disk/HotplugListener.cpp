#include "HotplugListener.h"

#include "Logger.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kReadSize = 4096;

// The kernel sends from port 0; the device manager re-broadcasts as root. Anyone else on the
// netlink family could forge events. A socket that is not netlink was made by this process.
bool fromTrustedSender(const msghdr &message, const sockaddr_nl &sender)
{
    if (message.msg_namelen < sizeof(sockaddr_nl) || sender.nl_family != AF_NETLINK)
        return true;
    if (sender.nl_pid == 0)
        return true;
    for (cmsghdr *header = CMSG_FIRSTHDR(const_cast<msghdr *>(&message)); header;
         header = CMSG_NXTHDR(const_cast<msghdr *>(&message), header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS
            && header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            return credentials.uid == 0;
        }
    }
    return false;
}

// NUL-separated records; the first '@' or '=' splits key and value, a later key wins. A record
// cut off by the end of the datagram ends there.
void parseRecords(const char *buffer, std::size_t length, HotplugEventAttrs &attrs)
{
    std::size_t offset = 0;
    while (offset < length) {
        const char *record = buffer + offset;
        const void *nul = std::memchr(record, '\0', length - offset);
        const char *end = nul ? static_cast<const char *>(nul) : buffer + length;
        const char *split = std::find_if(record, end, [](char c) { return c == '@' || c == '='; });
        if (split != end)
            attrs[std::string(record, split)] = std::string(split + 1, end);
        offset += static_cast<std::size_t>(end - record) + 1;
    }
}

} // namespace

HotplugListener *HotplugListener::instance()
{
    static HotplugListener listener(nullptr);
    return &listener;
}

HotplugListener::HotplugListener(QObject *parent)
    : HotplugListener(createNetlinkHotplugSocket(), parent)
{ }

HotplugListener::HotplugListener(int socket, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
{
    static const int typeId = qRegisterMetaType<HotplugEventAttrs>("HotplugEventAttrs");
    Q_UNUSED(typeId)
    watchSocket();
}

HotplugListener::~HotplugListener()
{
    closeNetlinkHotplugSocket(m_socket);
    m_socket = -1;
    if (m_notifier) {
        m_notifier->disconnect();
        // The process-wide listener dies after the application object, with no loop left to
        // run a deferred delete.
        if (QCoreApplication::instance())
            m_notifier->deleteLater();
        else
            delete m_notifier;
        m_notifier = nullptr;
    }
}

void HotplugListener::watchSocket()
{
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, nullptr);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &HotplugListener::checkEvents);
}

void HotplugListener::setEnabled(bool enabled)
{
    m_notifier->setEnabled(enabled);
}

void HotplugListener::checkEvents()
{
    HotplugEventAttrs attrs;
    if (readNetlinkHotplugSocket(m_socket, false, attrs) > 0)
        emit hotplugEvents(attrs);
}

int createNetlinkHotplugSocket()
{
    // Port id 0 lets the kernel pick a free one: the process id is often taken already, by
    // the USB library's own uevent socket.
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;
    address.nl_groups = 0xffffffff;

    const int descriptor = ::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    if (descriptor == -1)
        return -1;

    // Only ever enlarge the receive buffer: a burst at plug-in must fit while the disk
    // detector sleeps.
    int current = 0;
    socklen_t size = sizeof current;
    int wanted = kReadSize;
    if (getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &current, &size) == 0 && current < wanted)
        setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted);

    const int on = 1;
    setsockopt(descriptor, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);

    if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

void closeNetlinkHotplugSocket(int socket)
{
    if (socket != -1)
        ::close(socket);
}

int readNetlinkHotplugSocket(int socket, bool blocking, HotplugEventAttrs &attrs)
{
    attrs.clear();
    char buffer[kReadSize];
    sockaddr_nl sender {};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec io { buffer, sizeof buffer };
    msghdr message {};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;

    const ssize_t received = ::recvmsg(socket, &message, blocking ? 0 : MSG_DONTWAIT);
    if (received < 0)
        return -1;
    if (!fromTrustedSender(message, sender))
        return 0;
    parseRecords(buffer, static_cast<std::size_t>(received), attrs);
    return static_cast<int>(attrs.size());
}

void handleHotplugEvent(
    const char *category, const HotplugEventAttrs &attrs, const std::function<void(const HotplugEventAttrs &)> &handle)
{
    try {
        handle(attrs);
    } catch (const std::domain_error &error) {
        Logger::LogWarning(category, QStringLiteral("Ignore event: %1").arg(QString::fromUtf8(error.what())));
    }
}
