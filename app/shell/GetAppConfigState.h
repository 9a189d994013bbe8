#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class ConfigService;
class ProcessConfigServiceReply;

// Fetches the application's configuration document on each entry and reports the outcome.
// Its service and reply processor are wired to it only while it is active, so a reply that
// arrives after the machine left reaches nobody.
class HEARTH_EXPORT GetAppConfigState : public HandlerState
{
    Q_OBJECT

public:
    GetAppConfigState(const QSharedPointer<ConfigService> &service, const QString &configUrl, QState *parent = nullptr);
    ~GetAppConfigState() override;

signals:
    void ConfigOK();
    void ConfigUnavailableTime(QString retryAt);
    void ConfigUnavailable();
    // Any failure to fetch: the application has no other configuration URL to fall back on.
    void ConfigFail();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<ConfigService> m_service;
    QString m_configUrl;
    QSharedPointer<ProcessConfigServiceReply> m_processor;
};
