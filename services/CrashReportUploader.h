#pragma once

#include "errands_export.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ConfigService;
class CrashLogBundler;
class MinidumpUploader;

// The crash data the crash handler left in the crash folder: found and prepared at start-up
// (the dumps, each with its own copies of the logs, and in the background a readable text of
// each dump) and sent when the user agrees.
// The application's state machine drives it: Init(), then IsCrashDataAvailable(); Upload() and
// FinishedUpload(), or not; last CleanUp(), which deletes what was gathered (sent, or declined),
// or KeepForLater() after a send that failed, so that the next start offers it again.
// A report is a dump and its log copies. Every start readies the folder with PrepareFolder()
// before it logs much or reaches the service, so a start that never gets to the offer still
// keeps each new dump's own logs and only the newest kKeptReports reports. Each report goes in
// its own batch of uploads, and one that went is deleted at once, so that a later offer does
// not send it again.
class ERRANDS_EXPORT CrashReportUploader : public QObject
{
    Q_OBJECT

public:
    // Enough to tell a fault that comes back from several; what is kept stays small on disk
    // and quick to send.
    static constexpr int kKeptReports = 5;

    CrashReportUploader();
    ~CrashReportUploader() override;

    // At a start, before the run writes more than its first lines: a dump without log copies
    // of its own gets copies of the logs as its run left them, log copies and texts of no dump
    // are removed, and only the newest kKeptReports reports stay.
    static void PrepareFolder();

    // Readies the folder as PrepareFolder() does and gathers the reports.
    void Init();
    // Valid after Init().
    bool IsCrashDataAvailable() const;
    // Sends the dumps and log copies, never the readable texts.
    void Upload(const QSharedPointer<ConfigService> &configuration);
    // Stops listening to a running upload and deletes what Init() gathered.
    void CleanUp();
    // Stops listening to a running upload and leaves the reports that did not go where they
    // are, for the next start; the readable texts are made again then.
    void KeepForLater();
    // After a FinishedUpload that did not send everything: why, as a person reads it.
    QString UploadFailure() const { return mUploadFailure; }
    // After FinishedUpload: the reports that went, and those kept for the next start.
    int SentCount() const { return mSentCount; }
    int NotSentCount() const { return mNotSentCount; }

    // The reports still held: each its dump, then its own log copies; the oldest crash first.
    QList<QStringList> reports() const { return mReports; }
    QList<QString> collectedFiles() const;
    QList<QString> readableReports() const { return mReadableReports; }
    // The readable texts are still being made.
    bool IsReading() const;

signals:
    // `sent`: every report reached the service.
    void FinishedUpload(bool sent);
    void ReadableReportsMade();

public slots:
    void onMinidumpUploadFinished(QString muid, bool ok);

private:
    void releaseUpload();

    QSharedPointer<ConfigService> mConfiguration;
    QSharedPointer<CrashLogBundler> mBundler;
    // One per report being sent, in the order of the reports.
    QList<QSharedPointer<MinidumpUploader>> mUploaders;
    QList<QStringList> mReports;
    QList<QString> mReadableReports;
    int mActiveUploads = 0;
    bool mAllSent = true;
    int mSentCount = 0;
    int mNotSentCount = 0;
    QString mUploadFailure;
};
