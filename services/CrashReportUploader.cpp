#include "CrashReportUploader.h"

#include "ConfigService.h"
#include "CrashLogBundler.h"
#include "Logger.h"
#include "MinidumpUploader.h"
#include "SystemConfig.h"
#include "Time.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

void removeFiles(const char *category, const QStringList &paths)
{
    for (const QString &path : paths) {
        Logger::LogInformation(category, QStringLiteral("Remove: %1").arg(path));
        QFile::remove(path);
    }
}

// Oldest crash first: a dump is written once, when its run crashed.
QStringList byCrashTime(QStringList dumps)
{
    std::stable_sort(dumps.begin(), dumps.end(), [](const QString &a, const QString &b) {
        const QDateTime atA = QFileInfo(a).lastModified();
        const QDateTime atB = QFileInfo(b).lastModified();
        return atA != atB ? atA < atB : a < b;
    });
    return dumps;
}

} // namespace

CrashReportUploader::CrashReportUploader() = default;

CrashReportUploader::~CrashReportUploader() = default;

void CrashReportUploader::Init()
{
    const char category[] = "CrashReportUploader::Init";
    if (mBundler)
        mBundler->StopReadableDumpFiles();
    mBundler.reset(new CrashLogBundler(SystemConfig::GetMinidumpPath(), SystemConfig::GetUserDataPath()));
    if (!mBundler->AreThereCrashDumpFiles())
        return;
    // Empty dumps are only logged: they stay collected and are deleted with the rest.
    mBundler->CheckForEmptyDumpFiles();
    QStringList dumps = byCrashTime(mBundler->GetDumpFilesInCrashDir());

    // Copies without a dump's name were made for the first report that did not go, by a
    // version that kept one set for all: they belong to the oldest dump without copies.
    const QStringList unnamed = mBundler->GetLogFilesInCrashDir();
    if (!unnamed.isEmpty()) {
        const auto owner = std::find_if(dumps.cbegin(), dumps.cend(),
            [this](const QString &dump) { return mBundler->GetLogFilesOfDump(dump).isEmpty(); });
        for (const QString &path : unnamed) {
            const QString target
                = owner == dumps.cend() ? QString() : mBundler->LogCopyOfDump(*owner, QFileInfo(path).fileName());
            if (!target.isEmpty() && QFile::rename(path, target)) {
                Logger::LogInformation(category, QStringLiteral("Kept %1 as %2").arg(path, target));
                continue;
            }
            Logger::LogInformation(category, QStringLiteral("Remove: %1 (no report without logs)").arg(path));
            QFile::remove(path);
        }
    }

    while (dumps.size() > kKeptReports) {
        const QString dump = dumps.takeFirst();
        QStringList files = QStringList { dump } + mBundler->GetLogFilesOfDump(dump);
        if (QFile::exists(dump + QStringLiteral(".txt")))
            files.append(dump + QStringLiteral(".txt"));
        Logger::LogInformation(category,
            QStringLiteral("Only the newest %1 reports are kept; removed an older one: %2")
                .arg(kKeptReports)
                .arg(files.join(QLatin1String(", "))));
        for (const QString &path : qAsConst(files))
            QFile::remove(path);
    }

    mReports.clear();
    for (const QString &dump : qAsConst(dumps)) {
        // The run that crashed wrote its last lines to the log files this start found; a
        // report kept from an earlier start has its copies already.
        if (mBundler->GetLogFilesOfDump(dump).isEmpty())
            mBundler->CopyLogFilesForDump(dump);
        mReports.append(QStringList { dump } + mBundler->GetLogFilesOfDump(dump));
    }
    // The offer does not wait for the texts: the tool runs on each dump in the background.
    connect(mBundler.data(), &CrashLogBundler::ReadableDumpFilesMade, this, &CrashReportUploader::ReadableReportsMade);
    mReadableReports = mBundler->StartReadableDumpFiles(SystemConfig::GetMinidumpDumpExePath(), QStringLiteral(".txt"));
}

bool CrashReportUploader::IsCrashDataAvailable() const
{
    return mBundler && mBundler->AreThereCrashDumpFiles();
}

bool CrashReportUploader::IsReading() const
{
    return mBundler && mBundler->IsMakingReadableDumpFiles();
}

QList<QString> CrashReportUploader::collectedFiles() const
{
    QList<QString> files;
    for (const QStringList &report : mReports)
        files += report;
    return files;
}

void CrashReportUploader::Upload(const QSharedPointer<ConfigService> &configuration)
{
    Logger::LogInformation("CrashReportUploader::Upload", QString());
    for (const auto &uploader : qAsConst(mUploaders))
        uploader->disconnect(this);
    mUploaders.clear();
    mConfiguration = configuration;
    mUploadFailure.clear();
    mAllSent = true;

    // Each report in a batch of its own, so that the service keeps a dump with its own logs;
    // batches are told apart by their connect time, a second each, the newest report's now.
    const long now = long(Util::Time::now().getSecs());
    const QList<QStringList> batches = mReports.isEmpty() ? QList<QStringList> { QStringList() } : mReports;
    for (int i = 0; i < batches.size(); ++i) {
        // Released by deferred delete: the owner may clean up from within the uploader's own signal.
        QSharedPointer<MinidumpUploader> uploader(
            new MinidumpUploader(batches.at(i), mConfiguration, QString(), QString()), &QObject::deleteLater);
        uploader->setConnectTime(now - long(batches.size() - 1 - i));
        connect(uploader.data(), &MinidumpUploader::finished, this, &CrashReportUploader::onMinidumpUploadFinished);
        mUploaders.append(uploader);
    }
    mActiveUploads = mUploaders.size();
    // Copied: a report that ends at once may not change the list being walked.
    const QList<QSharedPointer<MinidumpUploader>> started = mUploaders;
    for (const auto &uploader : started)
        uploader->StartUpload();
}

void CrashReportUploader::onMinidumpUploadFinished(QString muid, bool ok)
{
    Q_UNUSED(muid);
    const char category[] = "CrashReportUploader::onMinidumpUploadFinished";
    int index = -1;
    for (int i = 0; i < mUploaders.size() && index < 0; ++i) {
        if (mUploaders.at(i).data() == sender())
            index = i;
    }
    if (index < 0)
        return;
    Logger::LogInformation(category, ok ? QString() : QStringLiteral("Not sent"));
    if (!ok) {
        mAllSent = false;
        if (mUploadFailure.isEmpty())
            mUploadFailure = mUploaders.at(index)->failure();
    } else if (index < mReports.size()) {
        // Gone at once: whatever ends this run, the report is not sent again. Its text goes
        // too; a tool still writing it writes to a file no longer in the folder.
        QStringList files = mReports.at(index);
        const QString text = files.first() + QStringLiteral(".txt");
        if (mReadableReports.removeAll(text) > 0)
            files.append(text);
        removeFiles(category, files);
        mReports[index].clear();
    }
    if (--mActiveUploads > 0)
        return;
    mReports.removeAll(QStringList());
    emit FinishedUpload(mAllSent);
}

void CrashReportUploader::releaseUpload()
{
    for (const auto &uploader : qAsConst(mUploaders))
        uploader->disconnect(this);
    mUploaders.clear();
    mActiveUploads = 0;
    mReports.removeAll(QStringList());
    mConfiguration.reset();
    // A text still being written is not to be deleted under the tool.
    if (mBundler)
        mBundler->StopReadableDumpFiles();
    mBundler.reset();
}

void CrashReportUploader::KeepForLater()
{
    releaseUpload();
    removeFiles("CrashReportUploader::KeepForLater", mReadableReports);
    // What stays is no longer this run's to delete.
    Logger::LogInformation("CrashReportUploader::KeepForLater",
        QStringLiteral("Kept: %1").arg(QStringList(collectedFiles()).join(QLatin1String(", "))));
    mReports.clear();
    mReadableReports.clear();
}

void CrashReportUploader::CleanUp()
{
    releaseUpload();
    removeFiles("CrashReportUploader::CleanUp", collectedFiles() + mReadableReports);
}
