/*
 * Checks the one-field version messages of several schemas by reflection, creating them by full
 * type name with newMessage. The parameterised suite applies the rules these records share: a
 * required field, its default, and the handling of listed and unlisted enum numbers. A separate
 * table then covers the numbers whose outcome differs from schema to schema. Input is hand-written
 * wire bytes, in which 08 is the tag of field 1 as a varint.
 */
#include "SchemaTestSupport.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <string>

using namespace SchemaTestSupport;

namespace {

// The version records of the schema files; files with a version record add their row.
const char *const kVersionRecords[] = {
    "protobuf.sport.MessageTypes_FileVerInfo",
    "protobuf.http.FileVerInfo",
    "protobuf.http.ApiVersion_FileVerInfo",
    "protobuf.http.settings.FileVerInfo",
    "protobuf.http.tracking.StepCounting_FileVerInfo",
    "protobuf.http.intervalpatterns.FileVerInfo",
    "protobuf.filesystem.FileVerInfo",
};

// Gives the declared default when the field is unset. The record's type must have an enum field of
// this name, because the lookup result goes straight to the reflection call.
int fileVersion(const google::protobuf::Message &record)
{
    const auto *field = record.GetDescriptor()->FindFieldByName("file_version");
    return record.GetReflection()->GetEnumValue(record, field);
}

class VersionRecord : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(VersionRecord, emptyInputFailsTheCheckedParse)
{
    auto record = newMessage(GetParam());
    google::protobuf::LogSilencer quiet;
    EXPECT_FALSE(record->ParseFromString(std::string()));
    EXPECT_FALSE(record->IsInitialized());
}

TEST_P(VersionRecord, freshRecordReadsVersionOneButIsNotInitialisedUntilSet)
{
    auto record = newMessage(GetParam());
    // The 1 comes from the default declared in the schema. Without one, proto2 would use the first
    // listed enum value, which is 0 for protobuf.http.FileVerInfo and 32767 for
    // protobuf.filesystem.FileVerInfo.
    EXPECT_EQ(fileVersion(*record), 1);
    EXPECT_FALSE(record->IsInitialized());

    const auto *field = record->GetDescriptor()->FindFieldByName("file_version");
    record->GetReflection()->SetEnumValue(record.get(), field, 1);
    EXPECT_TRUE(record->IsInitialized());
    EXPECT_EQ(toHex(record->SerializeAsString()), "08 01");
}

TEST_P(VersionRecord, fakeHighNumberIsAcceptedAndFiveIsKeptAsUnknown)
{
    auto record = newMessage(GetParam());
    // FF FF 01 is the varint 127 + (127 << 7) + (1 << 14) = 32767.
    ASSERT_TRUE(record->ParseFromString(fromHex("08 FF FF 01")));
    EXPECT_EQ(fileVersion(*record), 32767);

    auto rejected = newMessage(GetParam());
    google::protobuf::LogSilencer quiet;
    // The 5 is not in the enum, so the required field stays unset and the checked parse fails. The
    // partial parse below skips that check and shows where the number went.
    EXPECT_FALSE(rejected->ParseFromString(fromHex("08 05")));
    ASSERT_TRUE(rejected->ParsePartialFromString(fromHex("08 05")));
    const auto &unknown = rejected->GetReflection()->GetUnknownFields(*rejected);
    ASSERT_EQ(unknown.field_count(), 1);
    EXPECT_EQ(unknown.field(0).number(), 1);
    EXPECT_EQ(unknown.field(0).varint(), 5u);
    EXPECT_EQ(toHex(rejected->SerializePartialAsString()), "08 05");
}

INSTANTIATE_TEST_SUITE_P(SchemaFiles, VersionRecord, ::testing::ValuesIn(kVersionRecords),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // protobuf.http.FileVerInfo becomes protobuf_http_FileVerInfo.
                             std::string name = info.param;
                             for (char &c : name) {
                                 if (c == '.')
                                     c = '_';
                             }
                             return name;
                         });

TEST(VersionRecordValues, eachRecordAcceptsExactlyTheNumbersItsEnumDeclares)
{
    struct Case
    {
        const char *record;
        int version;
        bool accepted;
    };
    const Case cases[] = {
        {"protobuf.sport.MessageTypes_FileVerInfo", 0, true},
        {"protobuf.sport.MessageTypes_FileVerInfo", 2, false},
        {"protobuf.http.FileVerInfo", 0, true},
        {"protobuf.http.FileVerInfo", 2, true},
        {"protobuf.http.FileVerInfo", 4, true},
        {"protobuf.http.ApiVersion_FileVerInfo", 2, true},
        {"protobuf.http.settings.FileVerInfo", 3, true},
        {"protobuf.http.tracking.StepCounting_FileVerInfo", 2, true},
        {"protobuf.http.intervalpatterns.FileVerInfo", 0, false},
        {"protobuf.http.intervalpatterns.FileVerInfo", 2, false},
        {"protobuf.filesystem.FileVerInfo", 0, false},
        {"protobuf.filesystem.FileVerInfo", 2, false},
    };
    google::protobuf::LogSilencer quiet;
    for (const Case &c : cases) {
        auto record = newMessage(c.record);
        // One character is a whole varint only up to 127, so larger versions would need a longer
        // encoding here.
        const std::string wire = fromHex("08") + static_cast<char>(c.version);
        EXPECT_EQ(record->ParseFromString(wire), c.accepted) << c.record << " " << c.version;
        // Holds for refused numbers too, since they are written back from the unknown fields.
        EXPECT_EQ(record->SerializePartialAsString(), wire) << c.record << " " << c.version;
    }
}
