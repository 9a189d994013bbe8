#include "WatchConnectionFactory.h"

#include "ConnectionManager.h"
#include "CorvelUSBConnection.h"
#include "DeviceDetails.h"
#include "ISession.h"
#include "WatchID.h"

#include "Logger.h"

#include <QMutexLocker>
#include <QThread>

namespace {
// The thread only hosts the watchdogs' timers: its loop ends as soon as their last slot returns.
constexpr unsigned long kThreadEndBoundMs = 5000;
}

WatchConnectionFactory::WatchConnectionFactory()
    : mThread(new QThread)
{
    mThread->setObjectName(QStringLiteral("ConnectManager"));
    mThread->start(QThread::InheritPriority);
}

WatchConnectionFactory::~WatchConnectionFactory()
{
    // The connections are gone (the sessions end first). The loop ends behind their managers'
    // deferred deletes, so that the timers those post run theirs as the thread finishes; a
    // delete posted while the thread finishes would never run. Waited for here: a thread left
    // to delete itself through the event loop is never deleted when it finishes after the last
    // loop has run, at exit.
    QThread *thread = mThread;
    auto *end = new QObject;
    end->moveToThread(thread);
    QMetaObject::invokeMethod(end, [end, thread] {
        delete end;
        thread->exit(0);
    }, Qt::QueuedConnection);
    if (mThread->wait(kThreadEndBoundMs)) {
        delete mThread;
        return;
    }
    Logger::LogWarning("WatchConnectionFactory::~WatchConnectionFactory",
        QStringLiteral("The ConnectManager thread did not end in time"));
    QObject::connect(mThread, &QThread::finished, mThread, &QObject::deleteLater);
}

void WatchConnectionFactory::setDebugLevel(int level)
{
    QMutexLocker locker(&mInfoLock);
    mInfo.debugLevel = level;
}

void WatchConnectionFactory::setSystemTestDir(const std::string &folder)
{
    QMutexLocker locker(&mInfoLock);
    mInfo.systemTestDir = folder;
}

IWatchConnection *WatchConnectionFactory::createConnection(const DeviceDetails &device, ISession *session)
{
    if (device.connectionKind != 0)
        return nullptr;
    IWatchConnection::Info info;
    {
        QMutexLocker locker(&mInfoLock);
        info = mInfo;
    }
    auto *manager = new ConnectionManager(session, mThread);
    return new CorvelUSBConnection(WatchID(device.serialNumber), manager, info);
}
