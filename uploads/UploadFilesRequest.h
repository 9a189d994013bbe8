#pragma once

#include "FitnessDeviceInfo.h"
#include "INetworkRequestContainer.h"
#include "Preferences.h"
#include "RequestFailure.h"
#include "courier_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class ConfigService;
class QTimer;

// One group of activity files of one watch sent to the activity service in one multipart POST,
// then the service's processing state polled until it has finished, with a bounded number of
// whole resends when the service calls a failure recoverable. Starts itself from the event
// loop, so the creator connects first; ends with exactly one uploadRequestResult, always after
// exactly one uploadRequestStarted. Deleting it aborts whatever is in flight, silently.
// A 503 with Retry-After holds the upload host: no upload or poll of any request goes there
// before that time; the held one is sent again then, and counts as started only once answered.
class COURIER_EXPORT UploadFilesRequest : public QObject
{
    Q_OBJECT

public:
    // Per file its id ("0x" and eight hex digits) and its bytes.
    using Files = QVector<QPair<QString, QByteArray>>;

    enum Result {
        Success = 0,
        PreferencesFailed = 1,
        InvalidReply = 6,
        NetworkError = 15,
        ProcessingFailed = 18,
        TlsFailed = 24,
        TimedOut = 33,
    };

    // The service must outlive the object.
    UploadFilesRequest(const Files &files, const ConfigService *configService, const FitnessDeviceInfo &deviceInfo,
        const Preferences &preferences);
    ~UploadFilesRequest() override;

    // Below 1 s is refused (warning, value kept).
    static void setTimeoutSeconds(int secs);
    // Negative counts read 0.
    static void setRetryCount(int count);
    static void setNumRecoverRetries(int count);
    // Seconds before each poll; past the end the last applies, without any 5 s.
    static void setPollGaps(const QVector<int> &gaps);
    static int timeoutSeconds();
    static int retryCount();
    static int numRecoverRetries();
    static QVector<int> pollGaps();
    // The longest one request waits, in all, for a host that asked it to come back later.
    static constexpr int kLongestServiceWaitSecs = 300;
    // Forgets every host's hold, as at a fresh start.
    static void releaseServiceHolds();

    // Before the start: the service took these files in as this activity in an earlier run,
    // so its processing is polled instead of the files being sent. When the service does not
    // know the activity (404 or 410 to the poll), the files are sent after all.
    void resumePolling(const QString &activityId);

    // After a failed result: the failure as a person reads it (RequestFailure); the result's
    // own text is the log's.
    RequestFailure failure() const { return iFailure; }

signals:
    void uploadRequestStarted(UploadFilesRequest::Files aFiles);
    // The service took the files in as this activity: at the first pending answer of each send.
    void uploadRequestAccepted(UploadFilesRequest::Files aFiles, QString aActivityId);
    void uploadRequestPolling(UploadFilesRequest::Files aFiles, int aPrevPollCount);
    void uploadRequestResult(UploadFilesRequest::Files aFiles, int aType, QString aResponse);

public slots:
    void begin();
    void onResponse();
    void sendFiles();
    void onPollUploadState();

private slots:
    void onHoldOver();

private:
    void processReply(const QString &text);
    int nextPollGapSecs() const;
    QString pollUrl() const;
    void reportError(int type, const QString &text, const RequestFailure &shown);
    void reportResult(int type, const QString &text);
    void emitStarted();
    QString serviceHost() const;
    // True when the host is held: the send (or the poll) runs again once the hold is over, or
    // the request failed.
    bool waitsForService(bool poll);
    // After a 503 with Retry-After: true when the request waits it out rather than failing.
    bool holdsForService(int retryAfterSecs);

    static int sTimeoutSecs;
    static int sRetryCount;
    static int sRecoverRetries;
    static QVector<int> sPollStateGaps;

    Files iFiles;
    const ConfigService *iConfigService;
    FitnessDeviceInfo iDeviceInfo;
    Preferences iPreferences;
    QString iMUID;
    QByteArray iPreferencesBytes;
    QTimer *iPollTimer = nullptr;
    QTimer *iHoldTimer = nullptr;
    bool iHeldPoll = false;
    qint64 iHeldMs = 0;
    qint32 iServiceWaits = 0;
    bool iPollSent = false;
    qint32 iRecoverCount = 0;
    qint32 iPollCount = 0;
    bool iStarted = false;
    bool iBegun = false;
    bool iDone = false;
    QString iActivityId;
    // An earlier run's activity, polled before anything is sent.
    QString iResumedId;
    bool iResuming = false;
    INetworkRequestContainer iRequest;
    RequestFailure iFailure;
};

Q_DECLARE_METATYPE(UploadFilesRequest::Files)
