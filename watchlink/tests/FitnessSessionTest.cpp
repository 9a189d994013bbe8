/*
 * Drives a session through its public calls and compares the events it reports, recorded as text,
 * with the expected list. The connection behind it is either a simulated watch, which is a folder
 * on disk, or a fake HID watch that records the commands it receives. A session has to be given a
 * device before its commands work; until then they end in an error event. Later parts cover the
 * REST tunnel, where a request file is written, the watch is prodded and an answer file is read
 * and deleted, and the factory that makes the connections.
 */
#include "CorvelUSBConnection.h"
#include "FakeHidBus.h"
#include "FakeWatch.h"
#include "FitnessSession.h"
#include "LogCapture.h"
#include "SessionTestSupport.h"
#include "TempDir.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <functional>

namespace {

using FakeHid::FakeHidBus;
using FakeHid::FakeWatch;

// Owns what a session needs and takes it apart in the right order. A test calls openSimulated() or
// openFake() first, or open() itself when connecting is meant to fail.
class FitnessSessionTest : public testing::Test
{
protected:
    FitnessSessionTest()
    {
        // Static, so it applies to every connection in the process until the destructor puts 1000
        // back. The short pause keeps tests with a watch that cannot be opened quick.
        CorvelUSBConnection::sOpenRoundPauseMs = 1;
        factory->setSystemTestDir(root.path().toStdString());
    }

    ~FitnessSessionTest() override
    {
        // The session goes first: it was given the factory's raw pointer, and closing its
        // connection still needs the factory's watchdog thread. After a DeleteLater() test the
        // pointer is already empty and this does nothing.
        session.reset();
        // One test ends the factory itself from a callback, so this call has to cope with a
        // factory that is already ended.
        endFactory(factory);
        FakeHidBus::reset();
        CorvelUSBConnection::sOpenRoundPauseMs = 1000;
        // Shortened by the silent watch test; restored here so that a failing assertion there
        // cannot leak the short wait into later tests.
        CorvelUSBConnection::sProdWaitMs = 1000;
    }

    void open(const std::wstring &muid)
    {
        // Creating the session does not connect it; the update call below does, and the result
        // arrives as an event.
        session = std::make_unique<FitnessSession>(WatchID(muid), &recorder, factory.get());
        session->UpdateConnectionIfNeeded(usbWatch(muid));
    }

    // A simulated watch; its folder holds "devinfo" and whatever the test adds.
    void openSimulated(const QByteArray &devinfo = R"({"swVer": "1.3.251", "batteryPercent": 55})")
    {
        // The folder's name must equal the id opened below, and devinfo has to exist before
        // connecting.
        root.write("SYSTEST-1/devinfo", devinfo);
        open(L"SYSTEST-1");
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(recorder.events(), QStringList { "Connected" });
    }

    // Plugs in a fake HID watch and connects to it. Its serial number has to match the id passed
    // to open().
    void openFake()
    {
        FakeHid::FakeHidIdentity identity;
        identity.serialNumber = std::wstring(L"WATCH0001");
        watch = FakeHidBus::plug(identity);
        watch->setSwVersion("1.3.251");
        open(L"WATCH0001");
        ASSERT_EQ(recorder.events(), QStringList { "Connected" });
        // Drops the commands that connecting caused, so tests see just those of their own calls.
        watch->clearRecord();
    }

    // Skips the leading "Connected", so it is meant for use after a successful open.
    QStringList eventsAfterConnect() const { return recorder.events().mid(1); }

    // Declared first and so destroyed last, after the factory and session that use the folder.
    TestSupport::TempDir root;
    std::unique_ptr<WatchConnectionFactory> factory = std::make_unique<WatchConnectionFactory>();
    // The session keeps this object's address, so it is declared before the session and outlives
    // it.
    SessionRecorder recorder;
    std::unique_ptr<FitnessSession> session;
    // Null unless openFake() was called; shared with the bus so that a test can still inspect the
    // watch.
    std::shared_ptr<FakeWatch> watch;
};

// One call on a session without a connection, and the event it must report.
struct DisconnectedCase {
    const char *name;
    std::function<void(FitnessSession &)> call;
    // Null means that the call must report nothing.
    const char *event;
};

void PrintTo(const DisconnectedCase &c, std::ostream *os) { *os << c.name; }

class DisconnectedSession : public testing::TestWithParam<DisconnectedCase> {
};

TEST_P(DisconnectedSession, answersWithError3AndItsOwnText)
{
    SessionRecorder recorder;
    // No device is ever passed in, so the missing factory is not needed.
    FitnessSession session(WatchID(L"W"), &recorder, nullptr);
    GetParam().call(session);
    if (GetParam().event) {
        EXPECT_EQ(recorder.events(), QStringList { GetParam().event });
    } else {
        EXPECT_TRUE(recorder.events().isEmpty());
    }
}

// An expected event reads "Error code|text|subject", where the subject is the file id or URL, or
// empty. Three rows break the pattern: GetSettings speaks of GetBatteryLevel, ConnectionTimeout
// gives error 1 because there is no last command, and ConnectionRemoved stays silent.
INSTANTIATE_TEST_SUITE_P(Table, DisconnectedSession,
    testing::Values(
        DisconnectedCase { "GetDeviceInfo", [](FitnessSession &s) { s.GetDeviceInfo(); },
            "Error 3|GetDeviceInfo to disconnected session|" },
        DisconnectedCase { "ListFiles", [](FitnessSession &s) { s.ListFiles(); },
            "Error 3|ListFiles to disconnected session|" },
        DisconnectedCase { "ReadFile", [](FitnessSession &s) { s.ReadFile("0x00910003"); },
            "Error 3|ReadFile from disconnected session|0x00910003" },
        DisconnectedCase { "WriteFile", [](FitnessSession &s) { s.WriteFile("0x00f20000", "x"); },
            "Error 3|WriteFile to disconnected session|0x00f20000" },
        DisconnectedCase { "DeleteFile", [](FitnessSession &s) { s.DoDeleteFile("0x00910003"); },
            "Error 3|DeleteFile to disconnected session|0x00910003" },
        DisconnectedCase { "SetTime", [](FitnessSession &s) { s.SetTime(5); },
            "Error 3|SetTime to disconnected session|" },
        DisconnectedCase { "Reboot", [](FitnessSession &s) { s.Reboot(); }, "Error 3|Reboot to disconnected session|" },
        DisconnectedCase { "Format", [](FitnessSession &s) { s.Format(); }, "Error 3|Format to disconnected session|" },
        DisconnectedCase { "HardwareReset", [](FitnessSession &s) { s.HardwareReset(); },
            "Error 3|HardwareReset to disconnected session|" },
        DisconnectedCase { "UpdateEphemeris", [](FitnessSession &s) { s.UpdateEphemeris(true); },
            "Error 3|UpdateEphemeris to disconnected session|" },
        DisconnectedCase { "CheckEphemeris", [](FitnessSession &s) { s.CheckEphemeris(); },
            "Error 3|CheckEphemeris to disconnected session|" },
        DisconnectedCase { "GetSettings", [](FitnessSession &s) { s.GetSettings(SessionSettings()); },
            "Error 3|GetBatteryLevel to disconnected session|" },
        DisconnectedCase { "RestRequest", [](FitnessSession &s) { s.RestRequest("/api/version", "q"); },
            "Error 3|RestRequest to disconnected session|/api/version" },
        DisconnectedCase { "ConnectionTimeout", [](FitnessSession &s) { s.ConnectionTimeout(); },
            "Error 1|No last command (no connection)|" },
        DisconnectedCase { "ConnectionRemoved", [](FitnessSession &s) { s.ConnectionRemoved(DeviceDetails()); },
            nullptr }));

TEST_F(FitnessSessionTest, watchThatCannotOpenGivesError2AndStaysDisconnected)
{
    open(L"NOSUCHWATCH");
    ASSERT_EQ(recorder.events().size(), 1);
    // Only the start is compared, since the text goes on after it.
    EXPECT_TRUE(recorder.events()[0].startsWith("Error 2|Failed to create client connection "))
        << recorder.events()[0].toStdString();
    // The failed connect must leave no half-open connection behind, so a command is answered as if
    // none had been tried.
    session->GetSettings(SessionSettings().retrieveBatteryInfo());
    EXPECT_EQ(recorder.events().last(), "Error 3|GetBatteryLevel to disconnected session|");
    // The next attempt tries again.
    session->UpdateConnectionIfNeeded(usbWatch(L"NOSUCHWATCH"));
    EXPECT_TRUE(recorder.events().last().startsWith("Error 2|"));
}

TEST_F(FitnessSessionTest, otherDeviceKindGetsNoConnection)
{
    session = std::make_unique<FitnessSession>(WatchID(L"SYSTEST-1"), &recorder, factory.get());
    // The id names a simulated watch, but the default device details are not those of a USB watch,
    // and these decide.
    session->UpdateConnectionIfNeeded(DeviceDetails());
    ASSERT_EQ(recorder.events().size(), 1);
    EXPECT_TRUE(recorder.events()[0].startsWith("Error 2|"));
    session->ListFiles();
    EXPECT_EQ(recorder.events().last(), "Error 3|ListFiles to disconnected session|");
}

TEST_F(FitnessSessionTest, secondConnectReportsNothing)
{
    openSimulated();
    // The same watch again: the existing connection is kept, with neither a second "Connected" nor
    // an error.
    session->UpdateConnectionIfNeeded(usbWatch(L"SYSTEST-1"));
    EXPECT_EQ(recorder.events(), QStringList { "Connected" });
}

TEST_F(FitnessSessionTest, setTimeAndRebootReportNothingOnSuccess)
{
    openSimulated();
    session->SetTime(1700000000);
    session->Reboot();
    EXPECT_TRUE(eventsAfterConnect().isEmpty());
    // Success shows only in the folder, where the simulated reboot leaves an entry of this name.
    EXPECT_TRUE(root.exists("SYSTEST-1/REBOOT"));
}

TEST_F(FitnessSessionTest, filesAreWrittenReadListedAndDeleted)
{
    openSimulated();
    session->WriteFile("0x00910003", "workout");
    session->ReadFile("0x00910003");
    session->ListFiles();
    session->DoDeleteFile("0x00910003");
    // The listing prints ids as hex numbers without prefix or leading zeros, so 0x00910003 appears
    // as 910003. The devinfo file in the same folder is not listed.
    EXPECT_EQ(eventsAfterConnect(),
        (QStringList { "FileWritten 0x00910003", "FileRead 0x00910003 workout", "FilesListed 910003",
            "FileDeleted 0x00910003" }));
    EXPECT_FALSE(root.exists("SYSTEST-1/0x00910003"));
}

TEST_F(FitnessSessionTest, nonHexFileIdGivesError16WithoutConnectionCall)
{
    // The fake watch is used here because it records commands, which lets the test prove that none
    // was sent.
    openFake();
    session->ReadFile("zz");
    session->WriteFile("zz", "data");
    session->DoDeleteFile("zz");
    EXPECT_EQ(eventsAfterConnect(),
        (QStringList { "Error 16|ReadFile failed to convert fileID to file number|zz",
            "Error 16|WriteFile failed to convert fileID to file number|zz",
            "Error 16|DeleteFile failed to convert fileID to file number|zz" }));
    EXPECT_TRUE(watch->writtenCommands().empty());
}

TEST_F(FitnessSessionTest, failureCarriesTheConnectionsAccountThenOnlyTheLastCommand)
{
    openSimulated();
    session->ReadFile("0x00910009"); // no such file
    session->ConnectionTimeout();
    const QStringList events = eventsAfterConnect();
    ASSERT_EQ(events.size(), 2);
    // Splits "Error 4|text|0x00910009" into its three parts.
    const QStringList first = events[0].split('|');
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], "Error 4");
    EXPECT_EQ(first[2], "0x00910009");
    const QString step = first[1].section(' ', -1);
    // A leading blank would mean that the connection's own account was missing from the text.
    EXPECT_FALSE(first[1].startsWith(' '));
    // The record was cleared by the first report: two blanks and the same last command.
    const QStringList second = events[1].split('|');
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0], "Error 1");
    EXPECT_TRUE(second[1].startsWith("  ")) << second[1].toStdString();
    // Dropping the two blanks leaves the last command, which must also be how the first report
    // ended.
    EXPECT_TRUE(first[1].endsWith(second[1].mid(2))) << first[1].toStdString();
}

TEST_F(FitnessSessionTest, timeoutGivesError1AndMarksTheConnection)
{
    openSimulated();
    // Both calls are the same; the changed text of the second report shows that the first left its
    // mark on the connection.
    session->ConnectionTimeout();
    session->ConnectionTimeout();
    const QStringList events = eventsAfterConnect();
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].startsWith("Error 1|"));
    EXPECT_TRUE(events[1].startsWith("Error 1|Connection timeout. Please REMOVE and REINSERT the device "))
        << events[1].toStdString();
}

// Odd entries of a simulated watch's folder spoil neither the listing nor the reads: the
// other files are listed and read as on any visit.
TEST_F(FitnessSessionTest, oddEntriesOfASimulatedWatchLeaveTheOtherFilesListedAndRead)
{
    // Five entries that must not be listed: an escaped name, a name with a suffix, an empty file,
    // a folder and a link. The folder holds a file named like the real workout, which must not be
    // mistaken for it.
    root.write("SYSTEST-1/0x%2e%2e%2f", "x");
    root.write("SYSTEST-1/0x00910004.bak", "x");
    root.write("SYSTEST-1/0x00910005", "");
    root.write("SYSTEST-1/0x00910006/0x00910003", "x");
    TestSupport::TempDir outside;
    // The link points out of the watch's folder. Without it the test would pass and prove nothing,
    // hence the ASSERT.
    ASSERT_TRUE(QFile::link(outside.write("0x00910007", "someone else's"), root.filePath("SYSTEST-1/0x00910007")));
    // The two regular files, the only ones expected in the listing.
    root.write("SYSTEST-1/0x00910003", "workout");
    root.write("SYSTEST-1/0x00b10002", "steps");
    openSimulated();
    session->ListFiles();
    session->ReadFile("0x00910003");
    session->ReadFile("0x00b10002");
    EXPECT_EQ(eventsAfterConnect(),
        (QStringList { "FilesListed 910003,b10002", "FileRead 0x00910003 workout", "FileRead 0x00b10002 steps" }));
}

TEST_F(FitnessSessionTest, deviceInfoThatThrowsEndsInError11)
{
    // Text where a number is expected makes the device info call throw; the session turns that
    // into an event.
    root.write("SYSTEST-1/volumeStatus", "bad");
    openSimulated();
    session->GetDeviceInfo();
    EXPECT_EQ(eventsAfterConnect(),
        QStringList { "Error 11|GetDeviceInfo exception: Failed to convert string to number: bad|" });
    // With the file put right, the same session answers, so the exception did not cost it the
    // connection.
    root.write("SYSTEST-1/volumeStatus", "0 0");
    session->GetDeviceInfo();
    EXPECT_EQ(recorder.events().last(), "DeviceInfo 1.3.251");
}

TEST_F(FitnessSessionTest, ephemerisUpdateAndCheck)
{
    openSimulated();
    session->UpdateEphemeris(false);
    session->UpdateEphemeris(true);
    session->CheckEphemeris();
    // Placing this file on the watch changes the next check's answer from 1 to 2.
    root.write("SYSTEST-1/0x00010101", "decoded");
    session->ListFiles(); // a simulated watch opens only listed files
    session->CheckEphemeris();
    EXPECT_EQ(eventsAfterConnect(),
        (QStringList { "Ephemeris 2", "Ephemeris 0", "Ephemeris 1", "FilesListed 10101", "Ephemeris 2" }));
}

TEST_F(FitnessSessionTest, removalDisconnectsOnce)
{
    openSimulated();
    session->ConnectionRemoved(usbWatch(L"SYSTEST-1"));
    // Already disconnected by the first removal, so this one adds no event.
    session->ConnectionRemoved(usbWatch(L"SYSTEST-1"));
    session->Format();
    EXPECT_EQ(eventsAfterConnect(), (QStringList { "Disconnected", "Error 3|Format to disconnected session|" }));
}

TEST_F(FitnessSessionTest, deleteLaterReportsLast)
{
    openSimulated();
    // release() takes the session out of the fixture, whose destructor would otherwise delete it a
    // second time.
    session.release()->DeleteLater();
    EXPECT_EQ(eventsAfterConnect(), QStringList { "Deleted" });
}

// Whoever hears the last report may free the connection factory and its watchdog thread at
// once: by then the session's connection must be closed and done with the watchdog.
TEST_F(FitnessSessionTest, deleteLaterClosesTheConnectionBeforeItsLastReport)
{
    openFake();
    // Stays -1 if the report never comes, which the check for 0 below then catches.
    int handlesAtLastReport = -1;
    // Runs inside the report itself, so it sees how many handles are open at that moment and not
    // after the call has returned.
    recorder.onReport("Deleted", [&] {
        handlesAtLastReport = FakeHidBus::openHandles();
        // A connection still open would wait for the watchdog thread forever.
        if (handlesAtLastReport == 0)
            endFactory(factory);
    });
    session.release()->DeleteLater();
    EXPECT_EQ(eventsAfterConnect(), QStringList { "Deleted" });
    EXPECT_EQ(handlesAtLastReport, 0);
    EXPECT_EQ(FakeHidBus::openHandles(), 0);
}

// --- REST tunnel -------------------------------------------------------------------------------

// A notification that comes before the connection waits for it is not seen (as on a watch),
// so each comes a little after the prod.
FakeWatch::Notification prodState(std::uint8_t state)
{
    FakeWatch::Notification notification;
    notification.delayMs = 50;
    notification.state = state;
    return notification;
}

TEST_F(FitnessSessionTest, restAnswerIsReadAndDeletedWithProgressUnderTheUrl)
{
    openFake();
    // State 1 does not end the wait; state 4 does, and the answer is then read. Other tests below
    // send 4 alone.
    watch->setProdNotifications({ prodState(1), prodState(4) });
    const std::vector<std::uint8_t> answer(9000, 0xab);
    watch->putFile(0x00890001, answer);
    const QByteArray body(10000, 'q');
    session->RestRequest("/api/version", body);
    // The recorder prints the answer as hex, so 9000 bytes of 0xab become 18000 characters.
    EXPECT_EQ(recorder.events().last(), "RestResponse /api/version " + QStringLiteral("ab").repeated(9000));
    EXPECT_FALSE(watch->hasFile(0x00890001));
    const std::vector<std::uint8_t> request = watch->file(0x00890000); // stays on the watch
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(request.data()), int(request.size())), body);
    const QStringList progress = eventsAfterConnect().filter("Progress");
    EXPECT_FALSE(progress.filter("WriteProgress").isEmpty());
    EXPECT_FALSE(progress.filter("ReadProgress").isEmpty());
    // Progress must carry the URL the caller knows, not the id of the tunnel file being moved.
    for (const QString &event : progress)
        EXPECT_TRUE(event.contains(" /api/version ")) << event.toStdString();
}

// Whether the watch was prodded and no file was opened for reading after that.
testing::AssertionResult proddedAndNothingReadAfter(const FakeWatch &watch)
{
    const std::vector<std::uint8_t> commands = watch.writtenCommands();
    // Command 61 is the prod and 6 opens a file for reading. Counting starts at the first prod, so
    // reads before it do not matter.
    const auto prod = std::find(commands.begin(), commands.end(), 61);
    if (prod == commands.end())
        return testing::AssertionFailure() << "no prod";
    if (std::count(prod, commands.end(), 6) != 0)
        return testing::AssertionFailure() << "a file was opened for reading after the prod";
    return testing::AssertionSuccess();
}

TEST_F(FitnessSessionTest, failedProdGivesError17AndReadsNoAnswer)
{
    openFake();
    // State 5 is the watch's report of failure.
    watch->setProdNotifications({ prodState(5) });
    // An answer lies ready, so a session that read on after the failure would find one and be
    // noticed.
    watch->putFile(0x00890001, { 1 });
    session->RestRequest("/api/1/settings", "req");
    EXPECT_EQ(eventsAfterConnect(), QStringList { "Error 17|REST prodUI|/api/1/settings" });
    EXPECT_TRUE(watch->hasFile(0x00890001));
    EXPECT_TRUE(proddedAndNothingReadAfter(*watch));
}

TEST_F(FitnessSessionTest, silentWatchGivesError17OnceEveryWaitRanOutAndReadsNoAnswer)
{
    openFake();
    // Thirty waits of 10 ms take at least 300 ms; at the usual 1000 ms they would take half a
    // minute.
    CorvelUSBConnection::sProdWaitMs = 10;
    watch->putFile(0x00890001, { 1 }); // an old answer, which must stay unread
    QElapsedTimer timer;
    timer.start();
    session->RestRequest("/api/1/settings", "req");
    EXPECT_GE(timer.elapsed(), 30 * 10); // the request's 30 waits
    EXPECT_EQ(eventsAfterConnect(), QStringList { "Error 17|REST prodUI|/api/1/settings" });
    EXPECT_TRUE(watch->hasFile(0x00890001));
    EXPECT_TRUE(proddedAndNothingReadAfter(*watch));
    // The waits are repeated, the prod is not.
    EXPECT_EQ(watch->prods().size(), 1u);
}

TEST_F(FitnessSessionTest, undeletableAnswerGivesError6AndNoResponse)
{
    openFake();
    watch->setProdNotifications({ prodState(4) });
    watch->putFile(0x00890001, { 1, 2 });
    // Makes the watch turn down the deletion. The answer has been read by then, yet the caller
    // must get the error in place of a response.
    watch->refuse(3);
    session->RestRequest("/api/version", "req");
    EXPECT_EQ(eventsAfterConnect(), QStringList { "Error 6|Delete REST|0x00890001" });
}

TEST_F(FitnessSessionTest, secondRequestReplacesTheFirstRequestFile)
{
    openFake();
    watch->setProdNotifications({ prodState(4) });
    watch->putFile(0x00890001, { 1 });
    session->RestRequest("/a", "first request");
    // Needed again because the first request deleted its answer. The notification set above serves
    // both requests.
    watch->putFile(0x00890001, { 2 });
    session->RestRequest("/b", "second");
    const QStringList events = eventsAfterConnect().filter("RestResponse");
    EXPECT_EQ(events, (QStringList { "RestResponse /a 01", "RestResponse /b 02" }));
    const std::vector<std::uint8_t> request = watch->file(0x00890000);
    // Shorter than the first body, so a leftover tail of the old file would show up here.
    EXPECT_EQ(std::string(request.begin(), request.end()), "second");
}

// --- Connection factory ------------------------------------------------------------------------

TEST_F(FitnessSessionTest, factoryServesOnlyUsbWatches)
{
    DeviceDetails device = usbWatch(L"SYSTEST-1");
    // The id alone would do for a simulated watch; this kind is what makes the factory return
    // null.
    device.connectionKind = 1;
    EXPECT_EQ(factory->createConnection(device, nullptr), nullptr);
    EXPECT_EQ(factory->watchdogThread()->objectName(), "ConnectManager");
    // The thread runs although no connection was made.
    EXPECT_TRUE(factory->watchdogThread()->isRunning());
}

TEST_F(FitnessSessionTest, laterDebugLevelLeavesExistingConnectionsUnchanged)
{
    TestSupport::LogCapture log;
    root.write("SYSTEST-1/devinfo", "{}");
    root.write("SYSTEST-2/devinfo", "{}");
    // Made before the level is raised. Both connections are local, so they close before the
    // fixture ends the factory.
    std::unique_ptr<IWatchConnection> quiet(factory->createConnection(usbWatch(L"SYSTEST-1"), nullptr));
    factory->setDebugLevel(1);
    std::unique_ptr<IWatchConnection> chatty(factory->createConnection(usbWatch(L"SYSTEST-2"), nullptr));
    ASSERT_TRUE(quiet->isConnected());
    ASSERT_TRUE(chatty->isConnected());
    std::vector<WatchFile> files;
    // Drops what connecting logged, leaving just the listings.
    log.clear();
    quiet->ListFiles(files);
    EXPECT_TRUE(log.linesOf("ListFiles").isEmpty());
    chatty->ListFiles(files);
    EXPECT_FALSE(log.linesOf("ListFiles").isEmpty());
}

} // namespace
