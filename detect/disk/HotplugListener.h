#pragma once

#include "drivewatch_export.h"

#include <QMetaType>
#include <QObject>
#include <functional>
#include <map>
#include <string>

class QSocketNotifier;

// The key/value records of one kernel device event.
typedef std::map<std::string, std::string> HotplugEventAttrs;
Q_DECLARE_METATYPE(HotplugEventAttrs)

// The process's one source of kernel device events (uevents), shared by the watch and the
// watch-disk detectors. Created disabled; each readable notification reads one datagram and
// emits it as a map.
class DRIVEWATCH_EXPORT HotplugListener : public QObject
{
    Q_OBJECT

public:
    static HotplugListener *instance();

    explicit HotplugListener(QObject *parent = nullptr);
    // Listens on a socket opened elsewhere and takes it over (tests feed datagrams this way).
    HotplugListener(int socket, QObject *parent);
    ~HotplugListener() override;

    // Disabling drops nothing: datagrams wait in the socket until enabled again.
    void setEnabled(bool enabled);

signals:
    void hotplugEvents(const HotplugEventAttrs &attrs);

public slots:
    void checkEvents();

private:
    void watchSocket();

    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
};

// Runs `handle` on one event. An id in it that is no hexadecimal number is not from a device we
// know: the event is logged under `category` and dropped.
DRIVEWATCH_EXPORT void handleHotplugEvent(
    const char *category, const HotplugEventAttrs &attrs, const std::function<void(const HotplugEventAttrs &)> &handle);

// Opens the uevent netlink socket (all groups); its descriptor, or -1.
DRIVEWATCH_EXPORT int createNetlinkHotplugSocket();
DRIVEWATCH_EXPORT void closeNetlinkHotplugSocket(int socket);
// Receives one datagram into `attrs`; -1 when the receive failed, else the number of entries.
DRIVEWATCH_EXPORT int readNetlinkHotplugSocket(int socket, bool blocking, HotplugEventAttrs &attrs);
