/*
 * Routes the arrival and removal of watches and of their storage to the handler of the watch
 * concerned, and creates that handler when a watch needs one. Events reach the slots through
 * queued connections, from the detectors and from the test watches alike. Events that come too
 * early are held in two places: m_deferred for a MUID whose handler is just being built, and
 * m_waitingDisks for storage that has no handler yet. setUp has to be called after construction,
 * since it starts the detection.
 */
#include "DeviceMaintainer.h"

#include "DeviceDetector.h"
#include "DeviceHandlers.h"
#include "IDeviceHandler.h"
#include "IDeviceHandlerFactory.h"
#include "Logger.h"
#include "MassStorageDetector.h"
#include "PendingUploadsStore.h"
#include "SystemConfig.h"
#include "TestWatches.h"

namespace {
constexpr int kDiskPassGapMs = 1000;

QString muidOf(const DeviceDetails &details)
{
    return SystemConfig::WStringToQString(details.serialNumber);
}
} // namespace

DeviceMaintainer::DeviceMaintainer(const QSharedPointer<DeviceDetector> &deviceDetector,
    const QSharedPointer<MassStorageDetector> &storageDetector, const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<IDeviceHandlerFactory> &factory, QObject *parent)
    : QObject(parent)
    , m_deviceDetector(deviceDetector)
    , m_storageDetector(storageDetector)
    , m_store(store)
    , m_factory(factory)
    , m_handlers(new DeviceHandlers(factory))
    , m_testWatches(new TestWatches(nullptr), &QObject::deleteLater)
    , m_diskTimer(new QTimer(this))
{
    m_diskTimer->setSingleShot(true);
    m_diskTimer->setInterval(kDiskPassGapMs);
    connect(m_diskTimer, &QTimer::timeout, this, &DeviceMaintainer::onAddStorageToHandler);

    // Either detector may be null and is then left out. Queued delivery runs the slots from this
    // object's event loop, even when a detector emits in another thread, and requires the argument
    // types to be known to Qt's meta-type system.
    if (m_deviceDetector) {
        connect(m_deviceDetector.data(), &DeviceDetector::deviceAdded, this, &DeviceMaintainer::onDeviceAdded,
            Qt::QueuedConnection);
        connect(m_deviceDetector.data(), &DeviceDetector::deviceRemoved, this, &DeviceMaintainer::onDeviceRemoved,
            Qt::QueuedConnection);
    }
    if (m_storageDetector) {
        connect(m_storageDetector.data(), &MassStorageDetector::storageAdded, this, &DeviceMaintainer::onStorageAdded,
            Qt::QueuedConnection);
        connect(m_storageDetector.data(), &MassStorageDetector::storageRemoved, this,
            &DeviceMaintainer::onStorageRemoved, Qt::QueuedConnection);
    }
}

// Deferred events are dropped, not run. The handlers are released before the factory that made
// them, and the detectors last.
DeviceMaintainer::~DeviceMaintainer()
{
    m_deferred.clear();
    m_waitingDisks.clear();
    m_testWatches.reset();
    m_handlers.reset();
    m_factory.reset();
    m_store.reset();
    m_storageDetector.reset();
    m_deviceDetector.reset();
}

void DeviceMaintainer::setUp(const QString &testWatchDir)
{
    if (m_store) {
        m_store->reload(QString());
        // Handlers for the MUIDs in the store are made before detection starts, so that events of
        // those watches find them in place.
        for (const QString &muid : m_store->getMUIDs()) {
            if (m_handlers->getHandlerForId(muid)) {
                Logger::LogError(0, "DeviceMaintainer::setUp",
                    QStringLiteral("Watch handler already exists - we don't expect to be recreating it."));
                continue;
            }
            handlerFor(muid);
        }
    }
    if (m_deviceDetector)
        m_deviceDetector->StartDeviceDetection();
    if (m_storageDetector)
        m_storageDetector->StartMassStorageDetection();
    setUpTest(testWatchDir);
}

// Sends test watches through the same slots as real ones. The connections are made before load(),
// so that what it reports is not missed; with an empty folder name neither happens.
void DeviceMaintainer::setUpTest(const QString &testWatchDir)
{
    if (testWatchDir.isEmpty())
        return;
    TestWatches *watches = m_testWatches.data();
    connect(watches, &TestWatches::deviceAdded, this, &DeviceMaintainer::onDeviceAdded, Qt::QueuedConnection);
    connect(watches, &TestWatches::deviceRemoved, this, &DeviceMaintainer::onDeviceRemoved, Qt::QueuedConnection);
    connect(watches, &TestWatches::storageAdded, this, &DeviceMaintainer::onStorageAdded, Qt::QueuedConnection);
    connect(watches, &TestWatches::storageRemoved, this, &DeviceMaintainer::onStorageRemoved, Qt::QueuedConnection);
    watches->load(testWatchDir);
}

QWeakPointer<IDeviceHandler> DeviceMaintainer::getHandlerForId(const QString &muid) const
{
    return m_handlers->getHandlerForId(muid);
}

QList<QString> DeviceMaintainer::listHandlerIds() const
{
    return m_handlers->listHandlerIds();
}

bool DeviceMaintainer::addTestWatch(const QString &id)
{
    Logger::LogInformation("DeviceMaintainer::addTestWatch", QStringLiteral("Adding: %1").arg(id));
    return m_testWatches->addWatch(id);
}

bool DeviceMaintainer::removeTestWatch(const QString &id)
{
    Logger::LogInformation("DeviceMaintainer::removeTestWatch", QStringLiteral("Removing: %1").arg(id));
    return m_testWatches->removeWatch(id);
}

QStringList DeviceMaintainer::listTestWatchIds() const
{
    return m_testWatches->getConnectedWatches();
}

// Handles the event at once unless deferIfBuilding has taken it. The closure holds its own copy of
// the details, because it may run long after this call; the three slots below work the same way.
void DeviceMaintainer::onDeviceAdded(const DeviceDetails &details)
{
    if (!deferIfBuilding(muidOf(details), [this, details] { handleDeviceAdded(details); }))
        handleDeviceAdded(details);
}

void DeviceMaintainer::onDeviceRemoved(const DeviceDetails &details)
{
    if (!deferIfBuilding(muidOf(details), [this, details] { handleDeviceRemoved(details); }))
        handleDeviceRemoved(details);
}

void DeviceMaintainer::onStorageAdded(const MassStorageInfo &info)
{
    if (!deferIfBuilding(info.serialNumber, [this, info] { handleStorageAdded(info); }))
        handleStorageAdded(info);
}

void DeviceMaintainer::onStorageRemoved(const MassStorageInfo &info)
{
    if (!deferIfBuilding(info.serialNumber, [this, info] { handleStorageRemoved(info); }))
        handleStorageRemoved(info);
}

// Makes one pass over the waiting disks and hands over those whose handler exists. The index moves
// on only past a disk that stays: with A, B and C waiting and a handler for B alone, B is taken
// out at index 1, C moves into its place and stays, and A and C wait for the next pass.
void DeviceMaintainer::onAddStorageToHandler()
{
    for (int i = 0; i < m_waitingDisks.size();) {
        const MassStorageInfo disk = m_waitingDisks.at(i);
        const QSharedPointer<IDeviceHandler> handler = m_handlers->getHandlerForId(disk.serialNumber).toStrongRef();
        if (!handler) {
            ++i;
            continue;
        }
        // Taken off the list before the handler is called, so that a pass started from within that
        // call cannot deliver the disk again.
        m_waitingDisks.removeAt(i);
        handler->onStorageAdded(disk);
    }
    // A countdown already running is left alone, so newly arriving disks do not push the next pass
    // back.
    if (!m_waitingDisks.isEmpty() && !m_diskTimer->isActive())
        m_diskTimer->start();
}

void DeviceMaintainer::handleDeviceAdded(const DeviceDetails &details)
{
    const QString muid = muidOf(details);
    Logger::LogInformation("DeviceMaintainer::onDeviceAdded", QStringLiteral("Device Added: %1").arg(muid));
    const QSharedPointer<IDeviceHandler> handler = handlerFor(muid);
    // The handler has been made by now, so a listener can look it up by MUID. The signal goes out
    // even when the factory gave no handler.
    emit deviceAdded(muid);
    if (handler)
        handler->onDeviceAdded(details);
}

void DeviceMaintainer::handleDeviceRemoved(const DeviceDetails &details)
{
    const QString muid = muidOf(details);
    Logger::LogInformation("DeviceMaintainer::onDeviceRemoved", QStringLiteral("Device Removed: %1").arg(muid));
    const QSharedPointer<IDeviceHandler> handler = m_handlers->getHandlerForId(muid).toStrongRef();
    // A removal does not create a handler: for an unknown MUID it ends here, without a signal.
    if (!handler)
        return;
    emit deviceRemoved(muid);
    handler->onDeviceRemoved(details);
}

void DeviceMaintainer::handleStorageAdded(const MassStorageInfo &info)
{
    Logger::LogInformation("DeviceMaintainer::onStorageAdded",
        QStringLiteral("Storage: %1, %2").arg(info.serialNumber, info.mountPath));
    // Each disk goes through the waiting list, and the pass below delivers it right away if the
    // handler exists. Storage alone never creates a handler, so a disk seen before its watch waits
    // here.
    m_waitingDisks.append(info);
    onAddStorageToHandler();
}

void DeviceMaintainer::handleStorageRemoved(const MassStorageInfo &info)
{
    Logger::LogInformation("DeviceMaintainer::onStorageRemoved",
        QStringLiteral("Storage: %1, %2").arg(info.serialNumber, info.mountPath));
    const QSharedPointer<IDeviceHandler> handler = m_handlers->getHandlerForId(info.serialNumber).toStrongRef();
    if (handler)
        handler->onStorageRemoved(info);
}

QSharedPointer<IDeviceHandler> DeviceMaintainer::handlerFor(const QString &muid)
{
    if (const QSharedPointer<IDeviceHandler> known = m_handlers->getHandlerForId(muid).toStrongRef())
        return known;
    // If building the handler runs a nested event loop, queued events for the same watch can
    // arrive before the handler is in the table. The mark makes deferIfBuilding hold them back.
    m_building.insert(muid);
    const QSharedPointer<IDeviceHandler> handler = m_handlers->getOrCreateHandler(muid).toStrongRef();
    m_building.remove(muid);
    // Run from the event loop and not here, so that the caller finishes first: handleDeviceAdded
    // still has to pass on the details before a deferred removal of the same watch may run.
    if (!m_deferred.isEmpty())
        QTimer::singleShot(0, this, &DeviceMaintainer::runDeferredEvents);
    return handler;
}

// Returns true when it has taken the event over. A MUID with older events still waiting counts as
// busy too: if a removal is deferred and an arrival comes after the build but before
// runDeferredEvents, the arrival joins the queue behind it instead of overtaking it.
bool DeviceMaintainer::deferIfBuilding(const QString &muid, std::function<void()> run)
{
    bool waiting = m_building.contains(muid);
    for (int i = 0; !waiting && i < m_deferred.size(); ++i)
        waiting = m_deferred.at(i).muid == muid;
    if (!waiting)
        return false;
    m_deferred.append({ muid, std::move(run) });
    return true;
}

void DeviceMaintainer::runDeferredEvents()
{
    // Events of MUIDs still being built stay; everything before them keeps its order.
    for (int i = 0; i < m_deferred.size();) {
        if (m_building.contains(m_deferred.at(i).muid)) {
            ++i;
            continue;
        }
        // Taken off the list before it runs, since the event may itself build a handler and so
        // change the list.
        const DeferredEvent event = m_deferred.takeAt(i);
        event.run();
        // Starts again from the front, because the positions may have shifted and a MUID skipped
        // earlier may be ready by now.
        i = 0;
    }
}
