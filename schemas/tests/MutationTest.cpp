/*
 * Fuzzes the schema parsers with a fixed random seed. seedInputs builds valid and deliberately odd
 * streams, mutate damages a copy of one of them, and the test offers the result to every type in
 * kTypedStreams. Inputs that a type refuses are skipped; for the others, writing, parsing and
 * writing again must give the same bytes. The seeds decide which parser paths can be reached, so a
 * new payload is best covered by adding it to a seed.
 */
#include "SchemaTestSupport.h"
#include "TypedStreams.h"

#include "activitytrackingprotobufs.pb.h"
#include "alarmsettings.pb.h"
#include "apiversion.pb.h"
#include "basicmessage.pb.h"
#include "firmwareupdate.pb.h"
#include "httpmessage.pb.h"
#include "intervalindexspec.pb.h"
#include "intervalpatterns.pb.h"
#include "messagetypes.pb.h"
#include "settingsprotobufs.pb.h"
#include "stepcountingprotobufs.pb.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace SchemaTestSupport;

namespace {


// Builds the starting streams, mixing typed setters with raw hex for shapes the setters would not
// write. SerializeAsString expects required fields to be set, so anything added to a seed must
// fill in its own.
std::vector<std::string> seedInputs()
{
    using protobuf::http::HttpMessage;
    std::vector<std::string> seeds;

    HttpMessage stream;
    auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
    // Puts 2 (MESSAGE_TYPE_HTTP) in the upper 16 bits and version 1 in the byte above the lowest,
    // giving 0x00020100.
    resync->set_message_type_version(2u << 16 | 1u << 8);
    // The upper half is message type 2 and the lower half is mapping type 2.
    resync->add_alternate_message_mapping_and_type(0x00020002);
    resync->set_timestamp_utc_seconds(1700000000);
    resync->set_offset_seconds(-3600);
    stream.add_wrapper()->mutable_checksum_type_packet()->set_checksum_type(32);
    auto *request = stream.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
    request->set_method(HttpMessage::HTTP_METHOD_GET);
    request->set_url("/api/version");
    auto *header = request->add_headerfield();
    header->set_type(HttpMessage::REQUEST_HEADER_FIELD_IF_NONE_MATCH);
    header->set_data("\"abc\"");
    request->set_type(HttpMessage::HTTP_MSG_BODY_EMPTY);
    stream.add_wrapper()->mutable_checksum_packet()->set_contents("\x12\x34\x56\x78");
    seeds.push_back(stream.SerializeAsString());

    HttpMessage answer;
    auto *response = answer.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    response->set_status(HttpMessage::RESPONSE_STATUS_404_NOT_FOUND);
    response->add_headerfield()->set_data("x");
    // A wrapper with nothing set is still written, as a tag followed by length zero.
    answer.add_wrapper();
    seeds.push_back(answer.SerializeAsString());
    // A response carrying an unregistered payload number, and a packed word run.
    seeds.push_back(answer.SerializeAsString() + fromHex("0A 0C 42 0A 0A 08 12 06 18 C8 01 CA 3E 00"));
    // Tag 1A is field 3 with wire type 2, and the 08 after it is a length of eight bytes, the form
    // a packed repeated field takes.
    seeds.push_back(fromHex("0A 0C 3A 0A 1A 08 01 00 02 00 02 00 05 00"));
    // Field 1 arrives as a varint here, while the hex seeds above open with 0A, field 1 as
    // length-delimited, so parsers also meet the other wire type.
    seeds.push_back(fromHex("08 01"));

    using protobuf::http::settings::SettingsV1;
    SettingsV1 settings;
    settings.mutable_userprofile()->mutable_dateofbirth()->set_year(1970);
    settings.mutable_userprofile()->mutable_weighting()->set_value(70000);
    settings.mutable_system()->set_secondsoffsetfromutc(-3600);
    settings.mutable_system()->set_secondsoffsetfromutc_ts(1);
    settings.mutable_system()->mutable_simple_time_alarm()->set_hour(7);
    settings.mutable_sensors()->set_externalheartrate(SettingsV1::EXTERNAL_HEART_RATE_TYPE_ON);
    settings.mutable_sensors()->set_internalexternalcadence(SettingsV1::INTERNAL_EXTERNAL_CADENCE_TYPE_BOTH_ON);
    auto *activity = settings.mutable_activities()->add_activity();
    auto *zone = activity->mutable_trainingtarget()->mutable_zonetarget()->add_zone();
    zone->mutable_range()->set_start(-1);
    auto *dimension = activity->add_extradimensions();
    dimension->mutable_valueandaccuracy()->set_value(25);
    // Setting a proto2 field to zero still marks it present, so the zero goes into the seed.
    dimension->set_activity_dimension_ts(0);
    settings.mutable_dailygoalstarget()->set_currenttype_ts(3);
    // The finished settings are copied twice, into this stream and into the response extension
    // below, so changes to them must come before this point to reach both.
    protobuf::http::settings::SettingsV1Message settingsStream;
    settingsStream.add_wrapper()->mutable_re_sync_packet()->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
    *settingsStream.add_wrapper()->mutable_packet()->mutable_contents() = settings;
    seeds.push_back(settingsStream.SerializeAsString());

    HttpMessage payloads;
    auto *carrier = payloads.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    carrier->set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    auto *endpoint = carrier->MutableExtension(protobuf::http::ApiVersion::response)->mutable_api()->add_endpoints();
    endpoint->set_endpointtype(protobuf::http::HttpTypes::ENDPOINT_TYPE_URL_SETTINGS);
    endpoint->set_endpoint("/api/1/settings");
    *carrier->MutableExtension(SettingsV1::response) = settings;
    seeds.push_back(payloads.SerializeAsString());

    // Every other payload on one request and one response.
    namespace alarms = protobuf::http::alarmsettings;
    namespace intervals = protobuf::http::intervalpatterns;
    HttpMessage more;
    auto *ask = more.add_wrapper()->mutable_packet()->mutable_contents()->mutable_request();
    ask->set_method(HttpMessage::HTTP_METHOD_POST);
    ask->set_url("/x");
    ask->MutableExtension(protobuf::http::firmwareupdate::FirmwareUpdateV1::request)
        ->set_command(protobuf::http::firmwareupdate::FirmwareUpdateV1::COMMAND_START_STITCH);
    auto *alarm = ask->MutableExtension(alarms::AlarmSettingsV1::request)->mutable_alarms()->add_alarm();
    alarm->add_dayofweek(protobuf::sport::DAY_OF_WEEK_MONDAY);
    alarm->add_dayofweek(protobuf::sport::DAY_OF_WEEK_FRIDAY);
    alarm->set_label("Up");
    auto *pattern = ask->MutableExtension(intervals::IntervalPatternsV1::request)->mutable_interval_pattern();
    pattern->set_user_difficulty(-3);
    pattern->add_actions()->add_segments()->mutable_exit_criteria()->set_manual_complete(true);
    auto *answer2 = more.add_wrapper()->mutable_packet()->mutable_contents()->mutable_response();
    answer2->set_status(HttpMessage::RESPONSE_STATUS_200_OK);
    answer2->MutableExtension(protobuf::http::tracking::StepCountingV1::response)->add_stepbuckets()->set_endpoint("s");
    answer2->MutableExtension(protobuf::http::tracking::ActivityTrackingV1::response)
        ->mutable_dailygoalsstate()
        ->set_currenttype_ts(2);
    answer2->MutableExtension(alarms::AlarmSettingsV1::response)->mutable_capabilities()->add_supportedtypes(
        alarms::ALARM_TYPE_BIA_REMINDER);
    seeds.push_back(more.SerializeAsString());

    protobuf::filesystem::IntervalIndexV1Message index;
    auto *entry = index.add_wrapper()->mutable_packet()->mutable_contents()->add_interval_cross_references();
    entry->set_md5sum(std::string(16, '\x42'));
    // The cast comes before the shift because bit 63 does not fit in an int.
    entry->set_bitfield_of_activity_types(uint64_t(1) << 63);
    entry->set_goal(intervals::IntervalPatternsV1::INTERVAL_PATTERN_GOAL_POWER);
    seeds.push_back(index.SerializeAsString());
    return seeds;
}

// Applies one to four random edits, each to the result of the one before. The input is a copy, so
// the seeds stay intact for later cases; the seed list must not be empty, because the splice
// indexes into it.
std::string mutate(std::string input, const std::vector<std::string> &seeds, std::mt19937 &random)
{
    // Gives a number from 0 to bound - 1. Zero is handled apart because bound - 1 would wrap round
    // to the largest size_t.
    const auto pick = [&random](size_t bound) {
        return bound == 0 ? size_t(0) : std::uniform_int_distribution<size_t>(0, bound - 1)(random);
    };
    // 7F is the largest one-byte varint and 80 sets the continuation bit. 0A and 08 are tags of
    // field 1, as length-delimited and as varint, and 0F has wire type 7, which protobuf does not
    // define.
    const unsigned char interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0A, 0x08, 0x42, 0x0F};
    const int rounds = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < rounds; ++i) {
        switch (pick(6)) {
        case 0: // flip one bit
            if (!input.empty())
                input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1: // overwrite a byte with a value parsers care about
            if (!input.empty())
                input[pick(input.size())] = static_cast<char>(interesting[pick(sizeof interesting)]);
            break;
        case 2: // insert a random byte
            // The + 1 lets the byte also go after the last one, and makes the edit work on empty
            // input.
            input.insert(input.begin() + static_cast<long>(pick(input.size() + 1)),
                         static_cast<char>(pick(256)));
            break;
        case 3: // delete a run
            if (!input.empty()) {
                const size_t at = pick(input.size());
                // The length may run past the end, where erase stops: with at on the last byte, a
                // length of 4 removes one byte.
                input.erase(at, 1 + pick(4));
            }
            break;
        case 4: // truncate
            input.resize(pick(input.size() + 1));
            break;
        default: { // splice in part of another seed
            const std::string &other = seeds[pick(seeds.size())];
            const size_t from = pick(other.size());
            // The length is at least 1 and stays inside the other seed: with size 10 and from 7,
            // it is 1 to 3.
            input.insert(pick(input.size() + 1), other.substr(from, 1 + pick(other.size() - from)));
        }
        }
    }
    return input;
}

} // namespace

TEST(ParserMutation, mutatedInputsNeverCrashAndParsedOnesRoundTripStably)
{
    const std::vector<std::string> seeds = seedInputs();
    // The fixed seed makes a failure repeatable with the same standard library; the engine's
    // sequence is standardised, but the mapping done by uniform_int_distribution is not.
    std::mt19937 random(20261215);
    int parsed = 0;
    constexpr int kCases = 20000;
    for (int i = 0; i < kCases; ++i) {
        const std::string input = mutate(seeds[i % seeds.size()], seeds, random);
        for (const char *name : kTypedStreams) {
            auto message = newMessage(name);
            if (!message->ParsePartialFromString(input))
                continue;
            // Counts pairs of input and type, so one input can add several. The check at the end
            // asks for more than 20000 / 4 = 5000.
            ++parsed;
            // This is not compared with the input, since a parse may accept encodings that the
            // writer would not choose, such as overlong varints. The first output is the reference
            // for the second.
            const std::string once = message->SerializePartialAsString();
            // The size is computed apart from the writing and is used for length prefixes and
            // buffers, so the two must agree.
            ASSERT_EQ(message->ByteSizeLong(), once.size()) << name << " " << toHex(input);
            auto again = newMessage(name);
            ASSERT_TRUE(again->ParsePartialFromString(once)) << name << " " << toHex(input);
            ASSERT_EQ(again->SerializePartialAsString(), once) << name << " " << toHex(input);
            // Required fields must survive the trip as well, which equal bytes from partial writes
            // would not show by themselves.
            ASSERT_EQ(again->IsInitialized(), message->IsInitialized()) << name << " " << toHex(input);
        }
    }
    // The mutations must leave enough inputs parseable for the round trip to be exercised.
    EXPECT_GT(parsed, kCases / 4);
}
