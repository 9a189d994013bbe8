#pragma once

#include "ErrorState.h"
#include "hearth_export.h"

#include <QDateTime>
#include <QSharedPointer>
#include <QString>

class OrvaneUpdateManager;

// The notice that newer versions need a newer operating system. Shown at most once in seven
// days per process, by whichever machine gets there first; in between it passes at once.
class HEARTH_EXPORT OrvaneUpdateOSUnsupportedState : public ErrorState
{
    Q_OBJECT

public:
    OrvaneUpdateOSUnsupportedState(
        const QString &id, const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent = nullptr);
    ~OrvaneUpdateOSUnsupportedState() override;

    // UTC time of the last showing in this process; null until the first. Never stored.
    static QDateTime mLastShown;

signals:
    void Continue();

protected:
    // The error state's bookkeeping first; its exit clears the detail again.
    void onEntry(QEvent *event) override;

private:
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
};
