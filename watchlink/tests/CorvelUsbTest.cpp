/*
 * Tests the exported USB calls against a fake HID bus: counting, connecting and disconnecting
 * watches, and waiting for a UI prod to reach its final state. The first tests plug fake watches
 * by product id and serial and connect through CorvelClient_ConnectUsb; the prod tests call
 * openClient and work with the fixture's client and watch. Results are judged by return values,
 * the fake's command and handle counters, and the text written to stdout or the debug log.
 */
#include "CorvelFixture.h"

#include "CorvelUsb.h"

#include <gmock/gmock.h>

using FakeHid::FakeHidBus;
using FakeHid::FakeHidIdentity;
using FakeHid::FakeWatch;
using ::testing::HasSubstr;

namespace {

class CorvelUsb : public CorvelFixture
{
protected:
    std::shared_ptr<FakeWatch> plugAs(unsigned short productId, const wchar_t *serial)
    {
        FakeHidIdentity id;
        id.productId = productId;
        id.serialNumber = std::wstring(serial);
        return FakeHidBus::plug(id);
    }
};

} // namespace

TEST_F(CorvelUsb, countsOnlyMarlekWatches)
{
    plugAs(0x7474, L"A");
    plugAs(0x7487, L"B");
    FakeHidIdentity other;
    other.vendorId = 0x1234;
    FakeHidBus::plug(other);
    // Three devices are plugged, but the one with vendor id 0x1234 is left out, so the count is 2.
    EXPECT_EQ(CorvelClient_GetDeviceCount(), 2);
}

TEST_F(CorvelUsb, connectsByTheSerialNumber)
{
    plugAs(0x7474, L"A");
    auto wanted = plugAs(0x7486, L"B");
    CorvelClient *connected = CorvelClient_ConnectUsb("B");
    ASSERT_NE(connected, nullptr);
    connected->CorvelClient_EnabledExternalLogging(true);
    EXPECT_EQ(connected->getMaxReadLen(), 242u);
    EXPECT_EQ(connected->CorvelClient_FileMount(), 1);
    EXPECT_EQ(wanted->commandCount(13), 1);
    CorvelClient_DisconnectUsb(connected);
    EXPECT_EQ(FakeHidBus::openHandles(), 0);
    EXPECT_EQ(FakeHidBus::exitCalls(), 1);
    // A serial that matches no plugged watch gives null; the call does not fall back to another
    // watch.
    EXPECT_EQ(CorvelClient_ConnectUsb("C"), nullptr);
}

TEST_F(CorvelUsb, warnsWhenSeveralWatchesAndNoSerial)
{
    plugAs(0x7475, L"A");
    plugAs(0x7475, L"B");
    ::testing::internal::CaptureStdout();
    CorvelClient *connected = CorvelClient_ConnectUsb(nullptr);
    // Several watches without a serial lead to a warning, not a failure: the connect below still
    // gives a client.
    EXPECT_THAT(::testing::internal::GetCapturedStdout(),
                HasSubstr("WARNING!: 2 Marlek devices detected, check serial number!\n"));
    ASSERT_NE(connected, nullptr);
    CorvelClient_DisconnectUsb(connected);
}

TEST_F(CorvelUsb, prodCompletesAtTheFinalState)
{
    openClient();
    FakeWatch::Notification progress;
    progress.state = 6;
    progress.delayMs = 20;
    // The copy keeps the 20 ms delay. State 6 must not end the wait, because the call names 4 as
    // the final state.
    FakeWatch::Notification done = progress;
    done.state = 4;
    done.sequence = 2;
    done.fileId = 0x00890000;
    watch->setProdNotifications({progress, done});
    EXPECT_EQ(CorvelClient_UiProdSendAndWait(client.get(), 1, 0x00890000, 5, 4), 1);
    const std::string text = debugLog();
    EXPECT_THAT(text, HasSubstr("UI Prod(1) 0x00890000\n"));
    EXPECT_THAT(text, HasSubstr("UI Prod(1) notification HID_NOTIFY 4, seq. no: 2, file id: 0x00890000\nData:"));
    EXPECT_THAT(text, HasSubstr("UI Prod(1) completed at state: 4\n"));
}

TEST_F(CorvelUsb, prodOnASilentWatchTimesOutAfterItsSeconds)
{
    openClient();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CorvelClient_UiProdSendAndWait(client.get(), 1, 0x00890000, 1, 4), 0);
    // The bound is 10 ms below the full second, so slight timer rounding does not fail the test.
    EXPECT_GE(msSince(start), 990);
    EXPECT_THAT(debugLog(), HasSubstr("UI Prod(1) notification timeout after (1) seconds\n"));
}

TEST_F(CorvelUsb, prodFailsWhenTheWatchGoesAway)
{
    openClient();
    watch->unplugOnCommand(61);
    EXPECT_EQ(CorvelClient_UiProdSendAndWait(client.get(), 1, 0x00890000, 30, 4), 0);
    // Timeout and send failure both return 0, so only the log text tells them apart.
    EXPECT_THAT(debugLog(), HasSubstr("UI Prod(1) send failure\n"));
}
