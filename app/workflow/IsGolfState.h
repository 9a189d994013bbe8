#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>

class WatchData;

// Tells golf watches from the others.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT IsGolfState : public QState
{
    Q_OBJECT

public:
    IsGolfState(const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~IsGolfState() override;

signals:
    void IsGolf();
    void NotGolf();

private:
    QSharedPointer<WatchData> m_watchData;
};
