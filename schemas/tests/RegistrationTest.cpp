/*
 * Checks what the schema library puts into protobuf's generated pool, and the numbers that its
 * enums and extensions use on the wire. A snapshot of files and extensions is taken during dynamic
 * initialisation, and the first two tests read only that, so lookups made by other tests cannot
 * affect them. The later tests query the pool directly for enum values, extension ranges and
 * declared defaults. The expected tables repeat the schema by hand, so a schema change has to be
 * made here too.
 */
#include "basicmessage.pb.h"
#include "httpmessage.pb.h"
#include "messagetypes.pb.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using google::protobuf::DescriptorPool;

namespace {

// Every schema file of the library, by the name the generated pool knows it under.
constexpr const char *kSchemaFiles[] = {
    "messagetypes.proto",
    "basicmessage.proto",
    "httpmessage.proto",
    "gpscommon.proto",
    "sportcommon.proto",
    "workoutcommon.proto",
    "httptypes.proto",
    "apiversion.proto",
    "settingsprotobufs.proto",
    "firmwareupdate.proto",
    "stepcountingprotobufs.proto",
    "activitytrackingprotobufs.proto",
    "alarmsettings.proto",
    "intervalpatterns.proto",
    "intervalindexspec.proto",
};

// The messages that payload files extend.
constexpr const char *kTunnelExtendees[] = {
    "protobuf.http.HttpMessage.Request",
    "protobuf.http.HttpMessage.Response",
    "protobuf.http.HttpMessageContentsAsBytes.Request",
    "protobuf.http.HttpMessageContentsAsBytes.Response",
};

using Extension = std::tuple<std::string, int, std::string>; // extendee, number, full name

// Copies names and numbers out of the pool instead of keeping descriptor pointers, so the tests
// compare plain values. Being sets, they ignore the order in which the pool reports things.
struct PoolAtLoad
{
    std::set<std::string> files;
    std::set<Extension> extensions;
};

// Runs before main(), where no test can record a failure, so absent files and types are passed
// over and show up later as entries lacking from the snapshot. The name tables it loops over are
// constexpr, which means they are ready before any dynamic initialiser runs.
PoolAtLoad capturePool()
{
    PoolAtLoad seen;
    const DescriptorPool *pool = DescriptorPool::generated_pool();
    for (const char *file : kSchemaFiles) {
        if (pool->FindFileByName(file))
            seen.files.insert(file);
    }
    for (const char *extendee : kTunnelExtendees) {
        const google::protobuf::Descriptor *type = pool->FindMessageTypeByName(extendee);
        if (!type)
            continue;
        // FindAllExtensions appends to its vector, so a new one for each extendee keeps the
        // entries from being recorded again under the next name.
        std::vector<const google::protobuf::FieldDescriptor *> found;
        pool->FindAllExtensions(type, &found);
        for (const auto *field : found)
            seen.extensions.emplace(extendee, field->number(), field->full_name());
    }
    return seen;
}

// Dynamic initialisers of this program run after those of the libraries it links, but before
// main(): what they see is what the library registered while it was loaded.
const PoolAtLoad gPoolAtLoad = capturePool();

} // namespace

TEST(SchemaRegistration, everySchemaFileIsInTheGeneratedPoolBeforeMain)
{
    // A set holds a name at most once, so the count is 1 or 0, and EXPECT lets the loop name each
    // absent file.
    for (const char *file : kSchemaFiles)
        EXPECT_EQ(gPoolAtLoad.files.count(file), 1u) << file;
}

// Compares whole sets, so an extra extension fails the test just as an absent one does. A new
// payload therefore needs its rows here, one for each message it extends.
TEST(SchemaRegistration, exactlyTheDeclaredTunnelExtensionsAreRegisteredBeforeMain)
{
    const std::string request = "protobuf.http.HttpMessage.Request";
    const std::string response = "protobuf.http.HttpMessage.Response";
    const std::string rawRequest = "protobuf.http.HttpMessageContentsAsBytes.Request";
    const std::string rawResponse = "protobuf.http.HttpMessageContentsAsBytes.Response";
    // Numbers may repeat because an extension number only has to be unique within its extendee:
    // 1002 appears four times, once for each of the four messages.
    const std::set<Extension> expected = {
        {response, 150, "protobuf.http.ApiVersion.response"},
        {rawResponse, 150, "protobuf.http.ApiVersionContentsAsBytes.response"},
        {request, 1002, "protobuf.http.settings.SettingsV1.request"},
        {response, 1002, "protobuf.http.settings.SettingsV1.response"},
        {rawRequest, 1002, "protobuf.http.settings.SettingsV1ContentsAsBytes.request"},
        {rawResponse, 1002, "protobuf.http.settings.SettingsV1ContentsAsBytes.response"},
        {request, 1000, "protobuf.http.firmwareupdate.FirmwareUpdateV1.request"},
        {response, 1000, "protobuf.http.firmwareupdate.FirmwareUpdateV1.response"},
        {response, 1003, "protobuf.http.tracking.StepCountingV1.response"},
        {rawResponse, 1003, "protobuf.http.tracking.StepCountingV1ContentsAsBytes.response"},
        {response, 1006, "protobuf.http.tracking.ActivityTrackingV1.response"},
        {request, 1007, "protobuf.http.intervalpatterns.IntervalPatternsV1.request"},
        {response, 1007, "protobuf.http.intervalpatterns.IntervalPatternsV1.response"},
        {rawRequest, 1007, "protobuf.http.intervalpatterns.IntervalPatternsV1ContentsAsBytes.request"},
        {rawResponse, 1007, "protobuf.http.intervalpatterns.IntervalPatternsV1ContentsAsBytes.response"},
        {request, 1008, "protobuf.http.alarmsettings.AlarmSettingsV1.request"},
        {response, 1008, "protobuf.http.alarmsettings.AlarmSettingsV1.response"},
    };
    EXPECT_EQ(gPoolAtLoad.extensions, expected);
}

// Compares vectors, so moving a value fails even if its number is unchanged. Order can matter to
// callers because proto2 takes the first listed value as the default of an enum field that
// declares none.
TEST(SchemaRegistration, envelopeEnumsHoldTheirValuesInDeclarationOrder)
{
    using Values = std::vector<std::pair<std::string, int>>;
    // Rows keep aliases and gaps as declared. FILE_VERSION shares 1 with FILE_VERSION_ONE and
    // comes after 32767, and the segment types go from 3 straight to 5.
    const std::vector<std::pair<std::string, Values>> enums = {
        {"protobuf.sport.MessageTypes.ReSyncValue", {{"RESYNC_VALUE", 305453803}}},
        {"protobuf.sport.MessageTypes.MessageType",
         {{"MESSAGE_TYPE_UNKNOWN", 0}, {"MESSAGE_TYPE_STEPCOUNT", 1}, {"MESSAGE_TYPE_HTTP", 2},
          {"MESSAGE_TYPE_GOLF_EVENTS", 3}, {"MESSAGE_TYPE_LIFEQ", 4}, {"MESSAGE_TYPE_SETTINGS", 5},
          {"MESSAGE_TYPE_FOOTBALL", 6}, {"MESSAGE_TYPE_TRAIL", 7},
          {"MESSAGE_TYPE_INTERVAL_CROSS_REF", 8}, {"MESSAGE_TYPE_INTERVAL", 9}}},
        {"protobuf.sport.MessageTypes.AlternateMappingType",
         {{"ALT_MAPPING_TYPE_UNKNOWN", 0}, {"ALT_MAPPING_TYPE_START_STOP_ACTIVITY", 1},
          {"ALT_MAPPING_TYPE_MULTIPART_HTTP_RESPONSE_STATUS_AND_CONTENT", 2}}},
        {"protobuf.sport.MessageTypes_FileVersion",
         {{"MESSAGE_TYPES_FILE_VERSION_UNKNOWN", 0},
          {"MESSAGE_TYPES_FILE_VERSION_FAKE_HIGH_NUMBER", 32767},
          {"MESSAGE_TYPES_FILE_VERSION", 1}}},
        {"protobuf.sport.BasicMessage.MessageLShift",
         {{"MESSAGE_LSHIFT_TYPE", 16}, {"MESSAGE_LSHIFT_VERSION", 8}}},
        {"protobuf.sport.BasicMessage.MessageBits",
         {{"MESSAGE_BITS_TYPE", 16}, {"MESSAGE_BITS_VERSION", 8}}},
        {"protobuf.sport.BasicMessage.AltMessageLShift",
         {{"ALT_MESSAGE_LSHIFT_TYPE", 16}, {"ALT_MESSAGE_LSHIFT_MAPPING", 0}}},
        {"protobuf.sport.BasicMessage.AltMessageBits",
         {{"ALT_MESSAGE_BITS_MAPPING", 16}, {"ALT_MESSAGE_BITS_TYPE", 16}}},
        {"protobuf.http.FileVersion",
         {{"FILE_VERSION_UNKNOWN", 0}, {"FILE_VERSION_ONE", 1}, {"FILE_VERSION_TWO", 2},
          {"FILE_VERSION_THREE", 3}, {"FILE_VERSION_FOUR", 4},
          {"FILE_VERSION_FAKE_HIGH_NUMBER", 32767}, {"FILE_VERSION", 1}}},
        {"protobuf.http.ApiVersion_FileVersion",
         {{"API_VERSION_FILE_VERSION_UNKNOWN", 0}, {"API_VERSION_FILE_VERSION_ONE", 1},
          {"API_VERSION_FILE_VERSION_TWO", 2}, {"API_VERSION_FILE_VERSION_THREE", 3},
          {"API_VERSION_FILE_VERSION_FOUR", 4}, {"API_VERSION_FILE_VERSION_FAKE_HIGH_NUMBER", 32767},
          {"API_VERSION_FILE_VERSION", 1}}},
        {"protobuf.http.HttpTypes.EndpointType",
         {{"ENDPOINT_TYPE_UNKNOWN", 0}, {"ENDPOINT_TYPE_URL_CONTAINED_IN_STRING", 1},
          {"ENDPOINT_TYPE_FILE_FILENAME", 2}, {"ENDPOINT_TYPE_URL_API_VERSION", 3},
          {"ENDPOINT_TYPE_URL_FIRMWARE", 4}, {"ENDPOINT_TYPE_URL_LICENCE", 5}, {"ENDPOINT_TYPE_URL_SETTINGS", 6},
          {"ENDPOINT_TYPE_URL_STEPCOUNTING_DEPRECATED", 7}, {"ENDPOINT_TYPE_URL_LIFEQ", 8},
          {"ENDPOINT_TYPE_URL_PREFERENCES", 9}, {"ENDPOINT_TYPE_URL_ACTIVITY_TRACKING", 10},
          {"ENDPOINT_TYPE_URL_ALARM_SETTINGS", 11}}},
        {"protobuf.http.tracking.StepCounting_FileVersion",
         {{"STEPCOUNTING_FILE_VERSION_UNKNOWN", 0}, {"STEPCOUNTING_FILE_VERSION_ONE", 1},
          {"STEPCOUNTING_FILE_VERSION_TWO", 2}, {"STEPCOUNTING_FILE_VERSION_THREE", 3},
          {"STEPCOUNTING_FILE_VERSION_FOUR", 4}, {"STEPCOUNTING_FILE_VERSION_FAKE_HIGH_NUMBER", 32767},
          {"STEPCOUNTING_FILE_VERSION", 1}}},
        {"protobuf.http.intervalpatterns.FileVersion",
         {{"FILE_VERSION_FAKE_HIGH_NUMBER", 32767}, {"FILE_VERSION", 1}}},
        {"protobuf.filesystem.FileVersion", {{"FILE_VERSION_FAKE_HIGH_NUMBER", 32767}, {"FILE_VERSION", 1}}},
        {"protobuf.http.intervalpatterns.IntervalPatternsV1.IntervalSegmentType",
         {{"INTERVAL_SEGMENT_TYPE_NULL", 0}, {"INTERVAL_SEGMENT_TYPE_WARMUP", 1}, {"INTERVAL_SEGMENT_TYPE_WORK", 2},
          {"INTERVAL_SEGMENT_TYPE_REST", 3}, {"INTERVAL_SEGMENT_TYPE_COOLDOWN", 5}}},
    };
    for (const auto &[name, expected] : enums) {
        const auto *type = DescriptorPool::generated_pool()->FindEnumTypeByName(name);
        // A wrong enum name ends the test here, so the rows after it are not compared in that run.
        ASSERT_NE(type, nullptr) << name;
        Values declared;
        // Indexes run in declaration order, and an alias has an index of its own. Looking values
        // up by number would return one name for 1 and hide the other.
        for (int i = 0; i < type->value_count(); ++i)
            declared.emplace_back(type->value(i)->name(), type->value(i)->number());
        EXPECT_EQ(declared, expected) << name;
    }
}

// Looks at the C++ constants compiled into the headers, where the tests around it read
// descriptors.
TEST(SchemaRegistration, generatedEnumConstantsMatchTheWireNumbers)
{
    using namespace protobuf::sport;
    // The same value as the 305453803 in the enum table above, written in hex.
    EXPECT_EQ(MessageTypes::RESYNC_VALUE, 0x1234DAEB);
    // The message types run from 0 to 9, so these two lines test both sides of the upper limit.
    EXPECT_TRUE(MessageTypes_MessageType_IsValid(9));
    EXPECT_FALSE(MessageTypes_MessageType_IsValid(10));
    // Both are 16, the width of each half of a 32-bit word. The left side uses the namespace-level
    // name and the right side the constant inside the class, so both spellings are compiled.
    EXPECT_EQ(BasicMessage_AltMessageBits_ALT_MESSAGE_BITS_TYPE, BasicMessage::ALT_MESSAGE_BITS_MAPPING);
    EXPECT_EQ(protobuf::http::FILE_VERSION, protobuf::http::FILE_VERSION_ONE);
}

// Only one repeated field is examined for packing. The range checks cover the typed tunnel
// messages and their ContentsAsBytes counterparts.
TEST(SchemaRegistration, repeatedFieldsAreUnpackedAndTunnelMessagesTakeExtensionsFromOneHundred)
{
    const auto *resync = protobuf::sport::BasicMessage_ReSyncPacket::descriptor();
    // Unpacked means that each element is written with its own tag. Changing this would alter the
    // bytes written for the field.
    EXPECT_FALSE(resync->FindFieldByName("alternate_message_mapping_and_type")->is_packed());
    for (const char *extendee : kTunnelExtendees) {
        const auto *type = DescriptorPool::generated_pool()->FindMessageTypeByName(extendee);
        ASSERT_NE(type, nullptr) << extendee;
        // Must hold before index 0 is used below, hence ASSERT.
        ASSERT_EQ(type->extension_range_count(), 1) << extendee;
        EXPECT_EQ(type->extension_range(0)->start, 100) << extendee;
        // This is 2^29, one more than 536870911, the highest field number protobuf allows, so the
        // range is open to the top.
        EXPECT_EQ(type->extension_range(0)->end, 536870912) << extendee; // exclusive end
    }
}

namespace {

// Adds to the set without clearing it, so the caller can gather several top-level types into one
// result. It visits a type's own fields, then goes down through its nested types to any depth.
void collectDeclaredDefaults(const google::protobuf::Descriptor *type, std::set<std::string> *out)
{
    for (int i = 0; i < type->field_count(); ++i) {
        // True only when the schema states a default, not for the implicit zero or first enum
        // value that a getter returns for an unset field.
        if (type->field(i)->has_default_value())
            out->insert(type->field(i)->full_name());
    }
    for (int i = 0; i < type->nested_type_count(); ++i)
        collectDeclaredDefaults(type->nested_type(i), out);
}

} // namespace

// Defaults decide what a reader sees when a field is absent from the wire, so adding or dropping
// one changes behaviour without changing any bytes. Files with an empty set must declare none.
TEST(SchemaRegistration, onlyEnvelopeScalarsAndVersionRecordsDeclareDefaults)
{
    // Full names keep equal field names apart, such as the file_version of
    // protobuf.http.FileVerInfo and that of protobuf.http.ApiVersion_FileVerInfo. Only files with
    // a row are checked, so a new schema file needs one.
    const std::vector<std::pair<const char *, std::set<std::string>>> files = {
        {"messagetypes.proto", {"protobuf.sport.MessageTypes_FileVerInfo.file_version"}},
        {"basicmessage.proto",
         {"protobuf.sport.BasicMessage.ChecksumTypePacket.checksum_type",
          "protobuf.sport.BasicMessage.ReSyncPacket.re_sync_word",
          "protobuf.sport.BasicMessage.ReSyncPacket.message_type_version",
          "protobuf.sport.BasicMessage.ReSyncPacket.timestamp_utc_seconds",
          "protobuf.sport.BasicMessage.ReSyncPacket.offset_seconds"}},
        {"httpmessage.proto", {"protobuf.http.FileVerInfo.file_version"}},
        {"httptypes.proto", {}},
        {"apiversion.proto", {"protobuf.http.ApiVersion_FileVerInfo.file_version"}},
        {"firmwareupdate.proto", {}},
        {"stepcountingprotobufs.proto", {"protobuf.http.tracking.StepCounting_FileVerInfo.file_version"}},
        {"activitytrackingprotobufs.proto", {}},
    };
    for (const auto &[name, expected] : files) {
        const auto *file = DescriptorPool::generated_pool()->FindFileByName(name);
        ASSERT_NE(file, nullptr) << name;
        std::set<std::string> declared;
        // Starts from the top-level messages; the recursion reaches nested ones such as
        // BasicMessage.ReSyncPacket.
        for (int i = 0; i < file->message_type_count(); ++i)
            collectDeclaredDefaults(file->message_type(i), &declared);
        EXPECT_EQ(declared, expected) << name;
    }
}
