#pragma once

#include "errands_export.h"

#include "FitnessDeviceInfo.h"
#include "GolfMapFile.h"
#include "IFilteredSessionManager.h"
#include "SessionError.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class NamedProgressGroup;
class ProgressGroup;
class SessionFileDeleter;

// Writes the course files of one golf course run to the watch. A global update first clears
// the watch's golf data: newer watches lose their golf files (the recent courses stay), a
// watch with version-1 maps is formatted with its own files kept in memory and written back.
// A marker file written first and deleted last tells a later run that a global update was
// cut short. A course file named as the marker or another of the watch's own files is refused;
// the rest of its set is written.
class ERRANDS_EXPORT GolfPayloadsHandler : public QObject
{
    Q_OBJECT
public:
    // One watch file kept in memory across a format, or the marker.
    struct SavedFile
    {
        QString fileId;
        QByteArray bytes;
    };

    enum State { Idle = 0, Reading = 1, Formatting = 2, WritingSaves = 3, WritingPayloads = 4, Deleting = 5 };

    explicit GolfPayloadsHandler(const QSharedPointer<IFilteredSessionManager>& sessionManager, QObject* parent = nullptr);
    ~GolfPayloadsHandler() override;

    int state() const { return mState; }
    // Course files of the last set the watch confirmed written; none when every one was
    // refused, and then nothing on the watch was touched.
    int coursesWritten() const { return mCoursesWritten; }

signals:
    // Once per accepted set of payloads; never while the watch leaves a request unanswered.
    void golfPayloadsProcessed(bool ok);

public slots:
    void onGolfPayloads(const FitnessDeviceInfo& aDevInfo, const GolfMapFiles& aPayloads, bool isGlobal,
        const QSharedPointer<NamedProgressGroup>& progressGroup);
    void onReadFile(const QString& aFileID, const QByteArray& aBytes);
    void onWroteFile(const QString& aFileID);
    void onSessionFormatted();
    void onSessionError(const SessionError& aError);
    void onGolbalUpdateFilesDeleted(bool ok);

private:
    void NewStyleGolbalUpdate();
    void QuilletStyleGlobalUpdate();
    void startWritingSaves();
    void writePayloads();
    void finished(bool ok);
    void setState(int state);
    QSharedPointer<ProgressGroup> addProgressGroup(const QString& name, unsigned int weight);
    void addWriteMonitor(const QSharedPointer<ProgressGroup>& group, const QString& fileId, int size);

    QSharedPointer<IFilteredSessionManager> mSessionManager;
    int mState = Idle;
    bool mGlobal = false;
    GolfMapFiles mPayloads;
    // Ids of the current set's course files that named a reserved watch file.
    QStringList mRefused;
    int mCoursesWritten = 0;
    // Lower-case ids of the files asked for and not yet received.
    QVector<QString> mKeepList;
    QVector<SavedFile> mSavedFiles;
    QSharedPointer<SessionFileDeleter> mDeleter;
    QSharedPointer<NamedProgressGroup> mProgressGroup;
    QSharedPointer<ProgressGroup> mSavedFilesProgress;
    QSharedPointer<ProgressGroup> mCoursesProgress;
};
