/*
 * Lets code written against IProxyTimer run on a real Qt timer: calls go in through the overrides,
 * and expiry comes back through the inherited timeout().
 */
#pragma once

#include "IProxyTimer.h"
#include "bedrock_export.h"

#include <QSharedPointer>

class QTimer;

namespace Util {

// Forwards every operation to a QTimer of its own and re-emits its timeout().
class BEDROCK_EXPORT QProxyTimer : public IProxyTimer
{
    Q_OBJECT

public:
    explicit QProxyTimer(QObject *parent = nullptr);
    ~QProxyTimer() override;

    int interval() const override;
    bool isActive() const override;
    bool isSingleShot() const override;
    int remainingTime() const override;
    void setInterval(int msec) override;
    void setSingleShot(bool singleShot) override;
    void setTimerType(Qt::TimerType type) override;
    int timerId() const override;
    Qt::TimerType timerType() const override;

public slots:
    void start(int msec) override;
    void start() override;
    void stop() override;

private:
    // Filled in the constructor and not replaced afterwards, so the methods use it without a null
    // check.
    QSharedPointer<QTimer> m_timer;
};

} // namespace Util
