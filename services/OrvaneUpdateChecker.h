#pragma once

#include "INetworkRequestContainer.h"
#include "OrvaneUpdateInfo.h"
#include "errands_export.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;

// One application update check: fetches the update description named by the configuration
// service, picks the installer that fits this system and reports it as one OrvaneUpdateInfo.
class ERRANDS_EXPORT OrvaneUpdateChecker : public QObject
{
    Q_OBJECT

public:
    explicit OrvaneUpdateChecker(QObject *parent = nullptr);
    ~OrvaneUpdateChecker() override;

    // Refused while a check runs; every check ends with one orvaneUpdateCheck.
    virtual void checkOrvaneUpdate(ConfigService *configService);

    bool isChecking() const { return mChecking; }
    // Ends a running check without a report (its owner has moved on).
    void cancel();

    static void setNumNetworkRetries(int count);
    static void setTimeoutSeconds(int secs);
    static int getNumNetworkRetries();
    static int getTimeoutSeconds();

    bool parseConfig(const QByteArray &xml);
    bool parseLegacyConfig(const QByteArray &xml);

signals:
    void orvaneUpdateCheck(OrvaneUpdateInfo info);
    // Before the report of a check whose fetch failed.
    void uploadError(QString errorStr);

public slots:
    void onConfigReply();

protected:
    void doCheck();
    void finished(bool ok);

private:
    QString serviceUrl() const;

    static int sRetryCount;
    static int sTimeoutSecs;

    // Not owned; guarded, since the owner may let the service go while a reply is queued.
    QPointer<ConfigService> mConfigService;
    QString mCurrentVersion;
    bool mChecking = false;
    INetworkRequestContainer mRequest;
    OrvaneUpdateInfo mInfo;
};
