#pragma once

#include "tether_export.h"

#include "FitnessFile.h"
#include "IFilteredSessionManager.h"
#include "SessionError.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

// Deletes a chosen set of files from one watch through its view and reports once, with
// done(), whether every one of them was deleted.
class TETHER_EXPORT SessionFileDeleter : public QObject
{
    Q_OBJECT
public:
    explicit SessionFileDeleter(const QSharedPointer<IFilteredSessionManager>& manager);
    ~SessionFileDeleter() override;

    void add(const FitnessFile& file);
    // Every listed file whose id contains include and, unless exclude is empty, not exclude;
    // letter case is ignored.
    void addFilesToDelete(const QString& include, const QString& exclude);
    void start();
    void onDone(bool ok);

signals:
    void done(bool ok);

public slots:
    void onDeletedFile(const QString& file);
    void onSessionError(const SessionError& aError);

private:
    QSharedPointer<IFilteredSessionManager> mManager;
    // Lower-case file id text -> its deletion was confirmed.
    QMap<QString, bool> mFiles;
    bool mRunning;
    int32_t mRemaining;
};
