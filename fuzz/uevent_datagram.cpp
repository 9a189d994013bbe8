// Kernel device events: a datagram as the netlink socket delivers it, read into its records
// and handed to the watch detector and the watch-disk detector.
#include "DeviceDetectorUSB.h"
#include "HotplugListener.h"
#include "IDeviceListener.h"
#include "IMassStorageListener.h"
#include "MassStorageDetection.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

class Quiet : public IDeviceListener, public IMassStorageListener
{
public:
    void DeviceArrival(const DeviceDetails &) override { }
    void DeviceRemoval(const DeviceDetails &) override { }
    void storageAdd(const MassStorageInfo &) override { }
    void storageRemove(const MassStorageInfo &) override { }
    void storageChange(bool, const QVector<MassStorageInfo> &) override { }
    void LogError(unsigned int, const char *, const std::string &) override { }
    void LogTrace(const char *, const std::string &) override { }
    void LogInformation(const char *, const std::string &) override { }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0)
        return 0;
    ::send(pair[1], data, size, 0);
    HotplugEventAttrs attrs;
    const int entries = readNetlinkHotplugSocket(pair[0], false, attrs);
    ::close(pair[0]);
    ::close(pair[1]);
    if (entries <= 0)
        return 0;

    // Made once and kept for the process, as the application keeps its detectors.
    static Quiet *listener = new Quiet;
    static DeviceDetectorUSB *watches = new DeviceDetectorUSB(listener);
    // The disk detector waits for the desktop to mount a disk; here nothing is mounted.
    MassStorageDetection::sMountWaitSecs = 0;
    static MassStorageDetection *disks = new MassStorageDetection(0, listener);
    watches->onHotplugEvents(attrs);
    disks->onHotplugEvents(attrs);
    return 0;
}
