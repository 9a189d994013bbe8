#pragma once

#include "errands_export.h"

#include "FitnessDeviceInfo.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConfigService;

// Sends local files (crash dumps, log copies, the support archive) to the anonymous upload
// endpoint, each compressed whole in its own request, all at once, and reports once when every
// started upload has ended. One object serves one run: connect finished, call StartUpload().
class ERRANDS_EXPORT MinidumpUploader : public QObject
{
    Q_OBJECT

public:
    // With the connected watch's identity.
    MinidumpUploader(QList<QString> files, const QSharedPointer<ConfigService> &configuration,
        const FitnessDeviceInfo *info, QObject *parent = nullptr);
    // Without a watch: a made-up identity, whose MUID (unless one is given) is the same for
    // the whole process.
    MinidumpUploader(QList<QString> files, const QSharedPointer<ConfigService> &configuration, QString productId,
        QString muid, QObject *parent = nullptr);
    ~MinidumpUploader() override;

    // Before StartUpload(): the identity's connect time, which names the batch the uploads
    // belong to, so that runs made at the same second stay apart.
    void setConnectTime(long secs) { mIdentity.setConnectTime(secs); }
    void StartUpload();
    const FitnessDeviceInfo &identity() const { return mIdentity; }
    // After a finished that was not ok: why, as a person reads it (the first failed upload's,
    // or that nothing could be read to send).
    QString failure() const { return mFailure; }
    // The same failure as Log.txt reports it.
    QString failureReport() const { return mFailureReport; }

signals:
    void finished(QString muid, bool ok, QList<QString> uploadList);

public slots:
    void onDoneUpload(const QString &aText);
    void onFailedUpload(const QString &aError, const QString &aUrl);

private:
    void checkFinished();
    // The request that sent its one end signal goes.
    void releaseEndedRequest();
    QString muidText() const;

    QList<QString> mFiles;
    QSharedPointer<ConfigService> mConfiguration;
    FitnessDeviceInfo mIdentity;
    int mActiveUploads = 0;
    bool mOk = true;
    QString mFailure;
    QString mFailureReport;
};
