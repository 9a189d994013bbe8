/*
 * Checks how the read thread sorts the reports a fake watch sends: malformed ones are dropped,
 * command 62 goes to the notification buffer and replies go to the response buffer. A reply nobody
 * awaits is held for the next wait, and the thread reads no further meanwhile; a notification
 * nobody awaits is copied but completes no later wait. Tests poll the thread's state with await()
 * to reach a known point before they push input or stop it. The last ones cover the ends: a read
 * error, a stop and a deleted client.
 */
#include "CorvelFixture.h"

#include "CorvelReadThread_p.h"
#include "TestWait.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

using FakeHid::Report;
using namespace std::chrono_literals;

namespace {

class CorvelReader : public CorvelFixture
{
protected:
    void startReader()
    {
        plugWatch();
        reader = std::make_unique<CorvelReadThread>(device, &response, &notification, 256);
    }
    void TearDown() override
    {
        // The thread reads from the device and writes through pointers into this fixture's
        // buffers, so it must end before the base class closes the device.
        reader.reset();
        CorvelFixture::TearDown();
    }

    Report reply(std::uint8_t marker, std::uint8_t command = 10)
    {
        return watch->makeReport(1, command, {marker, 0, 0, 0});
    }

    // Awaits, with a bound, a state of the read thread.
    template <typename Condition>
    static bool await(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestSupport::waitBound());
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    _CorvelMessage response {};
    _CorvelMessage notification {};
    std::unique_ptr<CorvelReadThread> reader;
};

// An input the reader must drop, made from a good reply by changing its command, its length byte
// or the number of bytes read.
struct BadInput
{
    const char *name;
    std::uint8_t command;
    int lengthByte;  // -1: as framed
    size_t bytes;    // bytes the read returns
};

class CorvelReaderFilter : public CorvelReader, public ::testing::WithParamInterface<BadInput>
{
};

} // namespace

// The good reply behind the bad one proves the drop: the first wait must give 0xbb and not 0xaa,
// and the second must find nothing held. The length byte may be at most one less than the bytes
// read, so 20 is already too large for 20 bytes.
TEST_P(CorvelReaderFilter, dropsMalformedInput)
{
    const BadInput &c = GetParam();
    startReader();
    Report bad = reply(0xaa, c.command);
    if (c.lengthByte >= 0)
        bad[1] = std::uint8_t(c.lengthByte);
    bad.resize(c.bytes);
    watch->pushInput(bad);
    watch->pushInput(reply(0xbb));

    EXPECT_EQ(reader->WaitHidResponse(TestSupport::waitBound()), CorvelReadThread::Response);
    EXPECT_EQ(response.payload[0], 0xbb);
    EXPECT_EQ(reader->WaitHidResponse(150), CorvelReadThread::Timeout);
}

INSTANTIATE_TEST_SUITE_P(Reports, CorvelReaderFilter,
                         ::testing::Values(BadInput{"command0", 0, -1, 256}, BadInput{"command1", 1, -1, 256},
                                           BadInput{"command239", 239, -1, 256}, BadInput{"command255", 255, -1, 256},
                                           BadInput{"lengthByte0", 10, 0, 256}, BadInput{"lengthByte1", 10, 1, 256},
                                           BadInput{"lengthByteEqualsBytesRead", 10, 20, 20},
                                           BadInput{"lengthByteBeyondBytesRead", 10, 30, 20}),
                         [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

// The upper edge of what the filter lets through: 255 is one less than the 256 bytes read, and 238
// is the neighbour of the dropped 239.
TEST_F(CorvelReader, keepsTheLongestWellFormedReports)
{
    startReader();
    Report edge = reply(0xcc, 238);
    edge[1] = 255;
    watch->pushInput(edge);
    EXPECT_EQ(reader->WaitHidResponse(TestSupport::waitBound()), CorvelReadThread::Response);
    EXPECT_EQ(response.command, 238);
}

TEST_F(CorvelReader, aDeliveredReplyShowsNothingOfWhatTheBufferHeldBefore)
{
    // Whatever the buffer held before the first reply, and the tail of a longer reply before
    // a shorter one, reads as zeros; a reply as long as the last leaves it as it is.
    std::memset(&response, 0xee, sizeof response);
    startReader();
    // The sizes stay equal, shrink and grow in turn: after 256 the reply of 40 must leave 216 old
    // bytes zeroed, and the 20 after 120 another 100.
    const struct
    {
        size_t bytes;
        std::uint8_t fill;
    } cases[] = { { 256, 0x11 }, { 256, 0x22 }, { 40, 0x33 }, { 120, 0x44 }, { 20, 0x55 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        Report in(c.bytes, c.fill);
        in[0] = 0x09;
        in[1] = std::uint8_t(c.bytes - 1);
        in[2] = 1;
        in[3] = 10;
        watch->pushInput(in);
        ASSERT_EQ(reader->WaitHidResponse(TestSupport::waitBound()), CorvelReadThread::Response);
        const auto *bytes = reinterpret_cast<const unsigned char *>(&response);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + c.bytes), in);
        EXPECT_EQ(std::count(bytes + c.bytes, bytes + sizeof response, 0), long(sizeof response - c.bytes));
    }
}

// The report is queued before the thread exists, which is why startReader() is not used. Were it
// kept, it would pass for the answer to the first command of the new reader.
TEST_F(CorvelReader, reportLeftBeforeTheReaderStartedIsDropped)
{
    plugWatch();
    watch->pushInput(reply(0xaa));
    reader = std::make_unique<CorvelReadThread>(device, &response, &notification, 256);
    EXPECT_EQ(reader->WaitHidResponse(200), CorvelReadThread::Timeout);
}

TEST_F(CorvelReader, unawaitedReplyCompletesTheNextWaitAtOnce)
{
    startReader();
    watch->pushInput(reply(0xbb));
    ASSERT_TRUE(await([&] { return reader->IsHoldingReply(); }));
    // Nothing more comes from the watch: only the held reply can complete the wait.
    EXPECT_EQ(reader->WaitHidResponse(0), CorvelReadThread::Response);
    EXPECT_EQ(response.payload[0], 0xbb);
    EXPECT_FALSE(reader->IsHoldingReply());
}

// An announced wait counts as a waiter, so the reply is handed over and the count falls to 0
// without the reply being held; the wait of 0 ms then collects it. This covers a reply that
// arrives between a command's write and its wait.
TEST_F(CorvelReader, aReplyToAnAnnouncedWaitIsHandedOverBeforeTheWaitStarts)
{
    startReader();
    reader->ExpectResponse();
    watch->pushInput(reply(0xbb));
    ASSERT_TRUE(await([&] { return watch->inputTaken() == 1 && reader->ResponseWaiters() == 0; }));
    EXPECT_FALSE(reader->IsHoldingReply());
    EXPECT_EQ(response.payload[0], 0xbb);
    EXPECT_EQ(reader->WaitHidResponse(0), CorvelReadThread::Response);

    // Withdrawn (the write failed), the announcement leaves the next reply to be held.
    reader->ExpectResponse();
    reader->WithdrawResponse();
    EXPECT_EQ(reader->ResponseWaiters(), 0);
    watch->pushInput(reply(0xcc));
    ASSERT_TRUE(await([&] { return reader->IsHoldingReply(); }));
    EXPECT_EQ(reader->WaitHidResponse(0), CorvelReadThread::Response);
    EXPECT_EQ(response.payload[0], 0xcc);
}

TEST_F(CorvelReader, unawaitedNotificationDoesNotCompleteALaterWait)
{
    startReader();
    watch->pushInput(reply(0x77, 62));
    // The reader handles reports in order: once the reply behind it is handed over, the
    // notification is in its buffer.
    watch->pushInput(reply(0xbb));
    ASSERT_EQ(reader->WaitHidResponse(TestSupport::waitBound()), CorvelReadThread::Response);
    // The thread writes this buffer whenever a notification arrives, awaited or not, so it is read
    // under the mutex.
    pthread_mutex_lock(reader->notificationMutex());
    EXPECT_EQ(notification.payload[0], 0x77);
    pthread_mutex_unlock(reader->notificationMutex());
    EXPECT_EQ(reader->WaitHidNotify(100), CorvelReadThread::Timeout);
}

// The waiter has to be counted before the push, or the notification would find nobody waiting and
// the wait would run to its bound.
TEST_F(CorvelReader, notificationWakesItsWaiter)
{
    startReader();
    auto waiter = std::async(std::launch::async, [&] { return reader->WaitHidNotify(TestSupport::waitBound()); });
    ASSERT_TRUE(await([&] { return reader->NotifyWaiters() == 1; }));
    watch->pushInput(reply(0x55, 62));
    EXPECT_EQ(waiter.get(), CorvelReadThread::Notify);
    EXPECT_EQ(notification.payload[0], 0x55);
}

// The thread must put the notification into its own buffer and read on, or the reply behind it
// would not reach the waiter.
TEST_F(CorvelReader, notificationDuringAResponseWaitIsNeitherLostNorStalling)
{
    startReader();
    auto waiter = std::async(std::launch::async, [&] { return reader->WaitHidResponse(TestSupport::waitBound()); });
    ASSERT_TRUE(await([&] { return reader->ResponseWaiters() == 1; }));
    watch->pushInput(reply(0x55, 62));
    watch->pushInput(reply(0xbb), 20);
    EXPECT_EQ(waiter.get(), CorvelReadThread::Response);
    EXPECT_EQ(response.payload[0], 0xbb);
    EXPECT_EQ(notification.payload[0], 0x55);
}

TEST_F(CorvelReader, timedResponseWaitIsBoundedAsAWhole)
{
    startReader();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->WaitHidResponse(150), CorvelReadThread::Timeout);
    EXPECT_GE(msSince(start), 140);
    // Ends by itself: its 150 ms are not taken for seconds.
    EXPECT_LT(msSince(start), TestSupport::waitBound());
}

TEST_F(CorvelReader, afterAReadErrorEveryWaitFailsAtOnce)
{
    startReader();
    watch->unplug();
    // The first wait may meet the thread still ending; it ends with the failure either way.
    EXPECT_EQ(reader->WaitHidResponse(), CorvelReadThread::Failure);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->WaitHidNotify(), CorvelReadThread::Failure);
    // Bounds beyond the test's own: a wait that ran to its bound would show.
    const unsigned never = 2 * unsigned(TestSupport::waitBound());
    EXPECT_EQ(reader->WaitHidResponse(never), CorvelReadThread::Failure);
    EXPECT_EQ(reader->WaitHidNotify(never), CorvelReadThread::Failure);
    EXPECT_LT(msSince(start), TestSupport::waitBound());
}

TEST_F(CorvelReader, readErrorEndsAWaitInProgress)
{
    startReader();
    auto waiter = std::async(std::launch::async, [&] { return reader->WaitHidResponse(); });
    ASSERT_TRUE(await([&] { return reader->ResponseWaiters() == 1; }));
    watch->unplug();
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(TestSupport::waitBound())), std::future_status::ready);
    EXPECT_EQ(waiter.get(), CorvelReadThread::Failure);
}

// The wait under way ends with Stopped, one begun after the stop with Failure. One more read is
// allowed because the thread may begin it between the count and the stop.
TEST_F(CorvelReader, stopEndsWaitersAndTheThreadPromptly)
{
    startReader();
    auto waiter = std::async(std::launch::async, [&] { return reader->WaitHidResponse(); });
    ASSERT_TRUE(await([&] { return reader->ResponseWaiters() == 1; }));
    // Promptly: after the read under way, if any, none begins.
    const int reads = watch->readsBegun();
    reader->StopAndWaitToFinish();
    EXPECT_LE(watch->readsBegun() - reads, 1);
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(TestSupport::waitBound())), std::future_status::ready);
    EXPECT_EQ(waiter.get(), CorvelReadThread::Stopped);
    EXPECT_EQ(reader->WaitHidNotify(), CorvelReadThread::Failure);
}

// No further read is allowed here, where the plain stop allows one: a thread that holds a reply
// does not read until the reply is taken.
TEST_F(CorvelReader, stopWhileHoldingAReplyEndsPromptly)
{
    startReader();
    watch->pushInput(reply(0xbb));
    ASSERT_TRUE(await([&] { return reader->IsHoldingReply(); }));
    // Promptly: the held reply is let go without another read.
    const int reads = watch->readsBegun();
    reader.reset();
    EXPECT_EQ(watch->readsBegun(), reads);
}

// The same rule through the client, whose deletion has to end its read thread. The device stays
// open until TearDown closes it.
TEST_F(CorvelReader, deletingTheClientWhileAReplyIsHeldReturnsPromptly)
{
    openClient();
    watch->pushInput(watch->makeReport(9, 10, {}));
    ASSERT_TRUE(await([&] { return ctx()->readThread->IsHoldingReply(); }));
    // Promptly: the held reply is let go without another read.
    const int reads = watch->readsBegun();
    client.reset();
    EXPECT_EQ(watch->readsBegun(), reads);
}

// The first command makes the watch vanish on receiving it, which ends the read thread; the second
// command then meets the ended thread.
TEST_F(CorvelReader, commandAfterAReadErrorFailsAtOnce)
{
    openClient();
    watch->unplugOnCommand(10);
    EXPECT_EQ(CorvelClient_UsbResponse(ctx()), 0);
    // At once: one write at most, no retry and no read, the ended thread's failure taken as
    // the answer.
    const int writes = watch->writeAttempts();
    const int reads = watch->readsBegun();
    EXPECT_EQ(CorvelClient_UsbResponse(ctx()), 0);
    EXPECT_LE(watch->writeAttempts() - writes, 1);
    EXPECT_EQ(watch->readsBegun(), reads);
}
