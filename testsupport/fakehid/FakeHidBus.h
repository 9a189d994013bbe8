#pragma once

#include "FakeHidIdentity.h"

#include <functional>
#include <memory>
#include <vector>

namespace FakeHid {

class FakeWatch;

// The set of plugged fake devices that the hidapi functions of this library enumerate and
// open. Process-wide, like the real HID library; tests call reset() between cases.
class FakeHidBus
{
public:
    // Adds a device; it shows in enumeration and can be opened until it is unplugged.
    static std::shared_ptr<FakeWatch> plug(const FakeHidIdentity &identity = {});
    // Removes the device from enumeration; open handles fail every read and write from now on.
    static void unplug(const std::shared_ptr<FakeWatch> &watch);
    // Unplugs everything and clears the counters and the scripted results.
    static void reset();

    static std::vector<std::shared_ptr<FakeWatch>> devices();

    // Counters of the library calls since the last reset.
    static int initCalls();
    static int exitCalls();
    static int enumerateCalls();
    static int openCalls();
    // Handles opened and not yet closed.
    static int openHandles();

    // Result of the next hid_init() calls (0 success, -1 failure).
    static void setInitResult(int result);
    // hid_enumerate() returns null (as on a failure) while set.
    static void setEnumerationFails(bool fails);

    // Runs at the start of every hid_open(), on the opening thread and before the device is
    // looked up, so it may block the caller or plug the device it asks for. Null: none.
    using OpenHook = std::function<void(unsigned short productId, const wchar_t *serialNumber)>;
    static void setOpenHook(OpenHook hook);
};

} // namespace FakeHid
