#pragma once

#include "errands_export.h"

#include "FirmwareUpdateInfo.h"
#include "FitnessDeviceInfo.h"
#include "INetworkRequestContainer.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class RequestFailure;

// Asks the web service which firmware is the latest for one watch and compares it with the
// watch's own firmware and BLE versions. Every accepted check ends with one firmwareCheck.
class ERRANDS_EXPORT FirmwareChecker : public QObject
{
    Q_OBJECT
public:
    explicit FirmwareChecker(QObject* parent = nullptr);
    ~FirmwareChecker() override;

    bool isChecking() const { return mChecking; }
    // Refused, without any signal, while a check runs.
    void checkFirmwareConfig(const QSharedPointer<ConfigService>& service, const FitnessDeviceInfo& info);

    // For checks started afterwards.
    static void setTimeoutSeconds(int secs);
    static void setNumNetworkRetries(int count);
    static int getTimeoutSeconds() { return sTimeoutSecs; }
    static int getNumNetworkRetries() { return sRetryCount; }

signals:
    void firmwareCheck(FirmwareUpdateInfo info);
    // The description could not be fetched; before that check's firmwareCheck.
    void uploadError(QString errorStr);

public slots:
    void onFirmwareConfigReply();

private:
    void doCheck();
    void parseFirmwareConfig(const QByteArray& body);
    bool isBLEUpdateRequired(unsigned int latestBle) const;
    void finished(bool ok);
    // shown: the failure as a person reads it.
    void report(int type, const QString &details, const RequestFailure &shown) const;

    static int sRetryCount;
    static int sTimeoutSecs;

    FitnessDeviceInfo mDeviceInfo;
    QSharedPointer<ConfigService> mConfigService;
    bool mChecking = false;
    INetworkRequestContainer mRequest;
    FirmwareUpdateInfo mInfo;
};
