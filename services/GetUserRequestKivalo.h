#pragma once

#include "errands_export.h"

#include "INetworkRequestContainer.h"
#include "RequestFailure.h"
#include "UserProfile.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

class ConfigService;
class QTimer;

// Fetches the profile of the account a watch is joined to and, for a watch that handed over
// its settings document, uploads that document and takes back the settings the watch is to
// get. One run per object; it ends with kivaloUserRetrieved, kivaloUserMissing or
// kivaloUserFailure. An attempt whose connection failed starts again at the profile GET after
// the retry gap, the retries counted over the whole run; an answer of the service, or none
// within the time-out, ends the run: the user waits for one answer at most that long.
class ERRANDS_EXPORT GetUserRequestKivalo : public QObject
{
    Q_OBJECT

public:
    GetUserRequestKivalo(QWeakPointer<const ConfigService> service, const QString &token, const QString &secret,
        const QByteArray &settings, QObject *parent = nullptr);
    ~GetUserRequestKivalo() override;

    // Sends the profile GET; also the start of every retry.
    void GetUserProfile();
    // Fills `profile` from a profile reply, key by key; false, and the profile unchanged, when
    // the reply is no JSON document. Switches the current locale to the account's.
    static bool parseUserPrefs(const QByteArray &reply, UserProfile &profile);
    // Ends with the profile, or starts the settings upload.
    void doSettingsSync();
    // Schedules the next attempt, or gives up with this failure once the retries are spent.
    void retryQuery(int code, const QString &message);
    // Ends the run with this failure.
    void giveUp(int code, const QString &message);

    static void SetRetryAttempts(int count);
    static void SetTimeoutSecs(int secs);
    static void SetRetryGapSeconds(int secs);
    static int retryAttempts() { return sNumRetryAttempts; }
    static int timeoutSecs() { return sTimeoutSecs; }
    static int retryGapSeconds() { return sRetryGapSecs; }

signals:
    void kivaloUserRetrieved(UserProfile profile);
    void kivaloUserFailure();
    void kivaloUserMissing();

public slots:
    void onDoRetry();
    void onGotUserPrefs();
    void onDoneSettingsSync();

private:
    // Holds the service for the next request; without one the attempt fails later as a
    // time-out would.
    bool holdService(const char *category);
    void failAttemptLater(int code, const QString &message);
    // Releases the request, logs the failure and retries or gives up.
    void failAttempt(INetworkRequestContainer &container, const char *category, int code, const QString &message);
    void release(INetworkRequestContainer &container);

    static int sNumRetryAttempts;
    static int sTimeoutSecs;
    static int sRetryGapSecs;

    QWeakPointer<const ConfigService> mService;
    // Kept while a request runs: the request uses the service by plain pointer.
    QSharedPointer<const ConfigService> mServiceInUse;
    QString mMuid;
    QString mToken;
    QString mTokenSecret;
    QByteArray mWatchSettings;
    QTimer *mRetryTimer;
    int mRetryCount = 0;
    // The last attempt's failure.
    RequestFailure mFailure;
    UserProfile mProfile;
    INetworkRequestContainer mProfileRequest;
    INetworkRequestContainer mSettingsRequest;
};
