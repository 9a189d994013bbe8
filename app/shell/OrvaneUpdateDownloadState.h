#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class OrvaneUpdateManager;

// Follows the installer download: its percentage as the state's progress (indeterminate until
// the first bytes), and its outcome. A failed download ends on one of two signals, by whether
// this version may still be used.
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
    // The download failed; this version may go on being used.
    void orvaneUpdateDownloadFailed(QString aError);
    // The download failed and this version is below the configured minimum.
    void orvaneUpdateDownloadFailedBelowMinimum(QString aError);
    void orvaneNotCompatible(QString minimumVersion);
    void orvaneInstallerLaunched();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
};
