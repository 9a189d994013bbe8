#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>

class WatchData;

// Sends golf watches to the course step and every other watch straight on.
class HEARTH_EXPORT IsGolfState : public QState
{
    Q_OBJECT

public:
    IsGolfState(const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~IsGolfState() override;

signals:
    void IsGolf();
    void NotGolf();

protected:
    void onEntry(QEvent *event) override;

private:
    QSharedPointer<WatchData> m_watchData;
};
