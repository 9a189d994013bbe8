#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>
#include <QString>

class OrvaneUpdateManager;

// Offers the newer version; the download starts when the user asks for it. Whether the user
// may go on without it is known on entry: only a version below the configured minimum may not.
class HEARTH_EXPORT OrvaneUpdateAvailableState : public QState
{
    Q_OBJECT

public:
    explicit OrvaneUpdateAvailableState(QSharedPointer<OrvaneUpdateManager> updateManager, QState *parent = nullptr);
    ~OrvaneUpdateAvailableState() override;

    // Since the last entry: this version may not be used without the update.
    bool isRequired() const { return m_required; }

public slots:
    // Reaches the manager at any time; only while active does the state relay what follows.
    void onPerformOrvaneUpdate();
    // While active and the update is not required: the user goes on with this version.
    void onGoOn();

signals:
    void downloadStarted();
    void wentOn();
    void orvaneNotCompatible(QString aMinVer);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
    bool m_required = true;
};
