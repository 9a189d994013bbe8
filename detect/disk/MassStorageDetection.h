#pragma once

#include "HotplugListener.h"
#include "MassStorageInfo.h"
#include "drivewatch_export.h"

#include <QMap>
#include <QObject>
#include <QVector>
#include <string>

class IMassStorageListener;

// The Linux watch-disk detector: finds the watch disks already mounted, then follows the
// kernel's device events.
class DRIVEWATCH_EXPORT MassStorageDetection : public QObject
{
    Q_OBJECT

public:
    // Seconds to wait after a disk's "add" event for the desktop to mount it.
    static unsigned int sMountWaitSecs;

    MassStorageDetection(unsigned long handle, IMassStorageListener *listener);
    ~MassStorageDetection() override;

    void start();
    // Stops listening; the shared listener stays enabled for the watch detector.
    void stop();
    bool findVolumes(QVector<MassStorageInfo> &found);

public slots:
    void onHotplugEvents(const HotplugEventAttrs &attrs);

private:
    void handleEvent(const HotplugEventAttrs &attrs);

    IMassStorageListener *m_listener;
    // Device node to the mount path found for it, consulted on removal.
    QMap<std::string, QString> m_mountPaths;
};
