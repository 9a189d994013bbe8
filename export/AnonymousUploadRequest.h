#pragma once

#include "handoff_export.h"

#include "FitnessDeviceInfo.h"
#include "RequestFailure.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QSslError>
#include <QString>

class ConfigService;
class INetworkReply;
class QTimer;

// Sends one file to the service's anonymous-upload endpoint as a plain POST of its bytes,
// without account tokens. The file has no metadata but its name, so the facts about the
// device, the application and the file travel in the upload name, which goes into the URL.
// The owner connects both signals, calls upload() once and deletes the request (deferred)
// after its one signal; deleting it earlier aborts the POST silently.
class HANDOFF_EXPORT AnonymousUploadRequest : public QObject
{
    Q_OBJECT

public:
    // The batch number drawn for a seed; the default draws the first number of a
    // std::minstd_rand seeded with it.
    using BatchNumberGenerator = quint32 (*)(quint32 seed);

    AnonymousUploadRequest(const QSharedPointer<ConfigService> &configService, const FitnessDeviceInfo &deviceInfo,
        const QString &fileId, const QByteArray &bytes, bool maskMuid, QObject *parent = nullptr);
    ~AnonymousUploadRequest() override;

    void upload();
    // The name the file is uploaded under (it goes into the URL's path).
    QString uploadName() const;
    // Empty until upload().
    QString getUrl() const { return iUrl; }
    // After anonymousUploadFailed: the failure (its kind and its words).
    RequestFailure failure() const { return iFailure; }

    QString makeDevInfoPrefixString() const;
    QString makeBatchId() const;
    static QString getProductId(const FitnessDeviceInfo &info);
    static QString getHardwareId(const FitnessDeviceInfo &info);
    static QString getSoftwareVersion(const FitnessDeviceInfo &info);
    static QString formatAppVersion(const QString &version);
    static QString formatOSVersion(const QString &version);
    // Upper case, a leading "0X" removed, "0" in front up to 8 characters.
    static QString formatId(const QString &id);

    // Tests fix the drawn number; null puts the default back.
    static void setBatchNumberGenerator(BatchNumberGenerator generator);

signals:
    void anonymousUploadDone(QString aUrl);
    void anonymousUploadFailed(QString aError, QString aUrl);

private slots:
    void onUploadDone();
    void onReplyError(QNetworkReply::NetworkError aError);
    void onSslErrors(QList<QSslError> aSslErrors);
    void onProgress();
    void onResending(int aResendSecs);
    void onTimedOut();

private:
    QString muidText() const;
    void reportFailure(const char *category, int type, const QString &report, const RequestFailure &shown);
    void dropReply();

    QSharedPointer<ConfigService> iConfigService;
    FitnessDeviceInfo iDeviceInfo;
    QString iDevInfoPrefix;
    QString iAppVersion;
    QString iOSVersion;
    QString iBatchId;
    QString iFileId;
    QByteArray iBytes;
    bool iMaskMuid;
    QString iUrl;
    QPointer<INetworkReply> iReply;
    // A POST whose answer stops coming must end: a stall fails as a network error.
    QTimer *iTimer;
    int iTimeoutMs = 0;
    // TLS errors came and were reported: the owner hears of one failure only.
    bool iSslErrorsReported = false;
    RequestFailure iFailure;
};
