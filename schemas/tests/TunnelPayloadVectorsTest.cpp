/*
 * Checks the HTTP answers and settings documents carried as protobuf payloads, using one table of
 * byte strings run through the parameterised GoldenVectorTest suite. Message types are given as
 * strings and no generated header is included, so a misspelled type or field name appears when the
 * tests run, not at compile time. The first two rows read identical bytes as two different types:
 * one decodes field 150 of the response into a typed ApiVersion, the other leaves it as raw bytes.
 * The rest cover time stamps, fields that exclude one another, and numbers the schema does not
 * declare.
 */
#include "GoldenVector.h"

namespace {

// "/api/1/settings", fifteen bytes.
#define SETTINGS_PATH "2F 61 70 69 2F 31 2F 73 65 74 74 69 6E 67 73"

// SETTINGS_PATH is joined to the preceding literal by the compiler, hence the space before each
// closing quote. Its 15 bytes determine the nested lengths 0F, 13, 15 and 17 (15, 19, 21 and 23),
// so a longer path changes all four. In a Zone, the last of index, range and valueAndAccuracy to
// arrive wins, but a repeated range merges: "1A 02 08 01 1A 02 10 05" becomes "1A 04 08 01 10 05".
// An undeclared enumeration value does not displace the member already set. Stamps are fixed32
// under high numbers: F5 06 is field 110, paired with maxWebPacelingFile, field 10.
const GoldenVector kTunnelPayloadVectors[] = {
    // API version answer
    {"ApiVersionAnswerAsResponseExtension", "protobuf.http.HttpMessage.Response",
     "18 C8 01 B2 09 17 12 15 12 13 08 06 12 0F " SETTINGS_PATH,
     "status: RESPONSE_STATUS_200_OK [protobuf.http.ApiVersion.response] { api { endpoints { endpointType: "
     "ENDPOINT_TYPE_URL_SETTINGS endpoint: \"/api/1/settings\" } } }",
     "18 C8 01 B2 09 17 12 15 12 13 08 06 12 0F " SETTINGS_PATH, true},
    {"ApiVersionAnswerAsRawBytes", "protobuf.http.HttpMessageContentsAsBytes.Response",
     "18 C8 01 B2 09 17 12 15 12 13 08 06 12 0F " SETTINGS_PATH,
     "status: RESPONSE_STATUS_200_OK [protobuf.http.ApiVersionContentsAsBytes.response]: "
     "\"\\022\\025\\022\\023\\010\\006\\022\\017/api/1/settings\"",
     "18 C8 01 B2 09 17 12 15 12 13 08 06 12 0F " SETTINGS_PATH, true},
    {"EndpointTypeTwelveIsUnknown", "protobuf.http.HttpTypes.Endpoint", "08 0C 12 01 2F",
     "endpoint: \"/\" 1: 12", "12 01 2F 08 0C", true},
    {"ApiVersionNumberOnRequestIsUnknown", "protobuf.http.HttpMessage.Request", "08 01 12 01 2F B2 09 00",
     "method: HTTP_METHOD_GET url: \"/\" 150: \"\"", "08 01 12 01 2F B2 09 00", true},
    {"EmptyApiVersionIsInitialised", "protobuf.http.ApiVersion", "", "", "", true},

    // Settings document and system settings
    {"EmptySettings", "protobuf.http.settings.SettingsV1", "", "", "", true},
    {"MaxWebPacelingFileAtDefaultIsWritten", "protobuf.http.settings.SettingsV1", "12 02 50 0A",
     "system { maxWebPacelingFile: 10 }", "12 02 50 0A", true},
    {"MaxWebPacelingFileWithStamp", "protobuf.http.settings.SettingsV1", "12 08 50 0A F5 06 00 00 00 00",
     "system { maxWebPacelingFile: 10 maxWebPacelingFile_ts: 0 }", "12 08 50 0A F5 06 00 00 00 00", true},
    {"StampBeforeValueIsWrittenAfter", "protobuf.http.settings.SettingsV1.System",
     "F5 06 07 00 00 00 50 0A", "maxWebPacelingFile: 10 maxWebPacelingFile_ts: 7", "50 0A F5 06 07 00 00 00",
     true},
    {"NegativeUtcOffsetIsZigzag", "protobuf.http.settings.SettingsV1.System", "38 9F 38",
     "secondsOffsetFromUtc: -3600", "38 9F 38", true},
    {"ClockModeHasTwoByteTag", "protobuf.http.settings.SettingsV1.System", "90 01 02",
     "display_clock_mode: DISPLAY_CLOCK_MODE_24_HOUR", "90 01 02", true},
    {"SimpleTimeAlarm", "protobuf.http.settings.SettingsV1.System", "82 01 06 08 07 10 1E 18 01",
     "simple_time_alarm { hour: 7 minute: 30 is_enabled: true }", "82 01 06 08 07 10 1E 18 01", true},
    {"AlarmStampWithoutAlarmIsKept", "protobuf.http.settings.SettingsV1.System", "A5 07 05 00 00 00",
     "simple_time_alarm_ts: 5", "A5 07 05 00 00 00", true},
    {"UndeclaredWristSideKeptAfterKnownFields", "protobuf.http.settings.SettingsV1.System", "88 01 03 08 01",
     "seenLicense: true 17: 3", "08 01 88 01 03", true},
    {"UndeclaredLanguageKept", "protobuf.http.settings.SettingsV1.System", "30 15", "6: 21", "30 15", true},
    {"UndeclaredUserProfileNumbersKept", "protobuf.http.settings.SettingsV1.UserProfile", "08 01 50 02 30 AC 0D",
     "heightInMm: 1708 1: 1 10: 2", "30 AC 0D 08 01 50 02", true},
    {"WeightTravelsAsSyncedValue", "protobuf.http.settings.SettingsV1.UserProfile",
     "4A 09 0D 01 00 00 00 18 A0 AE 04", "weightInG { lastModifiedUtc: 1 value: 71456 }",
     "4A 09 0D 01 00 00 00 18 A0 AE 04", true},

    // Training targets
    {"TrainingModePaceling", "protobuf.http.settings.SettingsV1.TrainingTarget", "30 06",
     "currentTrainingType: TRAINING_MODE_TYPE_PACELING", "30 06", true},
    {"TrainingModeWithStamp", "protobuf.http.settings.SettingsV1.TrainingTarget", "30 06 D5 06 00 00 00 00",
     "currentTrainingType: TRAINING_MODE_TYPE_PACELING currentTrainingType_ts: 0", "30 06 D5 06 00 00 00 00",
     true},
    {"ZoneByIndex", "protobuf.http.settings.SettingsV1.Zone", "08 03 10 02",
     "type: ZONE_TYPE_HEART_RATE_ZONE index: 2", "08 03 10 02", true},
    {"ZoneValueAndAccuracyClearsIndex", "protobuf.http.settings.SettingsV1.Zone",
     "08 03 10 02 22 05 08 96 01 10 05",
     "type: ZONE_TYPE_HEART_RATE_ZONE valueAndAccuracy { value: 150 percentageAccuracy: 5 }",
     "08 03 22 05 08 96 01 10 05", true},
    {"ZoneRangeTwiceMerges", "protobuf.http.settings.SettingsV1.Zone", "1A 02 08 01 1A 02 10 05",
     "range { start: 1 end: 5 }", "1A 04 08 01 10 05", true},
    {"NegativeRangeStartTakesTenBytes", "protobuf.http.settings.SettingsV1.Range",
     "08 FF FF FF FF FF FF FF FF FF 01", "start: -1", "08 FF FF FF FF FF FF FF FF FF 01", true},
    {"UndeclaredLapTypeKept", "protobuf.http.settings.SettingsV1.LapTarget", "20 04", "4: 4", "20 04", true},
    {"SimpleIntervalTypeFakeHighNumberIsSet", "protobuf.http.settings.SettingsV1.SimpleInterval", "08 FF FF 01",
     "type: SIMPLE_INTERVAL_TYPE_FAKE_HIGH_NUMBER", "08 FF FF 01", true},
    {"UndeclaredSimpleIntervalTargetNumbersKept", "protobuf.http.settings.SettingsV1.SimpleIntervalTarget",
     "10 01 28 03", "sets: 3 2: 1", "28 03 10 01", true},

    // Sensors and activities
    {"InternalHeartRateWithStamp", "protobuf.http.settings.SettingsV1.Sensors", "10 03 AD 06 01 00 00 00",
     "internalExternalHeartRate: INTERNAL_EXTERNAL_HEART_RATE_TYPE_INTERNAL_ON heart_rate_sensor_ts: 1",
     "10 03 AD 06 01 00 00 00", true},
    {"LaterHeartRateMemberWinsAndCadenceStays", "protobuf.http.settings.SettingsV1.Sensors", "08 02 18 02 10 04",
     "internalExternalHeartRate: INTERNAL_EXTERNAL_HEART_RATE_TYPE_BOTH_ON externalCadence: "
     "EXTERNAL_CADENCE_TYPE_ON",
     "10 04 18 02", true},
    {"UndeclaredSensorValueLeavesOneOfAsItWas", "protobuf.http.settings.SettingsV1.Sensors", "08 02 10 05",
     "externalHeartRate: EXTERNAL_HEART_RATE_TYPE_ON 2: 5", "08 02 10 05", true},
    {"PoolLengthDimension", "protobuf.http.settings.SettingsV1.ActivityDimension",
     "08 02 10 19 28 01 A5 06 00 00 00 00",
     "type: ACTIVITY_DIMENSION_TYPE_POOL_LENGTH value: 25 units: UNIT_TYPE_METRIC activity_dimension_ts: 0",
     "08 02 10 19 28 01 A5 06 00 00 00 00", true},
    {"CyclingProfileSelected", "protobuf.http.settings.SettingsV1.Activities", "0A 02 08 01 10 01",
     "activity { type: WORKOUT_TYPE_CYCLING } currentType: WORKOUT_TYPE_CYCLING", "0A 02 08 01 10 01", true},
    {"CurrentActivityStamp", "protobuf.http.settings.SettingsV1.Activities", "B5 06 09 00 00 00",
     "current_activity_type_ts: 9", "B5 06 09 00 00 00", true},
    {"UndeclaredWorkoutTypeKept", "protobuf.http.settings.SettingsV1.Activity", "08 13", "1: 19", "08 13", true},
    {"UndeclaredActivityNumberKept", "protobuf.http.settings.SettingsV1.Activity", "18 01 08 01",
     "type: WORKOUT_TYPE_CYCLING 3: 1", "08 01 18 01", true},

    // Settings version record
    {"SettingsFileVersion", "protobuf.http.settings.FileVerInfo", "08 01", "file_version: FILE_VERSION_ONE",
     "08 01", true},
    {"EmptySettingsFileVerInfo", "protobuf.http.settings.FileVerInfo", "", "", "", false},
    {"ApiFileVersionTwo", "protobuf.http.ApiVersion_FileVerInfo", "08 02",
     "file_version: API_VERSION_FILE_VERSION_TWO", "08 02", true},
};

#undef SETTINGS_PATH

// The TunnelPayloads prefix keeps these cases apart from other instantiations of GoldenVectorTest,
// and can be used in a test filter to run this table alone. SETTINGS_PATH may already be undefined
// at this point because the table above has been expanded. When adding a row, set the last column
// to false if a required field is missing, as for the empty settings FileVerInfo, whose
// file_version must be present, in contrast to an empty SettingsV1 or ApiVersion, which counts as
// initialised.
INSTANTIATE_TEST_SUITE_P(TunnelPayloads, GoldenVectorTest, ::testing::ValuesIn(kTunnelPayloadVectors),
                         vectorName<GoldenVector>);

} // namespace
