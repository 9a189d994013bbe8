/*
 * Pins down the wire format of the golf, trail, football and optical sensor streams. A table of
 * golden vectors feeds hex input through the shared GoldenVectorTest, and the tests after it build
 * messages through the generated setters and compare bytes, defaults, merges and enum numbers.
 * Several byte strings occur in both places, so reading and writing are checked against the same
 * values.
 */
#include "GoldenVector.h"
#include "HexBytes.h"

#include "footballevent.pb.h"
#include "golfevent.pb.h"
#include "lifeqmessage.pb.h"
#include "trail.pb.h"

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

using hexbytes::fromHex;
using hexbytes::toHex;

namespace {

// Each row gives a name, the message type, the input bytes, the text form, the bytes written back
// and a flag. Input and output differ where the writer normalises: known fields go out in number
// order with unknown ones after them, a repeated field takes its declared packed or plain form,
// and the last member of a oneof wins. Example: 28 04 2A 02 03 05 mixes single and packed pars and
// comes back as 2A 03 04 03 05. The flag is false in the two rows whose file version number is
// undeclared, which leaves that field unset.
const GoldenVector kEventStreamVectors[] = {
    // Golf
    {"GolfScoreOnlyContents", "protobuf.golf.GolfMsg.GolfEventContents", "CA 01 04 08 01 10 04",
     "score { hole: 1 strokes: 4 }", "CA 01 04 08 01 10 04", true},
    {"GolfOffsetSetToItsDefault", "protobuf.golf.GolfMsg.GolfEventContents", "10 FE FF FF 07",
     "watch_offset_seconds: 8388607", "10 FE FF FF 07", true},
    {"GolfCoordinateIsZigzag", "protobuf.golf.GolfMsg.Coordinate", "08 01", "coord7dp: -1", "08 01", true},
    {"GolfCoordinateFixedFormStaysUnknown", "protobuf.golf.GolfMsg.Coordinate", "0D FF FF FF FF",
     "1: 0xffffffff", "0D FF FF FF FF", true},
    {"HoleParPacked", "protobuf.golf.GolfMsg.GolfCourse", "2A 03 04 03 05", "hole_par: 4 hole_par: 3 hole_par: 5",
     "2A 03 04 03 05", true},
    {"HoleParUnpacked", "protobuf.golf.GolfMsg.GolfCourse", "28 04 28 03 28 05",
     "hole_par: 4 hole_par: 3 hole_par: 5", "2A 03 04 03 05", true},
    {"HoleParMixed", "protobuf.golf.GolfMsg.GolfCourse", "28 04 2A 02 03 05", "hole_par: 4 hole_par: 3 hole_par: 5",
     "2A 03 04 03 05", true},
    {"AdjustedHoleParMixed", "protobuf.golf.GolfMsg.GolfCourse", "4A 01 04 48 03 48 05",
     "adjusted_hole_par: 4 adjusted_hole_par: 3 adjusted_hole_par: 5", "4A 03 04 03 05", true},
    {"SwingClubInGapKeptUnknown", "protobuf.golf.GolfMsg.SwingRecord", "08 01 18 09 30 02",
     "swing_number: 1 hole: 2 3: 9", "08 01 30 02 18 09", true},
    {"GolfLastEventWins", "protobuf.golf.GolfMsg.GolfEventContents", "CA 01 02 08 01 BA 01 02 08 03",
     "swing { swing_number: 3 }", "BA 01 02 08 03", true},
    {"GolfSameEventMerges", "protobuf.golf.GolfMsg.GolfEventContents", "CA 01 04 08 01 10 04 CA 01 02 10 05",
     "score { hole: 1 strokes: 5 }", "CA 01 04 08 01 10 05", true},
    {"GolfUndeclaredContentsFieldAfterEvent", "protobuf.golf.GolfMsg.GolfEventContents", "28 07 0D 01 00 00 00 CA 01 00",
     "unixtime: 1 score { } 5: 7", "0D 01 00 00 00 CA 01 00 28 07", true},
    {"GolfFileVersionFiveIsUndeclared", "protobuf.golf.FileVerInfo", "08 05", "1: 5", "08 05", false},
    {"GolfFileVersionFakeHighNumber", "protobuf.golf.FileVerInfo", "08 FF FF 01",
     "file_version: FILE_VERSION_FAKE_HIGH_NUMBER", "08 FF FF 01", true},
    {"GolfStreamEmptyPacket", "protobuf.golf.GolfMsg", "0A 02 42 00", "wrapper { golfeventpacket { } }",
     "0A 02 42 00", true},
    // Trail
    {"TrailEmptyContents", "protobuf.trail.TrailMessage", "0A 04 42 02 0A 00",
     "wrapper { packet { contents { } } }", "0A 04 42 02 0A 00", true},
    {"TrailNoContents", "protobuf.trail.TrailMessage", "0A 02 42 00", "wrapper { packet { } }", "0A 02 42 00",
     true},
    {"TrailBoundsNorthZero", "protobuf.trail.TrailMessage.Bounds", "1A 05 0D 00 00 00 00",
     "north { coord7dp: 0 }", "1A 05 0D 00 00 00 00", true},
    {"WaypointUndeclaredTypeAfterKnown", "protobuf.trail.TrailMessage.Waypoint", "10 07 10 01",
     "waypoint_type: WPT_TYPE_START 2: 7", "10 01 10 07", true},
    {"WaypointNegativeTypeKeepsTenBytes", "protobuf.trail.TrailMessage.Waypoint",
     "10 FF FF FF FF FF FF FF FF FF 01", "2: 18446744073709551615", "10 FF FF FF FF FF FF FF FF FF 01", true},
    {"TrailContentsInNumberOrder", "protobuf.trail.TrailMessage.TrailContents", "1A 02 08 01 0A 02 0A 00",
     "metadata { name: \"\" } track { number_track_segments: 1 }", "0A 02 0A 00 1A 02 08 01", true},
    {"TrailSegmentCountDisagreesWithList", "protobuf.trail.TrailMessage.TrackSegment", "08 05 12 00 12 00 12 00",
     "number_track_points: 5 track_point { } track_point { } track_point { }", "08 05 12 00 12 00 12 00", true},
    {"TrailFileVersionTwoIsUndeclared", "protobuf.trail.FileVerInfo", "08 02", "1: 2", "08 02", false},
    // Football
    {"FootballWhistleContents", "protobuf.football.FootballMessage.Contents",
     "0D 01 00 00 00 15 00 00 00 00 82 01 02 18 01",
     "packet_utc: 1 frac_ns: 0 whistle_detection { whistle_event: WHISTLE_EVENT_GENERAL_DETECTION }",
     "0D 01 00 00 00 15 00 00 00 00 82 01 02 18 01", true},
    {"AccelerometerPackedRunWrittenPlain", "protobuf.football.FootballMessage.HighSpeedSample", "1A 02 01 02",
     "packed_3_axis_accelerometer: 1 packed_3_axis_accelerometer: 2", "18 01 18 02", true},
    {"AccelerometerRunThenSingles", "protobuf.football.FootballMessage.HighSpeedSample", "1A 02 01 02 18 03",
     "packed_3_axis_accelerometer: 1 packed_3_axis_accelerometer: 2 packed_3_axis_accelerometer: 3",
     "18 01 18 02 18 03", true},
    {"WhistleThenSystemDetails", "protobuf.football.FootballMessage.Contents", "82 01 02 18 01 8A 01 00",
     "system_details { }", "8A 01 00", true},
    {"TwoWhistlesMerge", "protobuf.football.FootballMessage.Contents", "82 01 02 18 01 82 01 00",
     "whistle_detection { whistle_event: WHISTLE_EVENT_GENERAL_DETECTION }", "82 01 02 18 01", true},
    {"WhistleUndeclaredKept", "protobuf.football.FootballMessage.WhistleDetection", "18 02", "3: 2", "18 02", true},
    {"WhistleFiveByteVarintKeptAsFiveBytes", "protobuf.football.FootballMessage.WhistleDetection",
     "18 FF FF FF FF 0F", "3: 4294967295", "18 FF FF FF FF 0F", true},
    {"WhistleTenByteVarintKept", "protobuf.football.FootballMessage.WhistleDetection",
     "18 FF FF FF FF FF FF FF FF FF 01", "3: 18446744073709551615", "18 FF FF FF FF FF FF FF FF FF 01", true},
    {"PacketUtcAsVarintStaysUnknown", "protobuf.football.FootballMessage.Contents", "08 05 15 01 00 00 00",
     "frac_ns: 1 1: 5", "15 01 00 00 00 08 05", true},
    {"EmptyEphemerisAge", "protobuf.football.FootballMessage.Contents", "92 01 00", "ee_age { }", "92 01 00", true},
    {"RepetitiveEventInNumberOrder", "protobuf.football.FootballMessage.RepetitiveEvent", "42 00 32 00 08 05",
     "repeat_ns: 5 high_speed_sample { } gps_update { }", "08 05 32 00 42 00", true},
    // Optical sensor
    {"OpticalStreamOneRecord", "protobuf.lifeq.LifeQMessage", "0A 0D 42 0B 0A 09 15 01 00 00 00 18 01 70 02",
     "wrapper { packet { contents { utc_timestamp: 1 watch_offset_seconds: -1 hr_onskin: HR_SKINSTATUS_ON_SKIN } } }",
     "0A 0D 42 0B 0A 09 15 01 00 00 00 18 01 70 02", true},
    {"OpticalLedWord", "protobuf.lifeq.LifeQMessage.Contents", "31 01 00 02 00 03 00 04 00",
     "sample_led_packed_as_fuint64: 1125912791875585", "31 01 00 02 00 03 00 04 00", true},
    {"OpticalAccelerometerWord", "protobuf.lifeq.LifeQMessage.Contents", "38 81 80 88 80 30",
     "sample_xyz_packed_as_uint64: 12885032961", "38 81 80 88 80 30", true},
    {"OpticalNegativeHeartRate", "protobuf.lifeq.LifeQMessage.Contents", "65 FF FF FF FF", "hr_value: -1",
     "65 FF FF FF FF", true},
    {"OpticalOnSkinThreeKeptUnknown", "protobuf.lifeq.LifeQMessage.Contents", "70 03 15 01 00 00 00",
     "utc_timestamp: 1 14: 3", "15 01 00 00 00 70 03", true},
    {"OpticalLedWordAsVarintStaysUnknown", "protobuf.lifeq.LifeQMessage.Contents", "30 05", "6: 5", "30 05", true},
    {"OpticalEmptySystem", "protobuf.lifeq.LifeQMessage.Contents", "22 00", "system { }", "22 00", true},
    {"OpticalSampleLowNumbersUnknown", "protobuf.lifeq.LifeQMessage.Sample", "08 01 28 AC 02", "G: 300 1: 1",
     "28 AC 02 08 01", true},
};

// Each row becomes a test of its own. gtest requires the generated names to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EventStreams, GoldenVectorTest, ::testing::ValuesIn(kEventStreamVectors),
                         vectorName<GoldenVector>);

} // namespace

TEST(EventStreams, golfOffsetReadsItsDeclaredDefaultUntilSet)
{
    protobuf::golf::GolfMsg_GolfEventContents contents;
    EXPECT_EQ(contents.watch_offset_seconds(), 8388607);
    EXPECT_FALSE(contents.has_watch_offset_seconds());
    // The default is what the getter answers for an unset field; it is not stored and not written.
    EXPECT_EQ(contents.SerializeAsString(), "");

    contents.set_watch_offset_seconds(0);
    // Presence is tracked apart from the value, so an explicit 0 is sent. Leaving it out would
    // make the reader see 8388607 instead.
    EXPECT_EQ(toHex(contents.SerializeAsString()), "10 00");
    contents.set_watch_offset_seconds(8388607);
    // Setting the default explicitly also writes it. Zigzag doubles 8388607 to 16777214, whose
    // varint is FE FF FF 07.
    EXPECT_EQ(toHex(contents.SerializeAsString()), "10 FE FF FF 07");

    contents.set_watch_offset_seconds(0);
    contents.mutable_score()->set_hole(1);
    contents.Clear();
    // Clear() goes back to the declared default, not to 0, and also empties the oneof that held
    // the score.
    EXPECT_EQ(contents.watch_offset_seconds(), 8388607);
    EXPECT_EQ(contents.GolfEvent_case(), protobuf::golf::GolfMsg_GolfEventContents::GOLFEVENT_NOT_SET);
}

TEST(EventStreams, golfScoreAndCoordinateEncodings)
{
    protobuf::golf::GolfMsg_GolfEventContents contents;
    contents.mutable_score()->set_hole(1);
    contents.mutable_score()->set_strokes(4);
    // CA 01 is 74 + 128 = 202 = 25 * 8 + 2, so field 25 with a length. The 4 bytes after the
    // length are hole 1 and strokes 4.
    EXPECT_EQ(toHex(contents.SerializeAsString()), "CA 01 04 08 01 10 04");

    protobuf::golf::GolfMsg_Coordinate coordinate;
    coordinate.set_coord7dp(-1);
    // Zigzag maps -1 to 1 and 1 to 2, so small coordinates of either sign stay short.
    EXPECT_EQ(toHex(coordinate.SerializeAsString()), "08 01");
    coordinate.set_coord7dp(1);
    EXPECT_EQ(toHex(coordinate.SerializeAsString()), "08 02");
    EXPECT_FALSE(protobuf::golf::GolfMsg_Coordinate::descriptor()->field(0)->has_default_value());

    protobuf::golf::GolfMsg_GolfCourse course;
    EXPECT_EQ(course.SerializeAsString(), "");
    for (uint32_t par : {4u, 3u, 5u})
        course.add_hole_par(par);
    // The field is packed: one tag and a length of 3 for all the pars, with no tag per element.
    EXPECT_EQ(toHex(course.SerializeAsString()), "2A 03 04 03 05");
}

TEST(EventStreams, golfEnumerationsAcceptExactlyTheirNumbers)
{
    using namespace protobuf::golf;
    // Counts the valid numbers from -1 to 200. The descriptor lists 44 names as well, so no club
    // lies outside this range and no two clubs share a number.
    int clubs = 0;
    for (int n = -1; n <= 200; ++n)
        clubs += GolfMsg_ClubType_IsValid(n);
    EXPECT_EQ(clubs, 44);
    EXPECT_EQ(GolfMsg_ClubType_descriptor()->value_count(), 44);
    // These numbers are gaps in the club list. A parser puts such a value among the unknown
    // fields, as the swing row of the table shows.
    for (int n : {9, 20, 26, 28, 30, 32, 49, 65, 80, 93})
        EXPECT_FALSE(GolfMsg_ClubType_IsValid(n)) << n;
    // Of the numbers tried, 100 alone is a qualifier; even 0 is not one, so a zero must not be
    // taken for a harmless default.
    for (int n = 0; n <= 200; ++n)
        EXPECT_EQ(GolfMsg_ScoreQualifier_IsValid(n), n == 100) << n;
    EXPECT_TRUE(GolfMsg_Version_IsValid(1));
    EXPECT_FALSE(GolfMsg_Version_IsValid(2));
    for (int n : {0, 1, 2, 3, 4, 32767})
        EXPECT_TRUE(FileVersion_IsValid(n)) << n;
    EXPECT_FALSE(FileVersion_IsValid(5));
    // Two names for one number; raising the version means moving both this alias and the default
    // that FileVerInfo reads.
    EXPECT_EQ(FILE_VERSION, FILE_VERSION_ONE);
}

TEST(EventStreams, golfFileVerInfoReadsOneButIsNotInitialisedUntilSet)
{
    protobuf::golf::FileVerInfo version;
    // The field is required, so ParseFromString would report failure on empty input. The partial
    // variants skip that check when reading and writing.
    ASSERT_TRUE(version.ParsePartialFromString(""));
    EXPECT_FALSE(version.IsInitialized());
    // The getter answers 1 although nothing was set, so a reader has to ask IsInitialized() to
    // tell a missing version from a real one.
    EXPECT_EQ(version.file_version(), 1);
    EXPECT_EQ(version.SerializePartialAsString(), "");
    version.set_file_version(protobuf::golf::FILE_VERSION_ONE);
    EXPECT_TRUE(version.IsInitialized());
    EXPECT_EQ(toHex(version.SerializeAsString()), "08 01");
}

TEST(EventStreams, trailLimitsAreDeclaredButNotEnforced)
{
    using protobuf::trail::TrailMessage;
    using protobuf::trail::TrailMessage_Metadata;
    // The limits are plain enum constants in the schema. Neither the setters nor the parser look
    // at them, so code that has to respect them must check for itself.
    EXPECT_EQ(TrailMessage_Metadata::MAX_LENGTH_NAME_BYTES, 80);
    EXPECT_EQ(TrailMessage_Metadata::MAX_LENGTH_UNIQUE_ID_BYTES, 16);
    EXPECT_EQ(TrailMessage::MAX_NUM_TRAIL_WAY_POINTS, 2500);

    TrailMessage stream;
    auto *contents = stream.add_wrapper()->mutable_packet()->mutable_contents();
    // One byte over each limit: 81 against 80 here, 17 against 16 for the id.
    contents->mutable_metadata()->set_name(std::string(81, 'n'));
    contents->mutable_metadata()->set_unique_id(std::string(17, '\xA5'));
    auto *segment = contents->mutable_track()->add_track_segment();
    // One more than the limit of 2500, giving 2501 points; the waypoints below do the same.
    for (int i = 0; i < TrailMessage::MAX_NUM_TRAIL_WAY_POINTS + 1; ++i)
        segment->add_track_point()->mutable_coords()->mutable_latitude()->set_coord7dp(i);
    // The count is an ordinary field that nobody keeps in step with the list, so it is set by hand
    // after the points are added.
    segment->set_number_track_points(segment->track_point_size());
    for (int i = 0; i < TrailMessage::MAX_NUM_TRAIL_WAY_POINTS + 1; ++i)
        contents->add_special_waypoint()->set_waypoint_type(TrailMessage::WPT_TYPE_END);

    const std::string bytes = stream.SerializeAsString();
    TrailMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    const auto &read = parsed.wrapper(0).packet().contents();
    EXPECT_EQ(read.metadata().name().size(), 81u);
    EXPECT_EQ(read.metadata().unique_id().size(), 17u);
    EXPECT_EQ(read.track().track_segment(0).track_point_size(), 2501);
    EXPECT_EQ(read.special_waypoint_size(), 2501);
    // Writing the parsed stream again gives the same bytes, so nothing was cut to the limits on
    // the way.
    EXPECT_EQ(parsed.SerializeAsString(), bytes);
    EXPECT_TRUE(parsed.IsInitialized());
}

TEST(EventStreams, trailSegmentMergeAppendsPointsAndTakesTheSourceCount)
{
    protobuf::trail::TrailMessage_TrackSegment destination;
    destination.set_number_track_points(3);
    for (int i = 0; i < 3; ++i)
        destination.add_track_point()->mutable_coords()->mutable_latitude()->set_coord7dp(i);
    protobuf::trail::TrailMessage_TrackSegment source;
    source.set_number_track_points(2);
    for (int i = 10; i < 12; ++i)
        source.add_track_point()->mutable_coords()->mutable_latitude()->set_coord7dp(i);

    // Merging appends repeated fields but overwrites single ones. The 3 and 2 points add up to 5,
    // while the count becomes the source's 2, so after a merge the list size is the number to use.
    destination.MergeFrom(source);
    ASSERT_EQ(destination.track_point_size(), 5);
    EXPECT_EQ(destination.track_point(0).coords().latitude().coord7dp(), 0);
    // Index 3 is the source's first point: the destination's own points keep their places in
    // front.
    EXPECT_EQ(destination.track_point(3).coords().latitude().coord7dp(), 10);
    EXPECT_EQ(destination.number_track_points(), 2u);
}

TEST(EventStreams, trailPacketsWithAndWithoutContents)
{
    protobuf::trail::TrailMessage stream;
    stream.add_wrapper()->mutable_packet();
    // 0A 02 is the wrapper with 2 bytes, 42 00 the packet in field 8 with none. A packet without
    // contents and one with empty contents stay distinguishable, as the longer form below shows.
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 02 42 00");
    stream.mutable_wrapper(0)->mutable_packet()->mutable_contents();
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 04 42 02 0A 00");

    protobuf::trail::TrailMessage_Bounds bounds;
    // Setting 0 still marks the coordinate as present. It takes a tag and four fixed bytes here,
    // unlike the golf coordinate, which is a zigzag varint.
    bounds.mutable_north()->set_coord7dp(0);
    EXPECT_EQ(toHex(bounds.SerializeAsString()), "1A 05 0D 00 00 00 00");
}

TEST(EventStreams, footballContentsAndSampleWords)
{
    using namespace protobuf::football;
    FootballMessage_Contents contents;
    contents.set_packet_utc(1);
    // An explicit 0 is written as 15 00 00 00 00. Clearing the field further down removes all five
    // bytes, which setting it to 0 would not do.
    contents.set_frac_ns(0);
    contents.mutable_whistle_detection()->set_whistle_event(FootballMessage::WHISTLE_EVENT_GENERAL_DETECTION);
    EXPECT_EQ(toHex(contents.SerializeAsString()), "0D 01 00 00 00 15 00 00 00 00 82 01 02 18 01");
    contents.clear_frac_ns();
    EXPECT_EQ(toHex(contents.SerializeAsString()), "0D 01 00 00 00 82 01 02 18 01");

    FootballMessage_HighSpeedSample sample;
    // A varint carries 7 bits per byte, so nine bytes cover bits 0 to 62 and bit 63 needs a tenth.
    // With the tag that makes 11 bytes, the largest a single value of this field can take.
    sample.add_packed_3_axis_gyro(uint64_t(1) << 63);
    EXPECT_EQ(sample.ByteSizeLong(), 11u);
    EXPECT_EQ(toHex(sample.SerializeAsString()), "20 80 80 80 80 80 80 80 80 80 01");
    // The word packed in the field name is not protobuf's packed encoding: every value is written
    // with its own tag.
    EXPECT_FALSE(FootballMessage_HighSpeedSample::descriptor()->FindFieldByName("packed_3_axis_gyro")->is_packed());
}

TEST(EventStreams, footballMergeReplacesADifferentEvent)
{
    using namespace protobuf::football;
    FootballMessage_Contents destination;
    destination.set_packet_utc(10);
    destination.set_frac_ns(20);
    destination.mutable_repeatable_event()->set_repeat_ns(5);
    FootballMessage_Contents source;
    source.set_frac_ns(30);
    source.mutable_whistle_detection()->set_whistle_event(FootballMessage::WHISTLE_EVENT_GENERAL_DETECTION);

    // The two events belong to one oneof, so the source's whistle replaces the repeatable event
    // instead of joining it. Single fields follow presence: frac_ns is set in the source and
    // becomes 30, packet_utc is not and stays 10.
    destination.MergeFrom(source);
    EXPECT_EQ(destination.FootballEvent_case(), FootballMessage_Contents::kWhistleDetection);
    EXPECT_FALSE(destination.has_repeatable_event());
    EXPECT_EQ(destination.packet_utc(), 10u);
    EXPECT_EQ(destination.frac_ns(), 30u);
}

TEST(EventStreams, opticalWordsFromTheirLayoutConstants)
{
    using protobuf::lifeq::LifeQMessage;
    using protobuf::lifeq::LifeQMessage_Contents;
    LifeQMessage stream;
    auto *contents = stream.add_wrapper()->mutable_packet()->mutable_contents();
    contents->set_utc_timestamp(1);
    contents->set_watch_offset_seconds(-1);
    contents->set_hr_onskin(LifeQMessage::HR_SKINSTATUS_ON_SKIN);
    // The contents take 9 bytes: 5 for the fixed timestamp, 2 for the offset, where zigzag turns
    // -1 into 01, and 2 for the skin status. Each enclosing level adds a tag and a length, giving
    // 0B and then 0D.
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 0D 42 0B 0A 09 15 01 00 00 00 18 01 70 02");

    LifeQMessage_Contents led;
    // The casts to 64 bits are needed because the upper channels are shifted by 32 and more, which
    // an int cannot hold.
    led.set_sample_led_packed_as_fuint64(uint64_t(1) << LifeQMessage::LED_G_LSHIFT
                                         | uint64_t(2) << LifeQMessage::LED_R_LSHIFT
                                         | uint64_t(3) << LifeQMessage::LED_IR_LSHIFT
                                         | uint64_t(4) << LifeQMessage::LED_A_LSHIFT);
    // A fixed 64-bit word goes out low byte first, so the four 16-bit channels appear in shift
    // order: green value 1, then 2, 3 and 4.
    EXPECT_EQ(toHex(led.SerializeAsString()), "31 01 00 02 00 03 00 04 00");
    const uint64_t channelMask = (uint64_t(1) << LifeQMessage::LED_IR_BITS) - 1;
    // The shift binds tighter than the mask: the word is moved down first, and the mask then cuts
    // off the channel above, which holds 4.
    EXPECT_EQ(led.sample_led_packed_as_fuint64() >> LifeQMessage::LED_IR_LSHIFT & channelMask, 3u);

    LifeQMessage_Contents accelerometer;
    accelerometer.set_sample_xyz_packed_as_uint64(uint64_t(1) << LifeQMessage::ACCEL_X_LSHIFT
                                                  | uint64_t(2) << LifeQMessage::ACCEL_Y_LSHIFT
                                                  | uint64_t(3) << LifeQMessage::ACCEL_Z_LSHIFT);
    // The same kind of layout, but sent as a varint: 1 + (2 << 16) + (3 << 32) = 12885032961 takes
    // five bytes after the tag, where the fixed form would take eight.
    EXPECT_EQ(toHex(accelerometer.SerializeAsString()), "38 81 80 88 80 30");

    LifeQMessage_Contents heartRate;
    // A signed fixed field: -1 is four FF bytes, neither zigzag coded nor stretched to ten bytes.
    heartRate.set_hr_value(-1);
    EXPECT_EQ(toHex(heartRate.SerializeAsString()), "65 FF FF FF FF");

    EXPECT_TRUE(protobuf::lifeq::LifeQMessage_PackedLedBits_IsValid(16));
    EXPECT_FALSE(protobuf::lifeq::LifeQMessage_PackedLedBits_IsValid(0));
    // Where several names share a number, this lookup gives the one declared first, so the order
    // in the schema matters here.
    EXPECT_EQ(protobuf::lifeq::LifeQMessage_PackedLedBits_descriptor()->FindValueByNumber(16)->name(), "LED_G_BITS");
    EXPECT_EQ(protobuf::lifeq::LifeQMessage_PackedAccelBits_descriptor()->value_count(), 3);
    EXPECT_EQ(LifeQMessage::descriptor()->enum_type_count(), 5);
}
