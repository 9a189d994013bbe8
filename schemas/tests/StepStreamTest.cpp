/*
 * Checks how step-count streams look on the wire and how the generated protobuf classes read,
 * merge and reject them. A table of hex vectors feeds the parameterised GoldenVectorTest, while
 * the tests below it cover required fields, merging, imports and truncation. Several of them start
 * from smallDay() and rely on its wrapper order. One test captures parse errors through a log
 * handler that fills a global list, so the list has to be cleared before the capture and the old
 * handler put back after it.
 */
#include "GoldenVector.h"
#include "HexBytes.h"

#include "messagetypes.pb.h"
#include "stepmessage.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/logging.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

using hexbytes::fromHex;
using hexbytes::toHex;
using protobuf::steps::StepMessage;
using protobuf::steps::StepMessage_StepContents;
using protobuf::steps::StepMessage_StepPacketWrapper;

namespace {

// The columns are case name, message type, input bytes, text form, bytes written back, and a flag
// that is false only for the bucket lacking its required sequence number. In the first row 0A 08
// opens a wrapper of 8 bytes, 42 06 is field 8 (the step packet), 0A 04 the contents, 12 02 the
// bucket and 08 07 its number. Input and output differ where reading normalises: copies of one
// member merge, an earlier different member of a oneof is dropped, and unknown field 1 moves
// behind known field 8.
const GoldenVector kStepStreamVectors[] = {
    {"StepStreamOneBucket", "protobuf.steps.StepMessage", "0A 08 42 06 0A 04 12 02 08 07",
     "wrapper { step_packet { contents { step_bucket { sequence_number: 7 } } } }",
     "0A 08 42 06 0A 04 12 02 08 07", true},
    {"StepStreamBucketWithoutSequenceNumber", "protobuf.steps.StepMessage", "0A 06 42 04 0A 02 12 00",
     "wrapper { step_packet { contents { step_bucket { } } } }", "0A 06 42 04 0A 02 12 00", false},
    {"StepStreamEnvelopePacketsOnly", "protobuf.steps.StepMessage",
     "0A 07 3A 05 0D EB DA 34 12 0A 07 32 05 0D 20 00 00 00 0A 05 4A 03 0A 01 AB",
     "wrapper { re_sync_packet { re_sync_word: 305453803 } } "
     "wrapper { checksum_type_packet { checksum_type: 32 } } wrapper { checksum_packet { contents: \"\\253\" } }",
     "0A 07 3A 05 0D EB DA 34 12 0A 07 32 05 0D 20 00 00 00 0A 05 4A 03 0A 01 AB", true},
    {"StepPacketWithEmptyContents", "protobuf.steps.StepMessage.StepPacket", "0A 00", "contents { }", "0A 00",
     true},
    {"StepContentsLastMemberWins", "protobuf.steps.StepMessage.StepContents", "12 02 08 01 2A 02 08 05",
     "sleep_activity { utc_start_time_seconds: 5 }", "2A 02 08 05", true},
    {"StepContentsSameMemberMerges", "protobuf.steps.StepMessage.StepContents", "12 04 08 01 28 0A 12 04 08 02 30 03",
     "step_bucket { sequence_number: 2 number_of_steps: 10 active_time_seconds: 3 }", "12 06 08 02 28 0A 30 03",
     true},
    {"FieldThreeIsDailyGoals", "protobuf.steps.StepMessage.StepContents", "1A 02 20 02",
     "daily_goals { currentType: GOAL_STEPS }", "1A 02 20 02", true},
    {"FieldFourIsWeeklyGoals", "protobuf.steps.StepMessage.StepContents", "22 02 20 02",
     "weekly_goals { currentType: GOAL_STEPS }", "22 02 20 02", true},
    {"WrapperLowNumbersAreUnknown", "protobuf.steps.StepMessage.StepPacketWrapper", "0A 01 AB 42 00",
     "step_packet { } 1: \"\\253\"", "42 00 0A 01 AB", true},
};

INSTANTIATE_TEST_SUITE_P(StepStream, GoldenVectorTest, ::testing::ValuesIn(kStepStreamVectors),
                         vectorName<GoldenVector>);

// Global because the protobuf log handler is a plain function pointer and can't carry captured
// state.
std::vector<std::string> gLogLines;

void collectLog(google::protobuf::LogLevel, const char *, int, const std::string &message)
{
    gLogLines.push_back(message);
}

// A day in small: resync, a bucket, a sleep period, a heart-rate sample, a detected activity.
StepMessage smallDay()
{
    // Wrapper positions are 0 resync, 1 bucket, 2 sleep, 3 heart rate, 4 activity. A test below
    // edits the bucket by index 1, so a record inserted before it would break that test.
    StepMessage stream;
    stream.add_wrapper()->mutable_re_sync_packet()->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
    auto *bucket = stream.add_wrapper()->mutable_step_packet()->mutable_contents()->mutable_step_bucket();
    // The sequence number is required; without it a full parse of this stream would fail.
    bucket->set_sequence_number(1);
    bucket->set_watch_offset_seconds(-3600);
    auto *sleep = stream.add_wrapper()->mutable_step_packet()->mutable_contents()->mutable_sleep_activity();
    sleep->add_sleep_segments()->set_sleep_depth(protobuf::steps::Asleep);
    stream.add_wrapper()->mutable_step_packet()->mutable_contents()->mutable_hr_sample()->set_heart_rate(61);
    auto *activity = stream.add_wrapper()->mutable_step_packet()->mutable_contents()->mutable_detected_activity();
    activity->add_sample()->add_hr_samples(90);
    return stream;
}

} // namespace

TEST(StepStream, oneBucketStreamIsExactlyTenBytes)
{
    StepMessage stream;
    stream.add_wrapper()->mutable_step_packet()->mutable_contents()->mutable_step_bucket()->set_sequence_number(7);
    EXPECT_EQ(toHex(stream.SerializeAsString()), "0A 08 42 06 0A 04 12 02 08 07");
}

TEST(StepStream, missingSequenceNumberFailsTheFullParseNamingItsPath)
{
    const std::string bytes = fromHex("0A 06 42 04 0A 02 12 00");
    StepMessage partial;
    // The partial parse skips the required-field check, so it succeeds and leaves the incomplete
    // bucket in place to be inspected.
    ASSERT_TRUE(partial.ParsePartialFromString(bytes));
    ASSERT_EQ(partial.wrapper_size(), 1);
    EXPECT_TRUE(partial.wrapper(0).step_packet().contents().has_step_bucket());
    EXPECT_FALSE(partial.IsInitialized());
    EXPECT_EQ(partial.InitializationErrorString(), "wrapper[0].step_packet.contents.step_bucket.sequence_number");

    gLogLines.clear();
    // Only the full parse is captured, since it is the call that logs the missing field's path.
    auto previous = google::protobuf::SetLogHandler(collectLog);
    StepMessage full;
    const bool parsed = full.ParseFromString(bytes);
    // Restored before the checks, because a failing ASSERT returns at once and would leave the
    // collector installed for later tests.
    google::protobuf::SetLogHandler(previous);
    EXPECT_FALSE(parsed);
    ASSERT_EQ(gLogLines.size(), 1u);
    EXPECT_THAT(gLogLines[0], ::testing::HasSubstr("wrapper[0].step_packet.contents.step_bucket.sequence_number"));
}

TEST(StepStream, onlyBucketsWithoutSequenceNumberMakeItUninitialised)
{
    StepMessage stream = smallDay();
    EXPECT_TRUE(stream.IsInitialized());
    // Clearing one nested field is enough: IsInitialized() walks down through the wrappers, so the
    // whole stream becomes incomplete.
    stream.mutable_wrapper(1)->mutable_step_packet()->mutable_contents()->mutable_step_bucket()
        ->clear_sequence_number();
    EXPECT_FALSE(stream.IsInitialized());
}

TEST(StepStream, contentsMergeFollowsTheSourceMember)
{
    StepMessage_StepContents bucket;
    bucket.mutable_step_bucket()->set_sequence_number(1);
    StepMessage_StepContents heartRate;
    heartRate.mutable_hr_sample()->set_heart_rate(72);

    StepMessage_StepContents destination = bucket;
    // Both messages set a member of the same oneof. The source's member wins and the destination's
    // bucket is discarded, not kept beside it.
    destination.MergeFrom(heartRate);
    EXPECT_EQ(destination.Contents_case(), StepMessage_StepContents::kHrSample);
    EXPECT_FALSE(destination.has_step_bucket());
    EXPECT_EQ(destination.hr_sample().heart_rate(), 72u);

    // Start again from the bucket, since the merge above replaced it. A source with no member set
    // leaves the destination's member alone.
    destination = bucket;
    destination.MergeFrom(StepMessage_StepContents());
    EXPECT_EQ(destination.SerializeAsString(), bucket.SerializeAsString());
}

TEST(StepStream, wrapperMergeFollowsTheSourceMember)
{
    StepMessage_StepPacketWrapper destination;
    destination.mutable_step_packet()->mutable_contents()->mutable_step_bucket()->set_sequence_number(1);
    StepMessage_StepPacketWrapper source;
    source.mutable_checksum_packet()->set_contents("ab");

    destination.MergeFrom(source);
    EXPECT_EQ(destination.Packets_case(), StepMessage_StepPacketWrapper::kChecksumPacket);
    EXPECT_FALSE(destination.has_step_packet());
    EXPECT_EQ(destination.checksum_packet().contents(), "ab");
    // Clearing the oneof by its own name drops whichever member is set, here the checksum.
    destination.clear_Packets();
    EXPECT_EQ(destination.Packets_case(), StepMessage_StepPacketWrapper::PACKETS_NOT_SET);
}

TEST(StepStream, streamMergeAppendsWrappers)
{
    StepMessage destination = smallDay();
    const StepMessage source = smallDay();
    // Repeated fields append on merge, so five wrappers become ten. The bytes are then simply the
    // source written twice, which is why joining two serialised streams gives a valid longer one.
    destination.MergeFrom(source);
    EXPECT_EQ(destination.wrapper_size(), 2 * source.wrapper_size());
    EXPECT_EQ(destination.SerializeAsString(), source.SerializeAsString() + source.SerializeAsString());
}

TEST(StepStream, versionAndImports)
{
    EXPECT_FALSE(protobuf::steps::StepMessage_Version_IsValid(0));
    EXPECT_TRUE(protobuf::steps::StepMessage_Version_IsValid(1));
    EXPECT_FALSE(protobuf::steps::StepMessage_Version_IsValid(2));
    // Generated enum array sizes are the highest value plus one, so a single version numbered 1
    // gives 2.
    EXPECT_EQ(StepMessage::Version_ARRAYSIZE, 2);

    const auto *file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName("stepmessage.proto");
    ASSERT_NE(file, nullptr);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i)
        imports.push_back(file->dependency(i)->name());
    // Dependencies come in the order of the import statements, so reordering the imports also
    // fails here.
    EXPECT_EQ(imports, (std::vector<std::string>{"sportcommon.proto", "basicmessage.proto", "stepbucket.proto",
                                                 "sleepactivity.proto", "hrsample.proto", "biasample.proto",
                                                 "firstbeatsample.proto", "activity.proto"}));
}

TEST(StepStream, truncationAtAnyDepthFailsTheWholeParseAndKeepsWhatWasRead)
{
    const StepMessage day = smallDay();
    const std::string bytes = day.SerializeAsString();
    // Holds the byte offset where each wrapper record ends, starting with 0. The 2 stands for one
    // tag byte and one length byte, which is right only while a wrapper is shorter than 128 bytes;
    // the assertion after the loop catches a longer one. The resync wrapper takes 7 bytes, so the
    // first boundary is 9.
    std::vector<size_t> boundaries{0};
    for (const auto &wrapper : day.wrapper())
        boundaries.push_back(boundaries.back() + 2 + wrapper.ByteSizeLong());
    ASSERT_EQ(boundaries.back(), bytes.size());

    size_t complete = 0;   // wrappers wholly before the cut
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        // The index stays in range because cut is always below the last boundary, which stops the
        // loop at the latest.
        while (boundaries[complete + 1] <= cut)
            ++complete;
        const bool atBoundary = boundaries[complete] == cut;
        StepMessage parsed;
        // Only a cut between records parses: 9 bytes succeed as a stream of one wrapper, while 8
        // bytes end inside the resync word and 10 bytes end after a tag with no length.
        EXPECT_EQ(parsed.ParsePartialFromString(bytes.substr(0, cut)), atBoundary) << "cut at " << cut;
        // At least, not exactly, since the wrapper being read at the cut may already have been
        // added in part.
        ASSERT_GE(parsed.wrapper_size(), static_cast<int>(complete)) << "cut at " << cut;
        for (size_t i = 0; i < complete; ++i)
            EXPECT_EQ(parsed.wrapper(i).SerializeAsString(), day.wrapper(i).SerializeAsString());
    }
}
