#pragma once

#include "footballevent.pb.h"
#include "golfevent.pb.h"
#include "lifeqmessage.pb.h"
#include "stepmessage.pb.h"
#include "trail.pb.h"

// Streams built in-process with assumed, plausible rates; the watch's real rates are not known.
namespace SyntheticStreams {

// One day of activity tracking: a bucket and a heart-rate sample per minute, one night of 60
// sleep segments, a detected activity per hour.
protobuf::steps::StepMessage trackingDay();

// An 18-hole round: the start with its course, then per hole a hole change, its swings and score.
protobuf::golf::GolfMsg golfRound();

// One trail of 2,500 track points in five segments, with start and end waypoints.
protobuf::trail::TrailMessage trail();

// 90 minutes of football: one record a second with 50 accelerometer and 50 gyroscope words, a
// heart-rate record and a GPS update.
protobuf::football::FootballMessage footballMatch();

// One hour of optical samples at 25 Hz, with a heart-rate result every second.
protobuf::lifeq::LifeQMessage opticalHour();

} // namespace SyntheticStreams
