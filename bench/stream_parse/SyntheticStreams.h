#pragma once

#include "stepmessage.pb.h"

// Streams built in-process with assumed, plausible rates; the watch's real rates are not known.
namespace SyntheticStreams {

// One day of activity tracking: a bucket and a heart-rate sample per minute, one night of 60
// sleep segments, a detected activity per hour.
protobuf::steps::StepMessage trackingDay();

} // namespace SyntheticStreams
