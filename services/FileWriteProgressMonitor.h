#pragma once

#include "errands_export.h"

#include "IFilteredSessionManager.h"
#include "IntProgressMonitor.h"

#include <QString>
#include <QWeakPointer>

// Progress of one file write to one watch, read from the watch's file table each time the
// percentage is read; complete once the watch confirms the write. It never keeps the
// watch's view alive.
class ERRANDS_EXPORT FileWriteProgressMonitor : public IntProgressMonitor
{
    Q_OBJECT
public:
    FileWriteProgressMonitor(QWeakPointer<IFilteredSessionManager> sessionManager, const QString& fileId,
        unsigned int weight, QObject* parent);
    ~FileWriteProgressMonitor() override;

    void updateProgress() override;

public slots:
    void onFileWritten(QString aFileID);

private:
    QWeakPointer<IFilteredSessionManager> mSessionManager;
    QString mFileId;
};
