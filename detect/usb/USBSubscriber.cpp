/*
 * Creates the detector with itself as the listener and relays what it reports: arrivals and
 * removals leave as Qt signals, log lines go to Logger converted from UTF-8. Startup already
 * reports the watches it finds, so receivers have to be connected before Subscribe to hear of
 * those.
 */
#include "USBSubscriber.h"

#include "DeviceDetectorUSB.h"
#include "Logger.h"

namespace {

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

USBSubscriber::USBSubscriber(QObject *parent)
    : QObject(parent)
{ }

USBSubscriber::~USBSubscriber()
{
    Unsubscribe();
}

void USBSubscriber::Subscribe(unsigned long)
{
    m_detector = new DeviceDetectorUSB(this);
    m_detector->Startup();
}

void USBSubscriber::Unsubscribe()
{
    // Makes a second call harmless, so Refresh and the destructor can call this whether or not a
    // detector exists.
    if (!m_detector)
        return;
    m_detector->Cleanup();
    // Deleted from the event loop, so a slot running inside one of the detector's own reports may
    // call this.
    m_detector->deleteLater();
    m_detector = nullptr;
}

void USBSubscriber::Refresh(unsigned long handle)
{
    Unsubscribe();
    Subscribe(handle);
}

int USBSubscriber::HandleEvent(unsigned long, void *)
{
    return 0;
}

void USBSubscriber::LogError(unsigned int code, const char *category, const std::string &text)
{
    Logger::LogError(code, category, fromUtf8(text));
}

void USBSubscriber::LogTrace(const char *category, const std::string &text)
{
    Logger::LogTrace(category, fromUtf8(text));
}

void USBSubscriber::LogInformation(const char *category, const std::string &text)
{
    Logger::LogInformation(category, fromUtf8(text));
}

void USBSubscriber::DeviceArrival(const DeviceDetails &details)
{
    emit deviceAdded(details);
}

void USBSubscriber::DeviceRemoval(const DeviceDetails &details)
{
    emit deviceRemoved(details);
}
