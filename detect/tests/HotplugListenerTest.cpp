/*
 * Follows a hotplug event from the socket to the Qt signal: the NUL-separated records of one
 * datagram are parsed into a HotplugEventAttrs map, and HotplugListener emits that map through
 * hotplugEvents. The parsing and signal tests write into one end of a local socket pair, so they
 * need no device and no special rights. The later tests open real netlink sockets to check
 * creation, buffer size and the dropping of datagrams from ordinary users. That last check forks a
 * child that gives up root before it sends.
 */
#include "HotplugListener.h"
#include "TestWait.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <hidapi.h>
#include <linux/capability.h>
#include <linux/netlink.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Attrs = HotplugEventAttrs;

// Both ends of a datagram socket pair: tests write kernel-style datagrams into `writer`.
class DatagramPair
{
public:
    DatagramPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0)
            ADD_FAILURE() << "socketpair failed";
        writer = fds[0];
        reader = fds[1];
    }
    ~DatagramPair()
    {
        ::close(writer);
        if (reader != -1)
            ::close(reader);
    }
    void send(const std::string &bytes) const
    {
        ASSERT_EQ(::send(writer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // Hands the reading end to a listener, which closes it.
    int takeReader()
    {
        const int fd = reader;
        // Marks the end as given away, so that the destructor does not close a descriptor the
        // listener now owns.
        reader = -1;
        return fd;
    }

    int writer = -1;
    int reader = -1;
};

// Each record gets a terminating NUL, the last one too: { "A=1", "A=2" } gives 8 bytes. A datagram
// without that last NUL has to be written as a std::string with an explicit length.
std::string records(std::initializer_list<const char *> list)
{
    std::string bytes;
    for (const char *record : list) {
        bytes += record;
        bytes += '\0';
    }
    return bytes;
}

struct ParseCase
{
    const char *name;
    std::string datagram;
    Attrs expected;
};

class HotplugParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(HotplugParse, recordsBecomeEntries)
{
    DatagramPair pair;
    pair.send(GetParam().datagram);
    // The stale entry must be gone afterwards, which shows that a read replaces the map's contents
    // instead of adding to them.
    Attrs attrs { { "stale", "entry" } };
    // The result counts map entries, not records: two records with the same key give 1, and a
    // datagram without a usable record gives 0.
    EXPECT_EQ(readNetlinkHotplugSocket(pair.reader, false, attrs), int(GetParam().expected.size()));
    EXPECT_EQ(attrs, GetParam().expected);
}

// A record splits at whichever of '@' and '=' comes first, so "x@y=z" has the key "x" and the
// value "y=z". The two std::string cases pass their lengths, 13 and 7, because the constructor
// would otherwise stop at the first NUL.
INSTANTIATE_TEST_SUITE_P(Records, HotplugParse,
    ::testing::Values(
        ParseCase { "headerAndKeys", records({ "add@/devices/x", "ACTION=add", "SUBSYSTEM=hidraw" }),
            { { "add", "/devices/x" }, { "ACTION", "add" }, { "SUBSYSTEM", "hidraw" } } },
        ParseCase { "firstSeparatorDecides", records({ "DEVLINKS=/dev/a@b", "x@y=z" }),
            { { "DEVLINKS", "/dev/a@b" }, { "x", "y=z" } } },
        ParseCase { "emptyKeyAndEmptyValue", records({ "=abc", "KEY=" }), { { "", "abc" }, { "KEY", "" } } },
        ParseCase { "recordsWithoutSeparatorAndEmptyRecordsAreSkipped", std::string("libudev\0\0A=1\0", 13),
            { { "A", "1" } } },
        ParseCase { "laterKeyWins", records({ "A=1", "A=2" }), { { "A", "2" } } },
        ParseCase { "noUsableRecord", records({ "libudev", "plain" }), {} },
        ParseCase { "unterminatedLastRecordEndsAtTheDatagram", std::string("A=1\0B=2", 7),
            { { "A", "1" }, { "B", "2" } } }),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return info.param.name; });

TEST(HotplugListener, readWithNothingWaitingFails)
{
    DatagramPair pair;
    Attrs attrs;
    // The pair is in blocking mode, so the call itself must avoid waiting. The -1 tells an empty
    // queue apart from a datagram with no usable record, which gives 0.
    EXPECT_EQ(readNetlinkHotplugSocket(pair.reader, false, attrs), -1);
}

TEST(HotplugListener, datagramCutAtTheReadSizeIsReadWithinItsBytes)
{
    DatagramPair pair;
    // One record longer than the 4096-byte read, without a terminating NUL in what is read.
    pair.send("K=" + std::string(5000, 'v'));
    Attrs attrs;
    ASSERT_EQ(readNetlinkHotplugSocket(pair.reader, false, attrs), 1);
    // Of the 4096 bytes read, "K=" takes two, which leaves 4094 for the value. The kernel discards
    // the rest of the datagram.
    EXPECT_EQ(attrs["K"], std::string(4094, 'v'));
}

TEST(HotplugListener, checkEventsEmitsOneEventPerDatagram)
{
    DatagramPair pair;
    HotplugListener listener(pair.takeReader(), nullptr);
    QSignalSpy spy(&listener, &HotplugListener::hotplugEvents);

    pair.send(records({ "add@/devices/x", "ACTION=add", "SUBSYSTEM=hidraw" }));
    listener.checkEvents();
    ASSERT_EQ(spy.count(), 1);
    const Attrs expected { { "add", "/devices/x" }, { "ACTION", "add" }, { "SUBSYSTEM", "hidraw" } };
    EXPECT_EQ(spy.at(0).at(0).value<Attrs>(), expected);

    pair.send(records({ "nothing usable" }));
    // Neither call may emit: the first meets a datagram that gives no entries, the second an empty
    // queue.
    listener.checkEvents();
    listener.checkEvents();
    EXPECT_EQ(spy.count(), 1);
}

TEST(HotplugListener, eventsWaitingWhileDisabledEachGiveOneSignalOnceEnabled)
{
    DatagramPair pair;
    HotplugListener listener(pair.takeReader(), nullptr);
    QSignalSpy spy(&listener, &HotplugListener::hotplugEvents);

    for (const char *action : { "ACTION=add", "ACTION=change", "ACTION=remove" })
        pair.send(records({ action }));
    // Running the event loop gives a signal sent too early the chance to show before the count is
    // checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(spy.count(), 0);

    listener.setEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 3; }, TestSupport::waitBound()));
    // The wait ends at three signals, so the loop runs once more to let a surplus one arrive
    // before the exact count.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).value<Attrs>().at("ACTION"), "add");
    EXPECT_EQ(spy.at(1).at(0).value<Attrs>().at("ACTION"), "change");
    EXPECT_EQ(spy.at(2).at(0).value<Attrs>().at("ACTION"), "remove");
}

TEST(HotplugListener, eventsTravelQueuedByTheirRegisteredName)
{
    // Called for its side effect: type() gives UnknownType until the name is registered, and a
    // queued connection cannot copy an argument of an unknown type.
    HotplugListener::instance();
    EXPECT_NE(QMetaType::type("HotplugEventAttrs"), int(QMetaType::UnknownType));
}

TEST(HotplugListener, socketCanBeMadeAfterTheHidLibraryStarted)
{
    // The USB library opens a uevent socket of its own in hid_init().
    ASSERT_EQ(hid_init(), 0);
    const int socket = createNetlinkHotplugSocket();
    EXPECT_GE(socket, 0);
    // Netlink ports are unique, so a fixed one such as the process id would make a second bind in
    // this process fail.
    const int second = createNetlinkHotplugSocket();
    EXPECT_GE(second, 0);
    closeNetlinkHotplugSocket(socket);
    closeNetlinkHotplugSocket(second);
    hid_exit();
}

int receiveBuffer(int socket)
{
    int size = 0;
    socklen_t length = sizeof size;
    getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &length);
    return size;
}

TEST(HotplugListener, receiveBufferIsNeverShrunk)
{
    // A plug-in's burst of events must fit while the disk detector sleeps.
    const int plain = ::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    const int socket = createNetlinkHotplugSocket();
    ASSERT_GE(socket, 0);
    EXPECT_GE(receiveBuffer(socket), receiveBuffer(plain));
    ::close(plain);
    closeNetlinkHotplugSocket(socket);
}

// Reads back the port the socket is bound to, including one picked by the kernel, so that a test
// can address this socket alone.
int netlinkPort(int socket)
{
    sockaddr_nl address {};
    socklen_t size = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size);
    return int(address.nl_pid);
}

bool sendNetlink(int port, const std::string &bytes)
{
    const int socket = ::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    // The groups field stays zero, so the datagram goes to the one port and is not broadcast to
    // other uevent listeners.
    sockaddr_nl to {};
    to.nl_family = AF_NETLINK;
    to.nl_pid = port;
    const bool sent = socket != -1
        && sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to)
            == ssize_t(bytes.size());
    ::close(socket);
    return sent;
}

// Drops to an ordinary user but keeps the right to send on netlink, then sends; exit code 0
// when the datagram went out.
int sendAsOrdinaryUser(int port, const std::string &bytes)
{
    const pid_t child = fork();
    if (child == 0) {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct caps[2] {};
        // CAP_NET_ADMIN is bit 12, which lies in the first of the two 32-bit words that version 3
        // uses.
        caps[0].effective = caps[0].permitted = 1u << CAP_NET_ADMIN;
        // The order matters: without PR_SET_KEEPCAPS, setuid would clear the permitted set. Even
        // with it the effective set is emptied, so capset must raise the right again afterwards.
        const bool ready
            = prctl(PR_SET_KEEPCAPS, 1) == 0 && setuid(65534) == 0 && syscall(SYS_capset, &header, caps) == 0;
        // _exit skips the exit handlers and the buffered output that the child copied from the
        // test process.
        _exit(ready && sendNetlink(port, bytes) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

TEST(HotplugListener, datagramsFromOrdinaryUsersAreDropped)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to send on the uevent family";
    const int socket = createNetlinkHotplugSocket();
    ASSERT_GE(socket, 0);
    timeval timeout { 2, 0 };
    // Bounds a waiting receive to two seconds, so that a datagram which never comes ends in a
    // failed read instead of a hang.
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const int port = netlinkPort(socket);

    if (sendAsOrdinaryUser(port, records({ "ACTION=add", "MARK=forged" })) != 0) {
        closeNetlinkHotplugSocket(socket);
        GTEST_SKIP() << "cannot send as an ordinary user here";
    }
    // Sent after the other datagram: they queue in order of arrival, so once this one is read, the
    // earlier one has either shown up or been dropped.
    ASSERT_TRUE(sendNetlink(port, records({ "ACTION=add", "MARK=root" })));

    // Real device events may arrive in between; read until the root datagram shows.
    bool sawRoot = false;
    for (int i = 0; i < 50 && !sawRoot; ++i) {
        Attrs attrs;
        ASSERT_GE(readNetlinkHotplugSocket(socket, true, attrs), 0);
        // operator[] gives an empty string for a device event without MARK, which matches neither
        // value.
        EXPECT_NE(attrs["MARK"], "forged");
        sawRoot = attrs["MARK"] == "root";
    }
    EXPECT_TRUE(sawRoot);
    closeNetlinkHotplugSocket(socket);
}

} // namespace
