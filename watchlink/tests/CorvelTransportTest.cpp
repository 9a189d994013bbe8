/*
 * Drives the protocol client over a fake HID watch and checks what reaches the wire: report bytes,
 * the sequence number that pairs a reply with its request, resends after a wrong reply and retries
 * after a failed write. A test opens the client through the fixture, sets up faults on the fake
 * watch before the call under test, then reads back the written reports and the debug log. The
 * byte order and time difference helpers are tested on their own, without a watch.
 */
#include "CorvelFixture.h"

#include "ByteOrder.h"
#include "CorvelCommands_p.h"

#include <gmock/gmock.h>

#include <cstring>

using FakeHid::FakeWatch;
using FakeHid::Report;
using ::testing::HasSubstr;

class CorvelTransport : public CorvelFixture
{
};

TEST_F(CorvelTransport, shortReportCarriesHeaderPayloadAndZeros)
{
    openClient(0x7474);
    CorvelClient_PrepMsg(ctx(), 4, 3);
    platform_put_nl(ctx()->outMsg.payload, 0x01020304);
    ASSERT_EQ(CorvelClient_SendAndWaitForMsg(ctx()), 1);

    const Report sent = watch->writtenReports().at(0);
    ASSERT_EQ(sent.size(), 64u);
    const Report expected = [] {
        Report r(64, 0);
        // The header is report id, length, sequence and command. The length counts the sequence
        // and command bytes as well as the payload, so a 4-byte payload gives 6. The word follows
        // in big-endian order.
        r[0] = 0x09, r[1] = 0x06, r[2] = 1, r[3] = 3, r[4] = 1, r[5] = 2, r[6] = 3, r[7] = 4;
        return r;
    }();
    EXPECT_EQ(sent, expected);
}

TEST_F(CorvelTransport, getTimeDeclaresTwentyZeroBytes)
{
    openClient();
    _platform_time time;
    ASSERT_EQ(client->CorvelClient_GetTime(&time), 1);
    const Report sent = watch->writtenReports().at(0);
    // 20 payload bytes plus sequence and command make 22. The command at index 3 happens to be 20
    // as well.
    EXPECT_EQ(sent[1], 22);
    EXPECT_EQ(sent[3], 20);
    EXPECT_EQ(Report(sent.begin() + 4, sent.end()), Report(252, 0));
}

TEST_F(CorvelTransport, runTestTextDeclaresNothing)
{
    openClient();
    ASSERT_EQ(client->CorvelClient_RunTest("ProcPld"), 1);
    const Report sent = watch->writtenReports().at(0);
    // The length stays at 2, sequence and command alone, although the text is in the payload. A
    // receiver can't find the text by the declared length.
    EXPECT_EQ(sent[1], 2);
    EXPECT_EQ(std::string(sent.begin() + 4, sent.begin() + 11), "ProcPld");
    EXPECT_EQ(Report(sent.begin() + 11, sent.end()), Report(256 - 11, 0));
    EXPECT_EQ(watch->runTests(), std::vector<std::string>{"ProcPld"});
}

TEST_F(CorvelTransport, sequenceStartsAtOneAndWrapsToZero)
{
    openClient();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(CorvelClient_UsbResponse(ctx()), 1);
    const auto sent = watch->writtenReports();
    ASSERT_EQ(sent.size(), 256u);
    EXPECT_EQ(sent.front()[2], 1);
    // Report i carries i + 1 in a single byte, so index 254 holds 255 and index 255 wraps to 0.
    EXPECT_EQ(sent[254][2], 255);
    EXPECT_EQ(sent.back()[2], 0);
}

TEST_F(CorvelTransport, lateReplyMakesTheSameReportGoOutAgain)
{
    openClient();
    ASSERT_EQ(CorvelClient_UsbResponse(ctx()), 1);
    // The -1 shifts the reply's sequence back by one: the second request goes out as 2 and is
    // answered as 1, like a late answer to the first.
    watch->injectWrongReplies(1, -1);
    ASSERT_EQ(CorvelClient_UsbResponse(ctx()), 1);

    const auto sent = watch->writtenReports();
    ASSERT_EQ(sent.size(), 3u);
    // The resend keeps sequence 2; with a new number it would be another request, not a repeat.
    EXPECT_EQ(sent[1], sent[2]);
    EXPECT_EQ(sent[2][2], 2);
    EXPECT_EQ(watch->resendCount(), 1);
    EXPECT_THAT(debugLog(), HasSubstr("with USB sequence error, sent : 2, rxd: 1, resending"));
}

TEST_F(CorvelTransport, sixWrongRepliesFailAfterFiveResends)
{
    openClient();
    // The first send and five resends use up all six wrong replies, and the call then gives up.
    watch->injectWrongReplies(6, 100);
    EXPECT_EQ(CorvelClient_UsbResponse(ctx()), 0);
    EXPECT_EQ(watch->resendCount(), 5);
    EXPECT_EQ(watch->writtenReports().size(), 6u);
}

TEST_F(CorvelTransport, fiveWrongRepliesStillSucceed)
{
    openClient();
    // The first send and four resends get wrong replies; the fifth resend, the last one allowed,
    // gets the right one.
    watch->injectWrongReplies(5, 100);
    EXPECT_EQ(CorvelClient_UsbResponse(ctx()), 1);
    EXPECT_EQ(watch->resendCount(), 5);
}

// One row of the write retry table. The attempts include the first write, so in each row they are
// one more than the retry lines.
struct RetryCase
{
    const char *name;
    FakeWatch::WriteFailure kind;
    int failures;
    int expectedResult;
    int expectedAttempts;
    int expectedRetryLines;
};

class CorvelWriteRetry : public CorvelFixture, public ::testing::WithParamInterface<RetryCase>
{
};

TEST_P(CorvelWriteRetry, retriesAsTheFailureKindAllows)
{
    const RetryCase &c = GetParam();
    openClient();
    watch->failNextWrites(c.failures, c.kind);
    ::testing::internal::CaptureStdout();
    const int result = CorvelClient_UsbResponse(ctx());
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(watch->writeAttempts(), c.expectedAttempts);
    int lines = 0;
    // Searching on from at + 1 keeps find from returning the same line for ever.
    for (size_t at = out.find("hid_write() returned -1, retry "); at != std::string::npos;
         at = out.find("hid_write() returned -1, retry ", at + 1))
        ++lines;
    EXPECT_EQ(lines, c.expectedRetryLines) << out;
    if (c.expectedRetryLines > 0) {
        // Retries are numbered from 1, so the number in the last line equals the count of lines.
        EXPECT_THAT(out, HasSubstr("retry " + std::to_string(c.expectedRetryLines) + "..."));
    }
    if (!c.expectedResult) {
        // Giving up is written to the debug log, unlike the retry lines, which go to stdout.
        EXPECT_THAT(debugLog(), HasSubstr("HID write error: -1 "));
    }
}

// A timeout is retried up to three times, an I/O error once. For both kinds one row just succeeds
// and the next has one failure too many.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CorvelWriteRetry,
    ::testing::Values(RetryCase{"threeTimeoutsThenSuccess", FakeWatch::WriteFailure::Timeout, 3, 1, 4, 3},
                      RetryCase{"fourTimeoutsFail", FakeWatch::WriteFailure::Timeout, 4, 0, 4, 3},
                      RetryCase{"oneIoErrorThenSuccess", FakeWatch::WriteFailure::Io, 1, 1, 2, 1},
                      RetryCase{"twoIoErrorsFail", FakeWatch::WriteFailure::Io, 2, 0, 2, 1},
                      RetryCase{"unnamedFailureCountsAsTimeout", FakeWatch::WriteFailure::Unknown, 3, 1, 4, 3}),
    [](const ::testing::TestParamInfo<RetryCase> &info) { return std::string(info.param.name); });

TEST_F(CorvelTransport, unpluggedWatchFailsTheWriteAtOnce)
{
    openClient();
    watch->unplug();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(CorvelClient_UsbResponse(ctx()), 0);
    // No retry line and a single attempt: a missing device is not handled like a timeout, which
    // would get three more writes.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(watch->writeAttempts(), 1);
}

TEST_F(CorvelTransport, debugLogCollectsOnlyWhenOnAndStopsAtItsRoom)
{
    openClient();
    client->CorvelClient_EnabledExternalLogging(false);
    log(ctx(), "dropped\n");
    // With logging off the entry is dropped and the buffer is a null pointer, not an empty string.
    EXPECT_EQ(client->CorvelClient_GetLoggingBuffer(), nullptr);

    client->CorvelClient_EnabledExternalLogging(true);
    const std::string line(99, 'x');
    for (int i = 0; i < 20; ++i)
        log(ctx(), "%s", line.c_str());
    const std::string full = debugLog();
    // Twenty entries of 99 characters come to at least 1980, so the text is cut at 1022. Reading
    // it makes room again, which is why the next entry gets in.
    EXPECT_EQ(full.size(), 1022u);
    log(ctx(), "after drain");
    EXPECT_EQ(debugLog(), "after drain ");
}

TEST(CorvelByteOrder, wordsAreBigEndian)
{
    unsigned char bytes[4];
    EXPECT_EQ(platform_put_nl(bytes, 0x00b00005), 0x00b00005u);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xb0);
    EXPECT_EQ(bytes[3], 0x05);
    EXPECT_EQ(platform_get_nl(bytes), 0x00b00005u);
    platform_put_ns(bytes, 0x1234);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(platform_get_ns(bytes), 0x1234);
    const unsigned char three[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(platform_get_n24(three), 0x010203u);
    char text[8];
    // The return value is the full length of "42-abcdefgh", 11, as with the standard snprintf. The
    // 8-byte buffer gets 7 characters and the terminator.
    EXPECT_EQ(platform_snprintf(text, sizeof text, "%d-%s", 42, "abcdefgh"), 11);
    EXPECT_STREQ(text, "42-abcd");
}

TEST(CorvelDeltaT, borrowsFromTheSeconds)
{
    // 12.1 s minus 10.9 s: the nanoseconds alone give -800000000, so one second is borrowed and
    // the result is 1 s and 200000000 ns. The later end needs no borrow and keeps all 3 seconds.
    timespec start {10, 900000000L}, end {12, 100000000L}, result {};
    EXPECT_EQ(delta_t(&result, &start, &end), 1);
    EXPECT_EQ(result.tv_sec, 1);
    EXPECT_EQ(result.tv_nsec, 200000000L);
    timespec later {13, 950000000L};
    EXPECT_EQ(delta_t(&result, &start, &later), 0);
    EXPECT_EQ(result.tv_sec, 3);
}

TEST_F(CorvelTransport, dumpShowsTheHeaderAndDeclaredPayloadWithinTheReport)
{
    openClient(0x7474);
    _CorvelMessage message {};
    message.reportId = 0x09;
    message.length = 255;  // claims more than a 64-byte report holds
    message.sequence = 3;
    message.command = 0x41;
    std::memset(message.payload, 'B', sizeof message.payload);
    CorvelClient_DumpMsg(ctx(), &message);
    const std::string text = debugLog();
    EXPECT_THAT(text, HasSubstr("repId: 09\n"));
    EXPECT_THAT(text, HasSubstr("cmd  : 41\n"));
    size_t bytesShown = 0;
    for (size_t at = text.find("42 B "); at != std::string::npos; at = text.find("42 B ", at + 1))
        ++bytesShown;
    // A 64-byte report has 60 bytes after its 4-byte header, so the dump stops there and not at
    // the claimed 255.
    EXPECT_EQ(bytesShown, 60u);
}
