#pragma once

#include "DeviceDetails.h"
#include "portwatch_export.h"

#include <QObject>

class USBSubscriber;

// Tells the application when a watch is plugged into USB or unplugged, and which one.
class PORTWATCH_EXPORT DeviceDetector : public QObject
{
    Q_OBJECT

public:
    explicit DeviceDetector(QObject *parent = nullptr);
    ~DeviceDetector() override;

    // Reports every watch already connected before returning; runs once until stopped.
    void StartDeviceDetection();
    void StopDeviceDetection();
    int ForwardEvent(void *event);

signals:
    void deviceAdded(const DeviceDetails &aDevice);
    void deviceRemoved(const DeviceDetails &aDevice);

public slots:
    void onDeviceAdded(const DeviceDetails &aDevice);
    void onDeviceRemoved(const DeviceDetails &aDevice);

private:
    USBSubscriber *m_subscriber = nullptr;
    unsigned long m_handle = 0;
};
