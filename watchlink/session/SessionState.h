#pragma once

#include "tether_export.h"

#include "FitnessFile.h"
#include "Mutex.h"
#include "SessionError.h"
#include "SessionID.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <cstddef>

// Bookkeeping beside one watch session: the watch's file list, the reads and writes still
// pending, the byte total and progress of the current batch of jobs, and the state of a
// running ephemeris update. Called from the GUI thread and from the session's thread; every
// field is guarded by mMutex, and no signal is emitted while it is held.
class TETHER_EXPORT SessionState : public QObject
{
    Q_OBJECT
public:
    SessionState(QObject* parent, const SessionID& id, bool verifyWrites);
    ~SessionState() override;

    void Formatted();
    void FilesListed(const QVector<FitnessFile>& listed);
    QFitnessFileMap mergeCurrentToNew(const QVector<FitnessFile>& listed);
    QFitnessFileMap getFitnessFiles() const;
    // Only with mMutex held; the pointer is valid until the list next changes.
    FitnessFile* findFile(const QString& id);
    int getRequestCount() const;
    static int getWriteMultipler(const QString& id, bool verifyWrites);

    void RequestRead(const QString& id);
    void RequestWrite(const QString& id, size_t size);
    void RequestDelete(const QString& id);
    void FileRead(const QString& id);
    void FileWritten(const QString& id);
    void FileDeleted(const QString& id);
    void FileError(const QString& id, int code);
    void ReadProgress(const QString& id, size_t done, size_t total);
    void WriteProgress(const QString& id, size_t done, size_t total);
    void GetJobsProgress(size_t& done, size_t& total) const;

    void StartUpdateEphemeris();
    void EndUpdateEphemeris();
    void CheckedEphemeris();
    unsigned GetEphemerisCheckCount() const;
    bool IsEphemerisUpdateActive() const;

signals:
    void sessionStartedJobs(const SessionID& aID, size_t total);
    void sessionFinishedJobs(const SessionID& aID, size_t total);
    void sessionFilesRead(const SessionID& aID);
    void sessionError(const SessionError& aError);

private:
    struct Reports;
    void send(const Reports& reports);
    SessionError error(int code, const QString& info, const QString& id) const;

    SessionID mSessionId;
    bool mVerifyWrites;
    QFitnessFileMap mFiles;
    int32_t mFilesToRead;
    uint64_t mJobBytes;
    bool mEphemerisActive;
    uint32_t mEphemerisChecks;
    mutable Mutex mMutex;
};
