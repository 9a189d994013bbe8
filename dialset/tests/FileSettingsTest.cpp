/*
 * Tests the settings of a watch without a REST interface through ISettings alone: defaults, the
 * JSON file they serialize to, tolerance of damaged or foreign content, and the merge with a new
 * firmware's file. Most cases build settings with fileSettings() or loaded() and compare a map of
 * ids from valuesOf() and a whole UserProfile, so a value that is missing, extra or changed shows
 * up.
 */
#include "DialsetTestSupport.h"
#include "ISettings.h"
#include "ISettingsFactory.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <memory>

using DialsetTest::fileWatch;

namespace {

std::unique_ptr<ISettings> fileSettings() { return std::unique_ptr<ISettings>(ISettingsFactory::create(fileWatch())); }

// The result of load() is dropped on purpose, so that content it reports as unknown can be set up
// here too.
std::unique_ptr<ISettings> loaded(const QByteArray &bytes)
{
    auto settings = fileSettings();
    settings->load(bytes);
    return settings;
}

// Ids without a value are left out of the map, so a comparison tells an absent id from one that
// holds 0.
std::map<int, int> valuesOf(const ISettings &settings, std::initializer_list<int> ids)
{
    std::map<int, int> values;
    for (int id : ids) {
        int value = 0;
        if (settings.getValue(id, &value))
            values[id] = value;
    }
    return values;
}

// Id 3 is 1, the default language of UserProfile, and id 1 is 0, which makes isFirstUse() true.
const std::map<int, int> kDefaults = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 1 }, { 4, 1 }, { 5, 0 } };

// Each field set here differs from its default, so one lost on the way through the file fails the
// comparison. First use stays true, and the sync answer stays empty.
UserProfile someProfile()
{
    UserProfile profile;
    profile.setProfileEnabled(false);
    profile.setBirthDate(QDate(1979, 11, 30));
    profile.setHeightMm(1755);
    profile.setWeightG(72500);
    profile.setMale(false);
    profile.setLanguage(7);
    profile.setUnits(UserProfile::kUnitsMiKg);
    profile.set24HourClock(true);
    profile.setAnonymousUpload(true);
    profile.setHasHrZones(true);
    for (int i = 0; i < UserProfile::kHrZoneCount; ++i)
        profile.setHrZone(i, 100 + 10 * i, 109 + 10 * i);
    // Replaces the 140 to 149 that the loop gave the last zone with a negative start and the
    // largest int, to show that neither is clipped.
    profile.setHrZone(4, -5, 2147483647);
    profile.setWeekStartDay(OrvaneDayOfWeek(OrvaneDayOfWeek::WEDNESDAY));
    return profile;
}

} // namespace

TEST(FileSettings, newSettingsHoldTheDefaultIdsAndProfile)
{
    const auto settings = fileSettings();
    EXPECT_FALSE(settings->hasRestInterface());
    EXPECT_FALSE(settings->isModified());
    EXPECT_TRUE(settings->isWritable());
    // Ids 6 and -1 are asked for as well and must be absent, as kDefaults has no entry for them.
    EXPECT_EQ(valuesOf(*settings, { 0, 1, 2, 3, 4, 5, 6, -1 }), kDefaults);
    EXPECT_EQ(settings->getUserProfile(), UserProfile());
    EXPECT_EQ(settings->getDeviceInfo(), fileWatch());
}

TEST(FileSettings, serialisedFileLoadsBackWithItsIdsAndProfile)
{
    auto settings = fileSettings();
    UserProfile profile = someProfile();
    profile.setSettings("answer");
    profile.setForceSettings(true);
    settings->setUserProfile(profile);
    settings->setValue(0, -3600);
    settings->setValue(1, 1);
    settings->setValue(42, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest int has no
    // direct literal.
    settings->setValue(-7, -2147483647 - 1);
    EXPECT_TRUE(settings->isModified());

    const QByteArray file = settings->serialize();
    EXPECT_TRUE(QJsonDocument::fromJson(file).isObject()) << file.constData();
    const auto back = loaded(file);
    EXPECT_FALSE(back->isModified());
    EXPECT_EQ(valuesOf(*back, { 0, 1, 2, 3, 4, 5, 42, -7 }),
        (std::map<int, int> { { 0, -3600 }, { 1, 1 }, { 2, 0 }, { 3, 7 }, { 4, 1 }, { 5, 0 }, { 42, 2147483647 }, { -7, -2147483647 - 1 } }));

    // The language lives in id 3 and first use follows id 1; the sync answer is not kept.
    UserProfile expected = someProfile();
    expected.setFirstUse(false);
    EXPECT_EQ(back->getUserProfile(), expected);
    // Loading and serializing again must give the same bytes, so a mere read does not alter the
    // file.
    EXPECT_EQ(back->serialize(), file);
}

// Any value other than zero ends first use, as the case with 7 shows.
TEST(FileSettings, firstUseHoldsWhileId1IsZeroOrAbsent)
{
    const struct
    {
        const char *values;
        bool firstUse;
    } cases[] = { { "{}", true }, { R"({"1": 0})", true }, { R"({"1": 1})", false }, { R"({"1": 7})", false } };
    for (const auto &c : cases) {
        const auto settings = loaded(QByteArray(R"({"version": 1, "values": )") + c.values + "}");
        EXPECT_EQ(settings->getUserProfile().isFirstUse(), c.firstUse) << c.values;
    }
}

TEST(FileSettings, emptyOrUnknownContentReadsAsTheDefaults)
{
    // "known" is both the expected result of load() and the expected isWritable(). The version
    // must be the number 1: a missing one, 2 and the string "1" are all unknown. The last case is
    // well-formed version 1 JSON whose padding takes it just over 1 MiB, and it is unknown as
    // well.
    const struct
    {
        QByteArray bytes;
        bool known;
    } cases[] = {
        { QByteArray(), true },
        { "not json at all", false },
        { "[1, 2]", false },
        { R"({"values": {"1": 1}})", false },
        { R"({"version": 2, "values": {"1": 1}})", false },
        { R"({"version": "1", "values": {"1": 1}})", false },
        { QByteArray("\x00\x85\x01\xff", 4), false },
        { QByteArray(R"({"version": 1, "pad": ")") + QByteArray(1 << 20, 'x') + "\"}", false },
    };
    for (const auto &c : cases) {
        auto settings = fileSettings();
        // Makes the settings differ from the defaults first, so the checks show that load() resets
        // them even when it returns false.
        settings->setValue(1, 1);
        EXPECT_EQ(settings->load(c.bytes), c.known) << c.bytes.left(40).constData();
        EXPECT_EQ(valuesOf(*settings, { 0, 1, 2, 3, 4, 5 }), kDefaults) << c.bytes.left(40).constData();
        EXPECT_EQ(settings->getUserProfile(), UserProfile()) << c.bytes.left(40).constData();
        EXPECT_EQ(settings->isWritable(), c.known) << c.bytes.left(40).constData();
        EXPECT_FALSE(settings->isModified());
    }
}

TEST(FileSettings, unknownContentPassesThroughUntilSomethingChanges)
{
    // The length is given because the bytes are binary: two control bytes and 24 characters of
    // text.
    const QByteArray foreign("\x01\x02settings of another kind", 26);
    auto settings = loaded(foreign);
    EXPECT_EQ(settings->serialize(), foreign);
    settings->setValue(0, 12);
    EXPECT_TRUE(settings->isModified());
    // A change does not make foreign content writable, though serialize() now gives JSON in place
    // of the original bytes.
    EXPECT_FALSE(settings->isWritable());
    EXPECT_TRUE(QJsonDocument::fromJson(settings->serialize()).isObject());
}

TEST(FileSettings, entriesOfTheWrongShapeReadAsTheirDefaults)
{
    // Of the values only id 5 survives: 1.5 is no integer, "7" is a string, 1e12 exceeds an int,
    // and "x" and "" are no ids. A rejected value leaves its id absent, not set to a default.
    const auto settings = loaded(R"({"version": 1,
        "values": {"x": 1, "2": 1.5, "3": "7", "4": 1e12, "5": -3, "": 4, "6": null},
        "profile": {"enabled": 0, "heightMm": -1, "weightG": 1e12, "male": "no", "birthDate": 19791130,
                    "units": 2.5, "clock24h": "true", "hrZones": [[1, 2], [3], "x", [4, 5.5], [6, 7], [8, 9]],
                    "weekStartDay": "funday"}})");
    EXPECT_EQ(valuesOf(*settings, { 0, 1, 2, 3, 4, 5, 6 }), (std::map<int, int> { { 5, -3 } }));
    UserProfile expected;
    // Zones are judged by position: [3] and "x" leave zones 1 and 2 at zero, [4, 5.5] keeps its
    // start and gets end 0, and the sixth pair is beyond kHrZoneCount and dropped.
    expected.setHrZone(0, 1, 2);
    expected.setHrZone(3, 4, 0);
    expected.setHrZone(4, 6, 7);
    EXPECT_EQ(settings->getUserProfile(), expected);
}

TEST(FileSettings, prepareFillsTheIdsTheWatchNeeds)
{
    auto settings = loaded(R"({"version": 1, "values": {"1": 1, "4": 9}})");
    // True means that ids were added. The 9 in id 4 is kept, and the second call finds nothing to
    // add and returns false.
    EXPECT_TRUE(settings->prepare());
    EXPECT_EQ(valuesOf(*settings, { 0, 1, 2, 3, 4, 5 }),
        (std::map<int, int> { { 0, 0 }, { 1, 1 }, { 2, 0 }, { 3, 1 }, { 4, 9 }, { 5, 0 } }));
    EXPECT_TRUE(settings->isModified());
    EXPECT_FALSE(settings->prepare());
}

TEST(FileSettings, onlyARealChangeCountsAsModified)
{
    auto settings = fileSettings();
    // Id 0 already holds 0 and the profile is already the default one, so neither call is a
    // change.
    settings->setValue(0, 0);
    settings->setUserProfile(UserProfile());
    EXPECT_FALSE(settings->isModified());
    settings->setValue(2, 2);
    EXPECT_TRUE(settings->isModified());
}

TEST(FileSettings, theAccountProfileLeavesTheWatchsFirstUseAlone)
{
    auto settings = fileSettings();
    settings->setValue(1, 1);
    UserProfile account;
    // Guards the premise: the account's profile says first use while id 1 says it is over, and id
    // 1 must win.
    ASSERT_TRUE(account.isFirstUse());
    settings->setUserProfile(account);
    EXPECT_FALSE(settings->getUserProfile().isFirstUse());
    int value = 0;
    EXPECT_TRUE(settings->getValue(1, &value));
    EXPECT_EQ(value, 1);
}

TEST(FileSettings, aCloneIsACopyOfItsOwn)
{
    auto settings = fileSettings();
    settings->setValue(9, 9);
    const std::unique_ptr<ISettings> copy(settings->clone());
    // Changing the original after cloning shows that the copy does not share its values.
    settings->setValue(9, 10);
    int value = 0;
    ASSERT_TRUE(copy->getValue(9, &value));
    EXPECT_EQ(value, 9);
    EXPECT_FALSE(copy->hasRestInterface());
}

TEST(FileSettings, mergeFirmwareKeepsWhatWasReadFromTheWatch)
{
    auto current = fileSettings();
    current->setValue(0, 5);
    current->setValue(1, 1);
    current->setValue(9, 9);
    current->setUserProfile(someProfile());
    // Goes through serialize() and load() because the merge treats values read from a watch
    // differently from those of newly made settings.
    auto settings = loaded(current->serialize());

    FitnessDeviceInfo next = DialsetTest::watchInfo(1004);
    next.setSwVersion("2.0.0");
    EXPECT_TRUE(settings->mergeFirmware(next, R"({"version": 1, "values": {"1": 0, "6": 6}})"));
    // Id 1 is in both files and the watch's 1 beats the firmware's 0; id 6 comes from the firmware
    // alone, and ids 0, 3 and 9 from the watch.
    EXPECT_EQ(valuesOf(*settings, { 0, 1, 3, 6, 9 }), (std::map<int, int> { { 0, 5 }, { 1, 1 }, { 3, 7 }, { 6, 6 }, { 9, 9 } }));
    UserProfile expected = someProfile();
    expected.setFirstUse(false);
    EXPECT_EQ(settings->getUserProfile(), expected);
    EXPECT_EQ(settings->getDeviceInfo(), next);
}

TEST(FileSettings, mergeFirmwareWithoutAReadTakesTheNewFileAsItIs)
{
    auto settings = fileSettings();
    const QByteArray file = R"({"version": 1, "values": {"6": 6}})";
    EXPECT_TRUE(settings->mergeFirmware(fileWatch(), file));
    // Nothing was loaded before, so the built-in defaults do not count as the watch's values: ids
    // 0 to 5 are absent and only the firmware's id 6 is there.
    EXPECT_EQ(valuesOf(*settings, { 0, 1, 2, 3, 4, 5, 6 }), (std::map<int, int> { { 6, 6 } }));

    const QByteArray foreign = "\x07 firmware's own";
    // False reports the unknown format, yet the bytes are taken over and serialize() returns them
    // unchanged.
    EXPECT_FALSE(settings->mergeFirmware(fileWatch(), foreign));
    EXPECT_EQ(settings->serialize(), foreign);
}

TEST(FileSettings, mergeFirmwareRefusesARestFirmware)
{
    auto settings = loaded(R"({"version": 1, "values": {"6": 6}})");
    const QByteArray before = settings->serialize();
    // A file watch's settings cannot become a REST document, so the merge returns false and leaves
    // both the content and the device info as they were.
    EXPECT_FALSE(settings->mergeFirmware(DialsetTest::restWatch(), R"({"version": 1})"));
    EXPECT_EQ(settings->serialize(), before);
    EXPECT_EQ(settings->getDeviceInfo(), fileWatch());
}
