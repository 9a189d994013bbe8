#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class ConfigService;
class OrvaneUpdateManager;
class WatchData;

// Starts this handler's update check and relays the manager's verdict. The verdict comes once
// every registered handler has answered; only check states active at that moment hear it.
class HEARTH_EXPORT OrvaneUpdateCheckState : public HandlerState
{
    Q_OBJECT

public:
    // The application's form: its own id ("Application") and configuration service.
    OrvaneUpdateCheckState(const QString &id, const QSharedPointer<ConfigService> &service,
        const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent = nullptr);
    // A watch's form: the watch's MUID; its configuration service is looked up on each entry.
    OrvaneUpdateCheckState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent = nullptr);
    ~OrvaneUpdateCheckState() override;

public slots:
    void onOrvaneCompatible();
    void onOrvaneUpdateRequired();
    void onOrvaneNotCompatible(QString minimumVersion);

signals:
    void orvaneCompatible();
    void orvaneUpdateRequired();
    void orvaneNotCompatible(QString minimumVersion);
    void orvaneUnsupportedOS();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QString m_id;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
    QSharedPointer<ConfigService> m_service;
};
