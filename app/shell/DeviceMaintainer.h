/*
 * Stands between the device and storage detectors and the handlers kept per MUID. Detector events
 * enter through the public slots, which have private counterparts for the handling itself; an
 * event whose MUID has a handler under construction is parked and replayed later. The set of MUIDs
 * being built and the list of parked events work as a pair, so a change to one has to keep the
 * other in step.
 */
#pragma once

#include "DeviceDetails.h"
#include "MassStorageInfo.h"
#include "hearth_export.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>
#include <QWeakPointer>

#include <functional>

// Declarations are enough here: a QSharedPointer keeps the deleter it was created with, so only
// code that makes or uses these objects needs their full types.
class DeviceDetector;
class DeviceHandlers;
class IDeviceHandler;
class IDeviceHandlerFactory;
class MassStorageDetector;
class PendingUploadsStore;
class TestWatches;

// Turns the detectors' events into per-watch handlers and hands each event to its watch's
// handler.
class HEARTH_EXPORT DeviceMaintainer : public QObject
{
    Q_OBJECT

public:
    DeviceMaintainer(const QSharedPointer<DeviceDetector> &deviceDetector,
        const QSharedPointer<MassStorageDetector> &storageDetector, const QSharedPointer<PendingUploadsStore> &store,
        const QSharedPointer<IDeviceHandlerFactory> &factory, QObject *parent = nullptr);
    ~DeviceMaintainer() override;

    void setUp(const QString &testWatchDir);
    void setUpTest(const QString &testWatchDir);

    // The weak reference does not keep the handler alive: take a strong one for each use and
    // expect null.
    QWeakPointer<IDeviceHandler> getHandlerForId(const QString &muid) const;
    QList<QString> listHandlerIds() const;
    bool addTestWatch(const QString &id);
    bool removeTestWatch(const QString &id);
    QStringList listTestWatchIds() const;

signals:
    void deviceAdded(QString muid);
    void deviceRemoved(QString muid);

public slots:
    void onDeviceAdded(const DeviceDetails &details);
    void onDeviceRemoved(const DeviceDetails &details);
    void onStorageAdded(const MassStorageInfo &info);
    void onStorageRemoved(const MassStorageInfo &info);
    void onAddStorageToHandler();

private:
    struct DeferredEvent {
        QString muid;
        std::function<void()> run;
    };

    void handleDeviceAdded(const DeviceDetails &details);
    void handleDeviceRemoved(const DeviceDetails &details);
    void handleStorageAdded(const MassStorageInfo &info);
    void handleStorageRemoved(const MassStorageInfo &info);
    QSharedPointer<IDeviceHandler> handlerFor(const QString &muid);
    // A handler's construction runs a nested event loop: events of its MUID that arrive
    // meanwhile wait until the handler is in the table, then run in order.
    bool deferIfBuilding(const QString &muid, std::function<void()> run);
    void runDeferredEvents();

    QSharedPointer<DeviceDetector> m_deviceDetector;
    QSharedPointer<MassStorageDetector> m_storageDetector;
    QSharedPointer<PendingUploadsStore> m_store;
    QSharedPointer<IDeviceHandlerFactory> m_factory;
    QSharedPointer<DeviceHandlers> m_handlers;
    QSharedPointer<TestWatches> m_testWatches;
    QList<MassStorageInfo> m_waitingDisks;

    QTimer *m_diskTimer;
    QSet<QString> m_building;
    // One list for all MUIDs, which keeps the order of arrival.
    QList<DeferredEvent> m_deferred;
};
