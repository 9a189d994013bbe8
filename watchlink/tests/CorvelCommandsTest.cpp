/*
 * Runs the client's commands against a fake watch and checks both ends: the bytes the client
 * wrote, and the values, results and log text it gives back. Each test opens a client through the
 * fixture, prepares the fake with files, states, edited replies or refused commands, and then
 * makes its calls. In a written report byte 1 is the payload length plus 2, byte 3 the command
 * code, and the payload starts at byte 4. Commands return 1 for success and 0 for failure; the
 * notification wait has result codes of its own.
 */
#include "CorvelFixture.h"

#include "CorvelCommands_p.h"
#include "CorvelUsb.h"
#include "TestWait.h"

#include <gmock/gmock.h>

#include <cstring>

using FakeHid::Report;
using ::testing::HasSubstr;

namespace {

class CorvelCommands : public CorvelFixture
{
protected:
    Report lastSent() { return watch->writtenReports().back(); }
    // Skips the four header bytes. `r` must hold at least 4 + n bytes, as the iterators are not
    // checked.
    Report payloadOf(const Report &r, size_t n) { return Report(r.begin() + 4, r.begin() + 4 + long(n)); }
};

// Each byte tells its position, wrapping after 255, so bytes(300)[256] is 0 again. A start of 1
// makes the first byte differ from a zeroed buffer, which shows whether a copy took place.
std::vector<std::uint8_t> bytes(size_t n, std::uint8_t start = 0)
{
    std::vector<std::uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t(start + i);
    return out;
}

} // namespace

// The size 5000 reaches only the log: length byte 6 is the 4 bytes of the id plus 2, with the id
// high byte first.
TEST_F(CorvelCommands, createSendsOnlyTheFileId)
{
    openClient();
    ASSERT_EQ(client->CorvelClient_FileCreate(0x00b00005, 5000), 1);
    const Report sent = lastSent();
    EXPECT_EQ(sent[1], 6);
    EXPECT_EQ(sent[3], 2);
    EXPECT_EQ(payloadOf(sent, 4), (Report{0x00, 0xb0, 0x00, 0x05}));
    EXPECT_THAT(debugLog(), HasSubstr("FileCreate 0x00b00005, size 5000\n"));
}

// 246 data bytes behind the 4-byte file id make a payload of 250, hence 252 in byte 1.
TEST_F(CorvelCommands, appendOfTheLargestDataDeclaresIt)
{
    openClient();
    const auto data = bytes(246);
    ASSERT_EQ(client->CorvelClient_FileCreate(0x00b00005, 246), 1);
    ASSERT_EQ(client->CorvelClient_FileAppend(0x00b00005, data.data(), 246), 1);
    EXPECT_EQ(lastSent()[1], 252);  // declared 250
    ASSERT_EQ(client->CorvelClient_FileClose(0x00b00005), 1);
    EXPECT_EQ(watch->file(0x00b00005), data);
}

TEST_F(CorvelCommands, appendBeyondTheLimitSendsNothing)
{
    openClient();
    const auto data = bytes(247);
    EXPECT_EQ(client->CorvelClient_FileAppend(0x00b00005, data.data(), 247), 0);
    EXPECT_EQ(watch->writeAttempts(), 0);
    EXPECT_THAT(debugLog(), HasSubstr("FileAppend: len 247 too long\n"));
}

// One exchange per file and one more that finds the end: 3 files take 4 reports, none takes 1.
// Command 17 goes out just once, so the later exchanges use another code.
TEST_F(CorvelCommands, listingTakesOneExchangeMoreThanItHasFiles)
{
    for (unsigned files : {0u, 3u}) {
        SCOPED_TRACE(files);
        openClient();
        for (unsigned i = 0; i < files; ++i)
            watch->putFile(0x00120000 + i, bytes(10 + i));
        // Starts with one stale entry, which the call has to remove even when there are no files.
        std::vector<_CorvelClient_stat> list(1);
        ASSERT_EQ(client->CorvelClient_DirList(0, 0, list), 1);
        ASSERT_EQ(list.size(), files);
        EXPECT_EQ(watch->writtenReports().size(), files + 1);
        EXPECT_EQ(watch->commandCount(17), 1);
        for (unsigned i = 0; i < files; ++i) {
            EXPECT_EQ(list[i].fileId, 0x00120000 + i);
            EXPECT_EQ(list[i].size, 10 + i);
        }
        EXPECT_THAT(debugLog(), HasSubstr(files ? "file 0x00120002 len 0x0000000c\n" : "no files\n"));
        closeClient();
        FakeHid::FakeHidBus::reset();
    }
}

// The entry limit is what ends this call. It reports failure, yet the entries gathered up to the
// limit stay in the list.
TEST_F(CorvelCommands, listingThatNeverEndsFails)
{
    openClient();
    watch->setEndlessListing(true);
    watch->setZeroLatency(true);
    std::vector<_CorvelClient_stat> list;
    EXPECT_EQ(client->CorvelClient_DirList(0, 0, list), 0);
    EXPECT_EQ(list.size(), kCorvelMaxListEntries);
}

// The request carries the id and the length as two 4-byte words, high byte first, so 242 is the
// last of the eight bytes. Of the file's 300 bytes the first 242 come back.
TEST_F(CorvelCommands, readCopiesTheDataAndItsCount)
{
    openClient();
    watch->putFile(0x00b00005, bytes(300));
    ASSERT_EQ(client->CorvelClient_FileOpenForRead(0x00b00005), 1);
    unsigned char buffer[256] = {};
    unsigned count = 0;
    ASSERT_EQ(client->CorvelClient_FileRead(0x00b00005, buffer, 242, &count), 1);
    EXPECT_EQ(count, 242u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 242), bytes(242));
    EXPECT_EQ(payloadOf(lastSent(), 8), (Report{0, 0xb0, 0, 5, 0, 0, 0, 242}));
}

// Byte 7 of the reply is the low byte of the file id, so the edit turns 0x00b00005 into
// 0x00b00006. The call fails only after the copy: a caller must go by the result, not by the
// buffer.
TEST_F(CorvelCommands, readReplyNamingAnotherFileFails)
{
    openClient();
    watch->putFile(0x00b00005, bytes(20, 1));
    watch->setReplyEditor(7, [](Report &r) { r[7] = 6; });
    ASSERT_EQ(client->CorvelClient_FileOpenForRead(0x00b00005), 1);
    unsigned char buffer[64] = {};
    unsigned count = 0;
    EXPECT_EQ(client->CorvelClient_FileRead(0x00b00005, buffer, 20, &count), 0);
    EXPECT_EQ(buffer[0], 1);  // copied all the same
}

// Byte 11 is the low byte of the reply's count, here 21 against 20 requested. Unlike a wrong file
// id, this stops the copy, and the preset 99 shows that the count is cleared.
TEST_F(CorvelCommands, readCountAboveTheRequestFailsAndCopiesNothing)
{
    openClient();
    watch->putFile(0x00b00005, bytes(20, 1));
    watch->setReplyEditor(7, [](Report &r) { r[11] = 21; });
    ASSERT_EQ(client->CorvelClient_FileOpenForRead(0x00b00005), 1);
    unsigned char buffer[64] = {};
    unsigned count = 99;
    EXPECT_EQ(client->CorvelClient_FileRead(0x00b00005, buffer, 20, &count), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(count, 0u);
}

// A count of 60 is within the 100 requested, so that bound lets it pass; it fails because this
// product id's shorter reports cannot hold so much data.
TEST_F(CorvelCommands, readCountBeyondTheReportFails)
{
    openClient(0x7480);
    watch->putFile(0x00b00005, bytes(100, 1));
    watch->setReplyEditor(7, [](Report &r) { r[11] = 60; });
    ASSERT_EQ(client->CorvelClient_FileOpenForRead(0x00b00005), 1);
    unsigned char buffer[256] = {};
    unsigned count = 0;
    EXPECT_EQ(client->CorvelClient_FileRead(0x00b00005, buffer, 100, &count), 0);
    EXPECT_EQ(buffer[0], 0);
}

// The entry names the requested file even when the call fails, so a filled fileId is no sign of
// success. A null entry gives 0.
TEST_F(CorvelCommands, statFillsTheEntryAndFailsOnStatus)
{
    openClient();
    watch->putFile(0x00b00005, bytes(77));
    _CorvelClient_stat stat;
    ASSERT_EQ(client->CorvelClient_FileStat(0x00b00005, &stat), 1);
    EXPECT_EQ(stat.fileId, 0x00b00005u);
    EXPECT_EQ(stat.size, 77u);
    EXPECT_EQ(client->CorvelClient_FileStat(0x00b00006, &stat), 0);
    EXPECT_EQ(stat.fileId, 0x00b00006u);
    EXPECT_EQ(client->CorvelClient_FileStat(0x00b00006, nullptr), 0);
}

TEST_F(CorvelCommands, crcReportsTheWatchValue)
{
    openClient();
    const auto content = bytes(1000);
    watch->putFile(0x00b00005, content);
    _CvlFileCrcResponse crc;
    ASSERT_EQ(client->CorvelClient_FileCrc(0x00b00005, &crc), 1);
    EXPECT_EQ(crc.length, 1000u);
    EXPECT_EQ(crc.error, 0u);
    EXPECT_EQ(crc.crc, CorvelClient::CrcCalculateCrc32(content.data(), int(content.size())));
}

// The error word fails the call although the exchange went through; the response is filled all the
// same, so the caller can read the 3.
TEST_F(CorvelCommands, crcErrorFailsAndIsLogged)
{
    openClient();
    watch->putFile(0x00b00005, bytes(10));
    watch->setCrcError(0x00b00005, 3);
    _CvlFileCrcResponse crc;
    EXPECT_EQ(client->CorvelClient_FileCrc(0x00b00005, &crc), 0);
    EXPECT_EQ(crc.error, 3u);
    EXPECT_THAT(debugLog(), HasSubstr("file crc error 3\n"));
}

// With no such file, all three calls fail on the watch's status. Even an empty file is enough for
// the delete to succeed.
TEST_F(CorvelCommands, statusWordFailsTheFileCommands)
{
    openClient();
    EXPECT_EQ(client->CorvelClient_FileDelete(0x00b00005), 0);
    EXPECT_EQ(client->CorvelClient_FileOpenForRead(0x00b00005), 0);
    EXPECT_EQ(client->CorvelClient_FileClose(0x00b00005), 0);
    watch->putFile(0x00b00005, {});
    EXPECT_EQ(client->CorvelClient_FileDelete(0x00b00005), 1);
    EXPECT_FALSE(watch->hasFile(0x00b00005));
}

// A command and the codes it goes out under, depending on the product id; equal values mark one
// with a single code.
struct AlternateCase
{
    const char *name;
    std::function<int(Context *)> run;
    std::uint8_t usual;
    std::uint8_t alternate;
};

class CorvelAlternateCodes : public CorvelFixture, public ::testing::WithParamInterface<AlternateCase>
{
};

TEST_P(CorvelAlternateCodes, productIdSelectsTheCode)
{
    const AlternateCase &c = GetParam();
    for (unsigned short productId : {0x7474, 0x7476}) {
        SCOPED_TRACE(productId);
        openClient(productId);
        EXPECT_EQ(c.run(ctx()), 1);
        ASSERT_EQ(watch->writtenCommands().size(), 1u);
        EXPECT_EQ(watch->writtenCommands()[0], productId == 0x7476 ? c.alternate : c.usual);
        closeClient();
        FakeHid::FakeHidBus::reset();
    }
}

// Where there is an alternate, it is the usual code plus 178: 54 becomes 232 and 60 becomes 238.
// The last case keeps 61 under both ids. Lambdas supply the arguments that two of the commands
// need beside the context.
INSTANTIATE_TEST_SUITE_P(
    Commands, CorvelAlternateCodes,
    ::testing::Values(AlternateCase{"volumeStatus", CorvelClient_GetFileVolumeStatus, 54, 232},
                      AlternateCase{"getBootMode", CorvelClient_GetBootMode, 55, 233},
                      AlternateCase{"setBootMode", [](Context *c) { return CorvelClient_SetBootMode(c, 0, nullptr); }, 56, 234},
                      AlternateCase{"platformConfigId", CorvelClient_GetPlatformConfigId, 57, 235},
                      AlternateCase{"screenDescription", CorvelClient_ScreenDescription, 58, 236},
                      AlternateCase{"mockPause", CorvelClient_MockPause, 59, 237},
                      AlternateCase{"mockResume", CorvelClient_MockResume, 60, 238},
                      AlternateCase{"uiProdHasNone", [](Context *c) {
                                        const unsigned char prod[19] = {1, 1};
                                        return CorvelClient_SendUiProd(c, 19, prod);
                                    }, 61, 61}),
    [](const ::testing::TestParamInfo<AlternateCase> &info) { return std::string(info.param.name); });

// The fake's pair has the external volume first, the call's arguments the internal one. The values
// 3 and 0 would show a swap, the preset 9s an unwritten result.
TEST_F(CorvelCommands, volumeStatusReportsBothWords)
{
    openClient();
    watch->setVolumeStates({{3, 0}});
    unsigned internal = 9, external = 9;
    ASSERT_EQ(client->CorvelClient_GetFileVolumeStatus(internal, external), 1);
    EXPECT_EQ(external, 3u);
    EXPECT_EQ(internal, 0u);
    const std::string text = debugLog();
    EXPECT_THAT(text, HasSubstr("External Volume status problem code: 3\n"));
    EXPECT_THAT(text, HasSubstr("Internal Volume status OK\n"));
}

TEST_F(CorvelCommands, runTestTextLimit)
{
    openClient();
    EXPECT_EQ(client->CorvelClient_RunTest(std::string(250, 'a').c_str()), 1);
    EXPECT_EQ(watch->runTests().back(), std::string(250, 'a'));
    EXPECT_EQ(client->CorvelClient_RunTest(std::string(251, 'a').c_str()), 0);
    EXPECT_EQ(watch->writeAttempts(), 1);
    EXPECT_THAT(debugLog(), HasSubstr("string too long max 250 bytes\n"));
}

// 58 words fill the report exactly: 4 header bytes, 20 bytes ahead of the words and 58 * 4 make
// 256, so the last word's low byte sits at index 255. One word more is refused before any write.
TEST_F(CorvelCommands, playbackEventLimit)
{
    openClient();
    std::vector<unsigned> words(59, 7);
    _playback_event event;
    event.data = words.data();
    event.count = 58;
    EXPECT_EQ(CorvelClient_AutotestPlaybackEvent(ctx(), &event), 1);
    EXPECT_EQ(lastSent()[4 + 20 + 57 * 4 + 3], 7);
    event.count = 59;
    EXPECT_EQ(CorvelClient_AutotestPlaybackEvent(ctx(), &event), 0);
    EXPECT_EQ(watch->writeAttempts(), 1);
}

// Unlike RunTest, an overlong text is cut and not refused: 251 of the 300 characters are sent, and
// the last of the 252 payload bytes stays 0.
TEST_F(CorvelCommands, genericPipeTextIsCutToThePayload)
{
    openClient();
    EXPECT_EQ(CorvelClient_GetGenericPipe(ctx(), std::string(300, 'p').c_str()), 1);
    const Report sent = lastSent();
    EXPECT_EQ(sent[4 + 250], 'p');
    EXPECT_EQ(sent[4 + 251], 0);
    EXPECT_THAT(debugLog(), HasSubstr("RESPONSE:OK\n"));
}

// The watch's 60-character version is cut to 50, which with the terminator fills the 51-byte
// array; a caller's buffer must be that long.
TEST_F(CorvelCommands, identityRepliesAreDecoded)
{
    openClient();
    watch->setHwRevision(5);
    watch->setProductIdWord(7);
    watch->setRecoveryMode(1);
    watch->setBleVersion(0x0203);
    watch->setSwVersion(std::string(60, 'v'));
    unsigned revision = 0, productId = 0, recovery = 0, ble = 0;
    ASSERT_EQ(client->CorvelClient_GetHwRevision(revision), 1);
    ASSERT_EQ(client->CorvelClient_GetProductId(productId), 1);
    ASSERT_EQ(client->CorvelClient_GetRecoverMode(recovery), 1);
    ASSERT_EQ(client->CorvelClient_ShowBluetoothVersion(ble), 1);
    char version[51];
    ASSERT_EQ(client->CorvelClient_GetSwVersion(version), 1);
    EXPECT_EQ(revision, 5u);
    EXPECT_EQ(productId, 7u);
    EXPECT_EQ(recovery, 1u);
    EXPECT_EQ(ble, 0x0203u);
    EXPECT_EQ(std::string(version), std::string(50, 'v'));
    EXPECT_THAT(debugLog(), HasSubstr("gethwrevision: '0x00000005'\n"));
}

// A caller's buffer needs 13 bytes, 12 characters and the terminator. "OK" written over the longer
// text shows that the second call terminates its own.
TEST_F(CorvelCommands, statusTextsAreBoundedToTwelve)
{
    openClient();
    watch->setEphemerisStatus("ABCDEFGHIJKLMNOP");
    char status[13];
    ASSERT_EQ(client->CorvelClient_UpdateEphemeris(status), 1);
    EXPECT_STREQ(status, "ABCDEFGHIJKL");
    ASSERT_EQ(client->CorvelClient_ResetGSD(status), 1);
    EXPECT_STREQ(status, "OK");
}

// The logged total is 1700000000 + 2147483647 for a sechi of 1. A null target makes GetTime fail.
TEST_F(CorvelCommands, clockGoesBothWays)
{
    openClient();
    _platform_time set;
    set.seclo = 1700000000;
    set.sechi = 1;
    ASSERT_EQ(client->CorvelClient_SetTime(&set), 1);
    EXPECT_EQ(watch->clock().seclo, 1700000000);
    EXPECT_EQ(watch->clock().sechi, 1);
    _platform_time got;
    ASSERT_EQ(client->CorvelClient_GetTime(&got), 1);
    EXPECT_EQ(got.seclo, 1700000000);
    EXPECT_THAT(debugLog(), HasSubstr("computing total : 3847483647 seconds\n"));
    EXPECT_EQ(client->CorvelClient_GetTime(nullptr), 0);
}

TEST_F(CorvelCommands, writeOnlyCommandsAwaitNoReply)
{
    openClient();
    EXPECT_EQ(client->CorvelClient_Reboot(), 1);
    EXPECT_EQ(watch->rebootCount(), 1);
    EXPECT_EQ(payloadOf(lastSent(), 4), (Report{0, 0, 0, 0}));
    EXPECT_EQ(client->CorvelClient_EnableFactoryTest(), 1);
    EXPECT_EQ(client->CorvelClient_DisableFactoryTest(), 1);
    EXPECT_EQ(client->CorvelClient_PrepreTransportMode(), 1);
    EXPECT_EQ(watch->transportModeCount(), 1);
    EXPECT_THAT(debugLog(), HasSubstr("prepare for transport sent, disconnect vbus now\n"));
}

TEST_F(CorvelCommands, payloadStatusIsReadWhateverTheResult)
{
    openClient();
    watch->setPayloadStates({{6, 3, 10}});
    ICorvelClient::PayloadStatus status;
    ASSERT_EQ(client->CorvelClient_GetPayloadStatus(status), 1);
    EXPECT_EQ(status.state, 6u);
    EXPECT_EQ(status.processed, 3u);
    EXPECT_EQ(status.total, 10u);
}

// The voltage alone makes the call succeed. With command 35 refused, error becomes 2, and neither
// the watch's 55 % and charging flag nor the caller's old 9 gets through.
TEST_F(CorvelCommands, batteryOfAWatchRefusingItsStateCommand)
{
    openClient();
    watch->setBattery(3900, 55, 1, 0);
    watch->refuse(35);
    ICorvelClient::BatteryState state;
    state.percent = 9;
    ASSERT_EQ(client->CorvelClient_ShowVoltageVbat(state), 1);
    EXPECT_EQ(state.millivolts, 3900u);
    EXPECT_EQ(state.error, 2);
    EXPECT_EQ(state.percent, 0);
    EXPECT_EQ(state.charging, 0);
    EXPECT_THAT(debugLog(), HasSubstr("Battery state: 3900 mV. State not supported\n"));
}

TEST_F(CorvelCommands, batteryOfASupportingWatchGetsTheStateCommandTwice)
{
    openClient();
    watch->setBattery(4100, 80, 1, 0);
    ICorvelClient::BatteryState state;
    ASSERT_EQ(client->CorvelClient_ShowVoltageVbat(state), 1);
    EXPECT_EQ(watch->commandCount(35), 2);
    EXPECT_EQ(state.percent, 80);
    EXPECT_EQ(state.charging, 1);
    EXPECT_EQ(state.error, 0);
    EXPECT_THAT(debugLog(), HasSubstr("Battery state: 4100 mV, 80 %, charging, no error\n"));
}

// 0x28 in the log is command 40. One command 10 follows the failed probe, and the client stays
// usable: the next probe succeeds.
TEST_F(CorvelCommands, probeOfARefusedCommandFailsAfterAPing)
{
    openClient();
    watch->refuse(40);
    EXPECT_EQ(client->CorvelClient_TryCmdSupported(40), 0);
    EXPECT_EQ(watch->commandCount(10), 1);
    EXPECT_THAT(debugLog(), HasSubstr("error sending vendor-specific request 0x28\n"));
    EXPECT_EQ(client->CorvelClient_TryCmdSupported(34), 1);
}

// Both limits differ by 192 between the two product ids, and under either one an append may carry
// 4 bytes more than a read.
TEST_F(CorvelCommands, transferLimitsFollowTheReportLength)
{
    openClient(0x7480);
    EXPECT_EQ(client->getMaxReadLen(), 50u);
    EXPECT_EQ(client->getMaxAppendLen(), 54u);
    closeClient();
    FakeHid::FakeHidBus::reset();
    openClient(0x7475);
    EXPECT_EQ(client->getMaxReadLen(), 242u);
    EXPECT_EQ(client->getMaxAppendLen(), 246u);
    EXPECT_EQ(client->CorvelClient_GetHidHandle(), device);
}

// Each read goes on where the last one ended, and a successful read with count 0 marks the end of
// the file. The limit asked for must fit the 64-byte buffer.
TEST_F(CorvelCommands, shortReportsCarryAFullRead)
{
    openClient(0x7474);
    watch->putFile(0x00b00005, bytes(120));
    ASSERT_EQ(client->CorvelClient_FileOpenForRead(0x00b00005), 1);
    std::vector<std::uint8_t> got;
    unsigned char buffer[64];
    unsigned count = 0;
    do {
        ASSERT_EQ(client->CorvelClient_FileRead(0x00b00005, buffer, std::uint8_t(client->getMaxReadLen()), &count), 1);
        got.insert(got.end(), buffer, buffer + count);
    } while (count > 0);
    EXPECT_EQ(got, bytes(120));
}

// The id goes out low byte first, where the file commands send theirs high byte first. It takes
// the last 4 of the message's 19 bytes, and 19 + 2 gives the length byte 21.
TEST_F(CorvelCommands, uiProdCarriesTheFileIdInHostOrder)
{
    openClient();
    _CvlUiProdMsg prod;
    prod.kind = 1;
    prod.fileId = 0x00890000;
    ASSERT_EQ(client->CorvelClient_SendUiProd(prod), 1);
    const auto prods = watch->prods();
    ASSERT_EQ(prods.size(), 1u);
    EXPECT_EQ(prods[0][0], 1);
    EXPECT_EQ(prods[0][1], 1);
    EXPECT_EQ(prods[0][3], 1);
    EXPECT_EQ(std::vector<std::uint8_t>(prods[0].begin() + 15, prods[0].end()), (std::vector<std::uint8_t>{0x00, 0x00, 0x89, 0x00}));
    EXPECT_EQ(lastSent()[1], 21);
}

TEST_F(CorvelCommands, notificationWaitOnAQuietWatchTimesOutAfterItsLimit)
{
    openClient();
    _CvlUiProdNotify notify;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client->CorvelClient_WaitForNotification(notify, 1000), 4);
    EXPECT_GE(msSince(start), 990);
    // Ends by itself after its limit: the 1000 ms are not taken for seconds.
    EXPECT_LT(msSince(start), 1000 + TestSupport::waitBound());
}

// 2 is the result for a notification. The delay lets the wait begin first, as one that arrives
// with nobody waiting does not complete a later wait.
TEST_F(CorvelCommands, notificationIsCopiedOut)
{
    openClient();
    FakeHid::FakeWatch::Notification n;
    n.state = 6;
    n.sequence = 0x0102;
    n.fileId = 0x00890001;
    n.data = {1, 2, 3, 4, 5, 6, 7, 8};
    n.delayMs = 50;
    watch->pushNotification(n);
    _CvlUiProdNotify notify;
    ASSERT_EQ(client->CorvelClient_WaitForNotification(notify, TestSupport::waitBound()), 2);
    // Packed fields are read by value.
    const unsigned state = notify.state, sequence = notify.sequence, fileId = notify.fileId, last = notify.data[7];
    EXPECT_EQ(state, 6u);
    EXPECT_EQ(sequence, 0x0102u);
    EXPECT_EQ(fileId, 0x00890001u);
    EXPECT_EQ(last, 8u);
}
