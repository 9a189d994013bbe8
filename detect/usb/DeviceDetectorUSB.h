#pragma once

#include "DeviceDetails.h"
#include "HotplugListener.h"
#include "portwatch_export.h"

#include <QObject>
#include <list>
#include <string>

class IDeviceListener;

// The Linux watch detector: enumerates the watches already connected, then follows the
// kernel's device events.
class PORTWATCH_EXPORT DeviceDetectorUSB : public QObject
{
    Q_OBJECT

public:
    struct Device
    {
        int productId = 0;
        std::string serial;
        bool operator==(const Device &other) const
        {
            return productId == other.productId && serial == other.serial;
        }
    };

    explicit DeviceDetectorUSB(IDeviceListener *listener);
    ~DeviceDetectorUSB() override;

    // Reports every watch already connected, then listens; events of the scan wait meanwhile.
    void Startup();
    // Stops listening; the shared listener stays enabled for the disk detector.
    void Cleanup();

    // True for a watch product id, which then becomes the product id of the next report.
    bool matchWatchPID(unsigned int pid);
    DeviceDetails &getDeviceDetails(const std::wstring &serial);
    void ReportArrival(const std::wstring &serial);
    void ReportRemoval(const std::wstring &serial);
    // The serial of the one connected watch with this product id; empty when none or several.
    std::string findConnectedMuid(const std::string &productIdText);

public slots:
    void onHotplugEvents(const HotplugEventAttrs &attrs);

private:
    void handleEvent(const HotplugEventAttrs &attrs);

    IDeviceListener *m_listener;
    // Reused for every report; receivers copy it.
    DeviceDetails m_report;
    // Watches reported as arrived and not yet removed, in arrival order.
    std::list<Device> m_connected;
};
