/*
 * Runs SessionManager and FilteredSessionManager against a directory that plays the watch, with a
 * subdirectory named after muid. plugIn() writes devinfo, builds the manager and its view and
 * waits for the connection; the file helpers work on the directory directly, without the session.
 */
#include "SimulatedWatch.h"

#include "DeviceDetails.h"
#include "FilteredSessionManager.h"
#include "SessionManager.h"
#include "SessionMetaTypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

namespace TestSupport {

namespace {

DeviceDetails deviceOf(const QString& muid)
{
    DeviceDetails watch;
    watch.serialNumber = muid.toStdWString();
    watch.connectionKind = 0;
    return watch;
}

} // namespace

SimulatedWatch::SimulatedWatch(const QString& muid)
    : muid(muid)
{
    registerSessionMetaTypes();
    QDir(root.path()).mkpath(muid);
}

SimulatedWatch::~SimulatedWatch()
{
    // The view was built on the manager, so it goes first. Pending deleteLater() calls are then
    // run here instead of waiting for another event-loop turn.
    view.reset();
    manager.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool SimulatedWatch::plugIn(const QByteArray& devinfo, int timeoutMs)
{
    root.write(muid + QStringLiteral("/devinfo"), devinfo);
    manager.reset(new SessionManager(nullptr));
    manager->onSystemTestDir(root.path().toStdString());
    view.reset(new FilteredSessionManager(manager, SessionID(muid.toStdWString()), nullptr));
    bool connected = false;
    QObject context;
    // Connected before onDeviceAdded(), so a signal emitted inside that call is not missed.
    // context is destroyed before connected on return, which ends the connection before the
    // lambda's reference dangles.
    QObject::connect(view.data(), &IFilteredSessionManager::sessionConnected, &context, [&connected] { connected = true; });
    view->onDeviceAdded(deviceOf(muid));
    return QTest::qWaitFor([&] { return connected; }, timeoutMs);
}

void SimulatedWatch::unplug()
{
    if (view)
        view->onDeviceRemoved(deviceOf(muid));
}

void SimulatedWatch::putFile(const QString& id, const QByteArray& bytes) const
{
    root.write(muid + QLatin1Char('/') + id, bytes);
}

QByteArray SimulatedWatch::file(const QString& id) const
{
    return root.read(muid + QLatin1Char('/') + id);
}

bool SimulatedWatch::holds(const QString& id) const
{
    return root.exists(muid + QLatin1Char('/') + id);
}

QStringList SimulatedWatch::fileIds() const
{
    static const QRegularExpression watchFile(QStringLiteral("^0x[0-9a-fA-F]{8}$"));
    QStringList ids = QDir(root.filePath(muid)).entryList(QDir::Files, QDir::Name);
    // devinfo lies in the same directory; the anchored pattern drops it and keeps names such as
    // 0x00910003.
    ids = ids.filter(watchFile);
    return ids;
}

} // namespace TestSupport
