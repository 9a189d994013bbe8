/*
 * These tests drive CorvelTestClient, a watch client that works on a plain folder, and compare
 * what its calls return with what lies in that folder. A test first puts files such as "devinfo"
 * in place and then builds a client, because device details are read at construction, while
 * listings look at the folder when called. File access goes through ids that the client must know,
 * so several tests depend on whether a file was created or listed through the client, or just
 * dropped into the folder. The later tests cover odd folder entries, symbolic links, and REST
 * requests answered through a pair of files.
 */
#include "CorvelTestClient.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "TestWait.h"

#include "apiversion.pb.h"
#include "httpmessage.pb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <gtest/gtest.h>
#include <json/json.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

using TestSupport::TempDir;

// GoogleTest builds a new fixture object for each test, so each test starts with its own folder
// and no state passes from one to the next.
class SimulatedWatch : public testing::Test
{
protected:
    // Each call gives an independent client on the same folder. A test that changes "devinfo" has
    // to call this again to see values that a running client keeps in memory.
    std::unique_ptr<CorvelTestClient> makeClient()
    {
        return std::make_unique<CorvelTestClient>("SYSTEST1", mDir.path().toStdString());
    }

    void writeDevInfo(const QByteArray &json) { mDir.write("devinfo", json); }

    // Parses the file on disk instead of asking the client, so a test sees what was really written
    // out. EXPECT is used because ASSERT cannot return from a function with a result; after a
    // parse error the test is marked failed and still gets a value.
    Json::Value storedDevInfo() const
    {
        Json::Value root;
        std::istringstream in(mDir.read("devinfo").toStdString());
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
        return root;
    }

    // Writes the bytes through create, appends of at most 255 bytes, and close.
    bool writeFile(CorvelTestClient &client, unsigned int id, const QByteArray &bytes)
    {
        // The create call is given the full size up front, although the bytes follow in pieces.
        if (!client.CorvelClient_FileCreate(id, unsigned(bytes.size())))
            return false;
        // The append call takes its length as an unsigned char, so 255 is the largest piece: 700
        // bytes go as 255, 255 and 190. Empty input skips the loop and leaves a file that was
        // created and closed. A failed append returns at once, without the close.
        for (int at = 0; at < bytes.size(); at += 255) {
            const QByteArray chunk = bytes.mid(at, 255);
            if (!client.CorvelClient_FileAppend(id, reinterpret_cast<const unsigned char *>(chunk.constData()),
                    static_cast<unsigned char>(chunk.size())))
                return false;
        }
        return client.CorvelClient_FileClose(id);
    }

    // Gives an empty result both for a file that cannot be opened and for one without contents, so
    // tests that care about the difference check the open call themselves.
    QByteArray readFile(CorvelTestClient &client, unsigned int id)
    {
        QByteArray result;
        if (!client.CorvelClient_FileOpenForRead(id))
            return result;
        unsigned char buffer[255];
        unsigned count = 0;
        // A successful read of zero bytes marks the end. A read that fails part way also ends the
        // loop, and the caller then gets the bytes collected so far.
        while (client.CorvelClient_FileRead(id, buffer, 255, &count) && count > 0)
            result.append(reinterpret_cast<const char *>(buffer), int(count));
        client.CorvelClient_FileClose(id);
        return result;
    }

    // Belongs to the fixture, so it outlives the clients that the test bodies hold as locals.
    TempDir mDir;
};

TEST_F(SimulatedWatch, emptyFolderListsNothingAndUsesMissingDevinfoDefaults)
{
    auto client = makeClient();
    std::vector<_CorvelClient_stat> list;
    EXPECT_TRUE(client->CorvelClient_DirList(0, 0, list));
    EXPECT_TRUE(list.empty());
    unsigned mode = 0;
    client->CorvelClient_GetRecoverMode(mode);
    // Without a "devinfo" the mode is 1 and the version "0.0.0"; an empty JSON object gives 0 and
    // "" instead, as the next test shows.
    EXPECT_EQ(mode, 1u);
    // Room for 50 characters and the terminator. The "x" makes a call that leaves the buffer alone
    // show up.
    char version[51] = "x";
    EXPECT_TRUE(client->CorvelClient_GetSwVersion(version));
    EXPECT_STREQ(version, "0.0.0");
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SimulatedWatch, emptyObjectDevinfoGivesParsedDefaults)
{
    writeDevInfo("{}");
    auto client = makeClient();
    unsigned mode = 9;
    client->CorvelClient_GetRecoverMode(mode);
    EXPECT_EQ(mode, 0u);
    char version[51] = "x";
    client->CorvelClient_GetSwVersion(version);
    EXPECT_STREQ(version, "");
    ICorvelClient::BatteryState battery;
    client->CorvelClient_ShowVoltageVbat(battery);
    EXPECT_EQ(battery.percent, 100);
    // Charging follows from the percentage: the default of 100 counts as full, so the flag is 0.
    EXPECT_EQ(battery.charging, 0);
    EXPECT_TRUE(client->isConnected());

    // The REST status shows in the rewritten "devinfo".
    ASSERT_TRUE(writeFile(*client, 0x000000f0, "fw"));
    // A reboot rewrites "devinfo" when the file 0x000000f0 was written before it. Without that
    // file "devinfo" stays as it was, and the default status would not show there.
    ASSERT_TRUE(client->CorvelClient_Reboot());
    EXPECT_EQ(storedDevInfo()["RESTResponse"].asInt(), 200);
}

TEST_F(SimulatedWatch, malformedDevinfoCountsAsMissing)
{
    // The text breaks off after the colon and does not parse. Mode 1 is the value for a missing
    // file, where a readable object without the member would give 0.
    writeDevInfo("{\"swVer\": ");
    auto client = makeClient();
    unsigned mode = 0;
    client->CorvelClient_GetRecoverMode(mode);
    EXPECT_EQ(mode, 1u);
}

TEST_F(SimulatedWatch, devinfoMemberOfWrongTypeThrowsFromConstructor)
{
    // This is valid JSON, so it is not treated like a missing file: the text where a number
    // belongs makes the construction fail. The type of the exception is left open.
    writeDevInfo(R"({"hwRev": "five"})");
    EXPECT_ANY_THROW(makeClient());
}

TEST_F(SimulatedWatch, reportsIdentityFromDevinfo)
{
    writeDevInfo(R"({"hwRev": 5, "swVer": "1.3.251", "productId": 3001, "bluetoothVer": 12, "recoveryMode": 1})");
    auto client = makeClient();
    unsigned value = 0;
    client->CorvelClient_GetProductId(value);
    // The product id comes back with its four bytes reversed: 3001 is 0x00000BB9, which turns into
    // 0xB90B0000. The other numbers are passed on unchanged.
    EXPECT_EQ(value, 0xB90B0000u);
    client->CorvelClient_GetHwRevision(value);
    EXPECT_EQ(value, 5u);
    client->CorvelClient_ShowBluetoothVersion(value);
    EXPECT_EQ(value, 12u);
    client->CorvelClient_GetRecoverMode(value);
    EXPECT_EQ(value, 1u);
    char version[51] = {};
    client->CorvelClient_GetSwVersion(version);
    EXPECT_STREQ(version, "1.3.251");
}

TEST_F(SimulatedWatch, softwareVersionIsCutToFiftyCharacters)
{
    writeDevInfo(("{\"swVer\": \"" + std::string(60, '7') + "\"}").c_str());
    auto client = makeClient();
    // Left uninitialised, so the terminator after the 50th character has to come from the call;
    // the stored version has 60.
    char version[51];
    client->CorvelClient_GetSwVersion(version);
    EXPECT_EQ(std::string(version), std::string(50, '7'));
}

TEST_F(SimulatedWatch, chargingUnlessFull)
{
    writeDevInfo(R"({"batteryPercent": 99})");
    auto client = makeClient();
    ICorvelClient::BatteryState battery;
    EXPECT_TRUE(client->CorvelClient_ShowVoltageVbat(battery));
    // The voltage reads 100 while the percentage is 99, so it is not a copy of the percentage.
    EXPECT_EQ(battery.millivolts, 100u);
    EXPECT_EQ(battery.percent, 99);
    EXPECT_EQ(battery.charging, 1);
    EXPECT_EQ(battery.error, 0);
}

TEST_F(SimulatedWatch, failToConnectAcceptsNumberOrBoolean)
{
    // The file is rewritten before each new client, since the setting is taken up when a client is
    // built.
    writeDevInfo(R"({"failToConnect": 1})");
    EXPECT_FALSE(makeClient()->isConnected());
    writeDevInfo(R"({"failToConnect": true})");
    EXPECT_FALSE(makeClient()->isConnected());
    writeDevInfo(R"({"failToConnect": false})");
    EXPECT_TRUE(makeClient()->isConnected());
}

TEST_F(SimulatedWatch, readDelayHoldsEachFileBeforeItOpens)
{
    writeDevInfo(R"({"readDelayMs": 200})");
    auto client = makeClient();
    // Writing through the client also makes the id known to it; a file it does not know would not
    // open.
    ASSERT_TRUE(writeFile(*client, 0x00b10001, "steps"));
    // The clock starts after the write, so just the read is timed. The check is a lower bound on a
    // steady clock, so neither a slow machine nor a changed system time can make it fail.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readFile(*client, 0x00b10001), "steps");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST_F(SimulatedWatch, fixedAnswers)
{
    auto client = makeClient();
    EXPECT_EQ(client->getMaxReadLen(), 0xFFFFFFFFu);
    EXPECT_EQ(client->getMaxAppendLen(), 0xFFFFFFFFu);
    EXPECT_EQ(client->CorvelClient_GetHidHandle(), nullptr);
    EXPECT_FALSE(client->CorvelClient_TryCmdSupported(52));
    for (unsigned char command : { 21, 34, 35, 40, 54 })
        EXPECT_TRUE(client->CorvelClient_TryCmdSupported(command)) << int(command);
    // The fields start non-zero, so a crc of 0 proves that the call stored it. The call succeeds
    // although the folder holds no such file.
    _CvlFileCrcResponse crc { 1, 2, 3 };
    EXPECT_TRUE(client->CorvelClient_FileCrc(0x00910003, &crc));
    EXPECT_EQ(crc.crc, 0u);
    EXPECT_EQ(client->CorvelClient_GetLoggingBuffer(), nullptr);
    // A watch file's name is "0x" and the id as eight lower-case hex digits, padded with zeros.
    EXPECT_EQ(client->getWatchFile(0x00910003), mDir.path().toStdString() + "/0x00910003");
}

TEST_F(SimulatedWatch, timeIsStoredAsSet)
{
    auto client = makeClient();
    _platform_time time;
    ASSERT_TRUE(client->CorvelClient_GetTime(&time));
    const long long now = std::time(nullptr);
    // The time is split in two, with the high part counting units of 0x7FFFFFFF seconds, so both
    // are put together before comparing. Five seconds allow for the time that passes between the
    // two clock readings.
    EXPECT_NEAR(double(time.seclo) + double(time.sechi) * 0x7FFFFFFF, double(now), 5.0);
    const _platform_time set { 1, 2, 3, 4, 5 };
    ASSERT_TRUE(client->CorvelClient_SetTime(&set));
    // Once a time has been set, the same values come back instead of the current time.
    client->CorvelClient_GetTime(&time);
    EXPECT_EQ(time.seclo, 1);
    EXPECT_EQ(time.timedayl, 5);
}

TEST_F(SimulatedWatch, writtenFileReadsBackWholeAndIsListed)
{
    auto client = makeClient();
    // 700 bytes need three appends and three reads with data. The pattern repeats every 251 bytes,
    // out of step with the 255-byte pieces, which start with the values 0, 4 and 8, so a repeated
    // or swapped piece would show. It also contains zero bytes, which would expose handling as C
    // strings.
    QByteArray bytes;
    for (int i = 0; i < 700; ++i)
        bytes.append(char(i % 251));
    ASSERT_TRUE(writeFile(*client, 0x00910003, bytes));
    // Checked on disk first and then through the client, so that a write error and a matching read
    // error cannot cancel out.
    EXPECT_EQ(mDir.read("0x00910003"), bytes);
    EXPECT_EQ(readFile(*client, 0x00910003), bytes);

    _CorvelClient_stat stat;
    EXPECT_TRUE(client->CorvelClient_FileStat(0x00910003, &stat));
    EXPECT_EQ(stat.fileId, 0x00910003u);
    EXPECT_EQ(stat.size, 700u);

    // Both files are added behind the running client's back. The listing must pick up the second
    // one, and must leave out "devinfo", which is no watch file.
    mDir.write("devinfo", "{}");
    mDir.write("0x00b10002", "steps");
    std::vector<_CorvelClient_stat> list;
    ASSERT_TRUE(client->CorvelClient_DirList(0, 0, list));
    ASSERT_EQ(list.size(), 2u);
    // Sorted by id so that the checks do not depend on the order in which the folder is read.
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.fileId < b.fileId; });
    EXPECT_EQ(list[0].fileId, 0x00910003u);
    EXPECT_EQ(list[0].size, 700u);
    EXPECT_EQ(list[1].fileId, 0x00b10002u);
    EXPECT_EQ(list[1].size, 5u);
    EXPECT_EQ(list[1].word0, 0u);
}

TEST_F(SimulatedWatch, statFailsForEmptyOrMissingFile)
{
    mDir.write("0x00910001", "");
    auto client = makeClient();
    _CorvelClient_stat stat;
    EXPECT_FALSE(client->CorvelClient_FileStat(0x00910001, &stat));
    // The size is filled in even though the call reports failure.
    EXPECT_EQ(stat.size, 0u);
    EXPECT_FALSE(client->CorvelClient_FileStat(0x00910002, &stat));
}

TEST_F(SimulatedWatch, onlyKnownFilesOpen)
{
    mDir.write("0x00910003", "workout");
    auto client = makeClient();
    // Being in the folder is not enough: read, open and delete all refuse an id that the client
    // has not met yet.
    EXPECT_FALSE(client->CorvelClient_FileOpenForRead(0x00910003));
    unsigned char buffer[16];
    unsigned count = 0;
    EXPECT_FALSE(client->CorvelClient_FileRead(0x00910003, buffer, 16, &count));
    EXPECT_FALSE(client->CorvelClient_FileDelete(0x00910003));
    std::vector<_CorvelClient_stat> list;
    // Listing the folder makes the ids found there known, which is why the same file can be read
    // afterwards.
    ASSERT_TRUE(client->CorvelClient_DirList(0, 0, list));
    EXPECT_EQ(readFile(*client, 0x00910003), "workout");
}

TEST_F(SimulatedWatch, deleteFailsWhileOpenAndKeepsTheIdKnown)
{
    auto client = makeClient();
    ASSERT_TRUE(client->CorvelClient_FileCreate(0x00910005, 3));
    // The create call leaves the file open for writing, and a delete is refused until it is
    // closed.
    EXPECT_FALSE(client->CorvelClient_FileDelete(0x00910005));
    ASSERT_TRUE(client->CorvelClient_FileClose(0x00910005));
    EXPECT_TRUE(client->CorvelClient_FileDelete(0x00910005));
    EXPECT_FALSE(mDir.exists("0x00910005"));
    EXPECT_FALSE(client->CorvelClient_FileDelete(0x00910005)); // nothing left to remove
    EXPECT_TRUE(client->CorvelClient_FileClose(0x00910005)); // still known
    // This id was neither created nor listed, so closing it fails, unlike the repeated close of
    // the deleted file above.
    EXPECT_FALSE(client->CorvelClient_FileClose(0x00910006));
    unsigned char byte = 1;
    EXPECT_FALSE(client->CorvelClient_FileAppend(0x00910006, &byte, 1));
    EXPECT_FALSE(client->CorvelClient_FileAppend(0x00910005, &byte, 1)); // writer closed
}

TEST_F(SimulatedWatch, preferencesAndSettingsAreKnownFromTheStart)
{
    mDir.write("0x00f20000", "prefs");
    auto client = makeClient();
    EXPECT_EQ(readFile(*client, 0x00f20000), "prefs");
    // Closing succeeds although no such file exists, so an id can be known without a file behind
    // it.
    EXPECT_TRUE(client->CorvelClient_FileClose(0x00850000));
}

TEST_F(SimulatedWatch, createEmptiesAnExistingFile)
{
    auto client = makeClient();
    ASSERT_TRUE(writeFile(*client, 0x00f20000, "long old contents"));
    // The new text is shorter, 3 bytes against 17, so any remainder of the old contents would
    // show.
    ASSERT_TRUE(writeFile(*client, 0x00f20000, "new"));
    EXPECT_EQ(mDir.read("0x00f20000"), "new");
}

TEST_F(SimulatedWatch, firmwareRebootRewritesDevinfo)
{
    // The two raw strings join into one JSON text. It sets all eight members, so that one lost in
    // the rewrite would be noticed.
    writeDevInfo(R"({"hwRev": 3, "swVer": "1.0.0", "productId": 2001, "recoveryMode": 1, "bluetoothVer": 8,)"
                 R"( "batteryPercent": 55, "failToConnect": 0, "RESTResponse": 404})");
    auto client = makeClient();
    // This file is what turns the reboot into an update: the reboot removes it, sets the version
    // to "9.9.9" and the recovery mode to 0, and carries the other members over.
    ASSERT_TRUE(writeFile(*client, 0x000000f0, "firmware"));
    ASSERT_TRUE(client->CorvelClient_Reboot());

    const Json::Value root = storedDevInfo();
    EXPECT_EQ(root.size(), 8u);
    EXPECT_EQ(root["swVer"].asString(), "9.9.9");
    EXPECT_EQ(root["recoveryMode"].asUInt(), 0u);
    EXPECT_EQ(root["productId"].asUInt(), 2001u);
    EXPECT_EQ(root["hwRev"].asUInt(), 3u);
    EXPECT_EQ(root["bluetoothVer"].asUInt(), 8u);
    EXPECT_EQ(root["batteryPercent"].asUInt(), 55u);
    // A boolean would not pass here, so this pins that the setting is written back as a number.
    EXPECT_TRUE(root["failToConnect"].isUInt());
    EXPECT_EQ(root["RESTResponse"].asInt(), 404);
    EXPECT_FALSE(mDir.exists("0x000000f0"));
    EXPECT_TRUE(mDir.exists("REBOOT"));

    // The running client reports the new version at once, while its recovery mode remains the one
    // it was built with.
    char version[51] = {};
    client->CorvelClient_GetSwVersion(version);
    EXPECT_STREQ(version, "9.9.9");
    unsigned mode = 0;
    client->CorvelClient_GetRecoverMode(mode);
    EXPECT_EQ(mode, 1u); // in memory unchanged; the next client reads the new file
    auto next = makeClient();
    next->CorvelClient_GetRecoverMode(mode);
    EXPECT_EQ(mode, 0u);
}

TEST_F(SimulatedWatch, plainRebootOnlyCreatesRebootFile)
{
    const QByteArray devinfo = R"({"swVer": "1.0.0"})";
    writeDevInfo(devinfo);
    // Old contents show that the reboot empties an existing marker file and does not just leave it
    // there.
    mDir.write("REBOOT", "old");
    auto client = makeClient();
    ASSERT_TRUE(client->CorvelClient_Reboot());
    EXPECT_EQ(mDir.read("devinfo"), devinfo);
    EXPECT_TRUE(mDir.exists("REBOOT"));
    EXPECT_EQ(mDir.read("REBOOT"), "");
}

TEST_F(SimulatedWatch, formatRemovesWatchFilesOnly)
{
    writeDevInfo("{}");
    mDir.write("0x00910003", "workout");
    mDir.write("0x00b10000", "steps");
    mDir.write("REBOOT", "");
    mDir.write("volumeStatus", "0 0");
    QDir(mDir.path()).mkdir("MassStorage");
    auto client = makeClient();
    // This file is made through the client, whereas the other two watch files were placed by hand
    // and not listed by the test. The format removes all three, so it does not depend on ids the
    // test made known.
    ASSERT_TRUE(writeFile(*client, 0x00f20000, "prefs"));
    EXPECT_TRUE(client->CorvelClient_FormatFilesystem());
    EXPECT_FALSE(mDir.exists("0x00910003"));
    EXPECT_FALSE(mDir.exists("0x00b10000"));
    EXPECT_FALSE(mDir.exists("0x00f20000"));
    EXPECT_TRUE(mDir.exists("devinfo"));
    EXPECT_TRUE(mDir.exists("REBOOT"));
    EXPECT_TRUE(mDir.exists("volumeStatus"));
    EXPECT_TRUE(QDir(mDir.filePath("MassStorage")).exists());
}

TEST_F(SimulatedWatch, missingFolderFailsListingFormatAndCreate)
{
    CorvelTestClient client("SYSTEST1", mDir.filePath("absent").toStdString());
    // Starts with one entry so that a failing call that cleared the list would be caught.
    std::vector<_CorvelClient_stat> list(1);
    EXPECT_FALSE(client.CorvelClient_DirList(0, 0, list));
    EXPECT_EQ(list.size(), 1u); // left unchanged
    EXPECT_FALSE(client.CorvelClient_FormatFilesystem());
    EXPECT_FALSE(client.CorvelClient_FileCreate(0x00910003, 1));
    // This id is known from the start, so the open fails here for want of the file and not for
    // want of knowing the id.
    EXPECT_FALSE(client.CorvelClient_FileOpenForRead(0x00f20000));
}

// One row of the table: the text of "volumeStatus" and the two numbers expected from it.
struct VolumeCase {
    const char *text;
    unsigned internal;
    unsigned external;
};

class SimulatedVolumeStatus : public SimulatedWatch, public testing::WithParamInterface<VolumeCase> {
};

TEST_P(SimulatedVolumeStatus, readsTwoNumbers)
{
    mDir.write("volumeStatus", GetParam().text);
    auto client = makeClient();
    // Starts at 99, a value in none of the rows, so a number that was not stored stands out.
    unsigned internal = 99, external = 99;
    EXPECT_TRUE(client->CorvelClient_GetFileVolumeStatus(internal, external));
    EXPECT_EQ(internal, GetParam().internal);
    EXPECT_EQ(external, GetParam().external);
}

// A single number counts for both volumes, so "7" gives 7 and 7. A newline at the end does no
// harm.
INSTANTIATE_TEST_SUITE_P(Table, SimulatedVolumeStatus,
    testing::Values(VolumeCase { "3 5", 3, 5 }, VolumeCase { "7", 7, 7 }, VolumeCase { "18 0\n", 18, 0 }));

TEST_F(SimulatedWatch, missingVolumeStatusIsZero)
{
    auto client = makeClient();
    unsigned internal = 99, external = 99;
    // A missing file is a success with two zeros, while text that is not a number throws, as the
    // next test shows.
    EXPECT_TRUE(client->CorvelClient_GetFileVolumeStatus(internal, external));
    EXPECT_EQ(internal, 0u);
    EXPECT_EQ(external, 0u);
}

TEST_F(SimulatedWatch, nonNumericVolumeStatusThrows)
{
    mDir.write("volumeStatus", "bad 1");
    // Building the client succeeds with the bad file in place; the text is read when the status is
    // asked for.
    auto client = makeClient();
    unsigned internal = 0, external = 0;
    EXPECT_THROW(client->CorvelClient_GetFileVolumeStatus(internal, external), std::domain_error);
}

TEST_F(SimulatedWatch, golfPayloadPollsAnswerProcessingThenDone)
{
    auto client = makeClient();
    ICorvelClient::PayloadStatus status;
    // Before any payload: "no file", then done.
    client->CorvelClient_GetPayloadStatus(status);
    EXPECT_EQ(status.state, 2u);
    EXPECT_EQ(status.processed, 1u);
    EXPECT_EQ(status.total, 1u);
    client->CorvelClient_GetPayloadStatus(status);
    EXPECT_EQ(status.state, 7u);

    // Writing the payload through the client changes the next answer to state 6 for one poll.
    ASSERT_TRUE(writeFile(*client, 0x00b00005, "payload"));
    client->CorvelClient_GetPayloadStatus(status);
    EXPECT_EQ(status.state, 6u);
    EXPECT_EQ(status.processed, 1u);
    EXPECT_EQ(status.total, 1u);
    // Polled twice to show that state 7 stays and does not fall back to 6.
    for (int poll = 0; poll < 2; ++poll) {
        client->CorvelClient_GetPayloadStatus(status);
        EXPECT_EQ(status.state, 7u);
        EXPECT_EQ(status.processed, 1u);
        EXPECT_EQ(status.total, 0u);
    }
}

TEST_F(SimulatedWatch, procPldRemovesThePayloadFile)
{
    auto client = makeClient();
    ASSERT_TRUE(writeFile(*client, 0x00b00005, "payload"));
    // An unknown test name also reports success, so the result does not tell whether anything was
    // done; the file has to be checked.
    EXPECT_TRUE(client->CorvelClient_RunTest("other"));
    EXPECT_TRUE(mDir.exists("0x00b00005"));
    EXPECT_TRUE(client->CorvelClient_RunTest("ProcPld"));
    EXPECT_FALSE(mDir.exists("0x00b00005"));
}

// Entries led by "0x" that are no watch file: each is passed over with one line, the others
// are listed all the same, and a format removes only the regular files among them.
TEST_F(SimulatedWatch, oddEntriesArePassedOverWithALineAndTheOthersListed)
{
    enum Kind { File, EmptyFile, Folder, LinkOut, LinkInside, DanglingLink, Pipe };
    const char *const badName = "not a file id of \"0x\" and eight lower-case hex digits";
    // Each row pairs an entry with the reason expected in the log. Among the bad names,
    // "0x0091000A" fails for its capital letter, "0x0091004" has seven digits and "0x009100050"
    // has nine.
    const struct
    {
        const char *name;
        Kind kind;
        const char *why;
    } cases[] = {
        { "0x%2e%2e%2f", File, badName },
        { "0xzz", File, badName },
        { "0x00910003.bak", File, badName },
        { "0x00910003x", File, badName },
        { "0x0091000A", File, badName },
        { "0x0091004", File, badName },
        { "0x009100050", File, badName },
        { "0x00910006", EmptyFile, "an empty file" },
        { "0x00910007", Folder, "not a regular file" },
        { "0x00910008", LinkOut, "a symbolic link" },
        { "0x00910009", LinkInside, "a symbolic link" },
        { "0x0091000a", DanglingLink, "a symbolic link" },
        { "0x0091000b", Pipe, "not a regular file" },
    };
    // A second folder, so that links can lead out of the watch's own one.
    TempDir outside;
    const QString secret = outside.write("workout", "someone else's");
    mDir.write("0x00910001", "workout");
    mDir.write("0x00b10002", "steps");
    for (const auto &c : cases) {
        const QString path = mDir.filePath(c.name);
        const QByteArray encoded = QFile::encodeName(path);
        switch (c.kind) {
        case File: mDir.write(c.name, "odd"); break;
        case EmptyFile: mDir.write(c.name, ""); break;
        // The folder holds a file with a valid watch name. It must not turn up in the listing,
        // which therefore has to stay on the top level.
        case Folder: mDir.write(QString(c.name) + "/0x00910001", "inside"); break;
        case LinkOut: ASSERT_TRUE(QFile::link(secret, path)); break;
        case LinkInside: ASSERT_TRUE(QFile::link(mDir.filePath("0x00910001"), path)); break;
        case DanglingLink: ASSERT_TRUE(QFile::link(outside.filePath("absent"), path)); break;
        // Opening a pipe for reading normally blocks until somebody writes to it, so a client that
        // opened this entry to inspect it could hang.
        case Pipe: ASSERT_EQ(::mkfifo(encoded.constData(), 0600), 0); break;
        }
    }
    TestSupport::LogCapture log;
    auto client = makeClient();
    std::vector<_CorvelClient_stat> list;
    ASSERT_TRUE(client->CorvelClient_DirList(0, 0, list));
    std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.fileId < b.fileId; });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].fileId, 0x00910001u);
    EXPECT_EQ(list[0].size, 7u);
    EXPECT_EQ(list[1].fileId, 0x00b10002u);
    EXPECT_EQ(list[1].size, 5u);
    const QStringList lines = log.linesOf("CorvelTestClient::CorvelClient_DirList");
    // One line per row and no more, so the two good files and the other entries cause no message
    // here.
    EXPECT_EQ(lines.size(), int(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines.count(QString("Warning|Passed over %1: %2").arg(mDir.filePath(c.name), c.why)), 1);
        // The link test comes first because an existence check that follows links reports a
        // dangling link as absent.
        EXPECT_TRUE(QFileInfo(mDir.filePath(c.name)).isSymLink() || mDir.exists(c.name)) << "left as it is";
    }

    EXPECT_TRUE(client->CorvelClient_FormatFilesystem());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Format goes by the kind of entry, not by a well-formed name: "0xzz" is removed, while
        // links, the folder and the pipe stay.
        const bool regular = c.kind == File || c.kind == EmptyFile;
        EXPECT_EQ(QFileInfo(mDir.filePath(c.name)).isSymLink() || mDir.exists(c.name), !regular);
    }
    EXPECT_EQ(outside.read("workout"), "someone else's");
}

// A link in a known file's place is refused, whatever it points at: its target is neither
// read, nor emptied or made by a create, nor is the link removed.
TEST_F(SimulatedWatch, aLinkInAWatchFilesPlaceIsNeitherReadNorWrittenNorDeleted)
{
    TempDir outside;
    const QString secret = outside.write("secret", "someone else's");
    ASSERT_TRUE(QFile::link(secret, mDir.filePath("0x00f20000")));
    // This target does not exist, so a create that followed the link would make it. Both ids are
    // known from the start, so the refusals below are due to the links and not to unknown ids.
    ASSERT_TRUE(QFile::link(outside.filePath("made"), mDir.filePath("0x00850000")));
    TestSupport::LogCapture log;
    auto client = makeClient();

    EXPECT_FALSE(client->CorvelClient_FileOpenForRead(0x00f20000));
    EXPECT_EQ(readFile(*client, 0x00f20000), "");
    _CorvelClient_stat stat;
    EXPECT_FALSE(client->CorvelClient_FileStat(0x00f20000, &stat));
    EXPECT_EQ(stat.size, 0u);
    EXPECT_FALSE(client->CorvelClient_FileCreate(0x00f20000, 0));
    EXPECT_FALSE(client->CorvelClient_FileCreate(0x00850000, 0));
    EXPECT_FALSE(client->CorvelClient_FileDelete(0x00f20000));

    EXPECT_EQ(outside.read("secret"), "someone else's");
    EXPECT_FALSE(outside.exists("made"));
    EXPECT_TRUE(QFileInfo(mDir.filePath("0x00f20000")).isSymLink());
    EXPECT_TRUE(log.linesOf("CorvelTestClient::CorvelClient_FileOpenForRead")
                    .contains(QString("Warning|Refused %1: a symbolic link").arg(mDir.filePath("0x00f20000"))));
    // One line for each of the two refused creates.
    EXPECT_EQ(log.linesOf("CorvelTestClient::CorvelClient_FileCreate").size(), 2);
}

TEST_F(SimulatedWatch, entriesWithoutLowerCasePrefixAreNoWatchFiles)
{
    // The prefix is matched with its case, so a capital X is enough to keep an entry out of the
    // listing.
    mDir.write("0X00910003", "x");
    mDir.write("settingsSync", "x");
    auto client = makeClient();
    std::vector<_CorvelClient_stat> list;
    ASSERT_TRUE(client->CorvelClient_DirList(0, 0, list));
    EXPECT_TRUE(list.empty());
}

// A tunnel message of `count` GETs of "/api/version".
QByteArray apiVersionRequests(int count)
{
    protobuf::http::HttpMessage message;
    for (int i = 0; i < count; ++i) {
        // Each pass adds a wrapper of its own, and the mutable accessors create the nested
        // messages on the way down to the request.
        auto *request = message.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
        request->set_method(protobuf::http::HttpMessage::HTTP_METHOD_GET);
        request->set_url("/api/version");
    }
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

// The response in a reply file, or a default one after a failed check.
protobuf::http::HttpMessage_Response responseIn(const QByteArray &reply)
{
    protobuf::http::HttpMessage message;
    EXPECT_TRUE(message.ParseFromArray(reply.constData(), reply.size()));
    EXPECT_EQ(message.wrapper_size(), 2);
    // A failed EXPECT does not stop the function, so the size is tested again before index 1 is
    // used.
    if (message.wrapper_size() != 2)
        return {};
    return message.wrapper(1).packet().contents().response();
}

TEST_F(SimulatedWatch, restAnswerGoesToTheResponseFileAndCompletesTheProd)
{
    auto client = makeClient();
    const QByteArray request = apiVersionRequests(1);
    ASSERT_TRUE(writeFile(*client, 0x00890000, request));
    _CvlUiProdNotify notify;
    // Sequence, data and file id get recognisable values to show that completing the prod changes
    // the state and leaves these alone.
    notify.sequence = 7;
    notify.data[0] = 0x5a;
    notify.fileId = 0x00890000;

    EXPECT_EQ(client->CorvelClient_WaitForNotification(notify, TestSupport::waitBound()), 2);

    // The record is packed: compare copies, not references into it.
    EXPECT_EQ(unsigned(notify.state), 4u);
    EXPECT_EQ(unsigned(notify.sequence), 7u);
    EXPECT_EQ(unsigned(notify.data[0]), 0x5au);
    EXPECT_EQ(unsigned(notify.fileId), 0x00890000u);
    // Answering does not consume or alter the request file.
    EXPECT_EQ(mDir.read("0x00890000"), request);
    // The reply opens through the client although the test neither created nor listed it, so
    // answering makes its id known.
    const auto response = responseIn(readFile(*client, 0x00890001));
    EXPECT_EQ(response.status(), 200);
    const auto &api = response.GetExtension(protobuf::http::ApiVersion::response).api();
    ASSERT_EQ(api.endpoints_size(), 1);
    EXPECT_EQ(api.endpoints(0).endpointtype(), protobuf::http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
    EXPECT_EQ(api.endpoints(0).endpoint(), "/api/1/settings");
    // The request file is still there, but the record is already completed, and this wait returns
    // 1 instead of 2.
    EXPECT_EQ(client->CorvelClient_WaitForNotification(notify), 1);
}

TEST_F(SimulatedWatch, restStatusComesFromDevinfo)
{
    writeDevInfo(R"({"RESTResponse": 404})");
    auto client = makeClient();
    ASSERT_TRUE(writeFile(*client, 0x00890000, apiVersionRequests(1)));
    _CvlUiProdNotify notify;
    ASSERT_EQ(client->CorvelClient_WaitForNotification(notify, TestSupport::waitBound()), 2);

    const auto response = responseIn(mDir.read("0x00890001"));
    EXPECT_EQ(response.status(), 404);
    // An error status does not suppress the body; the endpoint is still in the reply.
    EXPECT_EQ(response.GetExtension(protobuf::http::ApiVersion::response).api().endpoints_size(), 1);
}

TEST_F(SimulatedWatch, restMessagesLongerThanOneChunkTravelWhole)
{
    auto client = makeClient();
    const QByteArray request = apiVersionRequests(40);
    // Guards the test itself: more than 510 bytes need at least three pieces, so a smaller message
    // would no longer prove anything.
    ASSERT_GT(request.size(), 2 * 255);
    ASSERT_TRUE(writeFile(*client, 0x00890000, request));
    _CvlUiProdNotify notify;
    ASSERT_EQ(client->CorvelClient_WaitForNotification(notify, TestSupport::waitBound()), 2);

    const QByteArray reply = mDir.read("0x00890001");
    EXPECT_GT(reply.size(), 2 * 255);
    // One endpoint per request: the last request was read, and the reply parses whole.
    EXPECT_EQ(responseIn(reply).GetExtension(protobuf::http::ApiVersion::response).api().endpoints_size(), 40);
}

TEST_F(SimulatedWatch, restRequestFileUnknownToTheClientGetsTheStatusOnly)
{
    // Put into the folder directly, so the client does not know the id and cannot open the
    // request. The prod still completes, with a reply that has a status but no version data.
    mDir.write("0x00890000", apiVersionRequests(1));
    auto client = makeClient();
    _CvlUiProdNotify notify;
    EXPECT_EQ(client->CorvelClient_WaitForNotification(notify, TestSupport::waitBound()), 2);
    EXPECT_EQ(unsigned(notify.state), 4u);

    const auto response = responseIn(mDir.read("0x00890001"));
    EXPECT_EQ(response.status(), 200);
    EXPECT_FALSE(response.HasExtension(protobuf::http::ApiVersion::response));
}

} // namespace
