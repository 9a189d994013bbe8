/*
 * Checks DeviceNav as a plain value: how ids are stored and compared, which state numbers count as
 * connected or installing, how a name is cut from a USB id, and that copies are independent. The
 * state and name rules run as parameterised tests, so a new case is one more entry in the value
 * list.
 */
#include "DeviceNav.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(DeviceNav, muidIsStoredUpperCased)
{
    DeviceNav nav(L"abc123", L"usb#1", 0x1390, 0x7474);
    EXPECT_EQ(nav.MUID(), L"ABC123");
    EXPECT_EQ(nav.LocationIdentifier(), L"usb#1");
    EXPECT_EQ(nav.Path(), L"usb#1");
    EXPECT_EQ(nav.USBID(), L"usb#1");
    EXPECT_EQ(nav.VendorId(), 0x1390u);
    EXPECT_EQ(nav.ProductId(), 0x7474u);
    EXPECT_EQ(nav.State(), 0);

    // The setter folds case just as the constructor does; digits and '-' stay as they are.
    nav.SetMUID(L"def-9x");
    EXPECT_EQ(nav.MUID(), L"DEF-9X");
}

// The two comparisons differ on otherIdentifier: with the same MUID but another identifier it is
// the same device, yet not an equal record.
TEST(DeviceNav, equalityIgnoresCaseOfTheIdentifierOnly)
{
    const DeviceNav a(L"S1", L"usb#vid_1390#s1", 1, 2);
    const DeviceNav sameIdOtherCase(L"S1", L"USB#VID_1390#S1", 1, 2);
    const DeviceNav otherMuid(L"S2", L"usb#vid_1390#s1", 1, 2);
    const DeviceNav otherIdentifier(L"S1", L"usb#vid_1390#s9", 1, 2);

    EXPECT_TRUE(a == sameIdOtherCase);
    EXPECT_FALSE(a == otherMuid);
    EXPECT_FALSE(a.DetectedSameDevice(otherMuid));
    EXPECT_TRUE(a.DetectedSameDevice(otherIdentifier));
    EXPECT_FALSE(a == otherIdentifier);
}

struct StateCase
{
    int state;
    bool connected;
    bool installing;
};

class DeviceNavState : public ::testing::TestWithParam<StateCase>
{
};

TEST_P(DeviceNavState, connectedAndInstallingFollowTheNumber)
{
    DeviceNav nav;
    // The enum names only 0, but its fixed underlying type int lets it hold any of these numbers.
    nav.SetState(static_cast<DeviceState>(GetParam().state));
    EXPECT_EQ(nav.IsConnected(), GetParam().connected);
    EXPECT_EQ(nav.IsInstalling(), GetParam().installing);
}

// The numbers sit on both sides of each border: 1 and 2, 4 and 5, 9 and 10, 10 and 11, 12 and 13.
INSTANTIATE_TEST_SUITE_P(States, DeviceNavState,
    ::testing::Values(StateCase { 0, false, false }, StateCase { 1, false, false },
        StateCase { 2, true, false }, StateCase { 4, true, false }, StateCase { 5, true, true },
        StateCase { 7, true, true }, StateCase { 9, true, true }, StateCase { 10, false, false },
        StateCase { 11, true, false }, StateCase { 12, true, false }, StateCase { 13, false, false }));

struct UsbIdCase
{
    const wchar_t *id;
    const wchar_t *name;
};

class DeviceNavName : public ::testing::TestWithParam<UsbIdCase>
{
};

TEST_P(DeviceNavName, isTheTextBetweenTheLastTwoHashes)
{
    EXPECT_EQ(DeviceNav::GetNameFromUSBID(GetParam().id), GetParam().name);
}

// Besides the full form, these cover ids with too few '#': "a#b" gives the text before the only
// one, while "abc" and the empty id come back whole.
INSTANTIATE_TEST_SUITE_P(Ids, DeviceNavName,
    ::testing::Values(UsbIdCase { L"a#b#c#d", L"c" }, UsbIdCase { L"a#b", L"a" },
        UsbIdCase { L"abc", L"abc" }, UsbIdCase { L"", L"" }));

TEST(DeviceNav, cloneIsAnIndependentCopy)
{
    DeviceNav nav(L"s", L"id", 1, 2);
    nav.SetName(L"Watch");
    nav.SetDeviceInfo("{}");
    nav.SetState(static_cast<DeviceState>(7));
    // Clone hands over a raw pointer, which the unique_ptr takes charge of.
    std::unique_ptr<DeviceNav> copy(nav.Clone());
    // Changing the source after the copy shows that the two share no name.
    nav.SetName(L"Other");
    EXPECT_EQ(copy->Name(), L"Watch");
    EXPECT_EQ(copy->MUID(), L"S");
    EXPECT_EQ(copy->DeviceInfo(), "{}");
    EXPECT_EQ(copy->State(), 7);
}

TEST(DeviceNav, noDeviceIsOneUnconnectedRecord)
{
    // This compares addresses, not records: both calls must return the same object.
    EXPECT_EQ(DeviceNav::NoDevice(), DeviceNav::NoDevice());
    EXPECT_EQ(DeviceNav::NoDevice()->State(), 0);
    EXPECT_FALSE(DeviceNav::NoDevice()->IsConnected());
    EXPECT_TRUE(DeviceNav::NoDevice()->MUID().empty());
}

} // namespace
