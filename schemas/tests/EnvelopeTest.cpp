/*
 * Pins down the wire form of the packet envelope that the message streams share: a list of
 * wrappers, each holding at most one kind of packet. Most tests compare exact bytes in hex,
 * parsing them, writing them or both, so a changed field number or scalar type shows up at once.
 * The last test reads an HTTP stream through the generic envelope, which works because both
 * schemas use the same numbers and the generic one keeps the payload as bytes.
 */
#include "SchemaTestSupport.h"

#include "basicmessage.pb.h"
#include "httpmessage.pb.h"
#include "messagetypes.pb.h"

#include <gtest/gtest.h>

using namespace SchemaTestSupport;
using protobuf::sport::BasicMessage;
using protobuf::sport::BasicMessage_ChecksumTypePacket;
using protobuf::sport::BasicMessage_PacketWrapper;
using protobuf::sport::BasicMessage_ReSyncPacket;

TEST(PacketEnvelope, emptyInputIsAStreamWithoutWrappersAndWritesNoBytes)
{
    BasicMessage stream;
    ASSERT_TRUE(stream.ParseFromString(std::string()));
    EXPECT_EQ(stream.wrapper_size(), 0);
    EXPECT_EQ(stream.SerializeAsString(), std::string());
    EXPECT_EQ(stream.ByteSizeLong(), 0u);
}

TEST(PacketEnvelope, oneEmptyWrapperIsTwoBytesBothWays)
{
    BasicMessage stream;
    stream.add_wrapper();
    // 0A is field 1 with a length, 00 the length. An empty wrapper still counts as a list element.
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 00");

    BasicMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(fromHex("0A 00")));
    ASSERT_EQ(parsed.wrapper_size(), 1);
    EXPECT_EQ(parsed.wrapper(0).Packets_case(), BasicMessage_PacketWrapper::PACKETS_NOT_SET);
}

TEST(PacketEnvelope, laterPacketOnTheWireReplacesTheEarlierInOneWrapper)
{
    // One wrapper: re_sync_packet {re_sync_word = RESYNC_VALUE}, then packet {contents = "ab"}.
    const std::string wire = fromHex("0A 0D 3A 05 0D EB DA 34 12 42 04 0A 02 61 62");
    // The wrapper's 13 bytes hold field 7 (3A, 5 bytes) and then field 8 (42, 4 bytes). Both
    // belong to one oneof, so parsing the second clears the first, and 6 bytes remain to be
    // written.
    BasicMessage stream;
    ASSERT_TRUE(stream.ParseFromString(wire));
    ASSERT_EQ(stream.wrapper_size(), 1);
    const BasicMessage_PacketWrapper &wrapper = stream.wrapper(0);
    EXPECT_EQ(wrapper.Packets_case(), BasicMessage_PacketWrapper::kPacket);
    EXPECT_FALSE(wrapper.has_re_sync_packet());
    EXPECT_EQ(wrapper.packet().contents(), "ab");
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 06 42 04 0A 02 61 62");
}

TEST(PacketEnvelope, packedAlternateWordsParseLikeUnpackedAndAreWrittenUnpacked)
{
    // Both forms carry field 3: 1D tags each four-byte word, while 1A 08 announces one run of 8
    // bytes. Words are little-endian, so 01 00 02 00 reads as 0x00020001.
    const std::string unpacked = fromHex("1D 01 00 02 00 1D 02 00 05 00");
    const std::string packed = fromHex("1A 08 01 00 02 00 02 00 05 00");
    for (const std::string &wire : {unpacked, packed}) {
        BasicMessage_ReSyncPacket resync;
        ASSERT_TRUE(resync.ParseFromString(wire)) << toHex(wire);
        ASSERT_EQ(resync.alternate_message_mapping_and_type_size(), 2);
        EXPECT_EQ(resync.alternate_message_mapping_and_type(0), 0x00020001u);
        EXPECT_EQ(resync.alternate_message_mapping_and_type(1), 0x00050002u);
        EXPECT_EQ(resync.SerializeAsString(), unpacked) << toHex(wire);
    }
}

TEST(PacketEnvelope, packedRunOfFixedWordsWithRaggedLengthFails)
{
    // The runs are 6, 1 and 3 bytes long, none a multiple of the four bytes a word takes.
    for (const char *wire : {"1A 06 01 00 02 00 02 00", "1A 01 01", "1A 03 01 00 02"}) {
        BasicMessage_ReSyncPacket resync;
        EXPECT_FALSE(resync.ParseFromString(fromHex(wire))) << wire;
    }
}

TEST(PacketEnvelope, resyncScalarsUseTheirDeclaredWireForms)
{
    struct Case
    {
        void (*set)(BasicMessage_ReSyncPacket *);
        const char *wire;
    };
    // The version 2 << 16 | 1 << 8 is 0x00020100, written low byte first as 00 01 02 00. The
    // offset is zigzag coded: -1 becomes 1, and 3600 becomes 7200, whose varint is A0 38 (32 + 56
    // * 128). A plain int32 would spend ten bytes on -1.
    const Case cases[] = {
        {[](BasicMessage_ReSyncPacket *p) { p->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE); },
         "0D EB DA 34 12"},
        {[](BasicMessage_ReSyncPacket *p) { p->set_message_type_version(2u << 16 | 1u << 8); }, "15 00 01 02 00"},
        {[](BasicMessage_ReSyncPacket *p) { p->set_timestamp_utc_seconds(1); }, "2D 01 00 00 00"},
        {[](BasicMessage_ReSyncPacket *p) { p->set_offset_seconds(-1); }, "30 01"},
        {[](BasicMessage_ReSyncPacket *p) { p->set_offset_seconds(3600); }, "30 A0 38"},
    };
    for (const Case &c : cases) {
        BasicMessage_ReSyncPacket resync;
        c.set(&resync);
        EXPECT_EQ(toHex(resync.SerializeAsString()), c.wire);
    }
}

TEST(PacketEnvelope, checksumTypeIsTagThenFourLittleEndianBytes)
{
    // The width stays at four bytes for any value; -2 is written in two's complement, low byte
    // first.
    const std::pair<int, const char *> cases[] = {
        {32, "0D 20 00 00 00"},
        {256, "0D 00 01 00 00"},
        {-2, "0D FE FF FF FF"},
    };
    for (const auto &[type, wire] : cases) {
        BasicMessage_ChecksumTypePacket packet;
        packet.set_checksum_type(type);
        EXPECT_EQ(toHex(packet.SerializeAsString()), wire);
        BasicMessage_ChecksumTypePacket parsed;
        ASSERT_TRUE(parsed.ParseFromString(fromHex(wire)));
        EXPECT_EQ(parsed.checksum_type(), type);
    }
}

TEST(PacketEnvelope, unknownFieldSurvivesAndIsWrittenAfterTheKnownFields)
{
    BasicMessage_ChecksumTypePacket packet;
    // 10 05 is field 2, which this message does not declare. It comes first in the input but is
    // written last, so a round trip keeps the content and not the byte order.
    ASSERT_TRUE(packet.ParseFromString(fromHex("10 05 0D 20 00 00 00")));
    EXPECT_EQ(packet.checksum_type(), 32);
    EXPECT_EQ(packet.GetReflection()->GetUnknownFields(packet).field_count(), 1);
    EXPECT_EQ(toHex(packet.SerializeAsString()), "0D 20 00 00 00 10 05");
}

TEST(PacketEnvelope, anyStreamParsesAsBasicMessageWithThePayloadAsRawBytes)
{
    protobuf::http::HttpMessage stream;
    auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
    resync->set_message_type_version(protobuf::sport::MessageTypes::MESSAGE_TYPE_HTTP << 16 | 1 << 8);
    // Adding wrappers leaves earlier ones where they are in memory, so the resync pointer is still
    // valid for the comparison below.
    auto *contents = stream.add_wrapper()->mutable_packet()->mutable_contents();
    contents->mutable_request()->set_method(protobuf::http::HttpMessage::HTTP_METHOD_GET);
    contents->mutable_request()->set_url("/api/version");
    stream.add_wrapper()->mutable_checksum_packet()->set_contents("\x01\x02");
    const std::string wire = stream.SerializeAsString();

    BasicMessage generic;
    ASSERT_TRUE(generic.ParseFromString(wire));
    ASSERT_EQ(generic.wrapper_size(), 3);
    EXPECT_EQ(generic.wrapper(0).re_sync_packet().SerializeAsString(), resync->SerializeAsString());
    // The bytes field must equal the typed contents' own serialisation; a reader can therefore
    // pick the payload type after the envelope has been parsed.
    EXPECT_EQ(generic.wrapper(1).packet().contents(), contents->SerializeAsString());
    EXPECT_EQ(generic.wrapper(2).checksum_packet().contents(), "\x01\x02");
    EXPECT_EQ(generic.SerializeAsString(), wire);
}
