/*
 * Reports watches that are already plugged in, then follows hotplug events to report later
 * arrivals and removals to an IDeviceListener. Startup lists the known products through hidapi
 * while the shared HotplugListener is held back, then lets events through to handleEvent. That
 * method gathers the ids from several possible keys, filters them and picks the report. Reports
 * share the single m_report, so its product id must be set before the serial is filled in and
 * sent. m_connected remembers serials for removals that arrive without one.
 */
#include "DeviceDetectorUSB.h"

#include "IDeviceListener.h"
#include "StringTokens.h"
#include "StringUtils.h"

#include <hidapi.h>

namespace {

const char kCategory[] = "DeviceDetectorUSB";
const unsigned short kVendorId = 0x1390;
// The closing 0 ends both loops over this table, so new ids go before it.
const unsigned short kWatchProductIds[]
    = { 0x7474, 0x7475, 0x7476, 0x7477, 0x7480, 0x7485, 0x7486, 0x7487, 0 };

// A missing key and an empty value look the same to the caller; both count as not given.
std::string attribute(const HotplugEventAttrs &attrs, const char *key)
{
    const auto it = attrs.find(key);
    return it == attrs.end() ? std::string() : it->second;
}

std::string hexText(unsigned int value)
{
    return Util::numToStr<unsigned int>(value, 16, 0, -1);
}

} // namespace

DeviceDetectorUSB::DeviceDetectorUSB(IDeviceListener *listener)
    : m_listener(listener)
{
    m_report.vendorId = kVendorId;
    m_report.connectionKind = 0;
}

DeviceDetectorUSB::~DeviceDetectorUSB()
{
    Cleanup();
}

void DeviceDetectorUSB::Startup()
{
    // Drops an earlier connection, so that a second Startup does not deliver each event twice.
    Cleanup();
    HotplugListener *listener = HotplugListener::instance();
    // Events that arrive during the listing wait in the socket until setEnabled(true), so a watch
    // plugged in meanwhile is not missed. The listener is shared, so its other receivers pause
    // too.
    listener->setEnabled(false);
    connect(listener, &HotplugListener::hotplugEvents, this, &DeviceDetectorUSB::onHotplugEvents);

    for (const unsigned short *pid = kWatchProductIds; *pid; ++pid) {
        hid_device_info *devices = hid_enumerate(kVendorId, *pid);
        // Must be set before ReportArrival, which fills in the serial alone.
        m_report.productId = *pid;
        for (const hid_device_info *device = devices; device; device = device->next) {
            const std::wstring serial = device->serial_number ? device->serial_number : L"";
            const std::string narrow = Util::narrow(serial);
            m_listener->LogTrace(kCategory,
                "Startup " + narrow + ", " + (device->path ? device->path : "") + ", "
                    + std::to_string(device->interface_number));
            if (device->serial_number) {
                m_listener->LogInformation(kCategory, "Found already connected device");
                ReportArrival(serial);
                m_connected.push_back(Device { *pid, narrow });
            } else {
                m_listener->LogInformation(kCategory, "Found already connected device, but no serial");
            }
        }
        if (devices)
            hid_free_enumeration(devices);
    }

    listener->setEnabled(true);
}

void DeviceDetectorUSB::Cleanup()
{
    disconnect(HotplugListener::instance(), nullptr, this, nullptr);
}

// Stores a matching id in the shared report as a side effect, so it has to run before an event is
// reported.
bool DeviceDetectorUSB::matchWatchPID(unsigned int pid)
{
    for (const unsigned short *known = kWatchProductIds; *known; ++known) {
        if (*known == pid) {
            m_report.productId = pid;
            return true;
        }
    }
    return false;
}

// The reference leads to the one shared report, whose serial the next call overwrites.
DeviceDetails &DeviceDetectorUSB::getDeviceDetails(const std::wstring &serial)
{
    m_report.serialNumber = serial;
    return m_report;
}

void DeviceDetectorUSB::ReportArrival(const std::wstring &serial)
{
    m_listener->LogInformation(kCategory, "Report Arrival");
    m_listener->DeviceArrival(getDeviceDetails(serial));
}

void DeviceDetectorUSB::ReportRemoval(const std::wstring &serial)
{
    m_listener->LogInformation(kCategory, "Report Removal");
    m_listener->DeviceRemoval(getDeviceDetails(serial));
}

// Finds the serial for a removal that names only the product. With A stored twice for 0x7475 and B
// once for 0x7480, "7475" gives A; a further entry C for 0x7475 makes the result empty.
std::string DeviceDetectorUSB::findConnectedMuid(const std::string &productIdText)
{
    const unsigned int wanted = Util::strToNum<unsigned int>(productIdText, 16);
    std::string found;
    for (const Device &device : m_connected) {
        m_listener->LogTrace(kCategory,
            "Checking: '" + device.serial + "' for: " + hexText(static_cast<unsigned int>(device.productId)));
        if (static_cast<unsigned int>(device.productId) != wanted)
            continue;
        if (found.empty()) {
            // Later entries with this same serial are the same watch: its hid and hidraw add
            // events each store one.
            found = device.serial;
        } else if (device.serial != found) {
            // Two watches of that product are connected: the removed one cannot be told.
            m_listener->LogTrace(
                kCategory, "Checking (dup): '" + device.serial + "' for: " + hexText(wanted));
            return std::string();
        }
    }
    m_listener->LogTrace(kCategory, "Checking (found): '" + found + "' for: " + productIdText);
    return found;
}

void DeviceDetectorUSB::onHotplugEvents(const HotplugEventAttrs &attrs)
{
    handleHotplugEvent(kCategory, attrs, [this](const HotplugEventAttrs &event) { handleEvent(event); });
}

void DeviceDetectorUSB::handleEvent(const HotplugEventAttrs &attrs)
{
    m_listener->LogTrace(kCategory, "--Hotplug event--");
    for (const auto &entry : attrs)
        m_listener->LogTrace(kCategory, entry.first + ":\t" + entry.second);

    std::string vendor = attribute(attrs, "ID_VENDOR_ID");
    std::string model = attribute(attrs, "ID_MODEL_ID");
    std::string serial = attribute(attrs, "ID_SERIAL_SHORT");
    const std::string subsystem = attribute(attrs, "SUBSYSTEM");
    const std::string action = attribute(attrs, "ACTION");

    // The kernel's own messages carry the ids as bus:vendor:product (HID) or
    // vendor/product/release (USB).
    std::vector<std::string> tokens;
    // For example, HID_ID "0003:00001390:00007485" gives "00001390" and "00007485"; the leading
    // zeros vanish when the text is read as hexadecimal. Both ids are replaced together, so they
    // come from the same key.
    if (vendor.empty() || model.empty()) {
        if (Util::tokenizeStr(tokens, attribute(attrs, "HID_ID"), std::string(":")) == 3) {
            vendor = tokens[1];
            model = tokens[2];
        }
    }
    if (vendor.empty() || model.empty()) {
        if (Util::tokenizeStr(tokens, attribute(attrs, "PRODUCT"), std::string("/")) == 3) {
            vendor = tokens[0];
            model = tokens[1];
        }
    }
    if (serial.empty())
        serial = attribute(attrs, "HID_UNIQ");
    // Runs after the fallbacks, because it searches by the model they may have supplied.
    if (action == "remove" && serial.empty() && !model.empty())
        serial = findConnectedMuid(model);

    if (vendor.empty() || model.empty() || serial.empty() || subsystem.empty() || action.empty())
        return;

    m_listener->LogTrace(kCategory, "VID/PID=" + vendor + "/" + model);
    const unsigned int vendorNumber = Util::strToNum<unsigned int>(vendor, 16);
    const unsigned int modelNumber = Util::strToNum<unsigned int>(model, 16);
    // The product check runs first and stores its id even if the vendor then differs; the next
    // report sets the id again.
    if (!matchWatchPID(modelNumber) || vendorNumber != kVendorId)
        return;

    const std::wstring wideSerial = Util::widen(serial);
    m_listener->LogInformation(kCategory, "Found Marlek watch: " + serial + " subsystem: " + subsystem);

    const Device device { static_cast<int>(modelNumber), serial };
    // Arrival is taken from the HID interface and removal from the USB device, so a hidraw removal
    // ends in the last branch and is only logged.
    if (action == "add" && (subsystem == "hidraw" || subsystem == "hid")) {
        ReportArrival(wideSerial);
        m_connected.push_back(device);
    } else if (action == "remove" && subsystem == "usb") {
        ReportRemoval(wideSerial);
        // The entry must equal the stored one in product number and serial. Once it is gone, a
        // further removal without a serial no longer finds this watch.
        m_connected.remove(device);
    } else {
        m_listener->LogInformation(kCategory, "Ignore ACTION: " + action + "  subsystem: " + subsystem);
    }
}
