/*
 * Implements the hidapi C functions over an in-memory list of fake watches, so code written for
 * hidapi runs without hardware. Tests plug and unplug watches and set failures through FakeHidBus;
 * enumeration and opening look them up in one shared state behind a mutex. An opened handle keeps
 * its own pointer to the watch, and reads and writes go straight to that watch without the bus
 * lock.
 */
#include "FakeHidBus.h"

#include "FakeWatch.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>

// The device handle of this library: one per hid_open(), bound to the watch it opened.
struct hid_device_
{
    // Shared ownership keeps the watch alive for an open handle after it has been unplugged and
    // dropped from the bus.
    std::shared_ptr<FakeHid::FakeWatch> watch;
    bool nonblocking = false;
    std::wstring error;
};

namespace FakeHid {
namespace {

// What the FakeHidBus functions and the hidapi functions share; each access to a field is made
// with `mutex` held.
struct BusState
{
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeWatch>> devices;
    int pathCounter = 0;
    int initCalls = 0;
    int exitCalls = 0;
    int enumerateCalls = 0;
    int openCalls = 0;
    int initResult = 0;
    bool enumerationFails = false;
    std::wstring error;
    FakeHidBus::OpenHook openHook;
};

BusState &bus()
{
    static BusState state;
    return state;
}

// Kept out of BusState and atomic, because opening and closing change it without the lock.
// `reset()` leaves it alone, so handles still open stay counted.
std::atomic<int> g_openHandles{0};

wchar_t *copyWide(const std::wstring &text)
{
    // Memory from calloc, because `hid_free_enumeration()` releases it with free; the zeroed extra
    // element is the terminator.
    auto *copy = static_cast<wchar_t *>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

int copyString(const std::wstring &text, wchar_t *string, size_t maxlen)
{
    if (!string || maxlen == 0)
        return -1;
    // One place is kept for the terminator: with `maxlen` 4, "watch" is cut to "wat" and the call
    // still returns 0.
    const size_t n = std::min(text.size(), maxlen - 1);
    std::wmemcpy(string, text.c_str(), n);
    string[n] = L'\0';
    return 0;
}

} // namespace

std::shared_ptr<FakeWatch> FakeHidBus::plug(const FakeHidIdentity &identity)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    FakeHidIdentity id = identity;
    // The first watch plugged without a path, on interface 0, gets "fake-usb-1-1:1.0". `reset()`
    // does not turn the counter back, so made-up paths do not repeat within a run.
    if (id.path.empty())
        id.path = "fake-usb-1-" + std::to_string(++bus().pathCounter) + ":1." + std::to_string(id.interfaceNumber);
    auto watch = std::make_shared<FakeWatch>(id);
    bus().devices.push_back(watch);
    return watch;
}

void FakeHidBus::unplug(const std::shared_ptr<FakeWatch> &watch)
{
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        auto &devices = bus().devices;
        devices.erase(std::remove(devices.begin(), devices.end(), watch), devices.end());
    }
    // Called after the lock is released, so the watch's own work does not run under the bus mutex.
    // By then a new `hid_open()` no longer finds it.
    watch->unplug();
}

void FakeHidBus::reset()
{
    // The watches are moved out under the lock and unplugged after it, as in `unplug()`; this list
    // keeps them alive until then.
    std::vector<std::shared_ptr<FakeWatch>> removed;
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        removed.swap(bus().devices);
        bus().initCalls = bus().exitCalls = bus().enumerateCalls = bus().openCalls = 0;
        bus().initResult = 0;
        bus().enumerationFails = false;
        bus().error.clear();
        bus().openHook = nullptr;
    }
    for (const auto &watch : removed)
        watch->unplug();
}

std::vector<std::shared_ptr<FakeWatch>> FakeHidBus::devices()
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    return bus().devices;
}

int FakeHidBus::initCalls()
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    return bus().initCalls;
}

int FakeHidBus::exitCalls()
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    return bus().exitCalls;
}

int FakeHidBus::enumerateCalls()
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    return bus().enumerateCalls;
}

int FakeHidBus::openCalls()
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    return bus().openCalls;
}

int FakeHidBus::openHandles()
{
    return g_openHandles.load();
}

void FakeHidBus::setInitResult(int result)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    bus().initResult = result;
}

void FakeHidBus::setEnumerationFails(bool fails)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    bus().enumerationFails = fails;
}

void FakeHidBus::setOpenHook(OpenHook hook)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    bus().openHook = std::move(hook);
}

} // namespace FakeHid

using FakeHid::bus;

extern "C" {

int hid_init(void)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    ++bus().initCalls;
    // The call is counted whether or not it is set to fail, and a failure leaves its text for
    // `hid_error(nullptr)`.
    if (bus().initResult != 0)
        bus().error = L"fake hid_init failure";
    return bus().initResult;
}

int hid_exit(void)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    ++bus().exitCalls;
    return 0;
}

struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    std::lock_guard<std::mutex> lock(bus().mutex);
    ++bus().enumerateCalls;
    if (bus().enumerationFails) {
        bus().error = L"fake hid_enumerate failure";
        return nullptr;
    }
    hid_device_info *head = nullptr;
    // `tail` points at the link to fill next, so entries keep the order of plugging and the first
    // needs no special case.
    hid_device_info **tail = &head;
    for (const auto &watch : bus().devices) {
        const FakeHid::FakeHidIdentity &id = watch->identity();
        // An id of 0 matches any device: vendor 0 with product 5 lists product 5 of every vendor.
        if ((vendor_id != 0 && vendor_id != id.vendorId) || (product_id != 0 && product_id != id.productId))
            continue;
        auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(id.path.c_str());
        info->vendor_id = id.vendorId;
        info->product_id = id.productId;
        // A watch without a serial number gives a null pointer, which differs from an empty
        // string; freeing null later is harmless.
        info->serial_number = id.serialNumber ? FakeHid::copyWide(*id.serialNumber) : nullptr;
        info->release_number = id.releaseNumber;
        info->manufacturer_string = FakeHid::copyWide(id.manufacturer);
        info->product_string = FakeHid::copyWide(id.product);
        info->usage_page = id.usagePage;
        info->usage = id.usage;
        info->interface_number = id.interfaceNumber;
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void hid_free_enumeration(struct hid_device_info *devs)
{
    while (devs) {
        // The link is read before its entry is freed.
        hid_device_info *next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *serial_number)
{
    FakeHid::FakeHidBus::OpenHook hook;
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        // The hook is copied and then run without the lock: the mutex is not recursive, so a hook
        // that plugs or unplugs a watch would otherwise deadlock. The search comes after it and
        // sees what it changed.
        hook = bus().openHook;
    }
    if (hook)
        hook(product_id, serial_number);
    std::shared_ptr<FakeHid::FakeWatch> found;
    {
        std::lock_guard<std::mutex> lock(bus().mutex);
        ++bus().openCalls;
        for (const auto &watch : bus().devices) {
            const FakeHid::FakeHidIdentity &id = watch->identity();
            if (id.vendorId != vendor_id || id.productId != product_id)
                continue;
            // A null serial number accepts the first watch with matching ids, in order of
            // plugging. A given one must be equal, and a watch without a serial number never
            // matches it.
            if (serial_number && (!id.serialNumber || *id.serialNumber != serial_number))
                continue;
            found = watch;
            break;
        }
        if (!found) {
            bus().error = L"fake hid_open: no matching device";
            return nullptr;
        }
    }
    ++FakeHid::g_openHandles;
    auto *device = new hid_device_;
    device->watch = found;
    return device;
}

void hid_close(hid_device *dev)
{
    if (!dev)
        return;
    // The watch is told while the handle still holds it; deleting the handle may release the last
    // pointer to it.
    dev->watch->closed();
    --FakeHid::g_openHandles;
    delete dev;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    if (!dev || !data)
        return -1;
    return dev->watch->write(data, length, dev->error);
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    if (!dev || !data)
        return -1;
    return dev->watch->read(data, length, milliseconds, dev->error);
}

int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    if (!dev)
        return -1;
    // A timeout of 0 returns at once in non-blocking mode; -1 is hidapi's value for waiting
    // without limit.
    return hid_read_timeout(dev, data, length, dev->nonblocking ? 0 : -1);
}

int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    if (!dev)
        return -1;
    dev->nonblocking = nonblock != 0;
    return 0;
}

const wchar_t *hid_error(hid_device *dev)
{
    // Errors of an open handle live in the handle, those of init, enumeration and opening in the
    // bus. The pointer returned is into that string, so it holds only until the text changes or
    // the handle is closed.
    if (dev)
        return dev->error.empty() ? nullptr : dev->error.c_str();
    std::lock_guard<std::mutex> lock(bus().mutex);
    return bus().error.empty() ? nullptr : bus().error.c_str();
}

int hid_get_serial_number_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    // A watch without a serial number makes the call fail and leaves the caller's buffer
    // untouched.
    if (!dev || !dev->watch->identity().serialNumber)
        return -1;
    return FakeHid::copyString(*dev->watch->identity().serialNumber, string, maxlen);
}

int hid_get_manufacturer_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return dev ? FakeHid::copyString(dev->watch->identity().manufacturer, string, maxlen) : -1;
}

int hid_get_product_string(hid_device *dev, wchar_t *string, size_t maxlen)
{
    return dev ? FakeHid::copyString(dev->watch->identity().product, string, maxlen) : -1;
}

} // extern "C"
