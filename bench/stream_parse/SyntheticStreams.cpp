#include "SyntheticStreams.h"

#include "StreamBuilder.h"

namespace SyntheticStreams {

namespace {

constexpr uint32_t kDayStart = 1700000000;

} // namespace

protobuf::steps::StepMessage trackingDay()
{
    using namespace protobuf::steps;
    StreamBuilder<StepMessage> builder(protobuf::sport::MessageTypes::MESSAGE_TYPE_STEPCOUNT, StepMessage::VERSION,
                                       kDayStart);

    auto *device = builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_device_info();
    device->set_serialnumber("HB1234567890");
    device->set_productid(0x7474);
    device->mutable_firmwarever()->set_major(3);
    device->mutable_firmwarever()->set_minor(1);
    device->mutable_firmwarever()->mutable_build()->set_buildnumber(4711);
    auto *daily = builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_daily_goals();
    auto *goal = daily->add_goal();
    goal->set_type(protobuf::sport::GOAL_STEPS);
    goal->mutable_amount()->set_value(10000);
    auto *weekly = builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_weekly_goals();
    weekly->add_goal()->set_type(protobuf::sport::GOAL_ACTIVE_TIME_S);
    auto *zones = builder.record(kDayStart)->mutable_step_packet()->mutable_contents()->mutable_hr_zones();
    for (int limit : {100, 120, 140, 160})
        zones->add_interzonebreak(limit);

    for (uint32_t minute = 0; minute < 1440; ++minute) {
        const uint32_t utc = kDayStart + 60 * minute;
        const bool asleep = minute < 420;

        auto *bucket = builder.record(utc)->mutable_step_packet()->mutable_contents()->mutable_step_bucket();
        bucket->set_sequence_number(minute);
        bucket->set_utc_start_time_seconds(utc);
        bucket->set_watch_offset_seconds(3600);
        bucket->set_duration_seconds(60);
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

        if (minute == 420) {
            auto *sleep = builder.record(utc)->mutable_step_packet()->mutable_contents()->mutable_sleep_activity();
            sleep->set_utc_start_time_seconds(kDayStart);
            sleep->set_watch_offset_seconds(3600);
            sleep->set_activity_duration_seconds(420 * 60);
            for (uint32_t segment = 0; segment < 60; ++segment) {
                auto *part = sleep->add_sleep_segments();
                part->set_sleep_activity_time_offset_seconds(segment * 420);
                part->set_segment_duration_seconds(420);
                part->set_sleep_depth(segment % 3 ? Asleep : Restless);
            }
        }
        if (minute % 60 == 59) {
            auto *activity
                = builder.record(utc)->mutable_step_packet()->mutable_contents()->mutable_detected_activity();
            activity->set_utc_start_time_seconds(utc - 3540);
            activity->set_watch_offset_seconds(3600);
            activity->set_duration_seconds(3600);
            activity->set_sample_duration_seconds(900);
            for (int quarter = 0; quarter < 4; ++quarter) {
                auto *sample = activity->add_sample();
                sample->set_activity_type(protobuf::tracking::activity::ACTIVITY_ONE);
                sample->set_time_in_state(900);
                sample->set_number_of_steps(600);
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

} // namespace SyntheticStreams
