#pragma once

#include "TestTimer.h"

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

using TestSupport::TestTimer;
