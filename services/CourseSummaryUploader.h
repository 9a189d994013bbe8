#pragma once

#include "errands_export.h"

#include "GolfMapFile.h"
#include "ManifestServiceManager.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class ConfigService;
class FitnessDeviceInfo;
class ManifestDownloadCache;
class ProgressGroup;

// Sends a golf watch's course summary to the golf course service and hands on the course
// files of a successful exchange as one list of payloads. The service is not expected to ask
// for deletions; one that does is only logged. One exchange per uploader. Main thread only.
class ERRANDS_EXPORT CourseSummaryUploader : public ManifestServiceManager
{
    Q_OBJECT
public:
    // `cache` may be null; it is not owned.
    CourseSummaryUploader(ManifestDownloadCache* cache, QObject* parent);

signals:
    // The course files of a successful exchange, in the order the engine handed them over.
    void golfMapPayloads(GolfMapFiles aPayloads);

public slots:
    // Ignored while an exchange runs. An empty summary asks for a global update.
    void onUploadCourseSummary(QSharedPointer<ConfigService> configService, QString authToken, QString tokenSecret,
        bool globalUpdate, QByteArray fileContents, QSharedPointer<ProgressGroup> progressGroup,
        QSharedPointer<const FitnessDeviceInfo> deviceInfo);
    void onCourseSummaryProcessed(bool aOk, ManifestServiceManager::UploadRequests uploadReqs);

    void onDownloadedFile(QString fileId, QByteArray data) override;
    void onDeleteFile(QString fileId, bool ignoreMissing) override;

private:
    GolfMapFiles iPayloads;
};
