#pragma once

#include "IProxyTimer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The process's time zone for one scope.
class ZoneScope
{
public:
    explicit ZoneScope(const char *zone);
    ~ZoneScope();

private:
    bool m_had = false;
    QByteArray m_old;
};

// What OpenUrl hands to the desktop, for http, https, file and javascript, while it lives.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder();
    ~UrlRecorder() override;

    QStringList opened;

public slots:
    void open(const QUrl &url);
};

// A retry timer the test fires by hand; it only remembers what it was told.
class TestTimer : public Util::IProxyTimer
{
public:
    int interval() const override { return m_interval; }
    bool isActive() const override { return m_active; }
    bool isSingleShot() const override { return false; }
    int remainingTime() const override { return m_active ? m_interval : -1; }
    void setInterval(int msec) override { m_interval = msec; }
    void setSingleShot(bool) override {}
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

    void fire() { emit timeout(); }

    int starts = 0;

private:
    int m_interval = 0;
    bool m_active = false;
};
