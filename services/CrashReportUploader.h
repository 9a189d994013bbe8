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
// (dumps, copies of the logs, a readable text of each new dump), sent when the user agrees,
// and deleted in every case. The application's state machine drives it: Init(), then
// IsCrashDataAvailable(); Upload() and FinishedUpload(), or not; CleanUp() last.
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

    QList<QString> collectedFiles() const { return mCollectedFiles; }
    QList<QString> readableReports() const { return mReadableReports; }

signals:
    void FinishedUpload();

public slots:
    void onMinidumpUploadFinished();

private:
    QSharedPointer<ConfigService> mConfiguration;
    QSharedPointer<CrashLogBundler> mBundler;
    QSharedPointer<MinidumpUploader> mUploader;
    QList<QString> mCollectedFiles;
    QList<QString> mReadableReports;
};
