#pragma once

#include "SessionError.h"
#include "hearth_export.h"

#include <QHash>
#include <QSharedPointer>
#include <QState>
#include <QString>
#include <QVector>

class AnonymousUploadRequest;
class IFilteredSessionManager;
class WatchData;

// Sends the watch's diagnostic files (logs, crash log, heart-rate and calibration files) to
// the anonymous-upload endpoint when the account allows it, one request per file, each file
// uploaded as soon as it has been read. The logs and the crash log leave the watch only once
// their upload succeeded; a failed one stays for the next sync. Any failure ends in Error(),
// which the road passes like Done().
class HEARTH_EXPORT UploadAnonymousState : public QState
{
    Q_OBJECT

public:
    UploadAnonymousState(QState *parent, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData);
    ~UploadAnonymousState() override;

    // Whether the file is one the state sends, and whether it is deleted once sent.
    static bool isDiagnosticFile(const QString &fileId, bool *deleteAfterUpload = nullptr);

signals:
    void Done();
    void Error();

public slots:
    void onSessionFileReady(QString aFile, QByteArray aBytes);
    void onSessionError(SessionError aError);
    void onSessionDisconnected();
    void onDoneUpload(QString aResult);
    void onFailedUpload(QString aError, QString aUrl);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void checkFinished();
    void cleanUp();
    bool removeRequest(AnonymousUploadRequest *request);
    void dropRequests();

    QSharedPointer<IFilteredSessionManager> m_sessionManager;
    QSharedPointer<WatchData> m_watchData;
    QVector<QString> m_pendingReads;
    QVector<AnonymousUploadRequest *> m_pendingRequests;
    // The file of each pending request that leaves the watch once its upload succeeded.
    QHash<AnonymousUploadRequest *, QString> m_deleteAfterUpload;
    bool m_error = false;
};
