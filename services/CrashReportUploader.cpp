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
    // Released by deferred delete: the owner may clean up from within the uploader's own signal.
    mUploader.reset(new MinidumpUploader(mCollectedFiles, mConfiguration, QString(), QString()), &QObject::deleteLater);
    connect(mUploader.data(), &MinidumpUploader::finished, this, &CrashReportUploader::onMinidumpUploadFinished);
    mUploader->StartUpload();
}

void CrashReportUploader::onMinidumpUploadFinished()
{
    Logger::LogInformation("CrashReportUploader::onMinidumpUploadFinished", QString());
    emit FinishedUpload();
}

void CrashReportUploader::CleanUp()
{
    const char category[] = "CrashReportUploader::CleanUp";
    if (mUploader) {
        mUploader->disconnect(this);
        mUploader.reset();
    }
    mConfiguration.reset();
    mBundler.reset();
    for (const QString &path : mCollectedFiles + mReadableReports) {
        Logger::LogInformation(category, QStringLiteral("Remove: %1").arg(path));
        QFile::remove(path);
    }
}
