/*
 * Bridges the watch detector to Qt: the detector calls this object as its listener, and the object
 * emits signals in turn. Subscribe starts a detector, Unsubscribe ends it, and Refresh does one
 * after the other, which scans the connected watches anew.
 */
#pragma once

#include "IDeviceListener.h"
#include "portwatch_export.h"

#include <QObject>

class DeviceDetectorUSB;

// Owns the platform detector and turns its callbacks into Qt signals.
class PORTWATCH_EXPORT USBSubscriber : public QObject, public IDeviceListener
{
    Q_OBJECT

public:
    explicit USBSubscriber(QObject *parent = nullptr);
    ~USBSubscriber() override;

    void Subscribe(unsigned long handle);
    void Unsubscribe();
    void Refresh(unsigned long handle);
    int HandleEvent(unsigned long handle, void *event);

    void LogError(unsigned int code, const char *category, const std::string &text) override;
    void LogTrace(const char *category, const std::string &text) override;
    void LogInformation(const char *category, const std::string &text) override;
    void DeviceArrival(const DeviceDetails &details) override;
    void DeviceRemoval(const DeviceDetails &details) override;

signals:
    void deviceAdded(const DeviceDetails &aDevice);
    void deviceRemoved(const DeviceDetails &aDevice);

private:
    // Null while not subscribed; Unsubscribe, which the destructor also calls, releases it.
    DeviceDetectorUSB *m_detector = nullptr;
};
