/*
 * Checks how the shared sport, GPS and workout messages are encoded, decoded, merged and
 * described. Two tables of hex vectors feed the parameterised suites GoldenVectorTest and
 * MalformedVectorTest, while the single tests cover what a table row cannot express: descriptors,
 * prototypes, setters, one-of state, recursion depth and logging. Several single tests build
 * through setters the same bytes that a table row parses, so a change of encoding shows up in
 * both. The only mutable state at file level is the list of log lines, which the last test clears
 * before use.
 */
#include "GoldenVector.h"
#include "HexBytes.h"

#include "gpscommon.pb.h"
#include "sportcommon.pb.h"
#include "workoutcommon.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include <string>
#include <type_traits>
#include <vector>

using google::protobuf::DescriptorPool;
using hexbytes::fromHex;
using hexbytes::toHex;

namespace {

// Each row gives a name, a message type, the input bytes, the expected text form, the bytes
// written back and whether the message is initialised. Input and output differ where parsing
// normalises: fields go into number order, packed and unpacked lists take their declared form, and
// a bool read from 2 is written as 1. Undeclared enum numbers move to the unknown fields, which
// follow the known ones, so in 08 C6 0F 10 0D 18 05 the month 10 0D ends up last. The flag is
// false where a required file_version is missing or was not recognised.
const GoldenVector kSharedTypeVectors[] = {
    {"GoalDataStampAlone", "protobuf.sport.GoalData", "C5 06 01 00 00 00", "currentType_ts: 1",
     "C5 06 01 00 00 00", true},
    {"GoalDataFieldsInNumberOrder", "protobuf.sport.GoalData", "CD 06 69 00 00 00 20 04 0D 01 00 00 00",
     "DEPRECATED_lastModifiedUtc: 1 currentType: GOAL_ACTIVE_TIME_S firstDayOfWeek_ts: 105",
     "0D 01 00 00 00 20 04 CD 06 69 00 00 00", true},
    {"SyncedValueNegativeOffsetIsZigzag", "protobuf.sport.SyncedValue", "10 9F 38", "watchOffsetSeconds: -3600",
     "10 9F 38", true},
    {"SyncedValueNegativeValueTakesTenBytes", "protobuf.sport.SyncedValue", "18 FF FF FF FF FF FF FF FF FF 01",
     "value: -1", "18 FF FF FF FF FF FF FF FF FF 01", true},
    {"CoordinateIsFourBytes", "protobuf.gps.Coordinate", "0D 38 80 37 1F", "coord7dp: 523731000",
     "0D 38 80 37 1F", true},
    {"CoordinateNegative", "protobuf.gps.Coordinate", "0D 40 0D 15 FD", "coord7dp: -48952000", "0D 40 0D 15 FD",
     true},
    {"CoordinateAsVarintStaysUnknown", "protobuf.gps.Coordinate", "08 02", "1: 2", "08 02", true},
    {"InterZoneBreakPacked", "protobuf.sport.HeartrateZones", "1A 06 64 78 8C 01 A0 01",
     "interZoneBreak: 100 interZoneBreak: 120 interZoneBreak: 140 interZoneBreak: 160",
     "1A 06 64 78 8C 01 A0 01", true},
    {"InterZoneBreakUnpackedIsWrittenPacked", "protobuf.sport.HeartrateZones", "18 64 18 78",
     "interZoneBreak: 100 interZoneBreak: 120", "1A 02 64 78", true},
    {"InterZoneBreakUnpackedThenPacked", "protobuf.sport.HeartrateZones", "18 64 1A 03 78 8C 01",
     "interZoneBreak: 100 interZoneBreak: 120 interZoneBreak: 140", "1A 04 64 78 8C 01", true},
    {"InterZoneBreakPackedThenUnpacked", "protobuf.sport.HeartrateZones", "1A 01 64 18 78",
     "interZoneBreak: 100 interZoneBreak: 120", "1A 02 64 78", true},
    {"EmptyHeartrateZones", "protobuf.sport.HeartrateZones", "", "", "", true},
    {"UndeclaredMonthKeptAfterKnownFields", "protobuf.sport.YearMonthDay", "08 C6 0F 10 0D 18 05",
     "year: 1990 day: 5 2: 13", "08 C6 0F 18 05 10 0D", true},
    {"GoalTypeFakeHighNumberIsMember", "protobuf.sport.Goal", "08 FF FF 01", "type: GOAL_FAKE_HIGH_NUMBER",
     "08 FF FF 01", true},
    {"GoalTypeNineteenIsUnknown", "protobuf.sport.Goal", "08 13", "1: 19", "08 13", true},
    {"FirstDayOfWeekEightIsUnknown", "protobuf.sport.GoalData", "28 08", "5: 8", "28 08", true},
    {"FirstDayOfWeekOneIsSunday", "protobuf.sport.GoalData", "28 01", "firstDayOfWeek: DAY_OF_WEEK_SUNDAY",
     "28 01", true},
    {"LanguageMinusOneKeptAsElevenBytes", "protobuf.sport.StringTable", "08 FF FF FF FF FF FF FF FF FF 01",
     "1: 18446744073709551615", "08 FF FF FF FF FF FF FF FF FF 01", true},
    {"LanguageFiveByteVarintKeptAsFiveBytes", "protobuf.sport.StringTable", "08 FF FF FF FF 0F",
     "1: 4294967295", "08 FF FF FF FF 0F", true},
    {"BoolReadFromTwoWrittenAsOne", "protobuf.sport.GoalData", "30 02", "DEPRECATED_countingGoalsActive: true",
     "30 01", true},
    {"SportFileVersionAsFixed32IsUninitialised", "protobuf.sport.FileVerInfo", "0D 01 00 00 00",
     "1: 0x00000001", "0D 01 00 00 00", false},
    {"SportFileVersionPresent", "protobuf.sport.FileVerInfo", "08 02", "file_version: 2", "08 02", true},
    {"EmptySportFileVerInfoIsUninitialised", "protobuf.sport.FileVerInfo", "", "", "", false},
    {"EmptyGoalDataIsInitialised", "protobuf.sport.GoalData", "", "", "", true},
    {"GpsFileVersionTwoIsUndeclared", "protobuf.gps.FileVerInfo", "08 02", "1: 2", "08 02", false},
    {"GpsFileVersionFakeHighNumber", "protobuf.gps.FileVerInfo", "08 FF FF 01",
     "file_version: FILE_VERSION_FAKE_HIGH_NUMBER", "08 FF FF 01", true},
    {"WorkoutFileVersionTwoIsUndeclared", "protobuf.workout.FileVerInfo", "08 02", "1: 2", "08 02", false},
    {"WorkoutFileVersionFakeHighNumber", "protobuf.workout.FileVerInfo", "08 FF FF 01",
     "file_version: FILE_VERSION_FAKE_HIGH_NUMBER", "08 FF FF 01", true},
    {"NonUtf8StringMapText", "protobuf.sport.StringMap", "08 01 12 02 FF FE", "key: 1 str: \"\\377\\376\"",
     "08 01 12 02 FF FE", true},
    {"NonUtf8GpsFirmwareVersion", "protobuf.gps.Info", "0A 02 FF FE", "gps_firmware_version: \"\\377\\376\"",
     "0A 02 FF FE", true},
    {"DeviceInfoEmptyGpsInfo", "protobuf.sport.DeviceInfo", "22 00", "gps_info { }", "22 00", true},
    {"UndeclaredSatelliteStatusKept", "protobuf.gps.SatelliteDetails", "20 05 30 07", "SVID: 5 6: 7",
     "20 05 30 07", true},
    {"UpdateNegativeElevationIsZigzag", "protobuf.gps.Update", "20 B7 17", "elevation_in_mm: -1500", "20 B7 17",
     true},
    {"UpdateCoordsMerge", "protobuf.gps.Update", "1A 07 0A 05 0D 01 00 00 00 1A 07 12 05 0D 02 00 00 00",
     "coords { latitude { coord7dp: 1 } longitude { coord7dp: 2 } }",
     "1A 0E 0A 05 0D 01 00 00 00 12 05 0D 02 00 00 00", true},
    {"LocationAccuracyFieldsInNumberOrder", "protobuf.gps.LocationAccuracy", "38 03 22 02 20 01 08 0A 22 02 20 02",
     "EHPE: 10 active_satellites { SVID: 1 } active_satellites { SVID: 2 } NavType: 3",
     "08 0A 22 02 20 01 22 02 20 02 38 03", true},
    {"UndeclaredWorkoutTypeKeptAfterState", "protobuf.workout.WorkoutStateChange", "08 13 10 03",
     "workout_state: WORKOUT_STATE_ACTIVE 1: 19", "10 03 08 13", true},
    {"HeartRateWord", "protobuf.workout.HeartRate", "18 C8 E6 F0 0B",
     "heart_rate_percentage_quality_and_type_and_value: 24916808", "18 C8 E6 F0 0B", true},
    {"HeartRatePackedIsWrittenUnpacked", "protobuf.workout.HeartRate", "1A 02 48 5A",
     "heart_rate_percentage_quality_and_type_and_value: 72 heart_rate_percentage_quality_and_type_and_value: 90",
     "18 48 18 5A", true},
    {"HeartRateFormsMixInOrder", "protobuf.workout.HeartRate", "18 48 1A 01 5A 18 64",
     "heart_rate_percentage_quality_and_type_and_value: 72 heart_rate_percentage_quality_and_type_and_value: 90 "
     "heart_rate_percentage_quality_and_type_and_value: 100",
     "18 48 18 5A 18 64", true},
    {"OneOfLastMemberWins", "protobuf.workout.WorkoutStateOrMotionMessage", "0A 02 08 01 12 02 08 02",
     "motion_change { motion_type: MOTION_TYPE_WALKING }", "12 02 08 02", true},
    {"OneOfSameMemberMerges", "protobuf.workout.WorkoutStateOrMotionMessage", "0A 02 08 01 0A 02 10 03",
     "state_change { workout_type: WORKOUT_TYPE_CYCLING workout_state: WORKOUT_STATE_ACTIVE }",
     "0A 04 08 01 10 03", true},
    {"EmptyOneOf", "protobuf.workout.WorkoutStateOrMotionMessage", "", "", "", true},
};

// Makes one test per table row. The last argument supplies the name of each case, and googletest
// requires these names to be unique within the suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SharedTypes, GoldenVectorTest, ::testing::ValuesIn(kSharedTypeVectors),
                         vectorName<GoldenVector>);

// Each input breaks off at a fault, and the text lists the fields completed before it. In
// TruncatedFixed32, 10 9F 38 is read as -3600, then the tag CD 06 calls for four bytes and finds
// three. In SubMessageLengthPastParent the longitude claims seven bytes where five are left, so
// only the latitude remains. ElevenByteVarint goes one byte over the longest varint protobuf
// accepts.
const MalformedVector kSharedTypeMalformed[] = {
    {"TruncatedFixed32", "protobuf.sport.GoalData", "10 9F 38 CD 06 01 02 03", "watchOffsetSeconds: -3600"},
    {"ElevenByteVarint", "protobuf.sport.SyncedValue", "10 9F 38 18 FF FF FF FF FF FF FF FF FF FF 01",
     "watchOffsetSeconds: -3600"},
    {"WireTypeSix", "protobuf.sport.YearMonthDay", "08 C6 0F 16 01", "year: 1990"},
    {"WireTypeSeven", "protobuf.sport.YearMonthDay", "08 C6 0F 17 01", "year: 1990"},
    {"TagZeroInSubMessage", "protobuf.sport.DeviceInfo", "0A 01 41 1A 04 08 03 00 00",
     "serialNumber: \"A\" firmwareVer { major: 3 }"},
    {"TagZeroAtTopLevel", "protobuf.sport.VersionNumber", "08 01 00 10 02", "major: 1"},
    {"LengthPastEnd", "protobuf.sport.StringMap", "08 01 12 05 41", "key: 1"},
    {"SubMessageLengthPastParent", "protobuf.gps.LatLong", "0A 05 0D 01 00 00 00 12 07 0D 02 00 00 00",
     "latitude { coord7dp: 1 }"},
};

// Malformed rows run in a suite of their own because their row type has no rewritten bytes and no
// initialised flag to compare.
INSTANTIATE_TEST_SUITE_P(SharedTypes, MalformedVectorTest, ::testing::ValuesIn(kSharedTypeMalformed),
                         vectorName<MalformedVector>);

// Unknown groups nest like messages and count against the recursion limit of 100.
std::string nestedGroups(int depth)
{
    // All groups are opened before the first is closed, so nestedGroups(2) is 7B 7B 7C 7C, two
    // levels deep. Both tags fit in one byte because 15 is the highest field number that does: 15
    // * 8 + 3 = 0x7B and 15 * 8 + 4 = 0x7C.
    return std::string(depth, '\x7B') + std::string(depth, '\x7C');   // field 15 start / end group
}

// Lives at file level because a protobuf log handler is a plain function pointer and cannot carry
// a list of its own.
std::vector<std::string> gLogLines;

// The signature must match protobuf's LogHandler. Level, file name and line are dropped, since the
// test only asks whether anything was logged.
void collectLog(google::protobuf::LogLevel, const char *, int, const std::string &message)
{
    gLogLines.push_back(message);
}

} // namespace

// A schema file is registered under the path given to protoc, and imports refer to it by that same
// string. Generating from another root directory would change the names and break lookups like
// these.
TEST(SharedTypes, poolFindsFilesByBareName)
{
    const auto *pool = DescriptorPool::generated_pool();
    for (const char *name : {"gpscommon.proto", "sportcommon.proto", "workoutcommon.proto"})
        EXPECT_NE(pool->FindFileByName(name), nullptr) << name;
    // The lookup compares the whole name, so a directory prefix makes it a different, unknown
    // file.
    EXPECT_EQ(pool->FindFileByName("schemas/sportcommon.proto"), nullptr);
}

// Keeps the shared schemas layered: sport builds on GPS, while GPS and workout import nothing. A
// new import in any of the three fails here.
TEST(SharedTypes, sportCommonImportsOnlyGpsCommon)
{
    const auto *file = protobuf::sport::GoalData::descriptor()->file();
    // Must stop the test when there is no import, because dependency(0) would then be out of
    // range.
    ASSERT_EQ(file->dependency_count(), 1);
    EXPECT_EQ(file->dependency(0)->name(), "gpscommon.proto");
    EXPECT_EQ(protobuf::gps::Coordinate::descriptor()->file()->dependency_count(), 0);
    EXPECT_EQ(protobuf::workout::HeartRate::descriptor()->file()->dependency_count(), 0);
}

// Code that finds types by name and uses reflection needs the full runtime. Classes generated for
// the lite runtime derive from MessageLite only, so the static_asserts would already fail at
// compile time.
TEST(SharedTypes, factoryHandsOutTheGeneratedFullMessages)
{
    static_assert(std::is_base_of<google::protobuf::Message, protobuf::sport::GoalData>::value, "");
    static_assert(std::is_base_of<google::protobuf::Message, protobuf::gps::LocationAccuracy>::value, "");
    static_assert(std::is_base_of<google::protobuf::Message, protobuf::workout::HeartRate>::value, "");
    auto *factory = google::protobuf::MessageFactory::generated_factory();
    // Addresses are compared, not contents: the generated factory hands out the class's own
    // default instance. A dynamic message of the same type would have equal fields but a different
    // prototype.
    EXPECT_EQ(factory->GetPrototype(protobuf::sport::GoalData::descriptor()),
              &protobuf::sport::GoalData::default_instance());
    EXPECT_EQ(factory->GetPrototype(protobuf::gps::Update::descriptor()), &protobuf::gps::Update::default_instance());
    EXPECT_EQ(factory->GetPrototype(protobuf::workout::WorkoutStateOrMotionMessage::descriptor()),
              &protobuf::workout::WorkoutStateOrMotionMessage::default_instance());
}

// currentType_ts is field 104 as fixed32, wire type 5, so its tag is 104 * 8 + 5 = 837. As a
// varint that is C5 06, and the value 1 follows as four bytes, lowest first.
TEST(SharedTypes, stampIsWrittenAsTwoByteTagAndFourBytes)
{
    protobuf::sport::GoalData goals;
    goals.set_currenttype_ts(1);
    EXPECT_EQ(toHex(goals.SerializeAsString()), "C5 06 01 00 00 00");
}

// The setters run from the highest field to the lowest, yet the output starts with field 1 (0D),
// then 4 (20), then 105 (CD 06). The stamp's value 105 is 69 in hex and only happens to equal its
// field number.
TEST(SharedTypes, fieldsAreWrittenInNumberOrderWhateverTheSettingOrder)
{
    protobuf::sport::GoalData goals;
    goals.set_firstdayofweek_ts(105);
    goals.set_currenttype(protobuf::sport::GOAL_ACTIVE_TIME_S);
    goals.set_deprecated_lastmodifiedutc(1);
    EXPECT_EQ(toHex(goals.SerializeAsString()), "0D 01 00 00 00 20 04 CD 06 69 00 00 00");
}

// Shows three ways to store a signed number. They differ in size and bytes, so changing a field's
// type in the schema would break data already written.
TEST(SharedTypes, signedEncodingsFollowTheirTypes)
{
    protobuf::sport::SyncedValue offset;
    // Zigzag maps a negative n to -2n - 1, so -3600 becomes 7199. Its low seven bits give 9F with
    // the continuation bit, and the remaining 56 gives 38.
    offset.set_watchoffsetseconds(-3600);
    EXPECT_EQ(toHex(offset.SerializeAsString()), "10 9F 38");

    protobuf::sport::SyncedValue value;
    // A plain signed varint is extended to 64 bits first, so any negative value takes ten bytes
    // after the tag.
    value.set_value(-1);
    EXPECT_EQ(toHex(value.SerializeAsString()), "18 FF FF FF FF FF FF FF FF FF 01");

    protobuf::gps::Coordinate coordinate;
    // 523731000 is 0x1F378038, stored lowest byte first. The size stays at four bytes whatever the
    // value is.
    coordinate.set_coord7dp(523731000);
    EXPECT_EQ(toHex(coordinate.SerializeAsString()), "0D 38 80 37 1F");
    // Zero set explicitly is still present and is written in full; only clearing the field removes
    // it from the output.
    coordinate.set_coord7dp(0);
    EXPECT_EQ(toHex(coordinate.SerializeAsString()), "0D 00 00 00 00");
    coordinate.clear_coord7dp();
    EXPECT_EQ(coordinate.SerializeAsString(), "");
}

// A packed list is one field holding all elements: 1A is field 3 with a length, 06 counts the
// bytes, not the elements. 100 and 120 take one byte each, 140 and 160 two each (8C 01 and A0 01).
// An empty list writes nothing at all, not even a zero length.
TEST(SharedTypes, interZoneBreakIsPackedOnlyWhenItHasElements)
{
    protobuf::sport::HeartrateZones zones;
    EXPECT_EQ(zones.SerializeAsString(), "");
    for (int limit : {100, 120, 140, 160})
        zones.add_interzonebreak(limit);
    EXPECT_EQ(toHex(zones.SerializeAsString()), "1A 06 64 78 8C 01 A0 01");
    // Clearing must lead back to no output, as for a new object.
    zones.clear_interzonebreak();
    EXPECT_EQ(zones.SerializeAsString(), "");
}

// file_version is a required field, and IsInitialized asks whether it is present, not what it
// holds. The getter returns the declared default although nothing was set, so reading a plausible
// version does not prove that one was given.
TEST(SharedTypes, newFileVerInfoReadsFileVersionButIsNotInitialised)
{
    protobuf::gps::FileVerInfo gps;
    EXPECT_EQ(gps.file_version(), protobuf::gps::FILE_VERSION);
    EXPECT_FALSE(gps.has_file_version());
    EXPECT_FALSE(gps.IsInitialized());

    protobuf::workout::FileVerInfo workout;
    // Even the unknown version counts as given once it is set, so the message becomes initialised.
    workout.set_file_version(protobuf::workout::FILE_VERSION_UNKNOWN);
    EXPECT_TRUE(workout.IsInitialized());
    // Clear drops the presence along with the value, so the default is readable again while the
    // message is incomplete.
    workout.Clear();
    EXPECT_EQ(workout.file_version(), protobuf::workout::FILE_VERSION);
    EXPECT_FALSE(workout.IsInitialized());

    // The sport version declares no default, unlike the GPS one, so the types cannot be treated
    // alike here.
    const auto *field = protobuf::sport::FileVerInfo::descriptor()->FindFieldByName("file_version");
    EXPECT_FALSE(field->has_default_value());
    EXPECT_TRUE(protobuf::gps::FileVerInfo::descriptor()->FindFieldByName("file_version")->has_default_value());
}

// has_default_value reports a declaration in the schema, not the value read. Adding an explicit
// zero default to elevation_in_mm would leave every reading the same and still fail here.
TEST(SharedTypes, defaultsAreDeclaredOnlyWhereTabled)
{
    const auto *update = protobuf::gps::Update::descriptor();
    EXPECT_TRUE(update->FindFieldByName("gps_is_not_valid")->has_default_value());
    EXPECT_FALSE(update->FindFieldByName("elevation_in_mm")->has_default_value());
    const auto *accuracy = protobuf::gps::LocationAccuracy::descriptor();
    EXPECT_FALSE(accuracy->FindFieldByName("EHPE")->has_default_value());
    EXPECT_TRUE(accuracy->FindFieldByName("HDOP")->has_default_value());
    EXPECT_FALSE(protobuf::sport::YearMonthDay::descriptor()->FindFieldByName("year")->has_default_value());
    EXPECT_TRUE(protobuf::sport::GoalData::descriptor()->FindFieldByName("currentType")->has_default_value());
    EXPECT_FALSE(protobuf::workout::WorkoutStateChange::descriptor()->FindFieldByName("workout_type")
                     ->has_default_value());
}

// Packs five parts into one 32-bit word and takes them out again with the shift and mask constants
// from the schema. Here the word is 72 + (3 << 8) + (3 << 12) + (95 << 18) = 24916808, and the
// sample status adds 0.
TEST(SharedTypes, heartRateWordComposesAndSplitsThroughTheLayoutConstants)
{
    using namespace protobuf::workout;
    // Shifts bind tighter than the or, so no parentheses are needed. The casts turn the enum
    // constants into unsigned values before they are shifted.
    const uint32_t word = 72u << HEART_RATE_LSHIFT_BPM
        | uint32_t(HEART_RATE_TYPE_PPG_CORRECTED_BPM) << HEART_RATE_LSHIFT_TYPE
        | uint32_t(HEART_RATE_SOURCE_LIFE_Q_DERIVED) << HEART_RATE_LSHIFT_SOURCE
        | uint32_t(HEART_RATE_SAMPLE_STATUS_VALID_ON_SKIN) << HEART_RATE_LSHIFT_SAMPLE_STATUS
        | 95u << HEART_RATE_LSHIFT_PERCENTAGE_QUALITY;

    HeartRate heartRate;
    heartRate.add_heart_rate_percentage_quality_and_type_and_value(word);
    EXPECT_EQ(toHex(heartRate.SerializeAsString()), "18 C8 E6 F0 0B");

    // The shift is done before the mask. Without the mask the higher parts would stay in the
    // result: shifting by the BPM offset leaves the other parts above the low eight bits, and &
    // 255 reduces them to 72.
    EXPECT_EQ(word >> HEART_RATE_LSHIFT_BPM & HEART_RATE_MASK_UNSHIFTED_BPM, 72u);
    EXPECT_EQ(word >> HEART_RATE_LSHIFT_TYPE & HEART_RATE_MASK_UNSHIFTED_TYPE, 3u);
    EXPECT_EQ(word >> HEART_RATE_LSHIFT_SOURCE & HEART_RATE_MASK_UNSHIFTED_SOURCE, 3u);
    EXPECT_EQ(word >> HEART_RATE_LSHIFT_SAMPLE_STATUS & HEART_RATE_MASK_UNSHIFTED_SAMPLE_STATUS, 0u);
    EXPECT_EQ(word >> HEART_RATE_LSHIFT_PERCENTAGE_QUALITY & HEART_RATE_MASK_UNSHIFTED_PERCENTAGE_QUALITY, 95u);
    // The shifted mask picks the part out in place, so the result is still 95 << 18 and not 95.
    EXPECT_EQ(word & HEART_RATE_MASK_SHIFTED_PERCENTAGE_QUALITY, 95u << 18);

    // Each unshifted mask is 2^width - 1; aliases name a number by the first declared.
    EXPECT_EQ(HEART_RATE_MASK_UNSHIFTED_TYPE, (1 << HEART_RATE_BITS_TYPE) - 1);
    EXPECT_EQ(HEART_RATE_MASK_UNSHIFTED_PERCENTAGE_QUALITY, (1 << HEART_RATE_BITS_PERCENTAGE_QUALITY) - 1);
    EXPECT_EQ(HeartRateBits_descriptor()->FindValueByNumber(4)->name(), "HEART_RATE_BITS_TYPE");
    EXPECT_EQ(HeartRateMask_descriptor()->FindValueByNumber(255)->name(), "HEART_RATE_MASK_UNSHIFTED_BPM");
    // The generated validity tests know only declared numbers: no part is declared with a width of
    // 3. 196608 is 3 << 16, a mask of two neighbouring bits, while 65535 would cover the low
    // sixteen bits and is not declared.
    EXPECT_FALSE(HeartRateBits_IsValid(3));
    EXPECT_TRUE(HeartRateMask_IsValid(196608));
    EXPECT_FALSE(HeartRateMask_IsValid(65535));
}

// The enums have gaps, so validity is membership and not a range: workout type 18 is declared, 19
// and 96 are not, 97 and 98 are again. The streamed n names the failing number, which the loop
// would otherwise hide.
TEST(SharedTypes, validityTestsAcceptExactlyTheDeclaredNumbers)
{
    for (int n : {0, 1, 24, 38, 513})
        EXPECT_TRUE(protobuf::sport::ChecksumType_IsValid(n)) << n;
    for (int n : {2, 23, 39, 258, 514, -1})
        EXPECT_FALSE(protobuf::sport::ChecksumType_IsValid(n)) << n;
    for (int n : {18, 97, 98, 126, 32767})
        EXPECT_TRUE(protobuf::workout::WorkoutType_IsValid(n)) << n;
    for (int n : {19, 96, 101, 256})
        EXPECT_FALSE(protobuf::workout::WorkoutType_IsValid(n)) << n;
    // This version enum does not declare 0, so a zeroed integer is not a valid version.
    EXPECT_TRUE(protobuf::workout::WorkoutStateOrMotionMessage_Version_IsValid(1));
    EXPECT_FALSE(protobuf::workout::WorkoutStateOrMotionMessage_Version_IsValid(0));
}

// Follows one object through parsing, switching member and clearing. The case value is the field
// number of the member that is set, or 0 when there is none.
TEST(SharedTypes, oneOfCaseFollowsTheLastMember)
{
    using protobuf::workout::WorkoutStateOrMotionMessage;
    WorkoutStateOrMotionMessage event;
    EXPECT_EQ(event.WorkoutEvent_case(), WorkoutStateOrMotionMessage::WORKOUTEVENT_NOT_SET);
    EXPECT_EQ(event.ByteSizeLong(), 0u);

    // The input holds member 1 (0A) and then member 2 (12). Parsing the second discards the first,
    // so only the motion change is left.
    ASSERT_TRUE(event.ParseFromString(fromHex("0A 02 08 01 12 02 08 02")));
    EXPECT_EQ(event.WorkoutEvent_case(), 2);
    EXPECT_FALSE(event.has_state_change());

    // Asking for a mutable member is enough to switch the one-of: it creates the state change and
    // drops the motion change before the setter runs.
    event.mutable_state_change()->set_workout_state(protobuf::workout::WORKOUT_STATE_PAUSED);
    EXPECT_EQ(event.WorkoutEvent_case(), 1);
    EXPECT_FALSE(event.has_motion_change());
    event.clear_WorkoutEvent();
    EXPECT_EQ(event.WorkoutEvent_case(), 0);
    EXPECT_EQ(event.SerializeAsString(), "");
}

// MergeFrom treats the kinds of field differently: list elements are appended after the existing
// ones, scalars are copied only where the source has them, and sub-messages are merged in turn.
TEST(SharedTypes, mergeAppendsListsAndMergesSubMessages)
{
    using namespace protobuf::sport;
    GoalData destination;
    destination.add_goal()->set_type(GOAL_STEPS);
    destination.set_currenttype(GOAL_STEPS);
    GoalData source;
    source.add_goal()->set_type(GOAL_DISTANCE_M);
    source.set_firstdayofweek(DAY_OF_WEEK_MONDAY);

    destination.MergeFrom(source);
    ASSERT_EQ(destination.goal_size(), 2);
    EXPECT_EQ(destination.goal(0).type(), GOAL_STEPS);
    EXPECT_EQ(destination.goal(1).type(), GOAL_DISTANCE_M);
    // The source never set currentType, so the destination's value is kept instead of being reset
    // to the default.
    EXPECT_TRUE(destination.has_currenttype());
    EXPECT_EQ(destination.firstdayofweek(), DAY_OF_WEEK_MONDAY);

    DeviceInfo device;
    device.mutable_firmwarever()->set_major(2);
    device.mutable_firmwarever()->set_minor(5);
    DeviceInfo patch;
    patch.mutable_firmwarever()->set_patch(9);
    // The patch carries a firmware version with nothing but patch = 9. Major 2 and minor 5 stay
    // because the sub-message is merged, not replaced.
    device.MergeFrom(patch);
    EXPECT_EQ(device.firmwarever().ShortDebugString(), "major: 2 minor: 5 patch: 9");
}

// The const getter returns the shared default instance and leaves the device unchanged, as the
// equal addresses and the empty output show.
TEST(SharedTypes, unsetSubMessageReadsDefaultAndIsNotWritten)
{
    protobuf::sport::DeviceInfo device;
    EXPECT_EQ(&device.gps_info(), &protobuf::gps::Info::default_instance());
    EXPECT_EQ(device.SerializeAsString(), "");
    // Calling the mutable getter has an effect even if its result is ignored: the sub-message now
    // exists and is written as 22 00, field 4 with length 0. Use the const getter for mere
    // reading.
    device.mutable_gps_info();
    EXPECT_EQ(toHex(device.SerializeAsString()), "22 00");
}

// Both inputs are balanced and differ only in depth, so the second fails because of the limit and
// not because of a missing end tag.
TEST(SharedTypes, nestingBeyondTheRecursionLimitFails)
{
    protobuf::sport::VersionNumber version;
    EXPECT_TRUE(version.ParseFromString(nestedGroups(100)));
    EXPECT_FALSE(version.ParseFromString(nestedGroups(101)));
}

// Protobuf can log a complaint about string fields that are not UTF-8, so this records the log
// while parsing, writing and setting such text. Neither direction may alter the bytes.
TEST(SharedTypes, nonUtf8TextPassesWithoutALogLine)
{
    gLogLines.clear();
    // The handler applies to the whole process. Until it is restored there must be no ASSERT,
    // because that would return early and leave collectLog installed for later tests; results are
    // therefore kept in locals and checked afterwards.
    auto previous = google::protobuf::SetLogHandler(collectLog);

    protobuf::sport::StringMap text;
    const bool parsed = text.ParseFromString(fromHex("12 02 FF FE"));
    const std::string written = text.SerializeAsString();
    protobuf::sport::StringMap built;
    // C3 announces a two-byte character, but 28 is not a continuation byte, so this string is not
    // UTF-8 either.
    built.set_str(fromHex("C3 28"));
    const std::string builtBytes = built.SerializeAsString();

    google::protobuf::SetLogHandler(previous);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(toHex(written), "12 02 FF FE");
    EXPECT_EQ(toHex(builtBytes), "12 02 C3 28");
    // front() would be undefined on an empty list, but googletest evaluates the streamed message
    // only when the expectation fails, and then there is at least one line.
    EXPECT_TRUE(gLogLines.empty()) << gLogLines.front();
}
