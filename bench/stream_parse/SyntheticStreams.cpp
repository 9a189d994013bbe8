/*
 * Builds five fixed messages that imitate what a watch records, as input for measuring parse
 * speed. Each function drives its own StreamBuilder: the constructor writes the opening packets,
 * every record(utc) call appends one wrapper to be filled through the returned pointer, and take()
 * appends the checksum packet and moves the finished stream out, so it has to come last. Values
 * come from loop counters and constants, with no clock or random source, so repeated calls give
 * equal messages. Remainders make the readings vary while staying inside small known ranges.
 */
#include "SyntheticStreams.h"

#include "StreamBuilder.h"

namespace SyntheticStreams {

namespace {

// Start time in Unix seconds, shared by all five streams. Record times are this value plus an
// offset, and within a stream they never go backwards.
constexpr uint32_t kDayStart = 1700000000;

// Writes the same fixed identity into whichever message carries a device block. The trail stream
// has none, so it does not call this.
void fillDevice(protobuf::sport::DeviceInfo *device)
{
    device->set_serialnumber("HB1234567890");
    device->set_productid(0x7474);
    device->mutable_firmwarever()->set_major(3);
    device->mutable_firmwarever()->set_minor(1);
    device->mutable_firmwarever()->mutable_build()->set_buildnumber(4711);
}

// A template because the streams pass different position types. It needs only latitude and
// longitude submessages that have a coord7dp field, and takes signed 32-bit integers, so callers
// must keep their sums within that range.
template<typename LatLong>
void setPosition(LatLong *position, int32_t latitude, int32_t longitude)
{
    position->mutable_latitude()->set_coord7dp(latitude);
    position->mutable_longitude()->set_coord7dp(longitude);
}

} // namespace

// Four set-up records come first, then two per minute, one for the night and one per full hour: 4
// + 2880 + 1 + 24 = 2909 records. The builder adds a resync packet at every hundredth, 29 in all,
// besides its opening and closing packets.
protobuf::steps::StepMessage trackingDay()
{
    using namespace protobuf::steps;
    StreamBuilder<StepMessage> builder(protobuf::sport::MessageTypes::MESSAGE_TYPE_STEPCOUNT, StepMessage::VERSION,
                                       kDayStart);

    fillDevice(builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_device_info());
    auto *daily = builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_daily_goals();
    auto *goal = daily->add_goal();
    goal->set_type(protobuf::sport::GOAL_STEPS);
    goal->mutable_amount()->set_value(10000);
    auto *weekly = builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_weekly_goals();
    weekly->add_goal()->set_type(protobuf::sport::GOAL_ACTIVE_TIME_S);
    auto *zones = builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_hr_zones();
    // Four limits divide heart rate into five zones, which is why the activity samples below list
    // five zone times.
    for (int limit : {100, 120, 140, 160})
        zones->add_interzonebreak(limit);

    for (uint32_t minute = 0; minute < 1440; ++minute) {
        const uint32_t utc = kDayStart + 60 * minute;
        // The night is minutes 0 to 419. The sleep record below repeats this length as 420 * 60
        // seconds and is triggered at minute 420, so these numbers must change together.
        const bool asleep = minute < 420;

        // Each record() call appends a new wrapper, so the pointer is kept and all fields of the
        // bucket are set through it. Repeating the chain for each field would scatter them over
        // separate records.
        auto *bucket = builder.record(utc)->mutable_step_packet()->mutable_contents()->mutable_step_bucket();
        bucket->set_sequence_number(minute);
        bucket->set_utc_start_time_seconds(utc);
        bucket->set_watch_offset_seconds(3600);
        bucket->set_duration_seconds(60);
        // Awake minutes count 40 to 99 steps; minute 425, for example, gives 40 + 425 % 60 = 45.
        bucket->set_number_of_steps(asleep ? 0 : 40 + minute % 60);
        bucket->set_active_time_seconds(asleep ? 0 : 30);
        bucket->set_distance_metres(asleep ? 0 : 30 + minute % 20);
        bucket->set_calories_all_kcals(2);
        bucket->set_calories_bmr_kcals(1);
        if (asleep) {
            bucket->set_sleep_time_seconds(60);
            bucket->set_sleep_flag(SLEEP);
        }

        auto *hr = builder.record(utc)->mutable_step_packet()->mutable_contents()->mutable_hr_sample();
        hr->set_utc_start_time_seconds(utc);
        hr->set_watch_offset_seconds(3600);
        hr->set_heart_rate(asleep ? 52 + minute % 5 : 65 + minute % 40);
        hr->set_quality(80 + minute % 20);
        hr->set_sample_status(protobuf::tracking::hr::VALID_ON_SKIN);

        // Written once, in the first waking minute, when the whole night has passed. The record
        // carries the current time, but the activity inside it starts back at kDayStart.
        if (minute == 420) {
            auto *sleep = builder.record(utc)->mutable_step_packet()->mutable_contents()->mutable_sleep_activity();
            sleep->set_utc_start_time_seconds(kDayStart);
            sleep->set_watch_offset_seconds(3600);
            sleep->set_activity_duration_seconds(420 * 60);
            for (uint32_t segment = 0; segment < 60; ++segment) {
                auto *part = sleep->add_sleep_segments();
                // Offsets count from the start of the night. Sixty segments of 420 seconds fill
                // its 25,200 seconds without gaps: the last starts at 24,780. Every third one,
                // beginning with the first, is restless.
                part->set_sleep_activity_time_offset_seconds(segment * 420);
                part->set_segment_duration_seconds(420);
                part->set_sleep_depth(segment % 3 ? Asleep : Restless);
            }
        }
        if (minute % 60 == 59) {
            auto *activity
                = builder.record(utc)->mutable_step_packet()->mutable_contents()->mutable_detected_activity();
            // Runs in the last minute of an hour, so 59 minutes are taken off to reach the hour's
            // start. At minute 119 the time is kDayStart + 7140, and the activity starts at
            // kDayStart + 3600.
            activity->set_utc_start_time_seconds(utc - 3540);
            activity->set_watch_offset_seconds(3600);
            activity->set_duration_seconds(3600);
            activity->set_sample_duration_seconds(900);
            for (int quarter = 0; quarter < 4; ++quarter) {
                auto *sample = activity->add_sample();
                sample->set_activity_type(protobuf::tracking::activity::ACTIVITY_ONE);
                sample->set_time_in_state(900);
                sample->set_number_of_steps(600);
                // The zone times add up to the 900 seconds spent in the state, and the four
                // quarters to the activity's 3600.
                for (uint32_t zone : {600u, 200u, 100u, 0u, 0u})
                    sample->add_time_in_hr_zone_seconds(zone);
                for (uint32_t bpm : {72u, 75u, 80u})
                    sample->add_hr_samples(bpm);
                sample->add_hr_sample_status(protobuf::tracking::hr::VALID_ON_SKIN);
            }
        }
    }
    return builder.take();
}

// One start event, then for each hole a change, its swings and a score: 1 + 18 + 90 + 18 = 127
// events, numbered 0 to 126.
protobuf::golf::GolfMsg golfRound()
{
    using namespace protobuf::golf;
    StreamBuilder<GolfMsg> builder(protobuf::sport::MessageTypes::MESSAGE_TYPE_GOLF_EVENTS, GolfMsg::VERSION,
                                   kDayStart);
    uint32_t sequence = 0;
    uint32_t utc = kDayStart;
    // Appends a record with the fields common to all events, and returns its contents for the
    // caller to add one kind of event. It captures by reference, so it sees the current utc, and
    // each call uses up a sequence number; call it exactly once per event.
    auto event = [&] {
        auto *contents = builder.record(utc)->mutable_golfeventpacket()->mutable_contents();
        contents->set_unixtime(utc);
        contents->set_watch_offset_seconds(3600);
        contents->set_round_id(7);
        contents->set_sequence_num(sequence++);
        return contents;
    };

    auto *start = event()->mutable_start_round();
    auto *course = start->mutable_course();
    course->set_name("Strandel Links");
    course->set_par(72);
    course->set_id(1234);
    course->set_num_holes(18);
    for (int hole = 0; hole < 18; ++hole) {
        course->add_hole_par(hole % 4 ? 4 : 3);
        setPosition(course->add_hole_centre_coords(), 523731000 + 2000 * hole, 48952000 + 1500 * hole);
    }
    course->mutable_tee()->set_name("Yellow");
    course->mutable_tee()->set_slope_rating(125);
    course->mutable_handicap()->set_personal_handicap_times_ten(184);
    fillDevice(start->mutable_device_info());

    for (uint32_t hole = 1; hole <= 18; ++hole) {
        utc += 60;
        event()->mutable_hole_change()->set_hole(hole);
        // Gives 5, 6, 4 strokes in turn from hole 1, which makes 90 over the round. The score
        // below reuses this value so that it matches the swings written.
        const uint32_t strokes = 4 + hole % 3;
        for (uint32_t swing = 1; swing <= strokes; ++swing) {
            // Time advances before each swing but not before the score, which therefore shares the
            // last swing's time.
            utc += 90;
            auto *record = event()->mutable_swing();
            record->set_swing_number(swing);
            record->set_shottype(swing == 1 ? GolfMsg::SHOT_TYPE_TEE : GolfMsg::SHOT_TYPE_FAIRWAY);
            record->set_club(swing == 1 ? GolfMsg::CLUB_TYPE_1_WOOD_DRIVER : GolfMsg::CLUB_TYPE_7_IRON);
            setPosition(record->mutable_latlong(), 523731000 + 2000 * hole + 100 * swing, 48952000 - 80 * swing);
            record->set_hole(hole);
            record->set_auto_or_manual(GolfMsg::AUTO_OR_MANUAL_AUTO);
            record->set_area_type(GolfMsg::AREA_TYPE_FAIRWAY);
        }
        auto *score = event()->mutable_score();
        score->set_hole(hole);
        score->set_strokes(strokes);
        score->set_putts(2);
        score->set_step_count(350);
    }
    return builder.take();
}

// The whole trail sits in a single record, unlike the other streams, so parsing it exercises one
// large nested message instead of many small ones.
protobuf::trail::TrailMessage trail()
{
    using namespace protobuf::trail;
    StreamBuilder<TrailMessage> builder(protobuf::sport::MessageTypes::MESSAGE_TYPE_TRAIL, TrailMessage::VERSION,
                                        kDayStart);
    auto *contents = builder.record(kDayStart)->mutable_packet()->mutable_contents();
    auto *metadata = contents->mutable_metadata();
    metadata->set_name("Dune ridge loop");
    metadata->set_unique_id(std::string(16, '\x42'));
    metadata->mutable_bounds()->mutable_south()->set_coord7dp(523700000);
    metadata->mutable_bounds()->mutable_west()->set_coord7dp(48900000);
    metadata->mutable_bounds()->mutable_north()->set_coord7dp(523950000);
    metadata->mutable_bounds()->mutable_east()->set_coord7dp(49150000);
    auto *start = contents->add_special_waypoint();
    setPosition(start->mutable_coords(), 523700000, 48900000);
    start->set_waypoint_type(TrailMessage::WPT_TYPE_START);
    auto *end = contents->add_special_waypoint();
    setPosition(end->mutable_coords(), 523950000, 49150000);
    end->set_waypoint_type(TrailMessage::WPT_TYPE_END);

    auto *track = contents->mutable_track();
    // The segment count here and the point count below are stored beside the lists they describe,
    // so they must follow the loop limits.
    track->set_number_track_segments(5);
    for (int segment = 0; segment < 5; ++segment) {
        auto *points = track->add_track_segment();
        points->set_number_track_points(500);
        for (int i = 0; i < 500; ++i) {
            // Numbers the points across segments, so the line continues without a jump: segment 1
            // starts at n = 500. The last point, n = 2499, lies 100 units short of the end
            // waypoint on both axes and inside the bounds.
            const int n = 500 * segment + i;
            setPosition(points->add_track_point()->mutable_coords(), 523700000 + 100 * n, 48900000 + 100 * n);
        }
    }
    return builder.take();
}

protobuf::football::FootballMessage footballMatch()
{
    using namespace protobuf::football;
    StreamBuilder<FootballMessage> builder(protobuf::sport::MessageTypes::MESSAGE_TYPE_FOOTBALL,
                                           FootballMessage::VERSION, kDayStart);
    auto *details = builder.record(kDayStart)->mutable_football_packet()->mutable_contents();
    details->set_packet_utc(kDayStart);
    fillDevice(details->mutable_system_details()->mutable_device_info());

    for (uint32_t second = 0; second < 90 * 60; ++second) {
        const uint32_t utc = kDayStart + second;
        auto *contents = builder.record(utc)->mutable_football_packet()->mutable_contents();
        contents->set_packet_utc(utc);
        contents->set_frac_ns(0);
        auto *event = contents->mutable_repeatable_event();
        // 20,000,000 ns is 20 ms between samples, so the 50 words of each sensor below fill
        // exactly the one second a record covers.
        event->set_repeat_ns(20000000);
        auto *sample = event->add_high_speed_sample();
        sample->set_repeat_ns(20000000);
        for (uint64_t i = 0; i < 50; ++i) {
            // Three 16-bit axes per word around mid-scale, as a sensor at rest reads.
            const uint64_t wobble = (second * 50 + i) % 97;
            // Each axis stays within 16 bits for a wobble of 0 to 96, so none spills into its
            // neighbour. With wobble 1 the word is 0xBFFF81018001. The 64-bit type of wobble is
            // what makes the shift by 32 valid.
            sample->add_packed_3_axis_accelerometer((0x8000 + wobble) | (0x8100 + wobble) << 16 | (0xC000 - wobble) << 32);
            sample->add_packed_3_axis_gyro((0x7F00 + wobble) | (0x8010 - wobble) << 16 | (0x8000 + 2 * wobble) << 32);
        }
        event->add_heart_rate()->add_heart_rate_percentage_quality_and_type_and_value(140 + second % 30);
        auto *gps = event->add_gps_update();
        // Latitude restarts every 600 seconds and longitude every 400, so the path repeats after
        // 1200. The casts keep the sums signed.
        setPosition(gps->mutable_coords(), 523731000 + int32_t(second % 600) * 30, 48952000 + int32_t(second % 400) * 40);
        gps->mutable_heading_and_speed()->set_speed_cm_per_sec(300 + second % 200);
        gps->set_gps_timestamp(utc);
    }
    return builder.take();
}

protobuf::lifeq::LifeQMessage opticalHour()
{
    using protobuf::lifeq::LifeQMessage;
    // The stream declares no version of its own; 1 like the others.
    StreamBuilder<LifeQMessage> builder(protobuf::sport::MessageTypes::MESSAGE_TYPE_LIFEQ, 1, kDayStart);
    auto *system = builder.record(kDayStart)->mutable_packet()->mutable_contents()->mutable_system();
    fillDevice(system->mutable_device_info());
    system->mutable_algorithm_info()->set_algorithm_name("ohr");
    system->mutable_algorithm_info()->mutable_algorithm_version()->set_major(2);
    system->mutable_agc_info()->set_major(1);

    // 90,000 ticks, one record each. Integer division gives 25 consecutive records the same
    // second, as the timestamp has no finer part.
    for (uint32_t tick = 0; tick < 3600 * 25; ++tick) {
        const uint32_t utc = kDayStart + tick / 25;
        auto *contents = builder.record(utc)->mutable_packet()->mutable_contents();
        contents->set_utc_timestamp(utc);
        contents->set_watch_offset_seconds(3600);
        // Held in 64 bits so the shifts below keep bits that land in the upper half of the word.
        // The level climbs from 20000 to 20999, then starts over.
        const uint64_t level = 20000 + tick % 1000;
        contents->set_sample_led_packed_as_fuint64(level << LifeQMessage::LED_G_LSHIFT
                                                   | (level + 5000) << LifeQMessage::LED_R_LSHIFT
                                                   | (level + 9000) << LifeQMessage::LED_IR_LSHIFT
                                                   | uint64_t(300) << LifeQMessage::LED_A_LSHIFT);
        contents->set_sample_xyz_packed_as_uint64(uint64_t(0x8000 + tick % 64) << LifeQMessage::ACCEL_X_LSHIFT
                                                  | uint64_t(0x8000) << LifeQMessage::ACCEL_Y_LSHIFT
                                                  | uint64_t(0xC000) << LifeQMessage::ACCEL_Z_LSHIFT);
        // The heart-rate result joins the first sample of each second instead of taking a record
        // of its own. It cycles through 62 to 81: tick 475 gives 62 + 19 = 81, and tick 500 is
        // back at 62.
        if (tick % 25 == 0) {
            contents->set_hr_value(62 + int32_t(tick / 25 % 20));
            contents->set_hr_snr(12);
            contents->set_hr_onskin(LifeQMessage::HR_SKINSTATUS_ON_SKIN);
        }
    }
    return builder.take();
}

} // namespace SyntheticStreams
