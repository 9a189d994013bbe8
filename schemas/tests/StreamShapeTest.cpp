/*
 * Runs one set of tests over six stream types to show that they share the same outer layout: a
 * repeated wrapper holding a checksum type, resync, payload or checksum member. StreamTraits
 * supplies what differs per type, and the StreamShape fixture builds sample streams and raw
 * records from it. The tests then parse, append, truncate and re-serialise those bytes, also
 * passing typed streams through the untyped BasicMessage. A new stream type needs a StreamTraits
 * specialisation and an entry in StreamTypes.
 */
#include "HexBytes.h"

#include "basicmessage.pb.h"
#include "footballevent.pb.h"
#include "golfevent.pb.h"
#include "lifeqmessage.pb.h"
#include "messagetypes.pb.h"
#include "stepmessage.pb.h"
#include "trail.pb.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <gtest/gtest.h>

#include <string>

using hexbytes::fromHex;
using hexbytes::toHex;
using protobuf::sport::BasicMessage;
using protobuf::sport::MessageTypes;

namespace {

// What the shared stream tests need to know of one stream: its type and version, and how to
// add one payload record with real contents.
template<typename Stream>
struct StreamTraits;

template<>
struct StreamTraits<protobuf::steps::StepMessage>
{
    static constexpr uint32_t kType = MessageTypes::MESSAGE_TYPE_STEPCOUNT;
    static constexpr uint32_t kVersion = protobuf::steps::StepMessage::VERSION;
    // Written out as a literal so that the word computed by resyncWord() is compared with an
    // independent value.
    static constexpr uint32_t kResyncWord = 0x00010100;

    static void addPayload(protobuf::steps::StepMessage *stream, uint32_t n)
    {
        auto *bucket = stream->add_wrapper()->mutable_step_packet()->mutable_contents()->mutable_step_bucket();
        // Required field: without it the full parses in the shared tests would fail for this
        // stream.
        bucket->set_sequence_number(n);
        // Records lie 60 seconds apart, so n = 1 gives 1700000060. The sum is unsigned and stays
        // well below the 32-bit limit for the small n used here.
        bucket->set_utc_start_time_seconds(1700000000 + 60 * n);
        bucket->set_number_of_steps(10 * n);
    }
};

template<>
struct StreamTraits<protobuf::golf::GolfMsg>
{
    static constexpr uint32_t kType = MessageTypes::MESSAGE_TYPE_GOLF_EVENTS;
    static constexpr uint32_t kVersion = protobuf::golf::GolfMsg::VERSION;
    static constexpr uint32_t kResyncWord = 0x00030100;

    static void addPayload(protobuf::golf::GolfMsg *stream, uint32_t n)
    {
        auto *contents = stream->add_wrapper()->mutable_golfeventpacket()->mutable_contents();
        contents->set_unixtime(1700000000 + n);
        contents->set_sequence_num(n);
        // The score is a nested message, so this payload also exercises one more level of lengths
        // than the plain fields do.
        contents->mutable_score()->set_hole(n);
        contents->mutable_score()->set_strokes(4);
    }
};

template<>
struct StreamTraits<protobuf::trail::TrailMessage>
{
    static constexpr uint32_t kType = MessageTypes::MESSAGE_TYPE_TRAIL;
    static constexpr uint32_t kVersion = protobuf::trail::TrailMessage::VERSION;
    static constexpr uint32_t kResyncWord = 0x00070100;

    static void addPayload(protobuf::trail::TrailMessage *stream, uint32_t n)
    {
        auto *contents = stream->add_wrapper()->mutable_packet()->mutable_contents();
        contents->mutable_metadata()->set_name("trail " + std::to_string(n));
        auto *point = contents->add_special_waypoint();
        // The cast keeps the addition signed; n only shifts the last digits, so each record gets a
        // different coordinate.
        point->mutable_coords()->mutable_latitude()->set_coord7dp(523731000 + int(n));
        point->set_waypoint_type(protobuf::trail::TrailMessage::WPT_TYPE_START);
    }
};

template<>
struct StreamTraits<protobuf::football::FootballMessage>
{
    static constexpr uint32_t kType = MessageTypes::MESSAGE_TYPE_FOOTBALL;
    static constexpr uint32_t kVersion = protobuf::football::FootballMessage::VERSION;
    static constexpr uint32_t kResyncWord = 0x00060100;

    static void addPayload(protobuf::football::FootballMessage *stream, uint32_t n)
    {
        auto *contents = stream->add_wrapper()->mutable_football_packet()->mutable_contents();
        contents->set_packet_utc(1700000000 + n);
        auto *sample = contents->mutable_repeatable_event()->add_high_speed_sample();
        // Adding n changes only the lowest 16 bits while n is below 65536, so the upper three
        // groups stay 1, 2 and 3.
        sample->add_packed_3_axis_accelerometer(0x0001000200030000ull + n);
        // Widened before the inversion so that all 64 bits take part: n = 1 gives
        // 0xFFFFFFFFFFFFFFFE. Inverting the 32-bit value first would leave the upper half zero.
        sample->add_packed_3_axis_gyro(~uint64_t(n));
    }
};

// The optical sensor stream declares no version; its writer picks one.
template<>
struct StreamTraits<protobuf::lifeq::LifeQMessage>
{
    static constexpr uint32_t kType = MessageTypes::MESSAGE_TYPE_LIFEQ;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kResyncWord = 0x00040100;

    static void addPayload(protobuf::lifeq::LifeQMessage *stream, uint32_t n)
    {
        auto *contents = stream->add_wrapper()->mutable_packet()->mutable_contents();
        contents->set_utc_timestamp(1700000000 + n);
        // Multiplies the four 16-bit groups at once, with no carry between them for small n: n = 3
        // gives 0x000C000900060003.
        contents->set_sample_led_packed_as_fuint64(0x0004000300020001ull * n);
        // Converted to signed before negating, so n = 3 gives -3 and the tests cover a negative
        // value.
        contents->set_hr_value(-int32_t(n));
    }
};

// The untyped envelope; its payload carries a stream's contents as bytes.
template<>
struct StreamTraits<BasicMessage>
{
    // Type and version match the step stream, since the payload bytes built below are step
    // contents.
    static constexpr uint32_t kType = MessageTypes::MESSAGE_TYPE_STEPCOUNT;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kResyncWord = 0x00010100;

    static void addPayload(BasicMessage *stream, uint32_t n)
    {
        protobuf::steps::StepMessage_StepContents contents;
        contents.mutable_step_bucket()->set_sequence_number(n);
        // A bytes field and a nested message have the same wire form, a tag and a length before
        // the content, so this wrapper equals the one the typed step stream would write for the
        // same contents.
        stream->add_wrapper()->mutable_packet()->set_contents(contents.SerializeAsString());
    }
};

template<typename Stream>
class StreamShape : public ::testing::Test
{
protected:
    using Traits = StreamTraits<Stream>;

    static uint32_t resyncWord()
    {
        // The masks keep a type or version that is too large from spilling into neighbouring bits
        // when the two parts are combined.
        const uint32_t typeMask = (1u << BasicMessage::MESSAGE_BITS_TYPE) - 1;
        const uint32_t versionMask = (1u << BasicMessage::MESSAGE_BITS_VERSION) - 1;
        return (Traits::kType & typeMask) << BasicMessage::MESSAGE_LSHIFT_TYPE
            | (Traits::kVersion & versionMask) << BasicMessage::MESSAGE_LSHIFT_VERSION;
    }

    // Resync, checksum kind, three records and a checksum, as a watch lays a stream out.
    static Stream sampleStream()
    {
        // Gives six wrappers: resync at 0, checksum type at 1, payloads at 2 to 4 and checksum at
        // 5. The truncation test needs the checksum to be last.
        Stream stream;
        auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
        resync->set_re_sync_word(MessageTypes::RESYNC_VALUE);
        resync->set_message_type_version(resyncWord());
        resync->set_timestamp_utc_seconds(1700000000);
        resync->set_offset_seconds(3600);
        stream.add_wrapper()->mutable_checksum_type_packet()->set_checksum_type(protobuf::sport::CHECKSUM_TYPE_CRC_32);
        for (uint32_t n = 1; n <= 3; ++n)
            Traits::addPayload(&stream, n);
        // Fixed filler, not computed from the records; the protobuf parser treats it as ordinary
        // bytes.
        stream.add_wrapper()->mutable_checksum_packet()->set_contents(fromHex("DE AD BE EF"));
        return stream;
    }

    // The bytes of the payload member of one wrapper: tag 0x42, length, packet.
    static std::string payloadMemberBytes()
    {
        Stream one;
        Traits::addPayload(&one, 5);
        // Serialising the wrapper by itself leaves out the stream's own tag and length, so the
        // result can be joined with other members before streamRecord() frames them.
        return one.wrapper(0).SerializeAsString();
    }

    // Frames wrapper bytes as field 1 of the stream: 7 bytes become 0A 07 and then the content.
    // The length is written as one byte, so the input must stay below 128 bytes; from there on a
    // varint length needs a second byte.
    static std::string streamRecord(const std::string &wrapperBytes)
    {
        std::string record = "\x0A";
        record.push_back(static_cast<char>(wrapperBytes.size()));
        return record + wrapperBytes;
    }
};

using StreamTypes = ::testing::Types<protobuf::steps::StepMessage, protobuf::golf::GolfMsg, protobuf::trail::TrailMessage,
                                     protobuf::football::FootballMessage, protobuf::lifeq::LifeQMessage, BasicMessage>;
// Each test body below is compiled once per listed type. The fixture is then a dependent base
// class, which is why its helpers are reached through this-> or TestFixture.
TYPED_TEST_SUITE(StreamShape, StreamTypes);

TYPED_TEST(StreamShape, emptyStreamIsZeroBytesBothWays)
{
    TypeParam stream;
    EXPECT_EQ(stream.SerializeAsString(), "");
    // Zero bytes pass even the full parse, because a stream with no wrappers has no required field
    // missing.
    ASSERT_TRUE(stream.ParseFromString(""));
    EXPECT_EQ(stream.wrapper_size(), 0);
    EXPECT_TRUE(stream.IsInitialized());
}

TYPED_TEST(StreamShape, emptyWrapperRecordReadsAsWrapperWithoutMemberAndWritesBack)
{
    TypeParam stream;
    ASSERT_TRUE(stream.ParseFromString(fromHex("0A 00")));
    ASSERT_EQ(stream.wrapper_size(), 1);
    // Case 0 is the value for no member set. The wrapper still counts as an element, so its empty
    // record isn't lost on writing.
    EXPECT_EQ(stream.wrapper(0).Packets_case(), 0);
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 00");
}

TYPED_TEST(StreamShape, lastDifferentMemberWinsAndTheSameMemberMerges)
{
    // The first byte of a member gives its field number: 32 is field 6, 3A is 7, 42 is 8 and 4A is
    // 9. The case values checked below are these same numbers.
    const std::string checksumType = fromHex("32 05 0D 20 00 00 00");
    const std::string payload = this->payloadMemberBytes();
    const std::string checksum = fromHex("4A 03 0A 01 AB");

    TypeParam stream;
    ASSERT_TRUE(stream.ParseFromString(this->streamRecord(checksumType + payload)));
    EXPECT_EQ(stream.wrapper(0).Packets_case(), 8);
    EXPECT_FALSE(stream.wrapper(0).has_checksum_type_packet());
    EXPECT_EQ(stream.wrapper(0).SerializeAsString(), payload);

    // Parsing clears the message first, so the same object can be reused without leftovers from
    // the previous record.
    ASSERT_TRUE(stream.ParseFromString(this->streamRecord(payload + checksum)));
    EXPECT_EQ(stream.wrapper(0).Packets_case(), 9);
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 05 4A 03 0A 01 AB");

    // Two resync members of 5 bytes each: the first sets only the word (tag 0D), the second only
    // the type and version (tag 15, little-endian 00 01 01 00). Being the same member they merge,
    // so both values survive.
    ASSERT_TRUE(stream.ParseFromString(this->streamRecord(fromHex("3A 05 0D EB DA 34 12 3A 05 15 00 01 01 00"))));
    ASSERT_EQ(stream.wrapper(0).Packets_case(), 7);
    EXPECT_EQ(stream.wrapper(0).re_sync_packet().re_sync_word(), uint32_t(MessageTypes::RESYNC_VALUE));
    EXPECT_EQ(stream.wrapper(0).re_sync_packet().message_type_version(), 0x00010100u);
}

TYPED_TEST(StreamShape, appendedWrapperRecordReadsAsOneMoreWrapper)
{
    const TypeParam original = this->sampleStream();
    TypeParam extra;
    TestFixture::Traits::addPayload(&extra, 9);
    const auto &wrapper = extra.wrapper(0);

    std::string bytes = original.SerializeAsString();
    {
        // The sink appends to the string, so the new record lands behind the original stream. The
        // inner scope matters: the coded stream hands back its unused buffer space when destroyed,
        // and until then the string may be too long.
        google::protobuf::io::StringOutputStream sink(&bytes);
        google::protobuf::io::CodedOutputStream out(&sink);
        out.WriteTag(google::protobuf::internal::WireFormatLite::MakeTag(
            1, google::protobuf::internal::WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
        // ByteSizeLong() also stores the nested sizes that SerializeWithCachedSizes() reads, so it
        // has to run first and the wrapper must not change in between.
        out.WriteVarint32(static_cast<uint32_t>(wrapper.ByteSizeLong()));
        wrapper.SerializeWithCachedSizes(&out);
    }

    TypeParam parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    ASSERT_EQ(parsed.wrapper_size(), original.wrapper_size() + 1);
    for (int i = 0; i < original.wrapper_size(); ++i)
        EXPECT_EQ(parsed.wrapper(i).SerializeAsString(), original.wrapper(i).SerializeAsString()) << i;
    EXPECT_EQ(parsed.wrapper(original.wrapper_size()).SerializeAsString(), wrapper.SerializeAsString());
    EXPECT_EQ(parsed.SerializeAsString(), bytes);
}

TYPED_TEST(StreamShape, typedStreamThroughTheEnvelopeKeepsItsBytes)
{
    const std::string bytes = this->sampleStream().SerializeAsString();
    BasicMessage envelope;
    ASSERT_TRUE(envelope.ParseFromString(bytes));
    EXPECT_EQ(envelope.wrapper_size(), this->sampleStream().wrapper_size());
    // Equal bytes show that the envelope keeps a payload whole without knowing its type, which
    // lets the typed class read it again below.
    EXPECT_EQ(toHex(envelope.SerializeAsString()), toHex(bytes));

    TypeParam typed;
    ASSERT_TRUE(typed.ParseFromString(envelope.SerializeAsString()));
    EXPECT_EQ(toHex(typed.SerializeAsString()), toHex(bytes));
    EXPECT_TRUE(typed.IsInitialized());
}

TYPED_TEST(StreamShape, truncatedRecordFailsAndKeepsWhatWasRead)
{
    const TypeParam original = this->sampleStream();
    std::string bytes = original.SerializeAsString();
    // Removes the final checksum byte, so the inner lengths of the last record promise one byte
    // more than there is.
    bytes.pop_back();

    TypeParam parsed;
    EXPECT_FALSE(parsed.ParsePartialFromString(bytes));
    // The broken last wrapper may or may not have been added, so only the five before it are
    // counted on and compared.
    ASSERT_GE(parsed.wrapper_size(), original.wrapper_size() - 1);
    for (int i = 0; i < original.wrapper_size() - 1; ++i)
        EXPECT_EQ(parsed.wrapper(i).SerializeAsString(), original.wrapper(i).SerializeAsString()) << i;
}

TYPED_TEST(StreamShape, resyncWordCarriesTypeAndVersion)
{
    EXPECT_EQ(this->resyncWord(), TestFixture::Traits::kResyncWord);
}

} // namespace
