#pragma once

#include "DeviceDetails.h"
#include "MassStorageInfo.h"
#include "hearth_export.h"

#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>

class QFileSystemWatcher;

// Simulated watches of a test-watch folder, plugged and unplugged with the signals of the
// two device detectors.
class HEARTH_EXPORT TestWatches : public QObject
{
    Q_OBJECT

public:
    explicit TestWatches(QObject *parent = nullptr);
    ~TestWatches() override;

    void load(const QString &folder);
    bool addWatch(const QString &name);
    bool removeWatch(const QString &name);
    QStringList getAvailableWatches() const;
    QStringList getConnectedWatches() const;

    QString watchesDir() const;
    QString watchPath(const QString &name) const;
    DeviceDetails getDetailsForWatch(const QString &name) const;
    MassStorageInfo getStorageInfoForWatch(const QString &name) const;

signals:
    void deviceAdded(const DeviceDetails &details);
    void deviceRemoved(const DeviceDetails &details);
    void storageAdded(const MassStorageInfo &info);
    void storageRemoved(const MassStorageInfo &info);

public slots:
    void onDirectoryChanged(const QString &path);
    void onRebootWatchTimer();

private:
    QString m_folder;
    QSet<QString> m_connected;
    // Names found by load(); a name must be here before it can enter m_connected, and
    // disconnecting does not take it out.
    QSet<QString> m_available;
    // Null until load() is given a folder that is not empty.
    QSharedPointer<QFileSystemWatcher> m_watcher;
    // Removed watches waiting for their timer, oldest first.
    QStringList m_rebooting;
};
