#pragma once

#include "DeviceDetails.h"
#include "MassStorageInfo.h"
#include "StateTransitionBlocker.h"
#include "hearth_export.h"

#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QWeakPointer>

class WatchStatus;

// One watch's handler as the shell, the windows and the step server see it.
class HEARTH_EXPORT IDeviceHandler : public QObject
{
    Q_OBJECT

public:
    explicit IDeviceHandler(QObject *parent = nullptr);
    ~IDeviceHandler() override;

    virtual QWeakPointer<const WatchStatus> getWatchStatus() const = 0;
    virtual bool isRebooting() const = 0;
    virtual bool isConnected() const = 0;

public slots:
    virtual void onDeviceAdded(const DeviceDetails &details) = 0;
    virtual void onDeviceRemoved(const DeviceDetails &details) = 0;
    virtual void onStorageAdded(const MassStorageInfo &info) = 0;
    virtual void onStorageRemoved(const MassStorageInfo &info) = 0;
    virtual void onInformationResponse(QJsonObject response) = 0;
    virtual void onRetryUploads() = 0;

signals:
    // A gated transition waits until the user interface releases the blocker.
    void stateTransitionPending(QSharedPointer<StateTransitionBlocker> blocker);
    // Answered through onInformationResponse().
    void requestInformation(QJsonObject req);
    void requestQuit();

    // Commands from the window's buttons (showLostStorage and golfGlobalUpdate come from
    // elsewhere).
    void skipFirmwareUpdate();
    void performFirmwareUpdate();
    void quitOrvaneUpdate();
    void performOrvaneUpdate();
    void performFactoryReset();
    void performDeviceReboot();
    void startRegistration();
    void resumeRegistration();
    void declineRegistration();
    void confirmDeclineRegistration();
    void performMusicScan();
    void skipMusicScan();
    void formatMusicVolume();
    void showLostStorage();
    void requestShowMusicPage();
    void ejectStorage();
    void performCustomRegister();
    void quitCustomRegister();
    void fixGolfMaps();
    void fixCourseIndex();
    void golfGlobalUpdate();
    void retryUploads();
    void continueFromError();
    void skipToCharging();
};
