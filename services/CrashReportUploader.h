#pragma once

#include "errands_export.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class CrashLogBundler;
class MinidumpUploader;

// The crash data the crash handler left in the crash folder: found and prepared at start-up
// (dumps, copies of the logs, a readable text of each new dump) and sent when the user agrees.
// The application's state machine drives it: Init(), then IsCrashDataAvailable(); Upload() and
// FinishedUpload(), or not; last CleanUp(), which deletes what was gathered (sent, or declined),
// or KeepForLater() after a send that failed, so that the next start offers it again.
class ERRANDS_EXPORT CrashReportUploader : public QObject
{
    Q_OBJECT

public:
    CrashReportUploader();
    ~CrashReportUploader() override;

    void Init();
    // Valid after Init().
    bool IsCrashDataAvailable() const;
    // Sends the dumps and log copies, never the readable texts.
    void Upload(const QSharedPointer<ConfigService> &configuration);
    // Stops listening to a running upload and deletes what Init() gathered.
    void CleanUp();
    // Stops listening to a running upload and leaves the dumps and log copies where they are,
    // for the next start; the readable texts are made again then.
    void KeepForLater();
    // After a FinishedUpload that did not send everything: why, as a person reads it.
    QString UploadFailure() const { return mUploadFailure; }

    QList<QString> collectedFiles() const { return mCollectedFiles; }
    QList<QString> readableReports() const { return mReadableReports; }

signals:
    // `sent`: every file reached the service.
    void FinishedUpload(bool sent);

public slots:
    void onMinidumpUploadFinished(QString muid, bool ok);

private:
    void releaseUpload();

    QSharedPointer<ConfigService> mConfiguration;
    QSharedPointer<CrashLogBundler> mBundler;
    QSharedPointer<MinidumpUploader> mUploader;
    QList<QString> mCollectedFiles;
    QList<QString> mReadableReports;
    QString mUploadFailure;
};
