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

// Texts of the dumps are named after them with this suffix.
const QString kTextSuffix = QStringLiteral(".txt");

// The folder as a start leaves it: no copy of no dump, the newest reports only, each dump with
// copies of its own run's logs.
void readyFolder(CrashLogBundler &bundler, const char *category)
{
    // First: a copy whose dump is gone, or one an earlier version kept for all, must never
    // pass for a new dump's logs.
    for (const QString &path : bundler.GetStrayFilesInCrashDir(kTextSuffix)) {
        Logger::LogInformation(category, QStringLiteral("Remove: %1 (of no report)").arg(path));
        QFile::remove(path);
    }

    QStringList dumps = byCrashTime(bundler.GetDumpFilesInCrashDir());
    while (dumps.size() > CrashReportUploader::kKeptReports) {
        const QString dump = dumps.takeFirst();
        QStringList files = QStringList { dump } + bundler.GetLogFilesOfDump(dump);
        if (QFile::exists(dump + kTextSuffix))
            files.append(dump + kTextSuffix);
        Logger::LogInformation(category,
            QStringLiteral("Only the newest %1 reports are kept; removed an older one: %2")
                .arg(CrashReportUploader::kKeptReports)
                .arg(files.join(QLatin1String(", "))));
        for (const QString &path : qAsConst(files))
            QFile::remove(path);
    }

    // A dump without copies was written after the last start: the run that crashed wrote its
    // last lines to the logs as this start found them.
    for (const QString &dump : qAsConst(dumps)) {
        if (!bundler.GetLogFilesOfDump(dump).isEmpty())
            continue;
        bundler.CopyLogFilesForDump(dump);
        const QStringList copies = bundler.GetLogFilesOfDump(dump);
        Logger::LogInformation(category, copies.isEmpty()
                ? QStringLiteral("No log of the run that crashed to keep with %1").arg(dump)
                : QStringLiteral("Kept the logs of the run that crashed: %1").arg(copies.join(QLatin1String(", "))));
    }
}

} // namespace

CrashReportUploader::CrashReportUploader() = default;

CrashReportUploader::~CrashReportUploader() = default;

void CrashReportUploader::PrepareFolder()
{
    CrashLogBundler bundler(SystemConfig::GetMinidumpPath(), SystemConfig::GetUserDataPath());
    readyFolder(bundler, "CrashReportUploader::PrepareFolder");
}

void CrashReportUploader::Init()
{
    const char category[] = "CrashReportUploader::Init";
    if (mBundler)
        mBundler->StopReadableDumpFiles();
    mBundler.reset(new CrashLogBundler(SystemConfig::GetMinidumpPath(), SystemConfig::GetUserDataPath()));
    mSentCount = 0;
    mNotSentCount = 0;
    // Again, for a dump that came after the start (another instance's crash).
    readyFolder(*mBundler, category);
    if (!mBundler->AreThereCrashDumpFiles())
        return;
    // Empty dumps are only logged: they stay collected and are deleted with the rest.
    mBundler->CheckForEmptyDumpFiles();

    mReports.clear();
    for (const QString &dump : byCrashTime(mBundler->GetDumpFilesInCrashDir()))
        mReports.append(QStringList { dump } + mBundler->GetLogFilesOfDump(dump));
    // The offer does not wait for the texts: the tool runs on each dump in the background.
    connect(mBundler.data(), &CrashLogBundler::ReadableDumpFilesMade, this, &CrashReportUploader::ReadableReportsMade);
    mReadableReports = mBundler->StartReadableDumpFiles(SystemConfig::GetMinidumpDumpExePath(), kTextSuffix);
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
    mSentCount = 0;
    mNotSentCount = 0;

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
        const QString text = files.first() + kTextSuffix;
        if (mReadableReports.removeAll(text) > 0)
            files.append(text);
        removeFiles(category, files);
        mReports[index].clear();
        ++mSentCount;
    }
    if (--mActiveUploads > 0)
        return;
    mReports.removeAll(QStringList());
    mNotSentCount = mReports.size();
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
