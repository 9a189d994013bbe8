/*
 * Runs a course summary through the exchange of ManifestServiceManager and gathers the course
 * files that come back. onUploadCourseSummary() starts the exchange, onDownloadedFile() appends
 * each file to iPayloads, and the manifestProcessed signal leads to onCourseSummaryProcessed(),
 * which emits the list if the exchange succeeded.
 */
#include "CourseSummaryUploader.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "ProgressGroup.h"
#include "ServiceKeys.h"

CourseSummaryUploader::CourseSummaryUploader(ManifestDownloadCache* cache, QObject* parent)
    : ManifestServiceManager(QLatin1String(CSKey::course_index), cache, parent)
{
    GolfMapFile::registerMetaType();
    // Made before any user connects, so the payloads go out before a user's own slot runs.
    connect(this, &ManifestServiceManager::manifestProcessed, this, &CourseSummaryUploader::onCourseSummaryProcessed);
}

void CourseSummaryUploader::onUploadCourseSummary(QSharedPointer<ConfigService> configService, QString authToken,
    QString tokenSecret, bool globalUpdate, QByteArray fileContents, QSharedPointer<ProgressGroup> progressGroup,
    QSharedPointer<const FitnessDeviceInfo> deviceInfo)
{
    const char category[] = "CourseSummaryUploader::onUploadCourseSummary";
    if (isUploadActive()) {
        Logger::LogInformation(category, QStringLiteral("Course Summary processing already in progress"));
        return;
    }
    iUploadActive = true;
    iConfigService = configService;
    // A failed exchange leaves its files in the list, and a successful one does not empty it
    // either, so without this they would go out again with the next result.
    iPayloads.clear();
    Logger::LogInformation(category,
        QStringLiteral("Uploading %1 bytes (%2)")
            .arg(fileContents.size())
            .arg(globalUpdate ? QStringLiteral("GLOBAL") : QStringLiteral("UPDATE")));
    startExchange(configService, authToken, tokenSecret, fileContents, globalUpdate, progressGroup, deviceInfo);
}

void CourseSummaryUploader::onCourseSummaryProcessed(bool aOk, ManifestServiceManager::UploadRequests)
{
    // Files gathered before the failure are not emitted; the list stays as it is until the next
    // upload clears it.
    if (!aOk)
        return;
    Logger::LogInformation("CourseSummaryUploader::onCourseSummaryProcessed",
        QStringLiteral("Processed OK => emit %1 payloads").arg(iPayloads.size()));
    emit golfMapPayloads(iPayloads);
}

void CourseSummaryUploader::onDownloadedFile(QString fileId, QByteArray data)
{
    Logger::LogInformation("CourseSummaryUploader::onDownloadedFile",
        QStringLiteral("Store golf file %1 (%2 bytes)").arg(fileId).arg(data.size()));
    iPayloads.append(GolfMapFile(fileId, data));
}

// Nothing is removed here: a file already gathered under this id stays in iPayloads.
void CourseSummaryUploader::onDeleteFile(QString fileId, bool)
{
    Logger::LogInformation(
        "CourseSummaryUploader::onDeleteFile", QStringLiteral("ERROR! Got DELETE for file %1").arg(fileId));
}
