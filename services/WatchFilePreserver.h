#pragma once

#include "errands_export.h"

#include "FitnessFile.h"
#include "IFilteredSessionManager.h"
#include "SessionError.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>

// Reads chosen files of one watch into memory and writes them back later, after the owner
// has formatted or reset the watch. Files are chosen by id prefix against a fresh listing;
// the owner may also hand over contents of its own, which are written back but not read.
class ERRANDS_EXPORT WatchFilePreserver : public QObject
{
    Q_OBJECT
public:
    explicit WatchFilePreserver(const QSharedPointer<IFilteredSessionManager>& session);
    ~WatchFilePreserver() override;

    void addFileToPreserve(QString prefix);
    void addFileToPreserve(const QString& id, const QByteArray& bytes);
    // Each refused with a log line while a listing, read or write phase runs.
    void startPreserve();
    void startRestore();
    QMap<QString, QByteArray> getFiles() const { return mPreservedFiles; }
    // Drops the stored files and ends any running phase; the prefixes stay.
    void reset();

signals:
    void Preserved();
    void Restored();
    void Error();

public slots:
    void onSessionFilesListed(const QFitnessFileMap& aFileList);
    void onPreservedFile(const QString& aFileID, const QByteArray& aBytes);
    void onRestoredFile(const QString& aFileID);
    void onSessionError(const SessionError& aError);

private:
    enum class Phase { Idle, Listing, Reading, Writing };

    void buildPreserveList();
    void doPreserve();
    void endPhase();

    QSharedPointer<IFilteredSessionManager> mSession;
    QList<QString> mPreserveList;
    // File id text -> contents; an empty array marks a file still to be read.
    QMap<QString, QByteArray> mPreservedFiles;
    // Ids delivered since the read phase began: another reader of the same file may make the
    // watch deliver it twice, which must not end the phase with other files unread.
    QSet<QString> mDelivered;
    bool mErrorRaised = false;
    Phase mPhase = Phase::Idle;
    QMetaObject::Connection mPhaseConnection;
};
