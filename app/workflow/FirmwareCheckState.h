#pragma once

#include "FirmwareUpdateInfo.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>
#include <QString>

class ConfigService;
class FirmwareChecker;
class ProcessConfigServiceReply;
class WatchData;

// Asks which firmware the watch should run, keeps the answer for the update states, and gives
// one verdict: up to date, an update that may still be skipped, a required update, or failure.
class HEARTH_EXPORT FirmwareCheckState : public QState
{
    Q_OBJECT

public:
    FirmwareCheckState(const QSharedPointer<QString> &configUrl, const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<FirmwareUpdateInfo> &firmwareInfo, QState *parent = nullptr);
    ~FirmwareCheckState() override;

    // The service of the running check, for tests that see it released.
    QWeakPointer<ConfigService> checkService() const { return m_service; }

signals:
    void firmwareOK();
    void updateAvailable();
    void updateRequired();
    void checkFailed();
    void ConfigUnavailableTime(QString retryAt);
    void ConfigUnavailable();

public slots:
    void onCheckedFirmware(FirmwareUpdateInfo info);
    void DoCheck();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<FirmwareChecker> m_checker;
    QSharedPointer<FirmwareUpdateInfo> m_firmwareInfo;
    QSharedPointer<QString> m_configUrl;
    QSharedPointer<ProcessConfigServiceReply> m_reply;
    QSharedPointer<ConfigService> m_service;
};
