/*
 * Exercises the simulated watch through an open hidapi handle: tests build reports, write them,
 * read the answers and inspect what the watch recorded. send() and receive() go through the C API,
 * while script calls such as refuse() or setReplyDelay() go straight to the FakeWatch object, and
 * both ends meet in the one watch that SetUp plugs in. Replies queue up in order, so a test that
 * wants a later one must first read those before it.
 */
#include "FakeHidBus.h"
#include "FakeWatch.h"
#include "TestWait.h"

#include <hidapi.h>

#include <gtest/gtest.h>

#include <chrono>

using namespace FakeHid;

namespace {

class FakeWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeHidBus::reset();
        watch = FakeHidBus::plug();
        device = hid_open(0x1390, watch->identity().productId, nullptr);
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        hid_close(device);
        FakeHidBus::reset();
    }

    Report command(std::uint8_t sequence, std::uint8_t code, std::vector<std::uint8_t> payload = {})
    {
        return watch->makeReport(sequence, code, payload);
    }
    int send(const Report &report) { return hid_write(device, report.data(), report.size()); }
    Report receive(int timeoutMs = 100)
    {
        Report in(watch->reportLength());
        const int n = hid_read_timeout(device, in.data(), in.size(), timeoutMs);
        // A time-out (0) and an error (-1) both come back as an empty report, so a test that must
        // tell them apart calls hid_read_timeout() itself.
        in.resize(n > 0 ? size_t(n) : 0);
        return in;
    }

    std::shared_ptr<FakeWatch> watch;
    hid_device *device = nullptr;
};

} // namespace

TEST_F(FakeWatchTest, replyEchoesSequenceAndCommand)
{
    ASSERT_EQ(send(command(7, 10)), 256);
    const Report reply = receive();
    ASSERT_EQ(reply.size(), 256u);
    EXPECT_EQ(reply[0], 0x09);
    EXPECT_EQ(reply[1], 2);
    EXPECT_EQ(reply[2], 7);
    EXPECT_EQ(reply[3], 10);
    EXPECT_TRUE(watch->framingErrors().empty());
}

TEST_F(FakeWatchTest, writeLogKeepsTheLastReportsAndCountsEveryCommand)
{
    // Sequence numbers tell the reports apart; every one is answered and read, so that the
    // replies' buffers go round.
    const size_t total = FakeWatch::kWriteLogSize + 300;
    // Even i sends 13 and odd i sends 10. The first 300 reports fall out of the log, so the oldest
    // kept is i = 300, whose sequence number wraps to 300 - 256 = 44.
    for (size_t i = 0; i < total; ++i) {
        ASSERT_EQ(send(command(std::uint8_t(i), i % 2 ? 10 : 13)), 256);
        ASSERT_EQ(receive()[2], std::uint8_t(i));
    }
    const std::vector<Report> kept = watch->writtenReports();
    ASSERT_EQ(kept.size(), FakeWatch::kWriteLogSize);
    EXPECT_EQ(kept.front(), command(std::uint8_t(300), 13));
    EXPECT_EQ(kept.back(), command(std::uint8_t(total - 1), 10));
    const std::vector<std::uint8_t> commands = watch->writtenCommands();
    ASSERT_EQ(commands.size(), FakeWatch::kWriteLogSize);
    EXPECT_EQ(commands.front(), 13);
    EXPECT_EQ(commands.back(), 10);
    // The counts cover the dropped reports too, and total is even, so each code gets half.
    EXPECT_EQ(watch->commandCount(10), int(total / 2));
    EXPECT_EQ(watch->commandCount(13), int(total / 2));

    watch->clearRecord();
    EXPECT_TRUE(watch->writtenReports().empty());
    EXPECT_EQ(watch->commandCount(10), 0);
    send(command(1, 13));
    EXPECT_EQ(watch->writtenCommands(), std::vector<std::uint8_t>{13});
}

TEST_F(FakeWatchTest, badFramingIsRecorded)
{
    Report shortReport = command(1, 10);
    shortReport.resize(64);
    send(shortReport);
    Report dirty = command(2, 10);
    // A command without payload has zeros here, so a stray byte counts as bad framing.
    dirty[100] = 1;
    send(dirty);
    EXPECT_EQ(watch->framingErrors().size(), 2u);
}

TEST_F(FakeWatchTest, readBlocksUntilItsTimeOut)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(receive(150).empty());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(FakeWatchTest, delayedReplyArrivesAfterItsDelay)
{
    watch->setReplyDelay(10, 80);
    const auto sent = std::chrono::steady_clock::now();
    send(command(1, 10));
    // Nothing on a read that ends before the delay; a machine that stalls past the delay
    // between the send and the first read may see the reply there already.
    Report reply = receive(20);
    if (reply.empty())
        reply = receive(TestSupport::waitBound());
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(80));
    EXPECT_EQ(reply.size(), 256u);
}

TEST_F(FakeWatchTest, wrongRepliesThenTheRightOneAndResendsCounted)
{
    // The next two replies carry a sequence number that is off by -1, so 5 comes back as 4.
    watch->injectWrongReplies(2, -1);
    const Report ping = command(5, 10);
    send(ping);
    EXPECT_EQ(receive()[2], 4);
    send(ping);
    EXPECT_EQ(receive()[2], 4);
    send(ping);
    EXPECT_EQ(receive()[2], 5);
    // Three identical sends are one command and two resends.
    EXPECT_EQ(watch->resendCount(), 2);
}

TEST_F(FakeWatchTest, unknownAndRefusedCommandsFailTheWrite)
{
    EXPECT_EQ(send(command(1, 200)), -1);
    watch->refuse(35);
    EXPECT_EQ(send(command(2, 35)), -1);
    EXPECT_NE(hid_error(device), nullptr);
    // Rejected writes count as attempts but stay out of the log.
    EXPECT_TRUE(watch->writtenReports().empty());
    EXPECT_EQ(watch->writeAttempts(), 2);
}

TEST_F(FakeWatchTest, failedWritesNameTheirKind)
{
    watch->failNextWrites(2, FakeWatch::WriteFailure::Io);
    EXPECT_EQ(send(command(1, 10)), -1);
    EXPECT_NE(std::wstring(hid_error(device)).find(L"LIBUSB_ERROR_IO"), std::wstring::npos);
    EXPECT_EQ(send(command(1, 10)), -1);
    EXPECT_EQ(send(command(1, 10)), 256);
}

TEST_F(FakeWatchTest, fileWriteThenReadBack)
{
    // The first four payload bytes are the file id, high byte first: 0, 0xb0, 0, 5 is 0x00b00005.
    send(command(1, 2, {0, 0xb0, 0, 5}));
    send(command(2, 4, {0, 0xb0, 0, 5, 'a', 'b', 'c'}));
    send(command(3, 12, {0, 0xb0, 0, 5}));
    EXPECT_EQ(watch->file(0x00b00005), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    send(command(4, 6, {0, 0xb0, 0, 5}));
    // The last four payload bytes ask for 2 of the 3 bytes in the file.
    send(command(5, 7, {0, 0xb0, 0, 5, 0, 0, 0, 2}));
    // Skips the replies to the first four commands; the fifth holds the data.
    for (int i = 0; i < 4; ++i)
        receive();
    const Report read = receive();
    // The payload starts at 4: the length ends at its byte 7, and the data follow at 4 + 8 = 12.
    EXPECT_EQ(read[4 + 7], 2);
    EXPECT_EQ(read[12], 'a');
    EXPECT_EQ(read[13], 'b');
    EXPECT_TRUE(watch->framingErrors().empty());
}

TEST_F(FakeWatchTest, prodIsFollowedByItsNotifications)
{
    FakeWatch::Notification done;
    done.state = 4;
    done.sequence = 0x0102;
    done.fileId = 0x00890000;
    watch->setProdNotifications({done});
    std::vector<std::uint8_t> prod(19, 0);
    send(command(1, 61, prod));
    EXPECT_EQ(receive()[3], 61);
    const Report note = receive();
    EXPECT_EQ(note[3], 62);
    EXPECT_EQ(note[4 + 6], 4);
    // Low byte of the sequence 0x0102; the check after it finds the 0x89 of file id 0x00890000.
    EXPECT_EQ(note[4 + 3], 0x02);
    EXPECT_EQ(note[4 + 17], 0x89);
}

TEST_F(FakeWatchTest, unplugOnCommandAcceptsItThenFails)
{
    watch->unplugOnCommand(16);
    EXPECT_EQ(send(command(1, 16, {0, 0, 0, 0})), 256);
    EXPECT_EQ(send(command(2, 10)), -1);
    Report in(256);
    EXPECT_EQ(hid_read_timeout(device, in.data(), in.size(), 10), -1);
}
