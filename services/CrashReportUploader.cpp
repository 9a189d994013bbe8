#include "CrashReportUploader.h"

#include "ConfigService.h"
#include "CrashLogBundler.h"
#include "Logger.h"
#include "MinidumpUploader.h"
#include "SystemConfig.h"

#include <QFile>

CrashReportUploader::CrashReportUploader() = default;

CrashReportUploader::~CrashReportUploader() = default;

void CrashReportUploader::Init()
{
    mBundler.reset(new CrashLogBundler(SystemConfig::GetMinidumpPath(), SystemConfig::GetUserDataPath()));
    if (!mBundler->AreThereCrashDumpFiles())
        return;
    // Empty dumps are only logged: they stay collected and are deleted with the rest.
    mBundler->CheckForEmptyDumpFiles();
    // Copies already there were kept with a report that did not go: the logs of its crash,
    // which today's would replace.
    if (mBundler->GetDmpAndLogFilesInCrashDir().size() == mBundler->GetDumpFilesInCrashDir().size())
        mBundler->CopyLogFilesToCrashDir();
    mCollectedFiles = mBundler->GetDmpAndLogFilesInCrashDir();
    mReadableReports = mBundler->MakeReadableDumpFiles(SystemConfig::GetMinidumpDumpExePath(), QStringLiteral(".txt"));
}

bool CrashReportUploader::IsCrashDataAvailable() const
{
    return mBundler && mBundler->AreThereCrashDumpFiles();
}

void CrashReportUploader::Upload(const QSharedPointer<ConfigService> &configuration)
{
    Logger::LogInformation("CrashReportUploader::Upload", QString());
    mConfiguration = configuration;
    mUploadFailure.clear();
    // Released by deferred delete: the owner may clean up from within the uploader's own signal.
    mUploader.reset(new MinidumpUploader(mCollectedFiles, mConfiguration, QString(), QString()), &QObject::deleteLater);
    connect(mUploader.data(), &MinidumpUploader::finished, this, &CrashReportUploader::onMinidumpUploadFinished);
    mUploader->StartUpload();
}

void CrashReportUploader::onMinidumpUploadFinished(QString muid, bool ok)
{
    Q_UNUSED(muid);
    Logger::LogInformation("CrashReportUploader::onMinidumpUploadFinished", ok ? QString() : QStringLiteral("Not sent"));
    if (!ok && mUploader)
        mUploadFailure = mUploader->failure();
    emit FinishedUpload(ok);
}

void CrashReportUploader::releaseUpload()
{
    if (mUploader) {
        mUploader->disconnect(this);
        mUploader.reset();
    }
    mConfiguration.reset();
    mBundler.reset();
}

void CrashReportUploader::KeepForLater()
{
    releaseUpload();
    for (const QString &path : qAsConst(mReadableReports)) {
        Logger::LogInformation("CrashReportUploader::KeepForLater", QStringLiteral("Remove: %1").arg(path));
        QFile::remove(path);
    }
    // What stays is no longer this run's to delete.
    Logger::LogInformation("CrashReportUploader::KeepForLater", QStringLiteral("Kept: %1").arg(QStringList(mCollectedFiles).join(QLatin1String(", "))));
    mCollectedFiles.clear();
    mReadableReports.clear();
}

void CrashReportUploader::CleanUp()
{
    const char category[] = "CrashReportUploader::CleanUp";
    releaseUpload();
    for (const QString &path : mCollectedFiles + mReadableReports) {
        Logger::LogInformation(category, QStringLiteral("Remove: %1").arg(path));
        QFile::remove(path);
    }
}
