/*
 * Pins down the wire format of the step, sleep, heart rate, bia, activity and firstbeat messages,
 * so that a schema change which alters bytes shows up as a failing test. Two tables of hex strings
 * feed the parameterised GoldenVectorTest and MalformedVectorTest suites, which cover parsing. The
 * plain tests then come from the other side: they build messages through generated accessors,
 * compare the bytes with the same examples, and ask descriptors about defaults, names and imports.
 * The tests share no mutable state and can run in any order.
 */
#include "GoldenVector.h"
#include "HexBytes.h"

#include "activity.pb.h"
#include "biasample.pb.h"
#include "firstbeatsample.pb.h"
#include "hrsample.pb.h"
#include "sleepactivity.pb.h"
#include "stepbucket.pb.h"
#include "workoutcommon.pb.h"

#include <google/protobuf/descriptor.h>

#include <type_traits>

using hexbytes::fromHex;
using hexbytes::toHex;

namespace {

// Columns are the case name, full message type, input bytes, text form, bytes written back and
// whether required fields are present. Input and output differ where the serialiser normalises:
// known fields come first in number order and unknown ones follow, so "50 12 08 01 28 64" returns
// as "08 01 28 64 50 12". Here 50 is field 10 as a varint, and its value 18 is not in the steps
// enumeration. A known number with the wrong wire type is also kept as unknown, as in "15 58 02 00
// 00", where field 2 arrives as fixed32.
const GoldenVector kTrackingRecordVectors[] = {
    {"BucketSequenceNumberAlone", "protobuf.steps.Bucket", "08 07", "sequence_number: 7", "08 07", true},
    {"EmptyBucketIsUninitialised", "protobuf.steps.Bucket", "", "", "", false},
    {"BucketZeroSequenceNumberIsInitialised", "protobuf.steps.Bucket", "08 00", "sequence_number: 0", "08 00",
     true},
    {"BucketNegativeOffsetTakesTenBytes", "protobuf.steps.Bucket", "08 01 18 F0 E3 FF FF FF FF FF FF FF 01",
     "sequence_number: 1 watch_offset_seconds: -3600", "08 01 18 F0 E3 FF FF FF FF FF FF FF 01", true},
    {"BucketPositiveOffset", "protobuf.steps.Bucket", "08 01 18 90 1C",
     "sequence_number: 1 watch_offset_seconds: 3600", "08 01 18 90 1C", true},
    {"SleepActivityNegativeOffsetIsZigzag", "protobuf.steps.SleepActivity", "10 9F 38",
     "watch_offset_seconds: -3600", "10 9F 38", true},
    {"SleepActivityPositiveOffset", "protobuf.steps.SleepActivity", "10 A0 38", "watch_offset_seconds: 3600",
     "10 A0 38", true},
    {"BucketWorkoutOnlyTypeKeptAfterKnownFields", "protobuf.steps.Bucket", "50 12 08 01 28 64",
     "sequence_number: 1 number_of_steps: 100 10: 18", "08 01 28 64 50 12", true},
    {"BucketTeamSportsIsUndeclared", "protobuf.steps.Bucket", "08 01 50 61", "sequence_number: 1 10: 97",
     "08 01 50 61", true},
    {"BucketWorkoutStateThreeIsUndeclared", "protobuf.steps.Bucket", "58 03 08 01", "sequence_number: 1 11: 3",
     "08 01 58 03", true},
    {"BucketSleepFlagSixIsUndeclared", "protobuf.steps.Bucket", "68 06 08 01", "sequence_number: 1 13: 6",
     "08 01 68 06", true},
    {"BucketSleepFlag", "protobuf.steps.Bucket", "08 01 68 04", "sequence_number: 1 sleep_flag: SLEEP",
     "08 01 68 04", true},
    {"SleepDepthTwoIsUndeclared", "protobuf.steps.SleepActivitySegment", "18 02 08 05",
     "sleep_activity_time_offset_seconds: 5 3: 2", "08 05 18 02", true},
    {"BucketFixed32StartTimeStaysUnknown", "protobuf.steps.Bucket", "15 58 02 00 00 08 01",
     "sequence_number: 1 2: 0x00000258", "08 01 15 58 02 00 00", true},
    {"BucketRepeatedScalarTakesLastValue", "protobuf.steps.Bucket", "08 01 08 02", "sequence_number: 2", "08 02",
     true},
    {"SleepSegmentsKeepInputOrder", "protobuf.steps.SleepActivity", "22 02 08 02 08 01 22 02 08 01",
     "utc_start_time_seconds: 1 sleep_segments { sleep_activity_time_offset_seconds: 2 } "
     "sleep_segments { sleep_activity_time_offset_seconds: 1 }",
     "08 01 22 02 08 02 22 02 08 01", true},
    {"HrSampleExample", "protobuf.tracking.hr.HrSample", "0D 58 02 00 00 10 EF 01 18 48 20 5A 28 01",
     "utc_start_time_seconds: 600 watch_offset_seconds: -120 heart_rate: 72 quality: 90 "
     "sample_status: VALID_OFF_SKIN",
     "0D 58 02 00 00 10 EF 01 18 48 20 5A 28 01", true},
    {"HrSampleStatusFourKeptUnknown", "protobuf.tracking.hr.HrSample", "28 04 18 48", "heart_rate: 72 5: 4",
     "18 48 28 04", true},
    {"HrSampleStatusDefaultIsWrittenWhenSet", "protobuf.tracking.hr.HrSample", "28 00",
     "sample_status: VALID_ON_SKIN", "28 00", true},
    {"HrSampleStartTimeIsUnsigned", "protobuf.tracking.hr.HrSample", "0D FF FF FF FF",
     "utc_start_time_seconds: 4294967295", "0D FF FF FF FF", true},
    {"HrSampleVarintStartTimeStaysUnknown", "protobuf.tracking.hr.HrSample", "08 05 18 48", "heart_rate: 72 1: 5",
     "18 48 08 05", true},
    {"HrSampleOffsets", "protobuf.tracking.hr.HrSample", "10 01", "watch_offset_seconds: -1", "10 01", true},
    {"BiaReadingFieldSevenIsUnknown", "protobuf.tracking.bia.BiaReading", "18 88 04 28 00 30 D7 01 38 09 40 92 03",
     "impedance_in_ohms: 520 reading_status: BIA_READING_VALID percentage_fat_in_0p1pc: 215 "
     "percentage_muscle_in_0p1pc: 402 7: 9",
     "18 88 04 28 00 30 D7 01 40 92 03 38 09", true},
    {"ActivitySampleExample", "protobuf.tracking.activity.ActivitySample",
     "08 02 10 3C 18 50 42 04 1E C8 01 00 5A 02 00 03",
     "activity_type: ACTIVITY_ONE time_in_state: 60 number_of_steps: 80 time_in_hr_zone_seconds: 30 "
     "time_in_hr_zone_seconds: 200 time_in_hr_zone_seconds: 0 hr_sample_status: VALID_ON_SKIN "
     "hr_sample_status: INVALID_ON_SKIN",
     "08 02 10 3C 18 50 42 04 1E C8 01 00 5A 02 00 03", true},
    {"ActivityExample", "protobuf.tracking.activity.Activity",
     "0D 58 02 00 00 18 3C 20 3C 2A 10 08 02 10 3C 18 50 42 04 1E C8 01 00 5A 02 00 03",
     "utc_start_time_seconds: 600 duration_seconds: 60 sample_duration_seconds: 60 sample { "
     "activity_type: ACTIVITY_ONE time_in_state: 60 number_of_steps: 80 time_in_hr_zone_seconds: 30 "
     "time_in_hr_zone_seconds: 200 time_in_hr_zone_seconds: 0 hr_sample_status: VALID_ON_SKIN "
     "hr_sample_status: INVALID_ON_SKIN }",
     "0D 58 02 00 00 18 3C 20 3C 2A 10 08 02 10 3C 18 50 42 04 1E C8 01 00 5A 02 00 03", true},
    {"PackedListReadInBothForms", "protobuf.tracking.activity.ActivitySample", "40 1E 42 03 C8 01 00",
     "time_in_hr_zone_seconds: 30 time_in_hr_zone_seconds: 200 time_in_hr_zone_seconds: 0", "42 04 1E C8 01 00",
     true},
    {"EmptyPackedRecordAddsNothing", "protobuf.tracking.activity.ActivitySample", "42 00", "", "", true},
    {"SingleUndeclaredStatusKeptUnknown", "protobuf.tracking.activity.ActivitySample", "58 07", "11: 7", "58 07",
     true},
    {"SingleStatusWrittenPacked", "protobuf.tracking.activity.ActivitySample", "58 03",
     "hr_sample_status: INVALID_ON_SKIN", "5A 01 03", true},
    // A rejected element of a packed record is kept as an unknown element, not lost.
    {"PackedUndeclaredStatusKeptUnknown", "protobuf.tracking.activity.ActivitySample", "5A 03 00 07 03",
     "hr_sample_status: VALID_ON_SKIN hr_sample_status: INVALID_ON_SKIN 11: 7", "5A 02 00 03 58 07", true},
    {"UndeclaredActivityTypeAfterPackedLists", "protobuf.tracking.activity.ActivitySample", "08 07 42 01 05",
     "time_in_hr_zone_seconds: 5 1: 7", "42 01 05 08 07", true},
    {"FbExportedResultsExample", "protobuf.tracking.firstbeat.FbExportedResults",
     "10 D8 04 18 EF 01 2A 07 20 23 38 02 90 01 03 30 01 38 34 80 01 50",
     "utc_start_time_seconds: 600 watch_offset_seconds: -120 init_values { age: 35 gender: GENDER_FEMALE "
     "initReason: FBINIT_DIFF_DAY } had_set_walking_test: true ETEminimalHr: 52 MkDailyActivityScore: 80",
     "10 D8 04 18 EF 01 2A 07 20 23 38 02 90 01 03 30 01 38 34 80 01 50", true},
    {"FbNegativeMetMinutesIsZigzag", "protobuf.tracking.firstbeat.FbExportedResults", "60 09",
     "ETEmaximalMETminutes: -5", "60 09", true},
    {"FbBoolReadFromTwoWrittenAsOne", "protobuf.tracking.firstbeat.FbExportedResults", "30 02",
     "had_set_walking_test: true", "30 01", true},
    {"FbEmptyInitValuesIsPresent", "protobuf.tracking.firstbeat.FbExportedResults", "2A 00", "init_values { }",
     "2A 00", true},
    {"FbFixed32StartTimeStaysUnknown", "protobuf.tracking.firstbeat.FbExportedResults", "15 58 02 00 00 10 D8 04",
     "utc_start_time_seconds: 600 2: 0x00000258", "10 D8 04 15 58 02 00 00", true},
    {"FbUndeclaredNumbersOneAndFour", "protobuf.tracking.firstbeat.FbExportedResults", "08 05 20 05 38 34",
     "ETEminimalHr: 52 1: 5 4: 5", "38 34 08 05 20 05", true},
    {"FbUndeclaredInitReasonAndGender", "protobuf.tracking.firstbeat.FbInitValues", "90 01 08 38 03 20 23",
     "age: 35 18: 8 7: 3", "20 23 90 01 08 38 03", true},
    {"FbSetParametersResponseNegative", "protobuf.tracking.firstbeat.FbInitValues", "98 01 01",
     "setParametersResponse: -1", "98 01 01", true},
    {"FbNonUtf8LibraryVersion", "protobuf.tracking.firstbeat.FbInitValues", "0A 02 FF FE",
     "fb_lib_version: \"\\377\\376\"", "0A 02 FF FE", true},
};

// Each row becomes its own test case, with vectorName supplying the suffix. GoogleTest needs those
// suffixes to be unique within one instantiation, so a new row needs a name not yet used in the
// table.
INSTANTIATE_TEST_SUITE_P(TrackingRecords, GoldenVectorTest, ::testing::ValuesIn(kTrackingRecordVectors),
                         vectorName<GoldenVector>);

// These inputs break off inside a length-delimited field, and the last column gives the text for
// what came before the break. In the first row the second sample announces three bytes, "10 3C
// 18", but 18 is a tag with no value after it, so the expected text stops before a closing brace.
// In the second, C8 has its continuation bit set and nothing follows. In the third, init_values
// claims three bytes and two remain.
const MalformedVector kTrackingRecordMalformed[] = {
    {"TruncatedSecondSample", "protobuf.tracking.activity.Activity", "2A 02 10 3C 2A 03 10 3C 18",
     "sample { time_in_state: 60 } sample { time_in_state: 60"},
    {"PackedPayloadPastRecord", "protobuf.tracking.activity.ActivitySample", "10 3C 42 02 1E C8", "time_in_state: 60"},
    {"InitValuesPastRecord", "protobuf.tracking.firstbeat.FbExportedResults", "10 D8 04 2A 03 20 23",
     "utc_start_time_seconds: 600"},
};

INSTANTIATE_TEST_SUITE_P(TrackingRecords, MalformedVectorTest, ::testing::ValuesIn(kTrackingRecordMalformed),
                         vectorName<MalformedVector>);

// Tells a default written in the schema from the implicit zero or empty value, for which
// has_default_value() is false. The name must be declared in the message, with exact capitals,
// because the lookup returns null otherwise and the result is dereferenced at once.
bool declaresDefault(const google::protobuf::Descriptor *message, const char *field)
{
    return message->FindFieldByName(field)->has_default_value();
}

} // namespace

// sequence_number is the required field of Bucket, so presence alone decides initialisation; a
// table row shows that even an explicit 0 is enough.
TEST(TrackingRecords, bucketIsInitialisedExactlyWithSequenceNumber)
{
    protobuf::steps::Bucket bucket;
    EXPECT_FALSE(bucket.IsInitialized());
    // The Partial calls skip the required-field check, which lets an incomplete bucket be written
    // and read here. ParseFromString does make that check and so returns false on the same empty
    // input that ParsePartialFromString accepts.
    EXPECT_EQ(bucket.SerializePartialAsString(), "");
    EXPECT_FALSE(bucket.ParseFromString(""));
    EXPECT_TRUE(bucket.ParsePartialFromString(""));

    bucket.set_sequence_number(7);
    EXPECT_TRUE(bucket.IsInitialized());
    EXPECT_EQ(toHex(bucket.SerializeAsString()), "08 07");
}

// The same logical offset is encoded differently per record: a plain varint in Bucket and zigzag
// in SleepActivity. Changing the field type in either schema would keep the accessors compiling
// but make stored bytes read back as other numbers.
TEST(TrackingRecords, offsetWidthsFollowEachRecord)
{
    protobuf::steps::Bucket bucket;
    bucket.set_watch_offset_seconds(-3600);
    // A negative plain varint is sign-extended to 64 bits and so takes ten bytes after the tag 18,
    // whereas +3600 takes two. The partial call is needed because sequence_number is never set in
    // this test.
    EXPECT_EQ(toHex(bucket.SerializePartialAsString()), "18 F0 E3 FF FF FF FF FF FF FF 01");
    bucket.set_watch_offset_seconds(3600);
    EXPECT_EQ(toHex(bucket.SerializePartialAsString()), "18 90 1C");

    protobuf::steps::SleepActivity sleep;
    sleep.set_watch_offset_seconds(-3600);
    // Zigzag maps -3600 to 2 * 3600 - 1 = 7199, which is 9F 38, and +3600 to 7200, which is A0 38,
    // so both signs cost two bytes.
    EXPECT_EQ(toHex(sleep.SerializeAsString()), "10 9F 38");
    sleep.set_watch_offset_seconds(3600);
    EXPECT_EQ(toHex(sleep.SerializeAsString()), "10 A0 38");

    // The zigzag bytes misread as a plain varint give 7199: each record is read by its own type.
    bucket.Clear();
    // 9F gives the low seven bits, 31, and 38 gives 56 * 128 = 7168, which add up to 7199. The
    // parse succeeds because the bytes are valid for either encoding, so nothing but the value
    // reveals the mix-up.
    ASSERT_TRUE(bucket.ParsePartialFromString(fromHex("18 9F 38")));
    EXPECT_EQ(bucket.watch_offset_seconds(), 7199);
}

// With proto2 enumerations, a number the schema does not declare goes to the unknown fields
// instead of the field itself. The getter then returns the default, so code that reads
// workout_type() without has_workout_type() would take type 18 for RUNNING.
TEST(TrackingRecords, undeclaredEnumNumbersLeaveFieldsAbsentReadingTheFirstValue)
{
    protobuf::steps::Bucket bucket;
    // After the sequence number come field 10 = 18, field 11 = 3 and field 13 = 6, none of them
    // declared in its enumeration. Parsing still succeeds, since an unrecognised number is not an
    // error.
    ASSERT_TRUE(bucket.ParseFromString(fromHex("08 01 50 12 58 03 68 06")));
    EXPECT_FALSE(bucket.has_workout_type());
    EXPECT_EQ(bucket.workout_type(), protobuf::steps::WORKOUT_TYPE_RUNNING);
    EXPECT_FALSE(bucket.has_workout_state());
    EXPECT_EQ(bucket.workout_state(), protobuf::steps::NOT_IN_WORKOUT);
    EXPECT_FALSE(bucket.has_sleep_flag());
    EXPECT_EQ(bucket.sleep_flag(), protobuf::steps::OFF);

    protobuf::steps::SleepActivitySegment segment;
    ASSERT_TRUE(segment.ParseFromString(fromHex("18 02")));
    EXPECT_FALSE(segment.has_sleep_depth());
    EXPECT_EQ(segment.sleep_depth(), protobuf::steps::Restless);

    // Clear() must drop the three unknown entries as well as sequence_number; if they survived,
    // they would be written out here. The partial call is used because the required field is gone
    // again.
    bucket.Clear();
    EXPECT_EQ(bucket.SerializePartialAsString(), "");
}

// Guards against treating the steps and workout enumerations as interchangeable: some names look
// alike, but the accepted numbers and their meanings differ.
TEST(TrackingRecords, stepsEnumerationsAreDistinctFromWorkoutOnes)
{
    // Checked at compile time: were one enumeration replaced by an alias of the other, this file
    // would no longer build.
    static_assert(!std::is_same<protobuf::steps::WorkoutType, protobuf::workout::WorkoutType>::value, "");
    static_assert(!std::is_same<protobuf::steps::WorkoutState, protobuf::workout::WorkoutState>::value, "");
    // 18 and 97 are the values in the "50 12" and "50 61" table rows; they are valid workout
    // types, yet a Bucket keeps them as unknown fields.
    for (int n : {18, 97, 98}) {
        EXPECT_FALSE(protobuf::steps::WorkoutType_IsValid(n)) << n;
        EXPECT_TRUE(protobuf::workout::WorkoutType_IsValid(n)) << n;
    }
    EXPECT_EQ(protobuf::steps::WorkoutType_Name(protobuf::steps::WORKOUT_TYPE_TRANSITION), "WORKOUT_TYPE_TRANSITION");
    // Active is 1 here but 3 in the workout schema, and 3 is not declared for steps. Copying the
    // number across by a cast would therefore lose the state, so a conversion has to go by name.
    EXPECT_EQ(protobuf::steps::WORKOUT_ACTIVE, 1);
    EXPECT_EQ(protobuf::workout::WORKOUT_STATE_ACTIVE, 3);
    EXPECT_FALSE(protobuf::steps::WorkoutState_IsValid(3));
    // The IsValid pairs from here on mark the upper edge of a range: the highest number accepted,
    // then the next one refused. Adding a value to one of these enumerations means moving its
    // pair, and table rows that rely on the refused number, such as status 4 in HrSample, change
    // too.
    EXPECT_TRUE(protobuf::steps::SleepState_IsValid(5));
    EXPECT_FALSE(protobuf::steps::SleepState_IsValid(6));
    EXPECT_EQ(protobuf::steps::Asleep, 1);
    EXPECT_TRUE(protobuf::tracking::hr::OhrSampleStatus_IsValid(3));
    EXPECT_FALSE(protobuf::tracking::hr::OhrSampleStatus_IsValid(4));
    // The same trap as with the workout states: INVALID_ON_SKIN is 3 in the hr schema and its
    // workout counterpart is 2.
    EXPECT_EQ(protobuf::tracking::hr::INVALID_ON_SKIN, 3);
    EXPECT_EQ(protobuf::workout::HEART_RATE_SAMPLE_STATUS_INVALID_ON_SKIN, 2);
    EXPECT_TRUE(protobuf::tracking::activity::ActivityType_IsValid(6));
    EXPECT_FALSE(protobuf::tracking::activity::ActivityType_IsValid(7));
    EXPECT_TRUE(protobuf::tracking::firstbeat::FbInitReasonCode_IsValid(7));
    EXPECT_FALSE(protobuf::tracking::firstbeat::FbInitReasonCode_IsValid(8));
}

// Rebuilds the example rows of the golden table through the setters, so the two directions are
// checked against the same bytes. If an example changes, both places need the new hex.
TEST(TrackingRecords, examplesBuiltThroughAccessorsMatchTheirBytes)
{
    protobuf::tracking::hr::HrSample hr;
    hr.set_utc_start_time_seconds(600);
    hr.set_watch_offset_seconds(-120);
    hr.set_heart_rate(72);
    hr.set_quality(90);
    hr.set_sample_status(protobuf::tracking::hr::VALID_OFF_SKIN);
    // The start time is fixed32 in little-endian order, so 600 = 0x258 becomes 58 02 00 00. The
    // offset is zigzag: -120 maps to 239, written EF 01.
    EXPECT_EQ(toHex(hr.SerializeAsString()), "0D 58 02 00 00 10 EF 01 18 48 20 5A 28 01");
    // Clearing removes the presence bit, so the trailing "28 01" vanishes altogether. Setting the
    // status to its default would still write "28 00", as a table row shows.
    hr.clear_sample_status();
    EXPECT_EQ(toHex(hr.SerializeAsString()), "0D 58 02 00 00 10 EF 01 18 48 20 5A");

    protobuf::tracking::activity::Activity activity;
    activity.set_utc_start_time_seconds(600);
    activity.set_duration_seconds(60);
    activity.set_sample_duration_seconds(60);
    // The returned pointer refers to an element owned by activity, so the values set through it
    // below appear when activity is serialised, and it must not be deleted.
    auto *sample = activity.add_sample();
    sample->set_activity_type(protobuf::tracking::activity::ACTIVITY_ONE);
    sample->set_time_in_state(60);
    sample->set_number_of_steps(80);
    // 200 needs two varint bytes, so three values give the packed payload 1E C8 01 00 with length
    // 4. The 0 is kept, because list elements are written whatever their value.
    for (uint32_t seconds : {30u, 200u, 0u})
        sample->add_time_in_hr_zone_seconds(seconds);
    sample->add_hr_sample_status(protobuf::tracking::hr::VALID_ON_SKIN);
    sample->add_hr_sample_status(protobuf::tracking::hr::INVALID_ON_SKIN);
    EXPECT_EQ(toHex(sample->SerializeAsString()), "08 02 10 3C 18 50 42 04 1E C8 01 00 5A 02 00 03");
    // The sample's 16 bytes are embedded unchanged behind "2A 10", that is field 5 with length
    // 0x10.
    EXPECT_EQ(toHex(activity.SerializeAsString()),
              "0D 58 02 00 00 18 3C 20 3C 2A 10 08 02 10 3C 18 50 42 04 1E C8 01 00 5A 02 00 03");

    protobuf::tracking::firstbeat::FbExportedResults results;
    results.set_utc_start_time_seconds(600);
    results.set_watch_offset_seconds(-120);
    // The first mutable_init_values() call creates the nested message and later calls return the
    // same one, so the three setters fill a single record of 7 bytes, hence "2A 07".
    results.mutable_init_values()->set_age(35);
    results.mutable_init_values()->set_gender(protobuf::sport::GENDER_FEMALE);
    // C++ accessors are lowercased, so the schema's initReason is reached as initreason here,
    // while text format and descriptors keep the capitals.
    results.mutable_init_values()->set_initreason(protobuf::tracking::firstbeat::FBINIT_DIFF_DAY);
    results.set_had_set_walking_test(true);
    results.set_eteminimalhr(52);
    // Field numbers from 16 upwards need a two-byte tag: 16 * 8 = 128 is written 80 01, followed
    // by 50 for the score of 80.
    results.set_mkdailyactivityscore(80);
    EXPECT_FALSE(results.has_eteactivityscore());
    EXPECT_EQ(toHex(results.SerializeAsString()),
              "10 D8 04 18 EF 01 2A 07 20 23 38 02 90 01 03 30 01 38 34 80 01 50");
}

// Absent and empty are told apart for nested messages but not for lists: an empty list leaves no
// trace in the bytes, while an empty init_values that is present does.
TEST(TrackingRecords, emptyListsAndRecordsWriteNothing)
{
    EXPECT_EQ(protobuf::tracking::activity::ActivitySample().SerializeAsString(), "");
    EXPECT_EQ(protobuf::tracking::hr::HrSample().SerializeAsString(), "");
    protobuf::tracking::firstbeat::FbExportedResults results;
    EXPECT_EQ(results.SerializeAsString(), "");
    EXPECT_FALSE(results.has_init_values());
    // Reading an unset nested message returns the shared default instance and does not create one,
    // so the getter never yields a null reference and leaves the bytes unchanged.
    EXPECT_EQ(&results.init_values(), &protobuf::tracking::firstbeat::FbInitValues::default_instance());
    // The call matters for its side effect: it marks init_values as present although nothing is
    // set in it, which adds tag 2A with length 0. Code that merely reads should use init_values()
    // instead.
    results.mutable_init_values();
    EXPECT_EQ(toHex(results.SerializeAsString()), "2A 00");
}

// An explicit default equal to the implicit one changes neither the bytes nor the getter's result,
// so the descriptors are asked directly.
TEST(TrackingRecords, declaredDefaultsAreVisibleThroughReflection)
{
    using namespace protobuf::tracking;
    EXPECT_TRUE(declaresDefault(hr::HrSample::descriptor(), "sample_status"));
    EXPECT_FALSE(declaresDefault(hr::HrSample::descriptor(), "heart_rate"));
    EXPECT_TRUE(declaresDefault(bia::BiaReading::descriptor(), "reading_status"));
    EXPECT_FALSE(declaresDefault(bia::BiaReading::descriptor(), "impedance_in_ohms"));
    // No field has number 7, which is why the table keeps "38 09" in a BiaReading as the unknown
    // entry 7: 9.
    EXPECT_EQ(bia::BiaReading::descriptor()->FindFieldByNumber(7), nullptr);

    // Walks the full field lists, so a scalar field added later without a declared default fails
    // here under its own name. Message fields cannot carry a default, and fb_lib_version is the
    // one scalar exception.
    for (const auto *message : {firstbeat::FbInitValues::descriptor(), firstbeat::FbExportedResults::descriptor()}) {
        for (int i = 0; i < message->field_count(); ++i) {
            const auto *field = message->field(i);
            const bool scalar = field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE;
            EXPECT_EQ(field->has_default_value(), scalar && field->name() != "fb_lib_version") << field->name();
        }
    }
    const auto *sample = activity::ActivitySample::descriptor();
    for (int i = 0; i < sample->field_count(); ++i)
        EXPECT_FALSE(sample->field(i)->has_default_value()) << sample->field(i)->name();
    // Packing decides how the list is written, not what can be read: "58 03" is accepted as a
    // single element and goes out as "5A 01 03".
    EXPECT_TRUE(sample->FindFieldByName("hr_sample_status")->is_packed());
    // Comparing descriptor pointers shows that the list uses the hr enumeration itself and not a
    // lookalike with the same value names.
    EXPECT_EQ(sample->FindFieldByName("hr_sample_status")->enum_type(), hr::OhrSampleStatus_descriptor());
}

// Wire bytes carry field numbers but no names, so a change of spelling would pass the byte
// comparisons while breaking text format and reflection users. Lookups are case-sensitive:
// set_minHr and received_minHR really do end differently.
TEST(TrackingRecords, fieldNamesKeepTheirMixedCapitals)
{
    const auto *init = protobuf::tracking::firstbeat::FbInitValues::descriptor();
    for (const char *name : {"set_minHr", "received_minHR", "set_maxHr", "received_maxHR", "set_maxMetAsFxInt"})
        EXPECT_NE(init->FindFieldByName(name), nullptr) << name;
    const auto *results = protobuf::tracking::firstbeat::FbExportedResults::descriptor();
    for (const char *name : {"VO2MaxEstimateTimes1000", "MkDailyActivityScore", "ETEmaximalMETminutes"})
        EXPECT_NE(results->FindFieldByName(name), nullptr) << name;
    // Numbers 1 and 4 are unassigned, so the table's "08 05 20 05" survives as unknown fields,
    // written after the known ones.
    EXPECT_EQ(results->FindFieldByNumber(1), nullptr);
    EXPECT_EQ(results->FindFieldByNumber(4), nullptr);
}

// Imports decide which enumerations a schema shares and which it declares itself, so an added or
// dropped import shows up here.
TEST(TrackingRecords, importsAreTheDeclaredOnes)
{
    const auto *activity = protobuf::tracking::activity::Activity::descriptor()->file();
    // Stops the test if the count is wrong, since dependency(0) is valid only when there is at
    // least one import.
    ASSERT_EQ(activity->dependency_count(), 1);
    EXPECT_EQ(activity->dependency(0)->name(), "hrsample.proto");
    const auto *firstbeat = protobuf::tracking::firstbeat::FbExportedResults::descriptor()->file();
    ASSERT_EQ(firstbeat->dependency_count(), 1);
    EXPECT_EQ(firstbeat->dependency(0)->name(), "sportcommon.proto");
    // These schemas stand alone. For Bucket this means that its workout enumerations are declared
    // in its own file, in line with the distinct types asserted earlier.
    for (const auto *file : {protobuf::steps::Bucket::descriptor()->file(),
                             protobuf::steps::SleepActivity::descriptor()->file(),
                             protobuf::tracking::hr::HrSample::descriptor()->file(),
                             protobuf::tracking::bia::BiaReading::descriptor()->file()})
        EXPECT_EQ(file->dependency_count(), 0) << file->name();
}

// MergeFrom treats field kinds differently: lists are concatenated, with no sorting or removal of
// duplicates, while a singular scalar is overwritten only if the source has it set. Merging the
// same source twice would therefore double its segments.
TEST(TrackingRecords, mergeAppendsSegmentsDestinationFirst)
{
    protobuf::steps::SleepActivity destination;
    destination.set_utc_start_time_seconds(1000);
    destination.set_activity_duration_seconds(300);
    for (uint32_t offset : {0u, 60u, 120u})
        destination.add_sleep_segments()->set_sleep_activity_time_offset_seconds(offset);
    protobuf::steps::SleepActivity source;
    source.set_utc_start_time_seconds(2000);
    for (uint32_t offset : {500u, 560u})
        source.add_sleep_segments()->set_sleep_activity_time_offset_seconds(offset);

    destination.MergeFrom(source);
    // Must be an ASSERT, because the loop below indexes five segments and would run past the end
    // of a shorter list.
    ASSERT_EQ(destination.sleep_segments_size(), 5);
    const uint32_t expected[] = {0, 60, 120, 500, 560};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(destination.sleep_segments(i).sleep_activity_time_offset_seconds(), expected[i]);
    // The source's 2000 replaces 1000, but the duration stays 300 because the source never set
    // one.
    EXPECT_EQ(destination.utc_start_time_seconds(), 2000u);
    EXPECT_EQ(destination.activity_duration_seconds(), 300u);
}

// Unknown fields are kept across parse and serialise, so a message object reused for another
// record would leak old bytes into it if Clear() left them behind.
TEST(TrackingRecords, clearDropsUnknownFields)
{
    protobuf::steps::SleepActivitySegment segment;
    // "18 02" is a sleep depth the enumeration lacks, and "78 01" is field 15 with value 1.
    ASSERT_TRUE(segment.ParseFromString(fromHex("18 02 78 01")));
    // Confirms that the unknown bytes were retained in the first place; without this, the final
    // comparison would also pass for a parser that discards them.
    EXPECT_FALSE(segment.SerializeAsString().empty());
    segment.Clear();
    EXPECT_EQ(segment.SerializeAsString(), "");
}
