/*
 * Tests the messages carried inside HTTP requests and responses as protobuf extensions, and the
 * interval pattern and index streams built from wrappers. The tunnel tests check extension tags,
 * reading by the twin classes that keep a payload as raw bytes, enum aliases and merging. The
 * interval tests use samplePattern(), intervalStream() and indexStream() as fixed input, and
 * compare typed data with what the generic BasicMessage reads from the same bytes. Comparing whole
 * byte strings works because the helpers build identical messages on every call.
 */
#include "SchemaTestSupport.h"

#include "activitytrackingprotobufs.pb.h"
#include "alarmsettings.pb.h"
#include "basicmessage.pb.h"
#include "firmwareupdate.pb.h"
#include "httpmessage.pb.h"
#include "intervalindexspec.pb.h"
#include "intervalpatterns.pb.h"
#include "messagetypes.pb.h"
#include "stepcountingprotobufs.pb.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <string>

using namespace SchemaTestSupport;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using protobuf::http::HttpMessage;
using protobuf::http::HttpMessageContentsAsBytes;
using protobuf::http::tracking::ActivityTrackingV1;
using protobuf::http::tracking::StepCountingV1;

namespace intervals = protobuf::http::intervalpatterns;

namespace {

intervals::IntervalPatternsV1 samplePattern()
{
    intervals::IntervalPatternsV1 pattern;
    auto *text = pattern.add_string_map();
    // The name is stored once in the string table and referred to by key; name_key below has to
    // use the same 1.
    text->set_key(1);
    text->set_str("Pyramid");
    auto *body = pattern.mutable_interval_pattern();
    body->set_name_key(1);
    // Sixteen bytes, exactly the declared maximum for this id.
    body->set_unique_id(std::string(16, '\x5A'));
    body->set_goal(intervals::IntervalPatternsV1::INTERVAL_PATTERN_GOAL_STAMINA);
    auto *group = body->add_actions();
    // The group holds a single work segment of 60 seconds in heart-rate zone 4, repeated for three
    // sets, so the sample reaches the deepest nested messages.
    group->set_sets(3);
    auto *segment = group->add_segments();
    segment->set_segment_type(intervals::IntervalPatternsV1::INTERVAL_SEGMENT_TYPE_WORK);
    segment->mutable_exit_criteria()->set_duration_in_seconds(60);
    segment->mutable_intensity_goal()->set_hr_zone_index(4);
    return pattern;
}

std::string intervalStream()
{
    intervals::IntervalPatternsV1Message stream;
    // The resync goes first and the pattern second; the stream test looks for them at wrappers 0
    // and 1.
    auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
    // The type goes above bit 16 and the version into the byte starting at bit 8. Shifts bind
    // tighter than the bitwise or, so no brackets are needed.
    resync->set_message_type_version(protobuf::sport::MessageTypes::MESSAGE_TYPE_INTERVAL << 16
                                     | intervals::IntervalPatternsV1::VERSION << 8);
    *stream.add_wrapper()->mutable_packet()->mutable_contents() = samplePattern();
    // Placeholder bytes, not a real checksum. None of them is zero, which matters because a plain
    // string literal passed here would end at the first zero byte.
    stream.add_wrapper()->mutable_checksum_packet()->set_contents("\x01\x02\x03\x04");
    return stream.SerializeAsString();
}

std::string indexStream()
{
    // Unlike intervalStream(), this one ends without a checksum and so has two wrappers, not
    // three.
    protobuf::filesystem::IntervalIndexV1Message stream;
    auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
    resync->set_message_type_version(protobuf::sport::MessageTypes::MESSAGE_TYPE_INTERVAL_CROSS_REF << 16
                                     | protobuf::filesystem::IntervalIndexV1::VERSION << 8);
    auto *index = stream.add_wrapper()->mutable_packet()->mutable_contents();
    auto *entry = index->add_interval_cross_references();
    entry->set_device_resource_id(0x00A10003);
    entry->set_md5sum(std::string(16, '\x11'));
    // Sets the highest and the lowest bit, 0x8000000000000001, to show that the full 64 bits
    // survive. The 1 is widened first, since shifting a 32-bit value by 63 is undefined.
    entry->set_bitfield_of_activity_types(uint64_t(1) << 63 | 1);
    entry->set_goal(intervals::IntervalPatternsV1::INTERVAL_PATTERN_GOAL_SPEED);
    auto *text = index->add_string_map();
    text->set_key(7);
    text->set_str("Sprints");
    return stream.SerializeAsString();
}

} // namespace

TEST(TunnelPayloads, eachPayloadStandsUnderItsExtensionTag)
{
    struct Case
    {
        const char *extension;
        const char *tag;
    };
    // A tag is the field number times 8 plus wire type 2, written as a varint. For C2 3E that is
    // 0x42 + 0x3E * 128 = 8002, so field 1000. A payload and its bytes twin share a tag, which is
    // what lets either class read the other's data.
    const Case cases[] = {
        {"protobuf.http.ApiVersion.response", "B2 09"},
        {"protobuf.http.ApiVersionContentsAsBytes.response", "B2 09"},
        {"protobuf.http.firmwareupdate.FirmwareUpdateV1.request", "C2 3E"},
        {"protobuf.http.firmwareupdate.FirmwareUpdateV1.response", "C2 3E"},
        {"protobuf.http.settings.SettingsV1.request", "D2 3E"},
        {"protobuf.http.settings.SettingsV1ContentsAsBytes.response", "D2 3E"},
        {"protobuf.http.tracking.StepCountingV1.response", "DA 3E"},
        {"protobuf.http.tracking.StepCountingV1ContentsAsBytes.response", "DA 3E"},
        {"protobuf.http.tracking.ActivityTrackingV1.response", "F2 3E"},
        {"protobuf.http.intervalpatterns.IntervalPatternsV1.request", "FA 3E"},
        {"protobuf.http.intervalpatterns.IntervalPatternsV1.response", "FA 3E"},
        {"protobuf.http.intervalpatterns.IntervalPatternsV1ContentsAsBytes.request", "FA 3E"},
        {"protobuf.http.intervalpatterns.IntervalPatternsV1ContentsAsBytes.response", "FA 3E"},
        {"protobuf.http.alarmsettings.AlarmSettingsV1.request", "82 3F"},
        {"protobuf.http.alarmsettings.AlarmSettingsV1.response", "82 3F"},
    };
    for (const Case &c : cases) {
        // Looked up by name at run time, so the lookup gives null when the .proto is renamed or
        // its generated code isn't linked in.
        const FieldDescriptor *extension = DescriptorPool::generated_pool()->FindExtensionByName(c.extension);
        ASSERT_NE(extension, nullptr) << c.extension;
        // The extension itself tells which message it extends, so the same loop covers requests
        // and responses.
        auto carrier = newMessage(extension->containing_type()->full_name());
        const auto *reflection = carrier->GetReflection();
        // A twin is a bytes field and needs a string setter; the typed payload needs its message
        // created. Either way an empty value is marked as present, which yields the tag followed
        // by length 0.
        if (extension->type() == FieldDescriptor::TYPE_BYTES)
            reflection->SetString(carrier.get(), extension, std::string());
        else
            reflection->MutableMessage(carrier.get(), extension);
        // The partial form skips the required-field check, so a carrier holding nothing but the
        // empty payload can still be written.
        EXPECT_EQ(toHex(carrier->SerializePartialAsString()), std::string(c.tag) + " 00") << c.extension;
    }
}

TEST(TunnelPayloads, stepCountingAndActivityTrackingRideSideBySide)
{
    HttpMessage::Response response;
    response.set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    response.MutableExtension(StepCountingV1::response)->add_stepbuckets()->set_endpoint("steps");
    response.MutableExtension(ActivityTrackingV1::response)->add_activityfiles()->set_endpoint("files");
    const std::string wire = response.SerializeAsString();

    HttpMessage::Response parsed;
    ASSERT_TRUE(parsed.ParseFromString(wire));
    EXPECT_EQ(parsed.GetExtension(StepCountingV1::response).stepbuckets(0).endpoint(), "steps");
    EXPECT_EQ(parsed.GetExtension(ActivityTrackingV1::response).activityfiles(0).endpoint(), "files");
    EXPECT_EQ(parsed.SerializeAsString(), wire);

    HttpMessageContentsAsBytes::Response raw;
    ASSERT_TRUE(raw.ParseFromString(wire));
    // The twin hands back the payload as it was serialised, so it can be stored or parsed later by
    // the typed class.
    EXPECT_EQ(raw.GetExtension(protobuf::http::tracking::StepCountingV1ContentsAsBytes::response),
              response.GetExtension(StepCountingV1::response).SerializeAsString());
    // Activity tracking has no bytes twin: it stays an unknown field and is written back as it came.
    const auto &unknown = raw.GetReflection()->GetUnknownFields(raw);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1006);
    // Unknown fields are written after the known ones. The bytes still match because 1006 already
    // came after 1003; an unknown field with a lower number would have moved to the end.
    EXPECT_EQ(raw.SerializeAsString(), wire);
}

TEST(TunnelPayloads, firmwarePayloadWithoutTwinSurvivesTheBytesReader)
{
    using protobuf::http::firmwareupdate::FirmwareUpdateV1;
    HttpMessage::Response response;
    response.set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    response.MutableExtension(FirmwareUpdateV1::response)->set_result(FirmwareUpdateV1::RESULT_STILL_RUNNING);
    const std::string wire = response.SerializeAsString();

    HttpMessageContentsAsBytes::Response raw;
    ASSERT_TRUE(raw.ParseFromString(wire));
    const auto &unknown = raw.GetReflection()->GetUnknownFields(raw);
    // The bytes reader declares no extension for number 1000, so the payload is neither rejected
    // nor dropped but kept among the unknown fields.
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1000);
    EXPECT_EQ(raw.SerializeAsString(), wire);
}

TEST(TunnelPayloads, stepCountingVersionOneHasTwoNamesAndReadsTheFirst)
{
    using namespace protobuf::http::tracking;
    // Both names stand for the value 1. Turning the number into text gives the first one declared,
    // while parsing below accepts either.
    EXPECT_EQ(StepCounting_FileVersion_Name(STEPCOUNTING_FILE_VERSION), "STEPCOUNTING_FILE_VERSION_ONE");
    for (const char *name : {"STEPCOUNTING_FILE_VERSION_ONE", "STEPCOUNTING_FILE_VERSION"}) {
        StepCounting_FileVersion value;
        ASSERT_TRUE(StepCounting_FileVersion_Parse(name, &value)) << name;
        EXPECT_EQ(value, 1) << name;
    }
    StepCounting_FileVerInfo record;
    EXPECT_EQ(record.file_version(), 1);
    // Reading the default 1 doesn't set the field, so the record still counts as incomplete and a
    // full parse of it would fail.
    EXPECT_FALSE(record.IsInitialized());
}

TEST(TunnelPayloads, mergingActivityTrackingAppendsFilesInOrder)
{
    ActivityTrackingV1 target;
    for (const char *name : {"a", "b", "c"})
        target.add_activityfiles()->set_endpoint(name);
    ActivityTrackingV1 source;
    for (const char *name : {"d", "e"})
        source.add_activityfiles()->set_endpoint(name);
    // Each side sets a different field of the same nested message, to tell a field-by-field merge
    // from a replacement.
    source.mutable_dailygoalsstate()->set_currenttype_ts(4);
    target.mutable_dailygoalsstate()->set_watchoffsetseconds(60);

    // Repeated files are appended, giving a, b, c, d, e, while the nested goals state is merged:
    // the offset 60 stays and the value 4 is added.
    target.MergeFrom(source);
    ASSERT_EQ(target.activityfiles_size(), 5);
    std::string order;
    for (const auto &file : target.activityfiles())
        order += file.endpoint();
    EXPECT_EQ(order, "abcde");
    EXPECT_EQ(target.dailygoalsstate().watchoffsetseconds(), 60);
    EXPECT_EQ(target.dailygoalsstate().currenttype_ts(), 4u);
}

TEST(TunnelPayloads, mergingAlarmDataAppendsAlarms)
{
    protobuf::http::alarmsettings::AlarmData target;
    target.add_alarm()->set_alarmid(1);
    protobuf::http::alarmsettings::AlarmData source;
    source.add_alarm()->set_alarmid(2);
    source.set_dndpolicy(protobuf::http::alarmsettings::DND_POLICY_TIMED);
    target.MergeFrom(source);
    ASSERT_EQ(target.alarm_size(), 2);
    EXPECT_EQ(target.alarm(1).alarmid(), 2u);
    // The timed policy arrives without any times. Nothing checks that the fields belong together,
    // so the unset start and end read as 0.
    EXPECT_EQ(target.dndtimedstartseconds(), 0u);
    EXPECT_EQ(target.dndtimedendseconds(), 0u);
}

TEST(IntervalPatterns, lengthLimitsAreNotEnforced)
{
    intervals::IntervalPatternsV1 pattern;
    // Both values exceed the declared limits: 20 bytes against 16, and 100 against 80. The limits
    // exist only as enum constants, so neither setting, writing nor parsing applies them, and code
    // that depends on them has to check lengths itself.
    pattern.mutable_interval_pattern()->set_unique_id(std::string(20, '\x7E'));
    pattern.add_string_map()->set_str(std::string(100, 'x'));
    const std::string wire = pattern.SerializeAsString();

    intervals::IntervalPatternsV1 parsed;
    ASSERT_TRUE(parsed.ParseFromString(wire));
    EXPECT_EQ(parsed.interval_pattern().unique_id().size(), 20u);
    EXPECT_EQ(parsed.string_map(0).str().size(), 100u);
    EXPECT_EQ(parsed.SerializeAsString(), wire);
    EXPECT_EQ(intervals::IntervalPatternsV1::IntervalPattern::MAX_LENGTH_UNIQUE_ID_BYTES, 16);
    EXPECT_EQ(intervals::IntervalPatternsV1::MAX_LENGTH_ANY_STRING_BYTES, 80);
}

TEST(IntervalPatterns, unsetFieldsReadTheirFirstOrDeclaredValue)
{
    intervals::IntervalPatternsV1::IntervalPattern pattern;
    // An unset enum field reads as the first declared value unless the .proto names a default;
    // here that gives the UNKNOWN entries.
    EXPECT_EQ(pattern.goal(), intervals::IntervalPatternsV1::INTERVAL_PATTERN_GOAL_UNKNOWN);
    protobuf::filesystem::IntervalIndexV1::CrossRef entry;
    EXPECT_EQ(entry.goal(), intervals::IntervalPatternsV1::INTERVAL_PATTERN_GOAL_UNKNOWN);
    EXPECT_EQ(entry.type(), intervals::IntervalPatternsV1::INTERVAL_PATTERN_TYPE_UNKNOWN);

    // The first declared version is the placeholder, yet an unset record reads the current one.
    EXPECT_EQ(intervals::FileVersion_descriptor()->value(0)->number(), 32767);
    // The field must declare its own default, or an unset record would read as 32767. As with the
    // step counting record, the default doesn't satisfy the required-field check.
    intervals::FileVerInfo record;
    EXPECT_EQ(record.file_version(), intervals::FILE_VERSION);
    EXPECT_FALSE(record.IsInitialized());
}

TEST(IntervalPatterns, emptyWrapperWritesNothingAndALaterMemberReplacesTheEarlier)
{
    intervals::IntervalPatternsV1Message::PacketWrapper wrapper;
    EXPECT_EQ(wrapper.SerializeAsString(), std::string());

    intervals::IntervalPatternsV1Message::PacketWrapper target;
    target.mutable_checksum_packet()->set_contents("x");
    intervals::IntervalPatternsV1Message::PacketWrapper source;
    source.mutable_packet()->mutable_contents()->add_string_map()->set_key(3);
    // The target held a checksum and the source holds a packet, both in one oneof, so the merge
    // discards the checksum and takes over the packet with its contents.
    target.MergeFrom(source);
    EXPECT_EQ(target.Packets_case(), intervals::IntervalPatternsV1Message::PacketWrapper::kPacket);
    EXPECT_EQ(target.packet().contents().string_map(0).key(), 3u);
}

TEST(IntervalStreams, bothStreamsParseAsTheEnvelopeAndWriteTheSameBytes)
{
    const std::pair<std::string, std::string> streams[] = {
        {"interval patterns", intervalStream()},
        {"interval index", indexStream()},
    };
    for (const auto &[name, wire] : streams) {
        protobuf::sport::BasicMessage generic;
        ASSERT_TRUE(generic.ParseFromString(wire)) << name;
        // A minimum, because the two streams differ in length: three wrappers for the patterns and
        // two for the index.
        ASSERT_GE(generic.wrapper_size(), 2) << name;
        EXPECT_TRUE(generic.wrapper(0).has_re_sync_packet()) << name;
        EXPECT_TRUE(generic.wrapper(1).has_packet()) << name;
        EXPECT_EQ(generic.SerializeAsString(), wire) << name;
    }

    protobuf::sport::BasicMessage generic;
    ASSERT_TRUE(generic.ParseFromString(intervalStream()));
    // The envelope declares the contents as bytes, so it returns the pattern exactly as it was
    // serialised. The string table is a repeated message, not a protobuf map, so its order is
    // fixed and a freshly built sample compares equal.
    EXPECT_EQ(generic.wrapper(1).packet().contents(), samplePattern().SerializeAsString());

    // Read back through the typed class as well, since the envelope would pass the bit field along
    // without ever decoding it.
    protobuf::filesystem::IntervalIndexV1Message index;
    ASSERT_TRUE(index.ParseFromString(indexStream()));
    EXPECT_EQ(index.wrapper(1).packet().contents().interval_cross_references(0).bitfield_of_activity_types(),
              uint64_t(1) << 63 | 1);
}
