#pragma once

#include "errands_export.h"

#include "FitnessDeviceInfo.h"
#include "RequestFailure.h"
#include "INetworkRequestContainer.h"
#include "UserProfile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class ConfigService;
class QTimer;

// Joins one watch to the user's account: asks the service for the watch's token pair, has the
// registration page opened with the user's profile filled in, then polls the service until
// the account answers for the watch, the service fails, or the time-out ends the attempt.
class ERRANDS_EXPORT JoinKivaloRequest : public QObject
{
    Q_OBJECT

public:
    explicit JoinKivaloRequest(QObject *parent = nullptr);

    // `service` is not owned and must outlive the attempt.
    void StartRegistration(const ConfigService *service, const UserProfile &profile, const FitnessDeviceInfo &info);
    // Ends the attempt where it stands, a token request still out included.
    void CancelRegistration();
    void startUserRegistration();
    void stopPollingForUserPrefs();

    // Where the attempt stands: its token request is out; it polls (a poll out or the next
    // one timed). Neither when idle.
    bool isRequestingTokens() const { return mTokenRequest.get() != nullptr; }
    bool isPolling() const;
    // After kivaloRegistrationError: why (its kind and its words).
    RequestFailure failure() const { return mFailure; }

    // Splits a token reply "token:secret:auth"; the number of parts found (3 for a valid one).
    static int parseDeviceTokens(const QByteArray &reply, QString &token, QString &secret, QString &auth);

signals:
    void showWebPage(QString url);
    void kivaloTokensRetrieved(QString token, QString secret);
    void kivaloRegistrationComplete();
    void kivaloRegistrationCancelled();
    void kivaloRegistrationError();

public slots:
    void onDeviceTokensReply();
    void onPollForUserPrefs();
    void onUserPrefsReply();
    void onPollTimeout();

private:
    const ConfigService *mService = nullptr;
    QTimer *mPollTimer;
    INetworkRequestContainer mPollRequest;
    QTimer *mTimeoutTimer;
    int mTimeoutSecs;
    QString mDeviceId;
    UserProfile mProfile;
    FitnessDeviceInfo mDeviceInfo;
    QString mAuth;
    QString mToken;
    QString mTokenSecret;
    INetworkRequestContainer mTokenRequest;
    // Counts attempts, so that a receiver's cancel within a signal ends the attempt there.
    quint64 mAttempt = 0;
    RequestFailure mFailure;
};
