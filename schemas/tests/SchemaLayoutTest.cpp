/*
 * Compares the shape of the sport and stream schemas with hand-written tables, using descriptors
 * only and no generated message headers. The set of registered files is captured during dynamic
 * initialisation for the load test, while the other tests query the pool when they run. For the
 * order test, collect lists the types directly inside one scope, a file or a message, so deeper
 * levels are covered by rows of their own.
 */
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using google::protobuf::DescriptorPool;

namespace {

// Feeds the load snapshot, its test and the options test, so a name added here is covered by all
// three. The layout table is separate and needs its own row.
constexpr const char *kSportAndStreamFiles[] = {
    "sportcommon.proto", "gpscommon.proto", "workoutcommon.proto", "stepbucket.proto", "sleepactivity.proto",
    "stepmessage.proto", "hrsample.proto", "biasample.proto", "activity.proto", "firstbeatsample.proto",
    "golfevent.proto", "trail.proto", "footballevent.proto", "lifeqmessage.proto",
};

// Skips unknown names without complaint because it runs before main(); the load test then reports
// them.
std::set<std::string> filesInPool()
{
    std::set<std::string> found;
    for (const char *file : kSportAndStreamFiles) {
        if (DescriptorPool::generated_pool()->FindFileByName(file))
            found.insert(file);
    }
    return found;
}

// Runs during this program's dynamic initialisation, after the libraries it links have loaded.
const std::set<std::string> gFilesAtLoad = filesInPool();

// One expected scope. The vectors hold short names in declaration order, and an empty one means
// that the scope must declare no types of that kind.
struct Layout
{
    const char *scope;   // a file name, or the full name of a message for its nested types
    std::vector<std::string> messages;
    std::vector<std::string> enums;
};

// Declared without a body, so only the two specialisations below can be used; a call with another
// descriptor type would not link. They are needed because files and messages name their child
// messages differently, message_type and nested_type.
template<typename Scope>
void collect(const Scope *scope, std::vector<std::string> *messages, std::vector<std::string> *enums);

template<>
void collect(const google::protobuf::FileDescriptor *file, std::vector<std::string> *messages,
             std::vector<std::string> *enums)
{
    // Takes direct children only: stepmessage.proto yields just StepMessage, and the types inside
    // that come from the row for protobuf.steps.StepMessage.
    for (int i = 0; i < file->message_type_count(); ++i)
        messages->push_back(file->message_type(i)->name());
    for (int i = 0; i < file->enum_type_count(); ++i)
        enums->push_back(file->enum_type(i)->name());
}

template<>
void collect(const google::protobuf::Descriptor *message, std::vector<std::string> *messages,
             std::vector<std::string> *enums)
{
    // Appends like the file version does, so callers pass empty vectors.
    for (int i = 0; i < message->nested_type_count(); ++i)
        messages->push_back(message->nested_type(i)->name());
    for (int i = 0; i < message->enum_type_count(); ++i)
        enums->push_back(message->enum_type(i)->name());
}

} // namespace

// Reads the early snapshot and not the pool, so a file that became known only after main() began
// would still fail.
TEST(SchemaLayout, everySportAndStreamFileIsRegisteredWhenTheLibraryLoads)
{
    for (const char *file : kSportAndStreamFiles)
        EXPECT_EQ(gFilesAtLoad.count(file), 1u) << file;
}

// Compares short names in sequence, so a type that is added, removed, renamed or moved fails the
// row of its scope.
TEST(SchemaLayout, typesAreDeclaredInTheirStatedOrder)
{
    // Nested scopes follow the file that declares them. A message with no row, such as Activity,
    // has only its own name and position checked.
    const std::vector<Layout> layouts = {
        {"gpscommon.proto",
         {"FileVerInfo", "Coordinate", "LatLong", "HeadingAndSpeed", "EphemerisAge", "Info", "Update",
          "SatelliteDetails", "LocationAccuracy"},
         {"FileVersion", "EphemerisSource"}},
        {"sportcommon.proto",
         {"FileVerInfo", "YearMonthDay", "FirmwareBuild", "VersionNumber", "FirmwareVer",
          "ActivityDetectionVersionInfo", "DeviceInfo", "SyncedValue", "Goal", "GoalData", "HeartrateZones",
          "StringMap", "StringTable"},
         {"SpecialTimestamps", "DayOfWeek", "MonthOfYear", "ChecksumType", "GenderType", "BodyType", "UnitType",
          "GoalType", "LanguageType", "UiStimulateCommandType"}},
        {"workoutcommon.proto",
         {"FileVerInfo", "WorkoutStateChange", "MotionStateChange", "WorkoutStateOrMotionMessage", "HeartRate"},
         {"FileVersion", "WorkoutType", "WorkoutState", "MotionType", "HeartRateType", "HeartRateSource",
          "HeartRateSampleStatus", "HeartRateLShift", "HeartRateBits", "HeartRateMask"}},
        {"stepbucket.proto", {"Bucket"}, {"WorkoutType", "WorkoutState", "SleepState"}},
        {"sleepactivity.proto", {"SleepActivity", "SleepActivitySegment"}, {"SleepDepth"}},
        {"hrsample.proto", {"HrSample"}, {"OhrSampleStatus"}},
        {"biasample.proto", {"BiaReading"}, {"BiaReadingStatus"}},
        {"activity.proto", {"Activity", "ActivitySample"}, {"ActivityType"}},
        {"firstbeatsample.proto", {"FbInitValues", "FbExportedResults"}, {"FbInitReasonCode"}},
        {"stepmessage.proto", {"StepMessage"}, {}},
        {"protobuf.steps.StepMessage", {"StepContents", "StepPacket", "StepPacketWrapper"}, {"Version"}},
        {"golfevent.proto", {"FileVerInfo", "GolfMsg"}, {"FileVersion"}},
        {"protobuf.golf.GolfMsg",
         {"Coordinate", "LatLong", "TeeInfo", "Handicap", "GolfCourse", "StartRound", "SwingRecord",
          "SwingEditedDistRecord", "HoleChangeRecord", "ScoreRecord", "DeleteRecord", "GolfEventContents",
          "GolfEventPacket", "PacketWrapper"},
         {"Version", "HandicapSystem", "ShotType", "ClubType", "AutoOrManual", "AreaType", "ScoreQualifier"}},
        {"trail.proto", {"FileVerInfo", "TrailMessage"}, {"FileVersion"}},
        {"protobuf.trail.TrailMessage",
         {"Bounds", "Metadata", "Waypoint", "TrackSegment", "Track", "TrailContents", "Packet", "PacketWrapper"},
         {"Version", "WaypointType", "MaxNumberOfTrailWayPoints"}},
        {"protobuf.trail.TrailMessage.Metadata", {}, {"MaxLengths"}},
        {"footballevent.proto", {"FootballMessage"}, {}},
        {"protobuf.football.FootballMessage",
         {"SystemDetails", "HighSpeedSample", "WhistleDetection", "RepetitiveEvent", "Contents", "FootballPacket",
          "PacketWrapper"},
         {"Version", "WhistleEvent"}},
        {"lifeqmessage.proto", {"LifeQMessage"}, {}},
        {"protobuf.lifeq.LifeQMessage",
         {"AlgorithmBuild", "SystemDetails", "Sample", "AfeSettings", "Heartrate", "Contents", "Packet",
          "PacketWrapper"},
         {"PackedLedLShift", "PackedLedBits", "PackedAccelLShiftBits", "PackedAccelBits", "HrSkinStatus"}},
    };
    for (const Layout &layout : layouts) {
        std::vector<std::string> messages, enums;
        // The scope is tried as a file name first and as a message name second. The two do not
        // clash here, since the file rows end in .proto and the message rows are dotted type
        // names.
        if (const auto *file = DescriptorPool::generated_pool()->FindFileByName(layout.scope)) {
            collect(file, &messages, &enums);
        } else {
            const auto *message = DescriptorPool::generated_pool()->FindMessageTypeByName(layout.scope);
            // A misspelt scope stops the test at this row, whereas the comparisons below let the
            // loop go on to the next one.
            ASSERT_NE(message, nullptr) << layout.scope;
            collect(message, &messages, &enums);
        }
        EXPECT_EQ(messages, layout.messages) << layout.scope;
        EXPECT_EQ(enums, layout.enums) << layout.scope;
    }
}

// Runs on the pool's own descriptors, so it sees what was compiled in, whatever the text of the
// schema files looks like.
TEST(SchemaLayout, filesCarryNoOptionsBeyondTheirPackage)
{
    for (const char *name : kSportAndStreamFiles) {
        const auto *file = DescriptorPool::generated_pool()->FindFileByName(name);
        ASSERT_NE(file, nullptr) << name;
        // An options message with nothing set takes zero bytes. Even an option written out with
        // its default value would count as set and give a larger size.
        EXPECT_EQ(file->options().ByteSizeLong(), 0u) << name;
        // A schema file with no syntax line also counts as proto2, so this fails only for a file
        // that names another syntax.
        EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2) << name;
    }
}
