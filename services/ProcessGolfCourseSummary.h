#pragma once

#include "errands_export.h"

#include "GolfMapFile.h"
#include "ManifestServiceManager.h"
#include "SessionError.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class CourseSummaryUploader;
class GolfPayloadsHandler;
class IFilteredSessionManager;
class ManifestDownloadCache;
class NamedProgressGroup;
class ProgressGroup;
class WatchData;

// One golf course update of one golf watch: reads the watch's course summary (or makes a
// course index when it has none), sends it to the golf course service, writes the course
// files that come back and records the uploads the service asks for. A global update run
// clears the watch's golf data first. Each run ends with exactly one of Done, Reboot (after a
// global update), Error or MapsNeedFixing (an earlier global update was cut short); a new run
// is a new object. Main thread only.
class ERRANDS_EXPORT ProcessGolfCourseSummary : public QObject
{
    Q_OBJECT
public:
    ProcessGolfCourseSummary(const QSharedPointer<IFilteredSessionManager>& sessionManager,
        QSharedPointer<WatchData>& watchData, bool globalUpdate, QObject* parent);
    ~ProcessGolfCourseSummary() override;

    // Once, right after construction. MapsNeedFixing and Error may come from inside it.
    void start();
    QSharedPointer<NamedProgressGroup> progressMonitor() const { return mProgress; }
    void uploadCourseSummary(const QByteArray& bytes);

signals:
    void Done();
    void Error();
    void Reboot();
    void MapsNeedFixing();

public slots:
    void onSessionFileReady(QString fileID, QByteArray data);
    void onSessionError(SessionError error);
    void onCourseSummaryProgress(int aDownloadCount);
    void onCourseSummaryProcessed(bool ok, ManifestServiceManager::UploadRequests uploadReqs);
    void onCourseSummaryUploadError(QString aError);
    void onGolfPayloads(GolfMapFiles aPayloads);
    void onGolfPayloadsProcessed(bool ok);

private:
    enum class Outcome { Done, Error, Reboot, MapsNeedFixing };

    // The engine can follow one failure with another report of it; the run ends once.
    void finish(Outcome outcome);
    void keepCourseIndexCopy(const QByteArray& data) const;
    void keepPayloadCopies(const GolfMapFiles& payloads) const;
    QString muid() const;

    QSharedPointer<IFilteredSessionManager> mSessionManager;
    QSharedPointer<WatchData> mWatchData;
    const bool mGlobalUpdate;
    QSharedPointer<ManifestDownloadCache> mCache;
    QSharedPointer<CourseSummaryUploader> mUploader;
    QSharedPointer<GolfPayloadsHandler> mPayloadsHandler;
    QSharedPointer<GolfMapFiles> mPayloads;
    QSharedPointer<NamedProgressGroup> mProgress;
    QSharedPointer<ProgressGroup> mFetchProgress;
    QSharedPointer<NamedProgressGroup> mWriteProgress;
    bool mFinished = false;
};
