/*
 * Runs the hidapi functions against FakeHidBus and checks what a caller gets back from listing,
 * opening, reading and closing devices. Tests put a FakeHidIdentity on the bus with plug(), call
 * the C API, then compare the result with the identity or with the bus's own counters. Plugged
 * devices, hooks and counters belong to the bus and not to a test, so the fixture resets it before
 * and after each one.
 */
#include "FakeHidBus.h"
#include "FakeWatch.h"

#include <hidapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace FakeHid;

namespace {

class FakeHidBusTest : public ::testing::Test
{
protected:
    void SetUp() override { FakeHidBus::reset(); }
    void TearDown() override { FakeHidBus::reset(); }
};

std::vector<hid_device_info> listed(unsigned short vendor, unsigned short product)
{
    std::vector<hid_device_info> out;
    hid_device_info *head = hid_enumerate(vendor, product);
    for (hid_device_info *i = head; i; i = i->next)
        out.push_back(*i);
    // Callers copy what they need before freeing; here only plain fields are compared later.
    for (auto &info : out) {
        info.path = nullptr;
        info.manufacturer_string = nullptr;
        info.product_string = nullptr;
        info.next = nullptr;
    }
    hid_free_enumeration(head);
    return out;
}

} // namespace

TEST_F(FakeHidBusTest, enumerationFiltersByVendorAndProduct)
{
    FakeHidIdentity a;
    a.productId = 0x7475;
    FakeHidIdentity b;
    b.productId = 0x7480;
    FakeHidIdentity other;
    // a and b keep the default vendor, which the queries below expect to be 0x1390.
    other.vendorId = 0x1234;
    other.productId = 0x7475;
    FakeHidBus::plug(a);
    FakeHidBus::plug(b);
    FakeHidBus::plug(other);

    EXPECT_EQ(listed(0x1390, 0x7475).size(), 1u);
    // Zero matches any id: a and b for the vendor alone, all three when both are zero.
    EXPECT_EQ(listed(0x1390, 0).size(), 2u);
    EXPECT_EQ(listed(0, 0).size(), 3u);
    EXPECT_EQ(listed(0x1390, 0x7486).size(), 0u);
    // The query that found nothing counts too.
    EXPECT_EQ(FakeHidBus::enumerateCalls(), 4);
}

TEST_F(FakeHidBusTest, enumerationCarriesPathInterfaceAndSerial)
{
    FakeHidIdentity id;
    id.productId = 0x7486;
    id.serialNumber = std::wstring(L"ABC123");
    id.path = "1-2:1.0";
    id.interfaceNumber = 2;
    FakeHidBus::plug(id);

    hid_device_info *head = hid_enumerate(0x1390, 0x7486);
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->path, "1-2:1.0");
    EXPECT_EQ(head->interface_number, 2);
    ASSERT_NE(head->serial_number, nullptr);
    EXPECT_EQ(std::wstring(head->serial_number), L"ABC123");
    EXPECT_EQ(head->next, nullptr);
    hid_free_enumeration(head);
}

TEST_F(FakeHidBusTest, deviceWithoutSerialEnumeratesWithNullSerial)
{
    FakeHidIdentity id;
    id.serialNumber.reset();
    FakeHidBus::plug(id);

    hid_device_info *head = hid_enumerate(0x1390, id.productId);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->serial_number, nullptr);
    EXPECT_FALSE(std::string(head->path).empty());
    hid_free_enumeration(head);
    // Asking for a named serial number must not match a device that has none.
    EXPECT_EQ(hid_open(0x1390, id.productId, L"ANY"), nullptr);
}

TEST_F(FakeHidBusTest, openMatchesProductAndSerial)
{
    FakeHidIdentity id;
    id.productId = 0x7477;
    id.serialNumber = std::wstring(L"S1");
    FakeHidBus::plug(id);

    // Each miss differs from the device in one field only: first the product, then the serial
    // number.
    EXPECT_EQ(hid_open(0x1390, 0x7475, L"S1"), nullptr);
    EXPECT_EQ(hid_open(0x1390, 0x7477, L"S2"), nullptr);
    // A failed open leaves no handle, so the error is asked for with null.
    EXPECT_NE(hid_error(nullptr), nullptr);
    hid_device *device = hid_open(0x1390, 0x7477, L"S1");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(FakeHidBus::openHandles(), 1);
    wchar_t serial[16] = {};
    EXPECT_EQ(hid_get_serial_number_string(device, serial, 16), 0);
    EXPECT_EQ(std::wstring(serial), L"S1");
    hid_close(device);
    EXPECT_EQ(FakeHidBus::openHandles(), 0);
    // A null serial number takes the device whatever its own is.
    hid_device *any = hid_open(0x1390, 0x7477, nullptr);
    EXPECT_NE(any, nullptr);
    hid_close(any);
}

TEST_F(FakeHidBusTest, openHookSeesEveryOpenAndMayPlugTheDeviceItOpens)
{
    std::vector<unsigned short> asked;
    // The hook runs before the lookup, so a device it plugs is found by the same open.
    FakeHidBus::setOpenHook([&](unsigned short productId, const wchar_t *serialNumber) {
        asked.push_back(productId);
        if (asked.size() == 2) {
            FakeHidIdentity id;
            id.productId = productId;
            id.serialNumber = std::wstring(serialNumber);
            FakeHidBus::plug(id);
        }
    });

    EXPECT_EQ(hid_open(0x1390, 0x7474, L"LATE"), nullptr);
    hid_device *device = hid_open(0x1390, 0x7475, L"LATE");
    EXPECT_NE(device, nullptr);
    hid_close(device);
    EXPECT_EQ(asked, (std::vector<unsigned short>{0x7474, 0x7475}));
    // Drops the hook along with the device: the open below fails and asked stays at 2.
    FakeHidBus::reset();
    EXPECT_EQ(hid_open(0x1390, 0x7475, L"LATE"), nullptr);
    EXPECT_EQ(asked.size(), 2u);
}

TEST_F(FakeHidBusTest, unpluggedDeviceLeavesEnumerationAndFailsItsHandle)
{
    auto watch = FakeHidBus::plug();
    hid_device *device = hid_open(0x1390, watch->identity().productId, nullptr);
    ASSERT_NE(device, nullptr);
    // The handle outlives the device: reads and writes on it return -1, and it still has to be
    // closed.
    FakeHidBus::unplug(watch);

    EXPECT_EQ(hid_enumerate(0x1390, 0), nullptr);
    unsigned char buffer[256] = {};
    EXPECT_EQ(hid_read_timeout(device, buffer, sizeof buffer, 10), -1);
    EXPECT_EQ(hid_write(device, buffer, sizeof buffer), -1);
    hid_close(device);
}

TEST_F(FakeHidBusTest, initAndExitAreCountedAndInitFailureIsScriptable)
{
    EXPECT_EQ(hid_init(), 0);
    FakeHidBus::setInitResult(-1);
    EXPECT_EQ(hid_init(), -1);
    EXPECT_EQ(hid_exit(), 0);
    // The failed hid_init() is counted as well.
    EXPECT_EQ(FakeHidBus::initCalls(), 2);
    EXPECT_EQ(FakeHidBus::exitCalls(), 1);
    FakeHidBus::setEnumerationFails(true);
    // With a device on the bus, a null list can only come from the scripted failure.
    FakeHidBus::plug();
    EXPECT_EQ(hid_enumerate(0, 0), nullptr);
}
