/*
 * Drives a DeviceDetector without hardware and checks its signals and log lines. FakeHidBus
 * supplies the watches found at the start, while later events are emitted straight from the shared
 * HotplugListener, bypassing its socket. The fixture spies on both signals and captures the log.
 * As the bus and the listener are shared by the whole process, each test stops its detector and
 * resets the bus when it ends.
 */
#include "DeviceDetector.h"

#include "DeviceDetectorUSB.h"
#include "FakeHidBus.h"
#include "HotplugListener.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using FakeHid::FakeHidBus;
using FakeHid::FakeHidIdentity;

// The vendor id stays at the fake's default, which the first test expects to be reported as
// 0x1390.
FakeHidIdentity watch(unsigned short productId, const wchar_t *serial, const char *path = "usb-1-4:1.0")
{
    FakeHidIdentity identity;
    identity.productId = productId;
    identity.serialNumber = std::wstring(serial);
    identity.path = path;
    return identity;
}

// `index` counts emissions from 0; the details are the signal's first argument.
DeviceDetails reported(const QSignalSpy &spy, int index)
{
    return spy.at(index).at(0).value<DeviceDetails>();
}

// A started detector with spies on both signals; events reach it through the shared listener.
class DeviceDetection : public ::testing::Test
{
protected:
    // Registered before the first fixture is built, since its spies record arguments of this type.
    static void SetUpTestSuite() { qRegisterMetaType<DeviceDetails>("DeviceDetails"); }

    void SetUp() override { FakeHidBus::reset(); }
    void TearDown() override
    {
        // Stopped before the bus is reset. No event loop runs here, so objects left to
        // deleteLater() are deleted by hand.
        detector.StopDeviceDetection();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FakeHidBus::reset();
    }

    // Clears the log but not the spies: a watch plugged in before this call already counts in
    // `added`.
    void start()
    {
        detector.StartDeviceDetection();
        log.clear();
    }
    static void event(const HotplugEventAttrs &attrs)
    {
        // Connected slots run before this returns, so a test can check the results at once.
        emit HotplugListener::instance()->hotplugEvents(attrs);
    }
    QStringList infoLines() const
    {
        return log.linesOf("DeviceDetectorUSB").filter(QRegExp("^Information\\|"));
    }

    // The order of these members matters: the spies need a constructed detector, and the log
    // outlives it.
    TestSupport::LogCapture log;
    DeviceDetector detector;
    QSignalSpy added { &detector, &DeviceDetector::deviceAdded };
    QSignalSpy removed { &detector, &DeviceDetector::deviceRemoved };
};

// The vendor and product are the second and third pieces of HID_ID, the serial is HID_UNIQ; the
// arrival test expects 0x7485 and "S1" from them.
const HotplugEventAttrs kHidAdd { { "ACTION", "add" }, { "SUBSYSTEM", "hid" },
    { "HID_ID", "0003:00001390:00007485" }, { "HID_UNIQ", "S1" } };

// Carries no serial, so the detector has to work out which watch left from the vendor and product
// alone.
HotplugEventAttrs usbRemove(const char *product)
{
    return { { "ACTION", "remove" }, { "SUBSYSTEM", "usb" }, { "PRODUCT", product } };
}

TEST_F(DeviceDetection, connectedWatchIsReportedBeforeStartReturns)
{
    FakeHidBus::plug(watch(0x7477, L"S"));
    detector.StartDeviceDetection();

    ASSERT_EQ(added.count(), 1);
    const DeviceDetails details = reported(added, 0);
    EXPECT_EQ(details.serialNumber, L"S");
    EXPECT_EQ(details.vendorId, 0x1390u);
    EXPECT_EQ(details.productId, 0x7477u);
    EXPECT_EQ(details.connectionKind, 0);
    EXPECT_EQ(log.linesOf("DeviceDetectorUSB"),
        QStringList({ "Trace|Startup S, usb-1-4:1.0, 0", "Information|Found already connected device",
            "Information|Report Arrival" }));
    // The enumerations of a single start; secondStartReportsNothing expects the same 8 to show
    // that no further scan ran.
    EXPECT_EQ(FakeHidBus::enumerateCalls(), 8);
}

TEST_F(DeviceDetection, connectedWatchWithoutSerialIsLoggedNotReported)
{
    FakeHidIdentity identity = watch(0x7474, L"");
    // Leaves no serial at all, in place of the empty one that watch() stored.
    identity.serialNumber.reset();
    FakeHidBus::plug(identity);
    detector.StartDeviceDetection();

    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(infoLines(), QStringList({ "Information|Found already connected device, but no serial" }));
}

// Starting while already running neither scans nor reports again.
TEST_F(DeviceDetection, secondStartReportsNothing)
{
    FakeHidBus::plug(watch(0x7477, L"S"));
    detector.StartDeviceDetection();
    detector.StartDeviceDetection();
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(FakeHidBus::enumerateCalls(), 8);
}

TEST_F(DeviceDetection, restartAfterStopReportsConnectedWatchesAgain)
{
    FakeHidBus::plug(watch(0x7486, L"S"));
    detector.StartDeviceDetection();
    detector.StopDeviceDetection();
    // Sent while stopped, so the count must stay at 1; the second report comes from the new scan
    // alone.
    event(kHidAdd);
    EXPECT_EQ(added.count(), 1);
    detector.StartDeviceDetection();
    EXPECT_EQ(added.count(), 2);
}

TEST_F(DeviceDetection, kernelHidEventReportsArrival)
{
    start();
    event(kHidAdd);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(reported(added, 0).serialNumber, L"S1");
    EXPECT_EQ(reported(added, 0).productId, 0x7485u);
    EXPECT_EQ(reported(added, 0).connectionKind, 0);
    EXPECT_EQ(infoLines(),
        QStringList({ "Information|Found Marlek watch: S1 subsystem: hid", "Information|Report Arrival" }));
}

// The only connected watch with product 7474 supplies the serial that the event lacks.
TEST_F(DeviceDetection, usbRemovalWithoutSerialFindsTheConnectedWatch)
{
    FakeHidBus::plug(watch(0x7474, L"W1"));
    start();
    event(usbRemove("1390/7474/100"));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(reported(removed, 0).serialNumber, L"W1");
    EXPECT_EQ(reported(removed, 0).productId, 0x7474u);
    EXPECT_TRUE(log.linesOf("DeviceDetectorUSB").contains("Trace|Checking (found): 'W1' for: 7474"));
}

// Two watches fit and nothing tells which one left, so neither is reported.
TEST_F(DeviceDetection, usbRemovalWithoutSerialIsDroppedWhenTwoWatchesMatch)
{
    FakeHidBus::plug(watch(0x7474, L"W1", "usb-1-1:1.0"));
    FakeHidBus::plug(watch(0x7474, L"W2", "usb-1-2:1.0"));
    start();
    event(usbRemove("1390/7474/100"));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(log.linesOf("DeviceDetectorUSB").contains("Trace|Checking (dup): 'W2' for: 0x7474"));
}

// The ids and serial are good and the watch is recognised, but an arrival under "usb" is only
// logged; "hid" and "hidraw" arrivals are the ones reported.
TEST_F(DeviceDetection, watchEventOfAnotherSubsystemIsIgnored)
{
    start();
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "usb" }, { "PRODUCT", "1390/7485/100" },
        { "ID_SERIAL_SHORT", "S1" } });
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(infoLines(),
        QStringList({ "Information|Found Marlek watch: S1 subsystem: usb",
            "Information|Ignore ACTION: add  subsystem: usb" }));
}

// The vendor matches but 7478 is not accepted, so the ids are traced and nothing more follows.
TEST_F(DeviceDetection, productOutsideTheWatchTableIsNoWatch)
{
    start();
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "hidraw" }, { "HID_ID", "0003:00001390:00007478" },
        { "HID_UNIQ", "S" } });
    EXPECT_EQ(added.count(), 0);
    EXPECT_TRUE(infoLines().isEmpty());
    EXPECT_TRUE(log.linesOf("DeviceDetectorUSB").contains("Trace|VID/PID=00001390/00007478"));
}

// Each arrival is reported, yet one removal by serial must clear them both. If one were left over,
// the second removal, which has no serial, would find it and raise the count to 2.
TEST_F(DeviceDetection, doubleArrivalIsRemovedByOneRemoval)
{
    start();
    event(kHidAdd);
    event(kHidAdd);
    EXPECT_EQ(added.count(), 2);
    event({ { "ACTION", "remove" }, { "SUBSYSTEM", "usb" }, { "PRODUCT", "1390/7485/100" },
        { "ID_SERIAL_SHORT", "S1" } });
    EXPECT_EQ(removed.count(), 1);
    // Nothing of that product is left, so a removal without serial finds no watch.
    event(usbRemove("1390/7485/100"));
    EXPECT_EQ(removed.count(), 1);
}

// ID_MODEL_ID says 7476 and HID_ID says 7485; the first must be reported.
TEST_F(DeviceDetection, deviceManagerIdsWinOverKernelIds)
{
    start();
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "hidraw" }, { "ID_VENDOR_ID", "1390" },
        { "ID_MODEL_ID", "7476" }, { "ID_SERIAL_SHORT", "S" }, { "HID_ID", "0003:00001390:00007485" } });
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(reported(added, 0).productId, 0x7476u);
}

// A vendor id without a model id is not mixed with the kernel's product: keeping 9999 would mean
// no watch is recognised in any of the three events.
TEST_F(DeviceDetection, missingModelTakesBothIdsFromTheKernelForms)
{
    start();
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "hid" }, { "ID_VENDOR_ID", "9999" },
        { "HID_ID", "0003:00001390:00007480" }, { "HID_UNIQ", "S" } });
    // Doubled ':' make no empty piece; four pieces are not the kernel's form.
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "hid" }, { "ID_VENDOR_ID", "9999" },
        { "HID_ID", "0003::1390:7486" }, { "HID_UNIQ", "S" } });
    // HID_ID has four pieces here, so the ids come from PRODUCT, giving 7487 and not 7480.
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "hid" }, { "ID_VENDOR_ID", "9999" },
        { "HID_ID", "0003:1390:7480:1" }, { "PRODUCT", "1390/7487/100" }, { "HID_UNIQ", "S" } });
    ASSERT_EQ(added.count(), 3);
    EXPECT_EQ(reported(added, 0).productId, 0x7480u);
    EXPECT_EQ(reported(added, 1).productId, 0x7486u);
    EXPECT_EQ(reported(added, 2).productId, 0x7487u);
}

TEST_F(DeviceDetection, eventWithoutSerialIsDroppedAfterTheTrace)
{
    start();
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "hid" }, { "HID_ID", "0003:00001390:00007485" } });
    EXPECT_EQ(added.count(), 0);
    // No id line is written, so the event is dropped before the ids are traced.
    EXPECT_EQ(log.linesOf("DeviceDetectorUSB").filter("VID/PID").size(), 0);
}

// Covers a bad vendor id on an arrival and a bad model id on a removal. Each costs one warning and
// no signal, and the second event is still handled after the first failed.
TEST_F(DeviceDetection, nonHexIdIsDroppedWithAWarning)
{
    start();
    event({ { "ACTION", "add" }, { "SUBSYSTEM", "hid" }, { "ID_VENDOR_ID", "zz" }, { "ID_MODEL_ID", "7485" },
        { "ID_SERIAL_SHORT", "S" } });
    event({ { "ACTION", "remove" }, { "SUBSYSTEM", "usb" }, { "ID_VENDOR_ID", "1390" },
        { "ID_MODEL_ID", "zz" } });
    EXPECT_EQ(added.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(log.linesOf("DeviceDetectorUSB").filter(QRegExp("^Warning\\|")),
        QStringList({ "Warning|Ignore event: Failed to convert string to number: zz",
            "Warning|Ignore event: Failed to convert string to number: zz" }));
}

// The shared listener still emits the event; only the detector's connection to it is gone.
TEST_F(DeviceDetection, stoppedDetectorHearsNoEvents)
{
    start();
    detector.StopDeviceDetection();
    event(kHidAdd);
    EXPECT_EQ(added.count(), 0);
}

// The attributes are a sorted map, so ACTION is logged before SUBSYSTEM although it was given
// second. Without ids or a serial, nothing follows the dump.
TEST_F(DeviceDetection, traceDumpsEveryEntryInKeyOrder)
{
    start();
    event({ { "SUBSYSTEM", "hid" }, { "ACTION", "bind" } });
    EXPECT_EQ(log.linesOf("DeviceDetectorUSB"),
        QStringList({ "Trace|--Hotplug event--", "Trace|ACTION:\tbind", "Trace|SUBSYSTEM:\thid" }));
}

} // namespace
