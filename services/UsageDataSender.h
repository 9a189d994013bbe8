#pragma once

#include "errands_export.h"

#include "INetworkRequestContainer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class FitnessDeviceInfo;
class Preferences;

// Sends one watch's preferences document with the watch's device fields to the service's
// activity-upload address as usage data, without account authorisation. The outcome is
// dataSent(code): 0, the reply's network error, 4 when no reply came at all, or
// QNetworkReply::UnknownContentError when the document could not be serialised.
class ERRANDS_EXPORT UsageDataSender : public QObject
{
    Q_OBJECT

public:
    explicit UsageDataSender(QObject *parent = nullptr);
    ~UsageDataSender() override;

    void Send(const ConfigService *service, const QString &version, const Preferences &preferences,
        const FitnessDeviceInfo &info, bool populateExporters);

    // 40 s and 3 unless set (tests shorten them).
    static void setTimeoutSecs(int secs);
    static int timeoutSecs();
    static void setRetryCount(int count);
    static int retryCount();

signals:
    void dataSent(int code);

public slots:
    void onSentUsageData();

protected:
    virtual bool serialise(const Preferences &preferences, QByteArray &data) const;

private:
    QByteArray mData;
    QString mMUID;
    INetworkRequestContainer mRequest;
    // Requests replaced by a later Send: their replies are refused, and they go with this object.
    QList<QPointer<QObject>> mReplaced;
};
