/*
 * Checks the operators that carry QString and QChar through standard streams. Reading is tested
 * directly on a stream and through StepArguments, where an empty group surfaces as an
 * ArgumentError; writing is compared byte by byte.
 */
#include "StepRegistry.h"
#include "TextStreams.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

struct ReadCase
{
    std::string input;
    bool reads;
    QString text;
};

class TextStreamsRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P(TextStreamsRead, takesTheRestOfTheLineAsUtf8)
{
    std::istringstream in(GetParam().input);
    QString text = QStringLiteral("before");
    in >> text;
    EXPECT_EQ(!in.fail(), GetParam().reads);
    if (GetParam().reads) {
        EXPECT_EQ(text.toStdString(), GetParam().text.toStdString());
    }
}

// Spaces at both ends are kept, unlike with the standard string's operator, and only a newline
// ends the text. Empty input sets the stream's fail bit.
INSTANTIATE_TEST_SUITE_P(Cases, TextStreamsRead,
                         testing::Values(ReadCase{"Zoë 東 two words", true, QStringLiteral("Zoë 東 two words")},
                                         ReadCase{"first\nsecond", true, QStringLiteral("first")},
                                         ReadCase{" padded ", true, QStringLiteral(" padded ")},
                                         ReadCase{"", false, QString()}));

TEST(TextStreams, anEmptyGroupCannotBeReadAsText)
{
    const StepWire::StepArguments args({"E_NETWORK_ERROR", ""});
    EXPECT_EQ(args.get<QString>(0), QStringLiteral("E_NETWORK_ERROR"));
    try {
        args.get<QString>(1);
        FAIL() << "read an empty group";
    } catch (const StepWire::ArgumentError &e) {
        EXPECT_STREQ(e.what(), "Cannot convert parameter");
    }
}

TEST(TextStreams, writesQStringWrappedAndQCharAsLatin1)
{
    std::ostringstream out;
    out << QStringLiteral("Zoë") << '|' << QChar(0xE9) << '|' << QChar(0x6771) << '|';
    // 0xE9 fits into one Latin-1 byte, while 0x6771 has no Latin-1 form and becomes a zero byte.
    // That byte is appended with an explicit length, because a literal would end at it.
    EXPECT_EQ(out.str(), std::string("QString(Zoë)|\xE9|") + std::string(1, '\0') + "|");
}

} // namespace
