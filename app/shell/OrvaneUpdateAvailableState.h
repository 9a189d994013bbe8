#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>
#include <QString>

class OrvaneUpdateManager;

// Offers the newer version; the download starts when the user asks for it.
class HEARTH_EXPORT OrvaneUpdateAvailableState : public QState
{
    Q_OBJECT

public:
    explicit OrvaneUpdateAvailableState(QSharedPointer<OrvaneUpdateManager> updateManager, QState *parent = nullptr);
    ~OrvaneUpdateAvailableState() override;

public slots:
    // Reaches the manager at any time; only while active does the state relay what follows.
    void onPerformOrvaneUpdate();

signals:
    void downloadStarted();
    void orvaneNotCompatible(QString aMinVer);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
};
