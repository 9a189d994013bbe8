#pragma once

#include "IProxyTimer.h"

namespace TestSupport {

// A timer handed in where code takes an Util::IProxyTimer, which the test fires by hand; it
// only remembers what it was told.
class TestTimer : public Util::IProxyTimer
{
public:
    int interval() const override { return m_interval; }
    bool isActive() const override { return m_active; }
    bool isSingleShot() const override { return m_singleShot; }
    int remainingTime() const override { return m_active ? m_interval : -1; }
    void setInterval(int msec) override { m_interval = msec; }
    void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }
    void setTimerType(Qt::TimerType) override {}
    int timerId() const override { return m_active ? 1 : -1; }
    Qt::TimerType timerType() const override { return Qt::CoarseTimer; }
    void start(int msec) override
    {
        m_interval = msec;
        start();
    }
    void start() override
    {
        m_active = true;
        ++starts;
    }
    void stop() override { m_active = false; }

    // As the timer's own timeout: a single-shot one is no longer active.
    void fire()
    {
        if (m_singleShot)
            m_active = false;
        emit timeout();
    }

    int starts = 0;

private:
    int m_interval = 0;
    bool m_active = false;
    bool m_singleShot = false;
};

} // namespace TestSupport
