#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class ConfigService;
class UsageDataSender;
class WatchData;

// Sends the watch's preferences with its device and application facts as usage data. Nothing
// goes out for a watch whose owner declined registration. The outcome is not looked at: the
// state always ends with done().
class HEARTH_EXPORT UploadUsageDataState : public HandlerState
{
    Q_OBJECT

public:
    UploadUsageDataState(const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~UploadUsageDataState() override;

signals:
    void done();

public slots:
    void onUsageDataSent(int result);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void releaseSender();

    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<UsageDataSender> m_sender;
    // The sender's request uses the service until it answers.
    QSharedPointer<ConfigService> m_service;
};
