/*
 * Holds the bodies of the two vector-driven suites, which work on schema names alone. Each looks
 * up a type in the generated pool, parses the vector's bytes into a new message and compares the
 * result with the vector's text.
 */
#include "GoldenVector.h"
#include "HexBytes.h"

#include <gmock/gmock.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <memory>

using google::protobuf::DescriptorPool;
using google::protobuf::Message;
using google::protobuf::MessageFactory;

namespace {

std::unique_ptr<Message> newMessage(const char *typeName)
{
    const auto *descriptor = DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
    // Null lets the tests report the wrong name instead of dereferencing it.
    if (!descriptor)
        return nullptr;
    return std::unique_ptr<Message>(MessageFactory::generated_factory()->GetPrototype(descriptor)->New());
}

} // namespace

TEST_P(GoldenVectorTest, parsesPrintsAndWritesBack)
{
    const GoldenVector &v = GetParam();
    const std::string input = hexbytes::fromHex(v.input);

    auto message = newMessage(v.typeName);
    ASSERT_TRUE(message) << "no generated type " << v.typeName;
    ASSERT_TRUE(message->ParsePartialFromString(input));
    EXPECT_EQ(message->ShortDebugString(), v.debugText);
    // Passing the expected hex through both helpers evens out spacing and letter case, so "0a08"
    // matches "0A 08".
    EXPECT_EQ(hexbytes::toHex(message->SerializePartialAsString()), hexbytes::toHex(hexbytes::fromHex(v.output)));
    EXPECT_EQ(message->IsInitialized(), v.initialized);

    // The bytes are known to parse by now, so only an unset required field can make this checked
    // parse fail.
    auto fullParse = newMessage(v.typeName);
    EXPECT_EQ(fullParse->ParseFromString(input), v.initialized);
}

TEST_P(MalformedVectorTest, failsAndKeepsWhatWasRead)
{
    const MalformedVector &v = GetParam();

    auto message = newMessage(v.typeName);
    ASSERT_TRUE(message) << "no generated type " << v.typeName;
    EXPECT_FALSE(message->ParsePartialFromString(hexbytes::fromHex(v.input)));
    EXPECT_THAT(message->ShortDebugString(), ::testing::StartsWith(v.readSoFar));
}
