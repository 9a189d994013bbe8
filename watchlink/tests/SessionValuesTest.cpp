#include "SessionError.h"
#include "SessionID.h"
#include "SessionSettings.h"
#include "WatchID.h"

#include <gtest/gtest.h>

namespace {

struct TypeTextCase {
    int code;
    const char *text;
    bool minor;
};

void PrintTo(const TypeTextCase &c, std::ostream *os) { *os << "code " << c.code; }

class SessionErrorCode : public testing::TestWithParam<TypeTextCase> {
};

TEST_P(SessionErrorCode, hasItsTextAndWeight)
{
    const SessionError error(GetParam().code, SessionID(L"W"), QString(), QString());
    EXPECT_EQ(error.getTypeString(), QString::fromUtf8(GetParam().text));
    EXPECT_EQ(error.isMinor(), GetParam().minor);
}

INSTANTIATE_TEST_SUITE_P(Table, SessionErrorCode,
    testing::Values(TypeTextCase { 0, "No Error", false }, TypeTextCase { 1, "Device operation timedout", false },
        TypeTextCase { 9, "Error formatting device", false }, TypeTextCase { 10, "Unknown Error: 10", false },
        TypeTextCase { 11, "Error getting device info", false },
        TypeTextCase { 16, "Error with format of file ID", false },
        TypeTextCase { 19, "No files to read off device", false },
        TypeTextCase { 20, "Read response, but no request", true },
        TypeTextCase { 21, "Write response, but no request", true },
        TypeTextCase { 22, "Read/Write for unknown file", true },
        TypeTextCase { 23, "Concurrent diff writes to file", true },
        TypeTextCase { 24, "Request on unknown session", false },
        TypeTextCase { 25, "Timeout of update of ephemeris", true }, TypeTextCase { 26, "Unknown Error: 26", false },
        TypeTextCase { -1, "Unknown Error: -1", false }));

TEST(SessionError, defaultToStringHasEmptyParts)
{
    EXPECT_EQ(SessionError().toString(), ": ERROR: No Error (Info  file )");
}

TEST(SessionError, toStringJoinsMuidTypeInfoAndFile)
{
    const SessionError error(4, SessionID(L"SYSTEST1"), "ReadFile failed", "0x00910003");
    EXPECT_EQ(error.toString(), "SYSTEST1: ERROR: Error during read file (Info ReadFile failed file 0x00910003)");
}

TEST(SessionError, copiesAllFields)
{
    const SessionError original(5, SessionID(L"A"), "info", "file");
    SessionError copy;
    copy = original;
    EXPECT_EQ(copy.mType, 5);
    EXPECT_EQ(copy.mSessionId, SessionID(L"A"));
    EXPECT_EQ(copy.mInfo, "info");
    EXPECT_EQ(copy.mFile, "file");
}

TEST(SessionID, ordersByCharacterThenLength)
{
    const SessionID a(L"A"), ab(L"AB"), b(L"B");
    EXPECT_TRUE(a < ab);
    EXPECT_TRUE(ab < b);
    EXPECT_FALSE(ab < a);
    EXPECT_FALSE(b < ab);
    EXPECT_FALSE(a < SessionID(L"A"));
    EXPECT_TRUE(SessionID() < a);
}

TEST(SessionID, equalityNeedsSameCharacters)
{
    EXPECT_EQ(SessionID(L"X1"), SessionID(L"X1"));
    EXPECT_NE(SessionID(L"X1"), SessionID(L"X10"));
    EXPECT_EQ(SessionID().getUniqueWString(), L"");
    EXPECT_TRUE(WatchID(L"X1") == WatchID(L"X1"));
    EXPECT_FALSE(WatchID(L"X1") == WatchID(L"x1"));
}

TEST(SessionSettings, retrieveTimeAsksForTheTimeOnly)
{
    SessionSettings settings;
    settings.retrieveTime();
    EXPECT_TRUE(settings.hasTime());
    EXPECT_FALSE(settings.hasBatteryInfo());
    EXPECT_EQ(settings.getTime(), 0);
}

TEST(SessionSettings, setBatteryInfoMarksItPresent)
{
    SessionSettings settings;
    settings.setBatteryInfo(57, true, false);
    EXPECT_TRUE(settings.hasBatteryInfo());
    EXPECT_EQ(settings.getBatteryPercent(), 57);
    EXPECT_TRUE(settings.getBatteryCharging());
    EXPECT_FALSE(settings.getBatteryError());
    EXPECT_FALSE(settings.hasTime());
}

TEST(SessionSettings, requestForBothInOneExpression)
{
    SessionSettings settings;
    settings.retrieveBatteryInfo().retrieveTime();
    EXPECT_TRUE(settings.hasBatteryInfo());
    EXPECT_TRUE(settings.hasTime());
}

} // namespace
