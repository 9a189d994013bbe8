/*
 * Runs the USB connection class against a fake HID bus and checks its results, the texts it leaves
 * for LastError and the command numbers the fake watch recorded. The constructor does the whole
 * search and mount, so whatever an open depends on has to be plugged or scripted first. A
 * recording manager takes the place of the use lock and shows which time limits were asked for.
 * The bus and the pause lengths are shared state that the fixture resets around each test. A
 * serial starting with SYSTEST can open a simulated watch in a folder instead, without any HID
 * call.
 */
#include "CorvelUSBConnection.h"

#include "DirListTracker.h"
#include "IConnectionManager.h"
#include "LogCapture.h"
#include "Logger.h"
#include "StringUtils.h"
#include "TempDir.h"
#include "TestWait.h"

#include "FakeHidBus.h"
#include "FakeWatch.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"

#include <hidapi.h>

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <mutex>

using FakeHid::FakeHidBus;
using FakeHid::FakeWatch;
using FakeHid::Report;

namespace {

// The use lock without the watchdog thread; records what the connection asks of it.
class RecordingManager : public IConnectionManager
{
public:
    // The connection gets this manager as a plain pointer and the fixture never deletes it, so it
    // is released through this call. The object must not be touched afterwards.
    void DeleteLater() override { delete this; }
    void SetCallback(ITimeoutCallback *) override {}
    void LockConnection(int timeoutMs) override
    {
        // Taken before the record is written, so entries are added by the lock's holder. The mutex
        // is not recursive: a connection method that locks and then calls another locking method
        // on the same thread has undefined behaviour, typically a hang.
        mLock.lock();
        locks.push_back(timeoutMs);
        timeout = timeoutMs;
    }
    void UnlockConnection() override { mLock.unlock(); }
    void StillUsingConnection() override { ++progress; }
    void CancelTimer() override { ++cancels; }
    int GetTimeout() const override { return timeout; }
    void SetTimeout(int timeoutMs) override
    {
        // Kept in a list of its own, so a test can tell a limit changed later from one given when
        // locking.
        timeout = timeoutMs;
        timeouts.push_back(timeoutMs);
    }

    std::vector<int> locks;
    std::vector<int> timeouts;
    int timeout = 0;
    int progress = 0;
    int cancels = 0;

private:
    std::mutex mLock;
};

// Keeps the done values in call order, so a test can check how often progress was reported as well
// as how far it had got. Totals are kept for writes only.
class RecordingProgress : public IFileProgressCallback
{
public:
    void ReadProgress(const FileProgress &p) override { reads.push_back(p.done); }
    void WriteProgress(const FileProgress &p) override
    {
        writes.push_back(p.done);
        writeTotals.push_back(p.total);
    }
    std::vector<std::uint64_t> reads;
    std::vector<std::uint64_t> writes;
    std::vector<std::uint64_t> writeTotals;
};

std::wstring message(const IWatchConnection &c)
{
    // Passing false leaves the texts in place, so asking for the message does not disturb a later
    // check; true would clear them.
    return c.LastError(false).message;
}

// A pattern that runs through all 256 byte values before it repeats. The report chunks are shorter
// than that, so a chunk that is lost, doubled or swapped changes the content, which a block of
// equal bytes would not show.
QByteArray bytes(int n)
{
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(i * 7 + 3);
    return out;
}

std::vector<std::uint8_t> toVector(const QByteArray &data)
{
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

class WatchConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeHidBus::reset();
        // These pauses are static members, shared by all connections in the process. Short values
        // keep the retry tests quick, and TearDown puts the long ones back so that they don't leak
        // into other tests.
        CorvelUSBConnection::sOpenRoundPauseMs = 20;
        CorvelUSBConnection::sWriteRetryPauseMs = 10;
        CorvelUSBConnection::sPayloadPollPauseMs = 10;
    }
    void TearDown() override
    {
        // The connection goes first, so that anything it writes while closing is still checked for
        // framing errors and its handle is closed before the bus is reset.
        connection.reset();
        if (watch) {
            for (const auto &error : watch->framingErrors())
                ADD_FAILURE() << "framing: " << error;
        }
        FakeHidBus::reset();
        CorvelUSBConnection::sOpenRoundPauseMs = 1000;
        CorvelUSBConnection::sWriteRetryPauseMs = 1000;
        CorvelUSBConnection::sPayloadPollPauseMs = 5000;
    }

    // Has to run before open(), since the constructor looks for the device at once. The serial is
    // the one open() asks for by default, and the version has a shape that GetDeviceInfo accepts.
    void plug(unsigned short productId = 0x7475)
    {
        FakeHid::FakeHidIdentity id;
        id.productId = productId;
        id.serialNumber = std::wstring(kMuid);
        watch = FakeHidBus::plug(id);
        watch->setSwVersion("1.3.251");
    }

    void open(const std::wstring &muid = kMuid, IWatchConnection::Info info = {})
    {
        manager = new RecordingManager;
        // The new connection is built before the old one is destroyed by the assignment. A test
        // that opens twice and needs the old one gone first has to reset it itself.
        connection = std::make_unique<CorvelUSBConnection>(WatchID(muid), manager, info);
    }

    void plugAndOpen(unsigned short productId = 0x7475)
    {
        plug(productId);
        open();
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE(connection->isConnected());
        // Drops the mount command from the record, so that counts and command lists in a test
        // start with the test's own calls.
        watch->clearRecord();
    }

    int count(std::uint8_t command) { return watch->commandCount(command); }

    static constexpr const wchar_t *kMuid = L"WATCH0001";
    std::shared_ptr<FakeWatch> watch;
    RecordingManager *manager = nullptr;
    std::unique_ptr<CorvelUSBConnection> connection;
};

} // namespace

// --- Open -------------------------------------------------------------------------------------

TEST_F(WatchConnection, opensAndMountsTheWatchBySerialNumber)
{
    plug();
    open();
    EXPECT_TRUE(connection->isConnected());
    // 13 is the mount. Nothing else is sent while opening.
    EXPECT_EQ(watch->writtenCommands(), std::vector<std::uint8_t>{13});
    EXPECT_EQ(FakeHidBus::openHandles(), 1);
    connection.reset();
    EXPECT_EQ(FakeHidBus::openHandles(), 0);
}

TEST_F(WatchConnection, shortReportWatchIsFoundOnTheFifthAttempt)
{
    plug(0x7480);
    open();
    EXPECT_TRUE(connection->isConnected());
    // The product ids are tried one after the other and 0x7480 is the fifth, so it is found in the
    // first round, without a pause.
    EXPECT_EQ(FakeHidBus::openCalls(), 5);
}

TEST_F(WatchConnection, noWatchMeansThreeRoundsThenTheMessage)
{
    // Eight products a round. A pause before the first round or after the last would outlast
    // the test's bound; only those after the first and the second round are short.
    const int never = 2 * TestSupport::waitBound();
    CorvelUSBConnection::sOpenRoundPauseMs = never;
    // The first 23 calls set a pause of 1000 ms and the 24th sets the long one again. A pause
    // after the last round would therefore break the upper bound below, as one before the first
    // round would.
    FakeHidBus::setOpenHook([never](unsigned short, const wchar_t *) {
        CorvelUSBConnection::sOpenRoundPauseMs = FakeHidBus::openCalls() + 1 < 24 ? 1000 : never;
    });
    const auto start = std::chrono::steady_clock::now();
    open();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(FakeHidBus::openCalls(), 24);
    // Two pauses of 1000 ms, with 10 ms allowed for timer rounding.
    EXPECT_GE(ms, 1990);
    EXPECT_LT(ms, TestSupport::waitBound());
    EXPECT_EQ(message(*connection), L"Failed to create client connection");
}

TEST_F(WatchConnection, failedMountClosesTheDeviceAgain)
{
    plug();
    // The device opens but refuses the mount, so the handle already exists when the open fails and
    // has to be closed on that path.
    watch->refuse(13);
    open();
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(FakeHidBus::openHandles(), 0);
    const auto error = connection->LastError(false);
    EXPECT_EQ(error.message, L"FileMount in initClient failed");
    EXPECT_EQ(error.hidError, L"LIBUSB_ERROR_PIPE");
    // The step is the text of the failing call, which tells where it stopped even when several
    // calls share a HID error.
    EXPECT_EQ(error.step, L"FileMount()");
}

TEST_F(WatchConnection, systestMuidOpensTheSimulatedWatchInItsFolder)
{
    TestSupport::TempDir folder;
    // The folder named after the serial and its devinfo file are what make this a simulated watch.
    // Its files are stored beside devinfo under their number in hex.
    folder.write("SYSTEST-1/devinfo", R"({"hwRev": 3, "swVer": "1.2.3", "productId": 1, "recoveryMode": 0, "bluetoothVer": 1})");
    IWatchConnection::Info info;
    info.systemTestDir = folder.path().toStdString();
    open(L"SYSTEST-1", info);
    ASSERT_TRUE(connection->isConnected());
    WatchFile file;
    file.mNumber = 0x00b00001;
    file.mData = "simulated";
    ASSERT_TRUE(connection->WriteFile(file, false, nullptr));
    EXPECT_TRUE(folder.exists("SYSTEST-1/0x00b00001"));
    EXPECT_EQ(FakeHidBus::openCalls(), 0);
}

TEST_F(WatchConnection, systestMuidLeavingItsFolderOpensAsAUsbWatch)
{
    TestSupport::TempDir folder;
    IWatchConnection::Info info;
    info.systemTestDir = folder.path().toStdString();
    for (const wchar_t *muid : {L"SYSTEST/../x", L"SYSTEST-2"}) {
        SCOPED_TRACE(std::string(muid, muid + wcslen(muid)));
        FakeHidBus::reset();
        // The two serials fall back to USB for different reasons. The one with a slash has a test
        // folder but would lead out of it; the other has a harmless name but no folder is
        // configured. With nothing plugged, both end after the full 24 attempts.
        open(muid, muid[7] == L'/' ? info : IWatchConnection::Info{});
        EXPECT_FALSE(connection->isConnected());
        EXPECT_EQ(FakeHidBus::openCalls(), 24);
    }
}

TEST_F(WatchConnection, serialsOutsidePrintableAsciiAreRefusedBeforeAnyPath)
{
    TestSupport::TempDir outer;
    outer.write("watches/SYSTEST1/devinfo", "{}");
    outer.write("watches/SYSTEST1/0x00910003", "another watch's file");
    IWatchConnection::Info info;
    // The test folder is one level below the temporary directory, so a file written outside it
    // through ".." still lands where tree() looks.
    info.systemTestDir = outer.filePath("watches").toStdString();
    // Lists paths with sizes, hidden and system entries included, so a created, removed or resized
    // file shows up. Sorting is needed because the iterator promises no order.
    const auto tree = [&] {
        QStringList entries;
        QDirIterator it(outer.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries << it.filePath() + " " + QString::number(it.fileInfo().size());
        }
        entries.sort();
        return entries;
    };
    const QStringList before = tree();
    TestSupport::LogCapture log;

    // Each narrows, one low byte a character, to a path out of the folder (U+012F is "/",
    // U+012E "."), or (U+0100 is NUL) to the folder of the watch SYSTEST1.
    const std::wstring serials[] = { L"SYSTEST1\u012F..\u012F..\u012Foutside", L"SYSTEST1\u0100",
        L"SYSTEST1\u012F\u012E\u012E", L"SYSTEST\u00e9", L"SYSTEST1\n", L"SYSTEST1\u0100\u012Fx" };
    for (const std::wstring &serial : serials) {
        SCOPED_TRACE(Util::logText(serial));
        FakeHidBus::reset();
        open(serial, info);
        EXPECT_FALSE(connection->isConnected());
        EXPECT_EQ(message(*connection), L"Failed to create client connection");
        // Calls on a connection that never opened have to fail cleanly instead of reaching for a
        // missing client.
        EXPECT_FALSE(connection->Reboot());
        std::vector<WatchFile> files;
        EXPECT_FALSE(connection->ListFiles(files));
        EXPECT_EQ(FakeHidBus::openCalls(), 0);
        // Destroyed inside the loop, so that anything done while closing happens before the tree
        // is compared.
        connection.reset();
    }
    EXPECT_EQ(tree(), before);
    const QStringList refused = log.linesOf("CorvelUSBConnection::createClient");
    // One refusal per serial, in the order of the array. Characters that can't be printed are
    // escaped by their full code, so the log shows U+012F and not the slash it would narrow to.
    ASSERT_EQ(refused.size(), int(std::size(serials)));
    EXPECT_EQ(refused[0],
        "Error|Refused the watch SYSTEST1\\x{12f}..\\x{12f}..\\x{12f}outside: its serial number is not printable ASCII");
    EXPECT_EQ(refused[1], "Error|Refused the watch SYSTEST1\\x{100}: its serial number is not printable ASCII");
}

TEST_F(WatchConnection, simulatedWatchWithABadIdentityFailsTheOpen)
{
    TestSupport::TempDir folder;
    // The file is valid JSON, but the revision is a text instead of a number. That fails the open
    // rather than giving a default.
    folder.write("SYSTEST-3/devinfo", R"({"hwRev": "three"})");
    IWatchConnection::Info info;
    info.systemTestDir = folder.path().toStdString();
    open(L"SYSTEST-3", info);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(message(*connection), L"Failed to create client connection");
}

TEST_F(WatchConnection, simulatedWatchAnswersTheRestTunnel)
{
    TestSupport::TempDir folder;
    // An empty object is enough; missing identity fields do not stop the open, unlike fields of
    // the wrong type.
    folder.write("SYSTEST-4/devinfo", "{}");
    IWatchConnection::Info info;
    info.systemTestDir = folder.path().toStdString();
    open(L"SYSTEST-4", info);
    ASSERT_TRUE(connection->isConnected());

    protobuf::http::HttpMessage message;
    auto *get = message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
    get->set_method(protobuf::http::HttpMessage::HTTP_METHOD_GET);
    get->set_url("/api/version");
    const std::string body = message.SerializeAsString();
    WatchFile request;
    request.mNumber = 0x00890000;
    request.mData = QByteArray(body.data(), int(body.size()));
    request.mSize = request.mData.size();
    WatchFile response;
    response.mNumber = 0x00890001;

    // The order is the tunnel's protocol: store the request file, prod the watch with it, then
    // fetch the answer from the next file number and delete it. Before the prod there is no answer
    // to read.
    ASSERT_TRUE(connection->WriteFile(request, true, nullptr));
    ASSERT_TRUE(connection->ProdUI(1, request, 30));
    ASSERT_TRUE(connection->ReadFile(response, nullptr));
    ASSERT_TRUE(connection->DoDeleteFile(response));

    protobuf::http::HttpMessage reply;
    ASSERT_TRUE(reply.ParseFromArray(response.mData.constData(), response.mData.size()));
    ASSERT_EQ(reply.wrapper_size(), 2);
    // The answer is in the second of the two wrappers, so the index is 1.
    const auto &answer = reply.wrapper(1).packet().contents().response();
    EXPECT_EQ(answer.status(), 200);
    EXPECT_EQ(answer.GetExtension(protobuf::http::ApiVersion::response).api().endpoints_size(), 1);
    // The request stays in the folder; only the response was deleted.
    EXPECT_TRUE(folder.exists("SYSTEST-4/0x00890000"));
    EXPECT_FALSE(folder.exists("SYSTEST-4/0x00890001"));
}

// --- Device information -----------------------------------------------------------------------

TEST_F(WatchConnection, deviceInformationOfANormalWatch)
{
    plugAndOpen();
    watch->setProductIdWord(0x7475);
    watch->setHwRevision(5);
    watch->setBleVersion(12);
    // The pair is external state first, internal second, as the two checks below show.
    watch->setVolumeStates({{2, 1}});
    // The presence of this file is what marks the watch as already set up; without it the watch
    // counts as being in first use.
    watch->putFile(0x00F20000, {1});
    FitnessDeviceInfo info;
    ASSERT_TRUE(connection->GetDeviceInfo(info));
    EXPECT_FALSE(info.inRecoveryMode());
    EXPECT_EQ(info.getProductId(), "0x7475");
    EXPECT_EQ(info.getHwRevision(), "0x5");
    EXPECT_EQ(info.getBLEVersion(), 12u);
    EXPECT_EQ(info.getSwVersion(), "1.3.251");
    EXPECT_EQ(info.getIntVolStatus(), 1u);
    EXPECT_EQ(info.getExtVolStatus(), 2u);
    EXPECT_FALSE(info.isFirstUse());
}

TEST_F(WatchConnection, versionBytesThatAreNoUtf8GiveARecordThatSurvivesSaveAndLoad)
{
    plugAndOpen();
    watch->setSwVersion("1.3\xff\xfe");
    FitnessDeviceInfo info(L"WATCH0001");
    // Refused as a version, kept in the record as the watch sent it, made well-formed.
    EXPECT_FALSE(connection->GetDeviceInfo(info));
    // Two bad bytes give two replacement characters, each ef bf bd in UTF-8. Raw bytes could not
    // be relied on to survive the saved record.
    EXPECT_EQ(info.getSwVersion(), "1.3\xef\xbf\xbd\xef\xbf\xbd");
    FitnessDeviceInfo loaded;
    ASSERT_TRUE(loaded.deserialize(info.serialize()));
    EXPECT_EQ(loaded, info);
    EXPECT_EQ(loaded.getSessionID(), info.getSessionID());
}

TEST_F(WatchConnection, watchWithoutPreferencesIsInFirstUse)
{
    plugAndOpen();
    FitnessDeviceInfo info;
    ASSERT_TRUE(connection->GetDeviceInfo(info));
    EXPECT_TRUE(info.isFirstUse());
}

struct VersionCase
{
    const char *version;
    bool accepted;
};

class WatchConnectionVersion : public WatchConnection, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(WatchConnectionVersion, firmwareVersionShape)
{
    plugAndOpen();
    watch->setSwVersion(GetParam().version);
    FitnessDeviceInfo info;
    EXPECT_EQ(connection->GetDeviceInfo(info), GetParam().accepted);
    // Holds for refused versions too: the text is stored although the call fails, so a caller must
    // go by the result and not by whether a version is there.
    EXPECT_EQ(info.getSwVersion(), GetParam().version);
}

// Three numbers with dots between them. The last may have three digits, as in 251, but not four; a
// leading letter or a missing part is refused.
INSTANTIATE_TEST_SUITE_P(Versions, WatchConnectionVersion,
                         ::testing::Values(VersionCase{"1.3.251", true}, VersionCase{"1.1.1", true},
                                           VersionCase{"99.99.99", true}, VersionCase{"1.10.1234", false},
                                           VersionCase{"v1.2.3", false}, VersionCase{"1.1", false}));

TEST_F(WatchConnection, failedVersionReadGivesZeros)
{
    plugAndOpen();
    watch->refuse(33);
    FitnessDeviceInfo info;
    EXPECT_FALSE(connection->GetDeviceInfo(info));
    // A read that fails leaves a placeholder, not an empty text, and differs in its message from a
    // version of the wrong shape.
    EXPECT_EQ(info.getSwVersion(), "0.0.0");
    EXPECT_EQ(message(*connection), L"GetSwVersion failed");
}

TEST_F(WatchConnection, recoveryModeFromTheTwoProbes)
{
    plugAndOpen();
    // One refused probe is not enough. This refusal stays in force below, so when command 21 is
    // refused too, both probes fail and the watch counts as recovering.
    watch->refuse(34);
    FitnessDeviceInfo info;
    ASSERT_TRUE(connection->GetDeviceInfo(info));
    EXPECT_FALSE(info.inRecoveryMode());

    watch->refuse(21);
    watch->clearRecord();
    FitnessDeviceInfo recovering;
    ASSERT_TRUE(connection->GetDeviceInfo(recovering));
    EXPECT_TRUE(recovering.inRecoveryMode());
    EXPECT_EQ(count(33), 0);  // a recovering watch reports its product id only
    EXPECT_EQ(count(32), 1);
}

TEST_F(WatchConnection, crcStaysOffWhenOnlyTheVolumeProbeAnswers)
{
    plugAndOpen();
    // 52 is the CRC command. GetDeviceInfo finds it refused and later reads then skip the check; a
    // read that still asked would show in the count.
    watch->refuse(52);
    FitnessDeviceInfo info;
    ASSERT_TRUE(connection->GetDeviceInfo(info));
    watch->putFile(0x00120001, toVector(bytes(10)));
    watch->clearRecord();
    WatchFile file;
    file.mNumber = 0x00120001;
    ASSERT_TRUE(connection->ReadFile(file, nullptr));
    EXPECT_EQ(count(52), 0);
}

TEST_F(WatchConnection, lastErrorClearsItsTextsButKeepsTheStep)
{
    plugAndOpen();
    WatchFile missing;
    missing.mNumber = 0x00120009;
    EXPECT_FALSE(connection->StatFile(missing));
    // The first call returns the texts and clears them, so the second sees them empty. The step is
    // left alone and must not be taken as a sign of a new error.
    const auto first = connection->LastError(true);
    EXPECT_EQ(first.message, L"FileOpenForRead for file stat");
    EXPECT_EQ(first.step, L"FileOpenForRead(file.mNumber)");
    const auto second = connection->LastError(true);
    EXPECT_EQ(second.message, L"");
    EXPECT_EQ(second.hidError, L"");
    EXPECT_EQ(second.step, L"FileOpenForRead(file.mNumber)");
}

TEST_F(WatchConnection, timeoutRecordsItsMessage)
{
    plugAndOpen();
    connection->Timeout();
    EXPECT_EQ(message(*connection), L"Connection timeout. Please REMOVE and REINSERT the device");
}

TEST_F(WatchConnection, listingGivesTheWatchOrder)
{
    plugAndOpen();
    // Stored with the higher number first, so the order checked below can't come from the order of
    // these two calls.
    watch->putFile(0x00910002, toVector(bytes(5)));
    watch->putFile(0x00120001, toVector(bytes(3)));
    std::vector<WatchFile> files;
    ASSERT_TRUE(connection->ListFiles(files));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].mNumber, 0x00120001u);
    EXPECT_EQ(files[1].mSize, 5u);
}

// --- Reads ------------------------------------------------------------------------------------

TEST_F(WatchConnection, emptyFileIsReadWithoutAReadCommand)
{
    plugAndOpen();
    watch->putFile(0x00120001, {});
    WatchFile file;
    file.mNumber = 0x00120001;
    ASSERT_TRUE(connection->ReadFile(file, nullptr));
    // Open, size and close. With a size of 0 the read command, 7, is left out, but the file still
    // has to be closed.
    EXPECT_EQ(watch->writtenCommands(), (std::vector<std::uint8_t>{6, 5, 12}));
}

TEST_F(WatchConnection, readReportsProgressEveryEightKilobytes)
{
    plugAndOpen();
    const QByteArray content = bytes(20000);
    watch->putFile(0x00910001, toVector(content));
    WatchFile file;
    file.mNumber = 0x00910001;
    RecordingProgress progress;
    ASSERT_TRUE(connection->ReadFile(file, &progress));
    EXPECT_EQ(count(7), 83);
    // A read brings 242 bytes, so 20000 bytes take 83. Progress is due once 8192 more bytes have
    // come: 33 reads give 7986, 34 give 8228, and 68 give 16456. The remaining 3544 bytes stay
    // below the step and are not reported.
    EXPECT_EQ(progress.reads, (std::vector<std::uint64_t>{8228, 16456}));
    EXPECT_EQ(file.mData, content);
    EXPECT_EQ(file.mSize, 20000u);
    // A finished read also hands its content to the tracker, under the watch's serial.
    EXPECT_TRUE(DirListTracker::seenFileContents(kMuid, content));
}

TEST_F(WatchConnection, crcMismatchIsFoundAfterTheClose)
{
    plugAndOpen();
    FitnessDeviceInfo info;
    watch->putFile(0x00F20000, {});
    // Needed before the read, because this call decides whether reads check the CRC at all.
    ASSERT_TRUE(connection->GetDeviceInfo(info));
    watch->putFile(0x00120001, toVector(bytes(300)));
    // Payload bytes start at report index 4, after the header. One flipped bit in the CRC reply is
    // enough for a mismatch.
    watch->setReplyEditor(52, [](Report &r) { r[4 + 11] ^= 1; });
    watch->clearRecord();
    WatchFile file;
    file.mNumber = 0x00120001;
    EXPECT_FALSE(connection->ReadFile(file, nullptr));
    EXPECT_EQ(message(*connection), L"Read File CRC mismatch");
    // The last command is the close and there is just one, so the comparison neither leaves the
    // file open nor closes it twice.
    EXPECT_EQ(watch->writtenCommands().back(), 12);
    EXPECT_EQ(count(12), 1);
}

TEST_F(WatchConnection, shortReadFailsAndClosesTheFile)
{
    plugAndOpen();
    watch->putFile(0x00120001, toVector(bytes(300)));
    // Clears the low byte of the returned byte count. A read brings at most 242 bytes, which fits
    // in that byte, so the count becomes 0. Without a check for this the read loop would make no
    // progress.
    watch->setReplyEditor(7, [](Report &r) { r[4 + 7] = 0; });
    WatchFile file;
    file.mNumber = 0x00120001;
    EXPECT_FALSE(connection->ReadFile(file, nullptr));
    EXPECT_EQ(message(*connection), L"Read File got ZERO bytes");
    EXPECT_EQ(watch->writtenCommands().back(), 12);
}

TEST_F(WatchConnection, implausibleSizeFailsBeforeAnyRead)
{
    plugAndOpen();
    watch->putFile(0x00120001, toVector(bytes(10)));
    // The size is a big-endian word in payload bytes 12 to 15, so this sets its top byte. The
    // limit has to apply before the data is fetched.
    watch->setReplyEditor(5, [](Report &r) { r[4 + 12] = 0x20; });  // 512 MiB
    WatchFile file;
    file.mNumber = 0x00120001;
    EXPECT_FALSE(connection->ReadFile(file, nullptr));
    EXPECT_EQ(message(*connection), L"Read File size too large");
    EXPECT_EQ(count(7), 0);
}

// --- Writes -----------------------------------------------------------------------------------

TEST_F(WatchConnection, writeReportsProgressEveryFourKilobytes)
{
    plugAndOpen();
    WatchFile file;
    file.mNumber = 0x00120001;
    file.mData = bytes(10000);
    RecordingProgress progress;
    ASSERT_TRUE(connection->WriteFile(file, false, &progress));
    EXPECT_EQ(count(4), 41);
    // An append carries 246 bytes, so 10000 bytes take 41. The step is 4096: 16 appends give 3936,
    // 17 give 4182, and 34 give 8364. The last 1636 bytes are not reported.
    EXPECT_EQ(progress.writes, (std::vector<std::uint64_t>{4182, 8364}));
    EXPECT_EQ(watch->file(0x00120001), toVector(file.mData));
}

TEST_F(WatchConnection, failedCreateIsTriedAgain)
{
    plugAndOpen();
    int creates = 0;
    watch->setReplyEditor(2, [&creates](Report &r) {
        if (++creates == 1)
            r[4 + 19] = 1;
    });
    WatchFile file;
    file.mNumber = 0x00120001;
    file.mData = bytes(100);
    ASSERT_TRUE(connection->WriteFile(file, false, nullptr));
    EXPECT_EQ(count(2), 2);
    EXPECT_EQ(count(6), 2);  // each attempt first stats the old file for its delete
}

TEST_F(WatchConnection, everyAppendFailingGivesUpAfterThreeAttempts)
{
    plugAndOpen();
    watch->setReplyEditor(4, [](Report &r) { r[4 + 19] = 1; });
    WatchFile file;
    file.mNumber = 0x00120001;
    file.mData = bytes(100);
    EXPECT_FALSE(connection->WriteFile(file, false, nullptr));
    EXPECT_EQ(count(2), 3);
    EXPECT_EQ(count(4), 3);
    // The first attempt finds no old file, so its stat has nothing to close. Its create leaves one
    // behind, and the two later attempts close it after their stat.
    EXPECT_EQ(count(12), 3 + 2);  // after each failed append, and the stats of the later deletes
    EXPECT_EQ(message(*connection), L"FileAppend during write file");
}

TEST_F(WatchConnection, verifiedWriteReadsTheFileBack)
{
    plugAndOpen();
    WatchFile file;
    file.mNumber = 0x00120001;
    file.mData = bytes(1000);
    RecordingProgress progress;
    ASSERT_TRUE(connection->WriteFile(file, true, &progress));
    // Reading 1000 bytes back at 242 a read takes five reads, the last with 32 bytes.
    EXPECT_EQ(count(7), 5);
}

TEST_F(WatchConnection, readBackOneByteShortFailsTheVerify)
{
    plugAndOpen();
    watch->setReplyEditor(5, [](Report &r) {
        // Lowers the reported size from 100 to 99. The guard keeps a low byte of 0 from wrapping
        // to 255, which would make the file longer.
        if (r[4 + 15] > 0)
            --r[4 + 15];
    });
    WatchFile file;
    file.mNumber = 0x00120001;
    file.mData = bytes(100);
    EXPECT_FALSE(connection->WriteFile(file, true, nullptr));
    EXPECT_EQ(message(*connection), L"WriteFile verify failed");
}

TEST_F(WatchConnection, golfPayloadIdleFailsAtOnce)
{
    plugAndOpen();
    watch->setPayloadStates({{1, 0, 0}});
    WatchFile file;
    file.mNumber = 0x00b00005;
    file.mData = bytes(100);
    EXPECT_FALSE(connection->WriteFile(file, false, nullptr));
    EXPECT_EQ(message(*connection), L"Golf Payload: Idle");
    // A file with this number is not finished when its bytes are stored: the watch is told to
    // process it and its state is then polled with command 51. An idle state ends the write after
    // one poll, without another attempt.
    EXPECT_EQ(watch->runTests(), std::vector<std::string>{"ProcPld"});
    EXPECT_EQ(count(51), 1);
}

TEST_F(WatchConnection, golfPayloadProcessingReportsEachPoll)
{
    plugAndOpen();
    // Each entry is a state, the parts done and the parts in all; 6 means still working and 7
    // finished.
    watch->setPayloadStates({{6, 1, 4}, {6, 3, 4}, {7, 4, 4}});
    WatchFile file;
    file.mNumber = 0x00b00005;
    file.mData = bytes(400);
    RecordingProgress progress;
    ASSERT_TRUE(connection->WriteFile(file, false, &progress));
    EXPECT_EQ(count(51), 3);
    // Processing counts as a second pass over the file: 400 bytes sent plus 400 * 1/4 gives 500,
    // then 700 and 800. The total stays at 400, so done runs past it and a progress display has to
    // allow for that.
    EXPECT_EQ(progress.writes, (std::vector<std::uint64_t>{500, 700, 800}));
    EXPECT_EQ(progress.writeTotals.back(), 400u);
}

// --- Watch operations -------------------------------------------------------------------------

TEST_F(WatchConnection, deleteRaisesTheTimeLimitForItsSizeAndRestoresIt)
{
    plugAndOpen();
    watch->putFile(0x00120001, std::vector<std::uint8_t>(123456));
    WatchFile file;
    file.mNumber = 0x00120001;
    ASSERT_TRUE(connection->DoDeleteFile(file));
    // The limit grows by one second per full 1000 bytes: 123456 bytes give 123 seconds on top of
    // the usual 30, so 153000 ms. It must go back to 30000 afterwards, or later calls would wait
    // too long.
    EXPECT_EQ(manager->timeouts, (std::vector<int>{153000, 30000}));
    EXPECT_FALSE(watch->hasFile(0x00120001));
}

TEST_F(WatchConnection, deleteOfAMissingFileFailsWithTheStatMessage)
{
    plugAndOpen();
    WatchFile file;
    file.mNumber = 0x00120001;
    EXPECT_FALSE(connection->DoDeleteFile(file));
    EXPECT_EQ(message(*connection), L"FileOpenForRead for file stat");
    // The stat fails first, so no delete command is sent for a file that isn't there.
    EXPECT_EQ(count(3), 0);
}

TEST_F(WatchConnection, clockSplitsAtTheLargestInt)
{
    plugAndOpen();
    ASSERT_TRUE(connection->SetTime(1700000000));
    EXPECT_EQ(watch->clock().seclo, 1700000000);
    EXPECT_EQ(watch->clock().sechi, 0);
    // The first field is the low part and the second counts how often the largest int fits in: 1 *
    // 2147483647 + 5 is 2147483652. That no longer fits the int result, so the expected value is
    // the wrapped one, -2147483644.
    watch->setClock({5, 1, 0, 0, 0});
    int seconds = 0;
    ASSERT_TRUE(connection->GetTime(seconds));
    EXPECT_EQ(seconds, static_cast<int>(0x7FFFFFFFu + 5u));
}

TEST_F(WatchConnection, formatHoldsTheLockLonger)
{
    plugAndOpen();
    ASSERT_TRUE(connection->Format());
    // Five minutes are given with the lock itself, so the limit holds from the start of the call.
    EXPECT_EQ(manager->locks.back(), 300000);
}

TEST_F(WatchConnection, hardwareResetSucceedsOnTheTransportModeAlone)
{
    plugAndOpen();
    // The reset command fails and leaves its message, yet the call succeeds because the transport
    // mode was set. The message alone is therefore no sign of failure here.
    watch->refuse(30);
    std::string status = "unchanged";
    EXPECT_TRUE(connection->HardwareReset(status));
    EXPECT_EQ(status, "unchanged");
    EXPECT_EQ(message(*connection), L"ResetGSD");
    EXPECT_EQ(watch->transportModeCount(), 1);
}

TEST_F(WatchConnection, ephemerisStateFromTheDecodedFile)
{
    plugAndOpen();
    bool notDecoded = false;
    ASSERT_TRUE(connection->GetEphemerisState(notDecoded));
    EXPECT_TRUE(notDecoded);
    // A missing decoded file is an answer, not an error, so the failed lookup must not leave its
    // message behind.
    EXPECT_EQ(message(*connection), L"");
    watch->putFile(0x00010101, {1});
    ASSERT_TRUE(connection->GetEphemerisState(notDecoded));
    EXPECT_FALSE(notDecoded);
    std::string status;
    ASSERT_TRUE(connection->UpdateEphemeris(status));
    EXPECT_EQ(status, "OK");
}

TEST_F(WatchConnection, settingsReadTheTimeThenTheBattery)
{
    plugAndOpen();
    watch->setClock({1234, 0, 0, 0, 0});
    watch->setBattery(3800, 42, 1, 0);
    SessionSettings request;
    request.retrieveTime().retrieveBatteryInfo();
    SessionSettings answer;
    // Locks taken while opening are dropped from the record, so the count below covers this call
    // alone.
    manager->locks.clear();
    ASSERT_TRUE(connection->GetSettings(request, answer));
    EXPECT_EQ(answer.getTime(), 1234);
    EXPECT_EQ(answer.getBatteryPercent(), 42);
    EXPECT_TRUE(answer.getBatteryCharging());
    // Time and battery are fetched under a lock each, so another user of the connection may get in
    // between them.
    EXPECT_EQ(manager->locks.size(), 2u);
}

TEST_F(WatchConnection, prodOnASilentWatchTimesOut)
{
    plugAndOpen();
    WatchFile file;
    file.mNumber = 0x00890000;
    // No notifications are set, so the wait runs its full length; the limit is kept at 1 for that
    // reason.
    EXPECT_FALSE(connection->ProdUI(1, file, 1));
    EXPECT_EQ(message(*connection), L"ProdUI TIMEOUT");
}

TEST_F(WatchConnection, prodCompletesWithTheLastNotificationsData)
{
    plugAndOpen();
    FakeWatch::Notification progress;
    progress.state = 1;
    progress.delayMs = 50;
    progress.data = {9, 9, 9, 9, 9, 9, 9, 9};
    FakeWatch::Notification done;
    done.state = 4;
    done.data = {1, 2, 3, 4, 5, 6, 7, 8};
    // States 1 and 4 stand for progress and completion. The two progress notifications must
    // neither end the wait nor leave their nines in the result.
    watch->setProdNotifications({progress, progress, done});
    WatchFile file;
    file.mNumber = 0x00890000;
    ASSERT_TRUE(connection->ProdUI(1, file, 30));
    EXPECT_EQ(file.mData, QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    const auto prods = watch->prods();
    ASSERT_EQ(prods.size(), 1u);
    // The file number goes out as a big-endian word from byte 16, so 0x00890000 has its 0x89 at
    // byte 17.
    EXPECT_EQ(prods[0][17], 0x89);
}

TEST_F(WatchConnection, prodFailureStateFails)
{
    plugAndOpen();
    FakeWatch::Notification failed;
    // State 5 ends the wait at once with a message of its own, so a failure can be told from a
    // timeout.
    failed.state = 5;
    failed.delayMs = 50;
    watch->setProdNotifications({failed});
    WatchFile file;
    EXPECT_FALSE(connection->ProdUI(1, file, 30));
    EXPECT_EQ(message(*connection), L"ProidUI FAILED");
}

namespace {

// What the process log gained while `action` ran.
template <typename Action>
QByteArray logDuring(Action action)
{
    // The log's file name belongs to the whole process. It is set only when empty, so an earlier
    // choice stays, and the random part keeps parallel runs apart.
    if (Logger::GetLoggerFileName().isEmpty())
        Logger::SetLoggerFileName(QDir::temp().filePath("tether-connection-" + QUuid::createUuid().toString(QUuid::Id128) + ".txt"));
    QFile log(Logger::GetLoggerFileName());
    // Remembers the size first, because earlier tests may have written to the same file and their
    // lines must not count.
    const qint64 before = log.exists() ? log.size() : 0;
    action();
    // A log that was never created can't be opened and gives an empty result, which is what a test
    // for silence expects.
    if (!log.open(QIODevice::ReadOnly))
        return QByteArray();
    log.seek(before);
    return log.readAll();
}

} // namespace

TEST_F(WatchConnection, withoutDebugBitNothingIsLogged)
{
    plugAndOpen();
    const QByteArray lines = logDuring([&] {
        WatchFile file;
        file.mNumber = 0x00120001;
        connection->StatFile(file);
        connection->Timeout();
    });
    EXPECT_FALSE(lines.contains("CONNECTION TIMEOUT"));
    EXPECT_FALSE(lines.contains("CorvelLib"));
    // The debug bit governs the log alone; the message for the caller is recorded either way.
    EXPECT_EQ(message(*connection), L"Connection timeout. Please REMOVE and REINSERT the device");
}

TEST_F(WatchConnection, debugBitLogsTheTimeoutAndDrainsTheProtocolLog)
{
    plug();
    IWatchConnection::Info info;
    info.debugLevel = 1;
    // Opened by hand because plugAndOpen() takes no connection info.
    open(kMuid, info);
    ASSERT_TRUE(connection->isConnected());
    watch->putFile(0x00120001, {});
    const QByteArray lines = logDuring([&] {
        WatchFile file;
        file.mNumber = 0x00120001;
        EXPECT_TRUE(connection->DoDeleteFile(file));
        connection->Timeout();
    });
    // The protocol log is drained by the inner delete method, so its lines carry that name and not
    // the public one.
    EXPECT_TRUE(lines.contains("|CorvelUSBConnection::DoDeleteFile_nolock|CorvelLib: ")) << lines.constData();
    EXPECT_TRUE(lines.contains("FileDelete 0x00120001"));
    EXPECT_TRUE(lines.contains("|999|"));
    EXPECT_TRUE(lines.contains("|Timeout|WATCH0001: XXXXXX CONNECTION TIMEOUT XXXX"));
}
