/*
 * Tests the record that describes a watch: how its product id text becomes a number, which
 * families and features that number selects, how volume statuses map to actions, and how the
 * record is saved to and loaded from JSON. A helper builds watches from plain numbers by writing
 * the bytes in the reversed order the record reads. The REST tests add a prefs.ini that can switch
 * the feature on or off. The JSON tests compare a loaded record with a filled one to see what a
 * load keeps, changes or logs, also for broken input and invalid UTF-8.
 */
#include "FitnessDeviceInfo.h"
#include "LogCapture.h"
#include "StringUtils.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "Time.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <memory>
#include <sstream>

namespace {

// The product id text as the connection writes it: the value's bytes, least significant first.
std::string productText(unsigned int value)
{
    // For 2001, which is 0x000007d1, the byte d1 moves to the top and 07 follows, giving
    // 0xd1070000.
    const unsigned int reversed = ((value & 0xff) << 24) | ((value & 0xff00) << 8) | ((value >> 8) & 0xff00)
        | (value >> 24);
    // The record accepts the text with or without a "0x" prefix, so either form would do here.
    return Util::numToStr(reversed, 16);
}

FitnessDeviceInfo watchWithValue(unsigned int value, const std::string &swVersion = "1.0.0")
{
    // The hardware revision stays unset, which matters for product number 0, where the revision
    // helps decide whether the watch has music.
    FitnessDeviceInfo info(L"MUID1");
    info.setProductId(productText(value));
    info.setSwVersion(swVersion);
    return info;
}

struct ProductTextCase {
    const char *text;
    unsigned int value;
    // The value in decimal or, when the value is 0, the input without a leading lowercase "0x".
    const char *swapped;
};

// GoogleTest finds PrintTo through the argument's namespace, so it must stay beside the type;
// otherwise a failure would print raw bytes.
void PrintTo(const ProductTextCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class ProductIdText : public testing::TestWithParam<ProductTextCase> {
};

TEST_P(ProductIdText, givesValueAndSwappedText)
{
    FitnessDeviceInfo info;
    info.setProductId(GetParam().text);
    EXPECT_EQ(info.getProductIdValue(), GetParam().value);
    EXPECT_EQ(info.getProductIdSwapped(), GetParam().swapped);
}

// The pairs of d1070000 in reverse read 000007d1, which is 2001. Reversing zz070000 gives
// 000007zz, which reads as 7 up to the first z, while 000000zz becomes zz000000 and has no digit
// to start with, so its value is 0. A capital "0X" is not taken as a prefix, and the short texts
// "0x0" and "0x7474" also give 0.
INSTANTIATE_TEST_SUITE_P(Table, ProductIdText,
    testing::Values(ProductTextCase { "0xd1070000", 2001, "2001" }, ProductTextCase { "d1070000", 2001, "2001" },
        ProductTextCase { "0Xd1070000", 0, "0Xd1070000" }, ProductTextCase { "0xb90b0000", 3001, "3001" },
        ProductTextCase { "", 0, "" }, ProductTextCase { "0x0", 0, "0" }, ProductTextCase { "0x7474", 0, "7474" },
        // Reading stops at the first non-hex character.
        ProductTextCase { "0xzz070000", 7, "7" },
        // Not convertible at all: no exception may leave the record.
        ProductTextCase { "0x000000zz", 0, "000000zz" }, ProductTextCase { "zzzzzzzz", 0, "zzzzzzzz" }));

TEST(FitnessDeviceInfo, nonHexProductIdLeavesEveryPredicateUsable)
{
    FitnessDeviceInfo info;
    info.setProductId("0x000000zz");
    // The predicates run after the bad id was stored, so a conversion that throws only when asked
    // would be caught here too. The value 0 belongs to no music or REST model but still counts as
    // having GPS.
    EXPECT_NO_THROW({
        EXPECT_FALSE(info.isDrumaDevice());
        EXPECT_FALSE(info.isMusicDevice());
        EXPECT_TRUE(info.isGPSDevice());
        EXPECT_FALSE(info.hasRestInterface());
        EXPECT_EQ(info.getMaximumPlaylists(), 0);
    });
}

// One bit for each answer, so a model's behaviour is a single number and a table row names only
// the bits that are set. NoGPS and NoEphemerisWait are inverted: they are set when the predicate
// is false.
enum Flag : unsigned int {
    Pervo = 1 << 0,
    Taskel = 1 << 1,
    Mundro = 1 << 2,
    Gravik = 1 << 3,
    Sopwen = 1 << 4,
    Druma = 1 << 5,
    Quillet = 1 << 6,
    Zenthe = 1 << 7,
    Vantor = 1 << 8,
    Eskari = 1 << 9,
    Cardio = 1 << 10,
    Music = 1 << 11,
    Golf = 1 << 12,
    GolfV1 = 1 << 13,
    NoGPS = 1 << 14, // also no language support
    NoEphemerisWait = 1 << 15,
    FixFiles = 1 << 16,
    RTC = 1 << 17,
};

// Collects the answers into one number. A new predicate needs a bit in Flag and a line here, or
// the table cannot notice it.
unsigned int flagsOf(const FitnessDeviceInfo &info)
{
    unsigned int flags = 0;
    const auto add = [&flags](bool on, Flag flag) {
        if (on)
            flags |= flag;
    };
    add(info.isPervoDevice(), Pervo);
    add(info.isTaskelDevice(), Taskel);
    add(info.isMundroDevice(), Mundro);
    add(info.isGravikDevice(), Gravik);
    add(info.isSopwenDevice(), Sopwen);
    add(info.isDrumaDevice(), Druma);
    add(info.isQuilletDevice(), Quillet);
    add(info.isZentheDevice(), Zenthe);
    add(info.isVantorDevice(), Vantor);
    add(info.isEskariDevice(), Eskari);
    add(info.isCardioDevice(), Cardio);
    add(info.isMusicDevice(), Music);
    add(info.isGolfDevice(), Golf);
    add(info.isGolfV1MapDevice(), GolfV1);
    add(!info.isGPSDevice(), NoGPS);
    // These two pairs must agree for each model in the table, so they are compared here instead of
    // having bits of their own.
    EXPECT_EQ(info.isGPSDevice(), info.hasLanguageSupport());
    EXPECT_EQ(info.isMusicDevice(), info.hasMassStorage());
    add(!info.waitForEphemerisUpdated(), NoEphemerisWait);
    add(info.tryToFixFiles(), FixFiles);
    add(info.updateRTC(), RTC);
    return flags;
}

struct ModelCase {
    unsigned int value;
    unsigned int flags;
};

void PrintTo(const ModelCase &c, std::ostream *os) { *os << "value " << c.value; }

class ProductValue : public testing::TestWithParam<ModelCase> {
};

TEST_P(ProductValue, decidesFamilyAndFeatures)
{
    // Comparing the whole number means that an extra family or feature fails just like a missing
    // one.
    EXPECT_EQ(flagsOf(watchWithValue(GetParam().value)), GetParam().flags);
}

// Several rows sit on both sides of a limit: 1101 is a Quillet and 1102 has no flags, 3004 is a
// Mundro and 3005 is not. In these rows FixFiles ends at 1101 and RTC starts at 2000. For 2004 the
// flags are Druma 32, Cardio 1024, Music 2048 and RTC 131072, together 134176.
INSTANTIATE_TEST_SUITE_P(Table, ProductValue,
    testing::Values(ModelCase { 0, FixFiles }, ModelCase { 1003, Cardio | FixFiles },
        ModelCase { 1006, Eskari | FixFiles }, ModelCase { 1011, Eskari | FixFiles },
        ModelCase { 1100, Quillet | Golf | GolfV1 | FixFiles }, ModelCase { 1101, Quillet | Golf | GolfV1 | FixFiles },
        ModelCase { 1102, 0 }, ModelCase { 1999, 0 }, ModelCase { 2000, RTC },
        ModelCase { 2001, Druma | Music | RTC }, ModelCase { 2002, Druma | RTC },
        ModelCase { 2004, Druma | Cardio | Music | RTC }, ModelCase { 2011, Sopwen | Golf | RTC },
        ModelCase { 2012, Pervo | Druma | RTC | NoEphemerisWait },
        ModelCase { 2016, Pervo | Druma | Cardio | Music | RTC | NoEphemerisWait },
        ModelCase { 2017, Taskel | RTC | NoEphemerisWait }, ModelCase { 2018, Taskel | Music | RTC | NoEphemerisWait },
        ModelCase { 2022, Zenthe | Golf | RTC | NoEphemerisWait },
        ModelCase { 2023, Vantor | Golf | RTC | NoEphemerisWait },
        ModelCase { 2026, Taskel | Cardio | Music | RTC | NoEphemerisWait },
        ModelCase { 3001, Mundro | NoGPS | RTC }, ModelCase { 3004, Mundro | NoGPS | RTC },
        ModelCase { 3005, RTC }, ModelCase { 4001, Gravik | RTC }));

TEST(FitnessDeviceInfo, zeroRevisionAndZeroProductIdIsAMusicWatch)
{
    FitnessDeviceInfo info;
    info.setHwRevision("0x0");
    info.setProductId("0x0");
    EXPECT_EQ(info.getProductIdValue(), 0u);
    // Product number 0 in the table has no music, so the revision of zero is what makes the
    // difference; changing it to 0x1 below takes music away again.
    EXPECT_TRUE(info.isMusicDevice());
    EXPECT_TRUE(info.hasMassStorage());
    info.setHwRevision("0x1");
    EXPECT_FALSE(info.isMusicDevice());
}

TEST(FitnessDeviceInfo, maximumPlaylists)
{
    EXPECT_EQ(watchWithValue(2018, "1.0.0").getMaximumPlaylists(), 20); // Taskel, whatever its firmware
    // The limit for this music model doubles between these two neighbouring firmware versions.
    EXPECT_EQ(watchWithValue(2001, "1.3.250").getMaximumPlaylists(), 10);
    EXPECT_EQ(watchWithValue(2001, "1.3.251").getMaximumPlaylists(), 20);
    EXPECT_EQ(watchWithValue(2002, "1.3.251").getMaximumPlaylists(), 0); // no music
}

// Each case gets its own prefs.ini.
class DrumaRest : public testing::Test
{
protected:
    DrumaRest()
    {
        // The folders are global settings. Both point at this test's own directory, so the
        // prefs.ini written there is the one consulted.
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(mDir.path(), mDir.path());
    }
    // Runs before mDir is destroyed, so the settings do not go on naming a removed directory for
    // later tests.
    ~DrumaRest() override { SystemConfig::SetDesktopFolders(QString(), QString()); }

    // Tests rewrite the file between checks, so the record's REST check has to see the new text
    // each time rather than an earlier reading.
    void writePrefs(const QByteArray &text) { mDir.write("prefs.ini", text); }

    TestSupport::TempDir mDir;
};

TEST_F(DrumaRest, fromFirmware1_3_300UnlessDisabled)
{
    EXPECT_TRUE(watchWithValue(2001, "1.3.300").hasRestInterface());
    EXPECT_TRUE(watchWithValue(2001, "1.4.0").hasRestInterface());
    // A key with a version suffix affects that version alone, so 1.4.0 stays on; the key without a
    // suffix below turns 1.4.0 off as well.
    writePrefs("[App]\r\nDisableRestDruma_1.3.300=true\r\n");
    EXPECT_FALSE(watchWithValue(2001, "1.3.300").hasRestInterface());
    EXPECT_TRUE(watchWithValue(2001, "1.4.0").hasRestInterface());
    writePrefs("[App]\r\nDisableRestDruma=true\r\n");
    EXPECT_FALSE(watchWithValue(2001, "1.4.0").hasRestInterface());
}

TEST_F(DrumaRest, olderFirmwareOnlyWhenEnabled)
{
    EXPECT_FALSE(watchWithValue(2001, "1.3.299").hasRestInterface());
    writePrefs("[App]\r\nEnableRestDruma_1.3.299=true\r\n");
    EXPECT_TRUE(watchWithValue(2001, "1.3.299").hasRestInterface());
    EXPECT_FALSE(watchWithValue(2001, "1.3.298").hasRestInterface());
    writePrefs("[App]\r\nEnableRestDruma=true\r\n");
    EXPECT_TRUE(watchWithValue(2001, "1.3.298").hasRestInterface());
    // With both keys present, disabling wins.
    writePrefs("[App]\r\nEnableRestDruma=true\r\nDisableRestDruma=true\r\n");
    EXPECT_FALSE(watchWithValue(2001, "1.3.298").hasRestInterface());
}

TEST_F(DrumaRest, otherFamiliesIgnorePrefs)
{
    // Both keys are set, yet some families stay on and others off, so neither key decides for
    // them.
    writePrefs("[App]\r\nEnableRestDruma=true\r\nDisableRestDruma=true\r\n");
    EXPECT_TRUE(watchWithValue(3001).hasRestInterface()); // Mundro
    EXPECT_TRUE(watchWithValue(2017).hasRestInterface()); // Taskel
    EXPECT_TRUE(watchWithValue(2024).hasRestInterface()); // Vantor
    EXPECT_FALSE(watchWithValue(2011).hasRestInterface()); // Sopwen
    EXPECT_FALSE(watchWithValue(2022).hasRestInterface()); // Zenthe
}

TEST(FitnessDeviceInfo, volumeActionPerStatus)
{
    const FitnessDeviceInfo info;
    // The index is the status. Status 1 gives action 3, status 18 gives 1, and 3, 9, 12, 13, 15
    // and 21 give 2; the rest give 0, as does a value far beyond the table.
    const int expected[] = { 0, 3, 0, 2, 0, 0, 0, 0, 0, 2, 0, 0, 2, 2, 0, 2, 0, 0, 1, 0, 0, 2, 0, 0 };
    for (unsigned int status = 0; status < sizeof(expected) / sizeof(expected[0]); ++status)
        EXPECT_EQ(info.getVolAction(status), expected[status]) << "status " << status;
    EXPECT_EQ(info.getVolAction(0xffffffffu), 0);
}

TEST(FitnessDeviceInfo, externalVolumeCountsOnlyWithMassStorage)
{
    // Model 2002 has no music and so no mass storage. Status 18 maps to action 1, but its external
    // volume still reports 0.
    FitnessDeviceInfo noDisk = watchWithValue(2002);
    noDisk.setIntVolStatus(18);
    noDisk.setExtVolStatus(18);
    EXPECT_EQ(noDisk.getIntVolAction(), 1);
    EXPECT_EQ(noDisk.getExtVolAction(), 0);

    FitnessDeviceInfo disk = watchWithValue(2001);
    disk.setExtVolStatus(18);
    EXPECT_EQ(disk.getExtVolAction(), 1);
}

FitnessDeviceInfo filledRecord()
{
    // Returned by value, so a test can load into one copy and compare it with a fresh call to see
    // whether anything changed.
    FitnessDeviceInfo info(L"SYSTEST42");
    info.setHwRevision("0x5");
    info.setProductId("0xd1070000");
    info.setSwVersion("1.3.251");
    info.setBLEVersion(77);
    info.setInRecoveryMode(true);
    info.setIsFirstUse(false);
    info.setIntVolStatus(3);
    info.setExtVolStatus(18);
    info.setConnectTime(12345);
    return info;
}

TEST(FitnessDeviceInfo, jsonRoundTripKeepsAllButTimeAndVolumes)
{
    const FitnessDeviceInfo original = filledRecord();
    FitnessDeviceInfo copy;
    // 99 differs from the saved 12345, so finding it after the load shows that the connect time is
    // neither stored nor reset.
    copy.setConnectTime(99);
    ASSERT_TRUE(copy.deserialize(original.serialize()));
    EXPECT_EQ(copy.getMUID(), L"SYSTEST42");
    EXPECT_EQ(copy.getHwRevision(), "0x5");
    EXPECT_EQ(copy.getSwVersion(), "1.3.251");
    EXPECT_EQ(copy.getBLEVersion(), 77u);
    EXPECT_TRUE(copy.inRecoveryMode());
    EXPECT_EQ(copy.getConnectTime(), 99);
    // The statuses 3 and 18 are not in the JSON, so the copy keeps the 0 of a new record until
    // they are set by hand below.
    EXPECT_EQ(copy.getIntVolStatus(), 0u);
    EXPECT_NE(copy, original); // volume statuses differ
    copy.setIntVolStatus(3);
    copy.setExtVolStatus(18);
    EXPECT_EQ(copy, original); // the connect time is not compared
}

TEST(FitnessDeviceInfo, jsonHoldsFlagsAsNumbers)
{
    Json::Value root;
    std::istringstream in(filledRecord().serialize());
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors));
    // The seven keys are MUID, hwRevision, productId, swVersion, bleVersion, inRecovery and
    // isFirstUse. Connect time and volume statuses are left out.
    EXPECT_EQ(root.size(), 7u);
    // Flags are written as 0 or 1, not as JSON booleans; isUInt is false for a boolean, so a
    // change of type fails here.
    EXPECT_TRUE(root["inRecovery"].isUInt());
    EXPECT_FALSE(root["inRecovery"].isBool());
    EXPECT_EQ(root["inRecovery"].asUInt(), 1u);
    EXPECT_EQ(root["isFirstUse"].asUInt(), 0u);
    EXPECT_EQ(root["MUID"].asString(), "SYSTEST42");
    EXPECT_EQ(root["bleVersion"].asUInt(), 77u);
    EXPECT_NE(filledRecord().serialize().find('\n'), std::string::npos); // styled, multi-line
}

TEST(FitnessDeviceInfo, textBleVersionFailsLogsInputAndKeepsEarlierFields)
{
    TestSupport::LogCapture log;
    FitnessDeviceInfo info = filledRecord();
    const std::string input = R"({"MUID":"NEW1","hwRevision":"0x9","productId":"0xd2070000",)"
                              R"("swVersion":"2.0.0","bleVersion":"seven","inRecovery":0})";
    // A load is not all or nothing: the texts before the bad version are already replaced, while
    // the version stays 77 and the recovery flag stays true although the input says 0. A caller
    // that needs the old record after a failure must keep a copy.
    EXPECT_FALSE(info.deserialize(input));
    EXPECT_EQ(info.getMUID(), L"NEW1");
    EXPECT_EQ(info.getHwRevision(), "0x9");
    EXPECT_EQ(info.getProductId(), "0xd2070000");
    EXPECT_EQ(info.getSwVersion(), "2.0.0");
    EXPECT_EQ(info.getBLEVersion(), 77u);
    EXPECT_TRUE(info.inRecoveryMode());
    const QStringList lines = log.lines();
    // The failed conversion ends in a false result and one log entry that quotes the whole input;
    // no exception reaches the caller.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(
        "|0|Error|FitnessDeviceInfo::deserialize|Parse:" + QString::fromStdString(input) + " Error:"))
        << lines[0].toStdString();
}

TEST(FitnessDeviceInfo, rootThatIsNoObjectFailsAndLogs)
{
    TestSupport::LogCapture log;
    FitnessDeviceInfo info = filledRecord();
    // An array is valid JSON, so parsing succeeds and the failure comes from its not being an
    // object. It is logged, unlike a syntax error, and the record stays as it was.
    EXPECT_FALSE(info.deserialize("[1,2]"));
    EXPECT_EQ(info, filledRecord());
    const QStringList lines = log.linesOf("FitnessDeviceInfo::deserialize");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error|Parse:[1,2] Error:"));
}

TEST(FitnessDeviceInfo, malformedJsonFailsSilentlyAndChangesNothing)
{
    TestSupport::LogCapture log;
    FitnessDeviceInfo info = filledRecord();
    // The syntax error is found before a field is set, so even the MUID that was readable is not
    // taken over.
    EXPECT_FALSE(info.deserialize(R"({"MUID":"NEW1",)"));
    EXPECT_EQ(info, filledRecord());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(FitnessDeviceInfo, missingKeysReadAsEmptyAndCommentsAreAllowed)
{
    FitnessDeviceInfo info = filledRecord();
    // A missing key is no error but overwrites the old value: the BLE version goes from 77 to 0
    // and the product id becomes empty. The volume status stays 3, since it is not part of the
    // JSON.
    EXPECT_TRUE(info.deserialize("// stored record\n{\"MUID\":\"X\"}"));
    EXPECT_EQ(info.getMUID(), L"X");
    EXPECT_EQ(info.getProductId(), "");
    EXPECT_EQ(info.getBLEVersion(), 0u);
    EXPECT_FALSE(info.inRecoveryMode());
    EXPECT_EQ(info.getIntVolStatus(), 3u);
}

TEST(FitnessDeviceInfo, newRecordTakesTheClock)
{
    Util::Time::setTestTimeNow(Util::Time(4242, 500));
    const FitnessDeviceInfo info(L"M");
    // The record took its time when it was constructed, so the test clock can be cleared before
    // the checks; left set, it would affect later tests.
    Util::Time::clearTestTime();
    EXPECT_EQ(info.getConnectTime(), 4242);
    EXPECT_EQ(info.getSessionID(), SessionID(L"M"));
    EXPECT_FALSE(info.inRecoveryMode());
    EXPECT_EQ(info.getBLEVersion(), 0u);
}

struct BytesCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    // A std::string rather than a C string, because one case has a zero byte in the middle.
    std::string bytes;
    std::string stored; // as the record keeps it
};

void PrintTo(const BytesCase &c, std::ostream *out)
{
    *out << c.name;
}

class FitnessDeviceInfoBytes : public ::testing::TestWithParam<BytesCase>
{
};

TEST_P(FitnessDeviceInfoBytes, recordAndSessionAreTheSameAfterSaveAndLoad)
{
    FitnessDeviceInfo info(L"WATCH0001");
    info.setSwVersion(GetParam().bytes);
    info.setHwRevision("0x" + GetParam().bytes);
    info.setProductId(GetParam().bytes + "00");
    // Invalid bytes are already replaced when a field is set, not only when it is saved. That is
    // why the record and the one loaded from its JSON can be equal.
    EXPECT_EQ(info.getSwVersion(), GetParam().stored);

    FitnessDeviceInfo loaded;
    ASSERT_TRUE(loaded.deserialize(info.serialize()));
    EXPECT_EQ(loaded, info);
    EXPECT_EQ(loaded.getSessionID(), info.getSessionID());
    // And once more: a record that went through a file is stable.
    FitnessDeviceInfo again;
    ASSERT_TRUE(again.deserialize(loaded.serialize()));
    EXPECT_EQ(again, info);
}

// Each invalid byte becomes its own U+FFFD, written ef bf bd: the cut-off e2 82 gives two, the
// surrogate ed a0 80 three and f4 90 80 80 four. Literals such as "1.\x80" "3" are split because
// the hex escape would otherwise swallow the 3. The nul case passes its length of 3, or the text
// would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(Texts, FitnessDeviceInfoBytes,
    ::testing::Values(BytesCase { "ascii", "1.3.251", "1.3.251" },
        BytesCase { "utf8", "1.3 Z\xc3\xbcrich \xe2\x98\x83 \xf0\x9f\x98\x80", "1.3 Z\xc3\xbcrich \xe2\x98\x83 \xf0\x9f\x98\x80" },
        BytesCase { "loneContinuation", "1.\x80" "3", "1.\xef\xbf\xbd" "3" },
        BytesCase { "latin1", "1.3\xff\xfe", "1.3\xef\xbf\xbd\xef\xbf\xbd" },
        BytesCase { "overlong", "\xc0\x80x", "\xef\xbf\xbd\xef\xbf\xbdx" },
        BytesCase { "surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        BytesCase { "truncated", "a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd" },
        BytesCase { "beyondUnicode", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        BytesCase { "nul", std::string("1\0" "2", 3), std::string("1\0" "2", 3) }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FitnessDeviceInfo, rawBytesInAStoredFileLoadAsTheRecordSavesThem)
{
    FitnessDeviceInfo loaded;
    // Here the bad bytes come from the JSON text and not through a setter. Loading must replace
    // them in the same way, or the next save and load would give a different record.
    ASSERT_TRUE(loaded.deserialize("{ \"MUID\": \"W1\", \"swVersion\": \"1.\xff.3\", \"hwRevision\": \"\xc3\" }"));
    EXPECT_EQ(loaded.getSwVersion(), "1.\xef\xbf\xbd.3");
    FitnessDeviceInfo again;
    ASSERT_TRUE(again.deserialize(loaded.serialize()));
    EXPECT_EQ(again, loaded);
}

} // namespace
