#include "WatchConnectionFactory.h"

#include "ConnectionManager.h"
#include "CorvelUSBConnection.h"
#include "DeviceDetails.h"
#include "ISession.h"
#include "WatchID.h"

#include <QMutexLocker>
#include <QThread>

WatchConnectionFactory::WatchConnectionFactory()
    : mThread(new QThread)
{
    mThread->setObjectName(QStringLiteral("ConnectManager"));
    QObject::connect(mThread, &QThread::finished, mThread, &QObject::deleteLater);
    mThread->start(QThread::InheritPriority);
}

WatchConnectionFactory::~WatchConnectionFactory()
{
    // The thread deletes itself once its loop has ended; nothing waits for it here.
    mThread->exit(0);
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
