/*
 * Folders named SYSTEST* act as watches: load() collects them, and adding or removing one emits
 * the signals a real device would cause. A file REBOOT put into a connected watch's folder starts
 * a simulated reboot, in which the watch is removed at once and added again by a timer. Receivers
 * must be connected before load(), which already announces the watches marked for autostart.
 */
#include "TestWatches.h"

#include "Logger.h"
#include "SystemConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace {
constexpr uint64_t kVendorId = 0x1390;
constexpr uint64_t kProductId = 0x7474;
constexpr uint64_t kSelvarProductId = 0x7475;
constexpr int kRebootGapMs = 2000;
} // namespace

TestWatches::TestWatches(QObject *parent)
    : QObject(parent)
{
}

TestWatches::~TestWatches() = default;

void TestWatches::load(const QString &folder)
{
    m_folder = QDir::cleanPath(folder);
    // Without a folder no watcher is made and no name becomes available, so addWatch() returns
    // before it needs the watcher.
    if (m_folder.isEmpty())
        return;

    m_watcher.reset(new QFileSystemWatcher);
    connect(m_watcher.data(), &QFileSystemWatcher::directoryChanged, this, &TestWatches::onDirectoryChanged);

    const QStringList names = QDir(m_folder).entryList({ QStringLiteral("SYSTEST*") }, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        m_available.insert(name);
        if (QFileInfo::exists(watchPath(name) + QStringLiteral("/autostart"))) {
            Logger::LogInformation("TestWatches::load", QStringLiteral("Autostart: %1").arg(name));
            addWatch(name);
        }
    }
}

bool TestWatches::addWatch(const QString &name)
{
    // Names get in through load() alone and stay after a removal, which is what lets a rebooted
    // watch come back.
    if (!m_available.contains(name)) {
        Logger::LogInformation("TestWatches::addWatch", QStringLiteral("%1 not available").arg(name));
        return false;
    }
    Logger::LogInformation("TestWatches::addWatch", QStringLiteral("Adding: %1").arg(name));
    m_watcher->addPath(watchPath(name));
    // Sent before the name counts as connected: a slot that asks getConnectedWatches() here does
    // not find it yet.
    emit deviceAdded(getDetailsForWatch(name));
    m_connected.insert(name);
    const MassStorageInfo disk = getStorageInfoForWatch(name);
    // A watch without a MassStorage folder is a device with no disk, so no storage signal is sent.
    if (QFileInfo::exists(disk.mountPath))
        emit storageAdded(disk);
    return true;
}

bool TestWatches::removeWatch(const QString &name)
{
    if (!m_connected.contains(name)) {
        Logger::LogInformation("TestWatches::removeWatch", QStringLiteral("%1 not connected").arg(name));
        return false;
    }
    Logger::LogInformation("TestWatches::removeWatch", QStringLiteral("Removing: %1").arg(name));
    if (m_watcher)
        m_watcher->removePath(watchPath(name));
    emit deviceRemoved(getDetailsForWatch(name));
    m_connected.remove(name);
    const MassStorageInfo disk = getStorageInfoForWatch(name);
    if (QFileInfo::exists(disk.mountPath))
        emit storageRemoved(disk);
    return true;
}

QStringList TestWatches::getAvailableWatches() const
{
    return m_available.values();
}

QStringList TestWatches::getConnectedWatches() const
{
    return m_connected.values();
}

QString TestWatches::watchesDir() const
{
    return m_folder;
}

QString TestWatches::watchPath(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

DeviceDetails TestWatches::getDetailsForWatch(const QString &name) const
{
    DeviceDetails details;
    details.serialNumber = SystemConfig::QStringToWString(name);
    details.vendorId = kVendorId;
    // The marker is looked up at each call, so it must stay unchanged while the watch is connected
    // for the removal to report the same product as the arrival.
    details.productId = QFileInfo::exists(watchPath(name) + QStringLiteral("/SELVAR")) ? kSelvarProductId : kProductId;
    details.connectionKind = 0;
    return details;
}

MassStorageInfo TestWatches::getStorageInfoForWatch(const QString &name) const
{
    MassStorageInfo info;
    info.serialNumber = name;
    info.volumeLabel = name;
    info.mountPath = watchPath(name) + QStringLiteral("/MassStorage/");
    return info;
}

void TestWatches::onDirectoryChanged(const QString &path)
{
    const QString flag = path + QStringLiteral("/REBOOT");
    // Other changes in the folder are reported too and end here.
    if (!QFileInfo::exists(flag))
        return;
    const QString name = QFileInfo(path).fileName();
    removeWatch(name);
    // Deleted after removeWatch() has stopped watching the folder. A flag left behind would start
    // another reboot at the next change there.
    QFile::remove(flag);
    m_rebooting.append(name);
    // Each reboot gets its own timer of equal length, so names come back in the order they went:
    // removed at 0 and 500 ms, they return at about 2000 and 2500 ms.
    QTimer::singleShot(kRebootGapMs, Qt::PreciseTimer, this, &TestWatches::onRebootWatchTimer);
}

void TestWatches::onRebootWatchTimer()
{
    if (!m_rebooting.isEmpty())
        addWatch(m_rebooting.takeFirst());
}
