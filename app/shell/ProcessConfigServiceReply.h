#pragma once

#include "hearth_export.h"

#include <QObject>
#include <QString>

// Turns a configuration service's configServiceReply(bool) into one of five outcomes. The
// replying service is read from the signal's sender, so the slot works only through a
// connection to ConfigService::configServiceReply. Nothing is kept between replies.
class HEARTH_EXPORT ProcessConfigServiceReply : public QObject
{
    Q_OBJECT

public:
    explicit ProcessConfigServiceReply(QObject *parent = nullptr);

    // Earliest retry after a 503, in seconds, whatever shorter wait the service asks for.
    static constexpr int kMinRetrySecs = 300;

public slots:
    void onConfigServiceReply(bool ok);

signals:
    void ConfigOK();
    // The local time to try again, in the current locale's short date-and-time format.
    void ConfigUnavailableTime(QString retryAt);
    void ConfigUnavailable();
    // Fetching failed from a configuration URL other than the built-in default one.
    void ConfigTryReset();
    // Fetching failed from the built-in default configuration URL.
    void ConfigFail();
};
