#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class OrvaneUpdateManager;

// Follows the installer download: its percentage as the state's progress, and its outcome.
class HEARTH_EXPORT OrvaneUpdateDownloadState : public HandlerState
{
    Q_OBJECT

public:
    explicit OrvaneUpdateDownloadState(QSharedPointer<OrvaneUpdateManager> updateManager, QState *parent = nullptr);
    ~OrvaneUpdateDownloadState() override;

public slots:
    void onOrvaneUpdateDownloaded();
    void onOrvaneUpdateDownloadFailed(QString aError);
    void onOrvaneNotCompatible(QString minimumVersion);
    void onOrvaneUpdateDownloadProgress(int percent);

signals:
    void orvaneUpdateDownloaded();
    void orvaneUpdateDownloadFailed(QString aError);
    void orvaneNotCompatible(QString minimumVersion);
    void orvaneInstallerLaunched();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
};
