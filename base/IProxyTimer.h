#pragma once

#include "bedrock_export.h"

#include <QObject>

namespace Util {

// A timer handed in from outside instead of owned, so that a test can drive it by hand.
class BEDROCK_EXPORT IProxyTimer : public QObject
{
    Q_OBJECT

public:
    explicit IProxyTimer(QObject *parent = nullptr);
    ~IProxyTimer() override;

    virtual int interval() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isSingleShot() const = 0;
    virtual int remainingTime() const = 0;
    virtual void setInterval(int msec) = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    virtual void setTimerType(Qt::TimerType type) = 0;
    virtual int timerId() const = 0;
    virtual Qt::TimerType timerType() const = 0;

public slots:
    virtual void start(int msec) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void timeout();
};

} // namespace Util
