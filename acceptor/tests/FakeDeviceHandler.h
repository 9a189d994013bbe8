/*
 * Stands in for a device handler with a status and a reboot flag that a test sets directly, while
 * device, storage and upload events do nothing.
 */
#pragma once

#include "IDeviceHandler.h"
#include "WatchStatus.h"

#include <QSharedPointer>

// A handler as the test context sees one: a status and whether it reboots.
class FakeHandler : public IDeviceHandler
{
public:
    explicit FakeHandler(const QString &muid) { status->setMuID(muid); }

    // Callers get a weak pointer, which expires with this handler unless the test keeps its own
    // copy of `status`.
    QWeakPointer<const WatchStatus> getWatchStatus() const override { return status; }
    bool isRebooting() const override { return rebooting; }
    bool isConnected() const override { return true; }
    void onDeviceAdded(const DeviceDetails &) override {}
    void onDeviceRemoved(const DeviceDetails &) override {}
    void onStorageAdded(const MassStorageInfo &) override {}
    void onStorageRemoved(const MassStorageInfo &) override {}
    void onInformationResponse(QJsonObject) override {}
    void onRetryUploads() override {}

    QSharedPointer<WatchStatus> status{new WatchStatus};
    bool rebooting = false;
};
