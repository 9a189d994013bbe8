/*
 * Owns a USBSubscriber between start and stop and passes its arrivals and removals on as signals
 * of its own; the pointer doubles as the running flag, so a second start or stop does nothing.
 */
#include "DeviceDetector.h"

#include "USBSubscriber.h"

DeviceDetector::DeviceDetector(QObject *parent)
    : QObject(parent)
{ }

DeviceDetector::~DeviceDetector()
{
    delete m_subscriber;
}

void DeviceDetector::StartDeviceDetection()
{
    if (m_subscriber)
        return;
    m_subscriber = new USBSubscriber(this);
    // Both connections must stand before Subscribe, which already reports the watches that are
    // plugged in.
    connect(m_subscriber, &USBSubscriber::deviceAdded, this, &DeviceDetector::onDeviceAdded);
    connect(m_subscriber, &USBSubscriber::deviceRemoved, this, &DeviceDetector::onDeviceRemoved);
    m_subscriber->Subscribe(m_handle);
}

void DeviceDetector::StopDeviceDetection()
{
    if (!m_subscriber)
        return;
    m_subscriber->Unsubscribe();
    delete m_subscriber;
    m_subscriber = nullptr;
}

int DeviceDetector::ForwardEvent(void *event)
{
    return m_subscriber ? m_subscriber->HandleEvent(m_handle, event) : 0;
}

void DeviceDetector::onDeviceAdded(const DeviceDetails &aDevice)
{
    emit deviceAdded(aDevice);
}

void DeviceDetector::onDeviceRemoved(const DeviceDetails &aDevice)
{
    emit deviceRemoved(aDevice);
}
