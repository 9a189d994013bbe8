/*
 * Joins a watch to an account. It fetches a token pair and an auth value for the device id, emits
 * the address of the registration page filled in from the profile, and then polls for the
 * account's preferences with that token pair. The first successful poll means the user has
 * completed the page. Polling is bounded by mTimeoutTimer. mAttempt changes with each start and
 * cancel, so code that has just emitted a signal can tell whether its attempt is still the current
 * one.
 */
#include "JoinKivaloRequest.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "FormRequest.h"
#include "Logger.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "SystemConfig.h"

#include <QMap>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <climits>

namespace {

constexpr int DefaultTimeoutSecs = 1800;
constexpr int DefaultPollSecs = 5;
const QString Mask = QStringLiteral("***");

// A setting of seconds as a timer interval; the default for 0, for a negative value (a timer
// that never starts would poll or wait for ever) and for one whose milliseconds overflow.
int secondsSetting(int secs, int defaultSecs)
{
    // INT_MAX / 1000 is 2147483, so 2147483 s is accepted, while 2147484 s would give 2147484000
    // ms, above the int limit of 2147483647, and falls back to the default.
    return secs > 0 && secs <= INT_MAX / 1000 ? secs : defaultSecs;
}

} // namespace

// The time limit is read once here, while the poll gap is read anew before each wait.
JoinKivaloRequest::JoinKivaloRequest(QObject *parent)
    : QObject(parent)
    , mPollTimer(new QTimer(this))
    , mTimeoutTimer(new QTimer(this))
    , mTimeoutSecs(secondsSetting(SystemConfig::GetRenvikRegistrationTimeoutSecs(), DefaultTimeoutSecs))
{
    // Single shot: the next wait is started by the reply to a poll, so a slow answer does not let
    // polls pile up.
    mPollTimer->setSingleShot(true);
    mTimeoutTimer->setSingleShot(true);
    connect(mPollTimer, &QTimer::timeout, this, &JoinKivaloRequest::onPollForUserPrefs);
    connect(mTimeoutTimer, &QTimer::timeout, this, &JoinKivaloRequest::onPollTimeout);
}

void JoinKivaloRequest::StartRegistration(const ConfigService *service, const UserProfile &profile,
    const FitnessDeviceInfo &info)
{
    const char category[] = "JoinKivaloRequest::StartRegistration";
    Logger::LogInformation(category, QString());
    stopPollingForUserPrefs();
    // Makes the attempt checks fail in an earlier run that is still inside one of its signals, as
    // when a receiver starts again from there.
    ++mAttempt;
    mService = service;
    mProfile = profile;
    mDeviceInfo = info;
    mDeviceId = QString::fromStdWString(info.getMUID());
    // The replaced request of an earlier attempt would otherwise run on, unowned.
    mTokenRequest.abort();
    if (!mService) {
        Logger::LogError(0, category, QStringLiteral("No configuration service"));
        mFailure = RequestFailure::noAddress();
        // Queued, so the caller gets the error after this call has returned, as it would a failed
        // request.
        QMetaObject::invokeMethod(this, &JoinKivaloRequest::kivaloRegistrationError, Qt::QueuedConnection);
        return;
    }
    const QMap<QString, QString> fields { { QStringLiteral("device_id"), mDeviceId } };
    auto *request = new FormRequest(mService, CSKey::device_token, fields, FormRequest::POST,
        INetworkRequest::getRetryCountDefault(), INetworkRequest::getTimeoutSecsDefault());
    mTokenRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &JoinKivaloRequest::onDeviceTokensReply);
}

// Returns the number of parts and writes the three outputs only when it is 3. "a:b:c" fills them;
// "a:b" gives 2 and leaves them as they were. Empty parts count, so "a::c" gives 3 with an empty
// secret, and an empty reply gives 1.
int JoinKivaloRequest::parseDeviceTokens(const QByteArray &reply, QString &token, QString &secret, QString &auth)
{
    const QStringList parts = QString::fromUtf8(reply).split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() == 3) {
        token = parts[0];
        secret = parts[1];
        auth = parts[2];
    }
    return parts.size();
}

void JoinKivaloRequest::onDeviceTokensReply()
{
    const char category[] = "JoinKivaloRequest::onDeviceTokensReply";
    // A reply from a request that has since been replaced must not overwrite the tokens of the
    // current one.
    if (!mTokenRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        return;
    }
    bool ok = false;
    // A request that ended without an answer timed out.
    mFailure = mTokenRequest.get()->getFailure();
    if (mFailure.isNull())
        mFailure = RequestFailure::timedOut();
    if (INetworkReply *reply = mTokenRequest.get()->getReply().data()) {
        const QNetworkReply::NetworkError error = reply->error();
        Logger::LogInformation(category, QStringLiteral("Reply %1").arg(int(error)));
        if (error == QNetworkReply::NoError) {
            // The reply carries the token pair: only its shape is logged.
            const int parts = parseDeviceTokens(reply->readAll(), mToken, mTokenSecret, mAuth);
            ok = parts == 3;
            if (!ok) {
                Logger::LogError(0, category, QStringLiteral("Invalid reply %1").arg(parts));
                mFailure = RequestFailure::unreadableAnswer();
            }
        }
    }
    // Released after the reply has been read and before any signal, so a receiver may start a new
    // registration at once.
    mTokenRequest.finished();
    if (!ok) {
        Logger::LogError(0, category, QStringLiteral("Error"));
        emit kivaloRegistrationError();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Got tokens"));
    // Remembered before the signal: a start or cancel by a receiver raises mAttempt, and the page
    // of the old attempt is then not shown.
    const quint64 attempt = mAttempt;
    emit kivaloTokensRetrieved(mToken, mTokenSecret);
    // A receiver may have cancelled the attempt meanwhile.
    if (attempt == mAttempt)
        startUserRegistration();
}

void JoinKivaloRequest::startUserRegistration()
{
    const char category[] = "JoinKivaloRequest::startUserRegsitration";
    if (!mService) {
        Logger::LogError(0, category, QStringLiteral("No configuration service"));
        return;
    }
    QUrl url(mService->getServiceUrl(CSKey::user_register));
    // Both queries start from the address itself, so parameters already in the service address are
    // kept.
    QUrlQuery query(url);
    QUrlQuery logged(url);
    // Each value percent-encoded in full: QUrlQuery would leave a "+" as it is, which the
    // page reads as a space.
    const auto add = [&query, &logged](const QString &key, const QString &value, bool secret) {
        // A "+" in a value becomes "%2B" and so reaches the page as a plus sign.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value));
        query.addQueryItem(key, encoded);
        // The logged copy is built side by side with the real one and differs in the masked
        // values: the client key and the auth value.
        logged.addQueryItem(key, secret ? Mask : encoded);
    };
    const QString units = QString::number(mProfile.getUnits());
    add(QStringLiteral("v"), SystemConfig::GetRegistrationClientKey(), true);
    add(QStringLiteral("l"), QString::number(mProfile.getLanguage()), false);
    // Grams to kilograms and, below, millimetres to centimetres: 70500 g is sent as 70.5 and 1755
    // mm as 175.5. The 'g' format with 6 digits drops trailing zeros, so 70000 g is sent as 70.
    add(QStringLiteral("w"), QString::number(mProfile.getWeightG() / 1000.0, 'g', 6), false);
    add(QStringLiteral("h"), QString::number(mProfile.getHeightMm() / 10.0, 'g', 6), false);
    add(QStringLiteral("d"), mProfile.getBirthDate().toString(QStringLiteral("yyyy-MM-dd")), false);
    add(QStringLiteral("s"), mProfile.isMale() ? QStringLiteral("1") : QStringLiteral("0"), false);
    add(QStringLiteral("uw"), units, false);
    add(QStringLiteral("uh"), units, false);
    add(QStringLiteral("auth"), mAuth, true);
    if (mDeviceInfo.isGolfDevice())
        add(QStringLiteral("devicetype"), QStringLiteral("golf"), false);
    add(QStringLiteral("week_start_day"), mProfile.getWeekStartDay().ToString(), false);
    add(QStringLiteral("device_id"), mDeviceId, false);

    QUrl shown = url;
    url.setQuery(query);
    shown.setQuery(logged);
    const quint64 attempt = mAttempt;
    emit showWebPage(url.toString(QUrl::FullyEncoded));
    Logger::LogInformation(category, shown.toString());
    // A receiver may have cancelled or restarted inside showWebPage; polling or the time limit
    // started now would belong to an attempt that is over.
    if (attempt != mAttempt)
        return;
    // The first poll goes out at once, without a gap before it. The time limit counts from here,
    // so fetching the tokens does not use it up.
    onPollForUserPrefs();
    mTimeoutTimer->start(mTimeoutSecs * 1000);
}

// Called for the first poll and then by mPollTimer after each gap. A poll still running is aborted
// first, so at most one is out.
void JoinKivaloRequest::onPollForUserPrefs()
{
    const char category[] = "JoinKivaloRequest::onPollForUserSettings";
    Logger::LogInformation(category, QString());
    mPollRequest.abort();
    if (!mService) {
        Logger::LogError(0, category, QStringLiteral("No configuration service"));
        return;
    }
    auto *request = new DownloadRequest(mService, mService->getServiceUrl(CSKey::user_prefs), 0,
        INetworkRequest::getTimeoutSecsDefault(), mToken, mTokenSecret, false);
    mPollRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &JoinKivaloRequest::onUserPrefsReply);
}

void JoinKivaloRequest::onUserPrefsReply()
{
    const char category[] = "JoinKivaloRequest::onUserPrefsReply";
    if (!mPollRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        return;
    }
    // Deleted later: the request and its reply stay readable within this call.
    INetworkRequest *request = mPollRequest.get();
    mPollRequest.finished();
    INetworkReply *reply = request->getReply().data();
    mFailure = request->getFailure();
    if (!reply) {
        Logger::LogError(0, category, QStringLiteral("Cannot connect"));
        // The time limit is stopped wherever the run ends; left running, it would later report an
        // ended registration as cancelled.
        mTimeoutTimer->stop();
        if (mFailure.isNull())
            mFailure = RequestFailure::timedOut();
        emit kivaloRegistrationError();
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError) {
        Logger::LogInformation(category, QStringLiteral("Success"));
        mTimeoutTimer->stop();
        emit kivaloRegistrationComplete();
    } else if (error == QNetworkReply::ContentOperationNotPermittedError || error == QNetworkReply::ContentNotFoundError) {
        Logger::LogInformation(category, QStringLiteral("%1 - poll again").arg(int(error)));
        // Read for each wait, so a changed setting takes effect from the next gap on.
        mPollTimer->start(secondsSetting(SystemConfig::GetRenvikRegistrationPollSecs(), DefaultPollSecs) * 1000);
    } else {
        Logger::LogError(0, category, QStringLiteral("%1 - error").arg(int(error)));
        mTimeoutTimer->stop();
        emit kivaloRegistrationError();
    }
}

// Takes the same path as a cancel by the caller, so receivers get kivaloRegistrationCancelled and
// not the error signal.
void JoinKivaloRequest::onPollTimeout()
{
    Logger::LogInformation("JoinKivaloRequest::onPollTimeout", QStringLiteral("Registration timedout after %1 s").arg(mTimeoutSecs));
    CancelRegistration();
}

void JoinKivaloRequest::CancelRegistration()
{
    Logger::LogInformation("JoinKivaloRequest::CancelRegistration", QString());
    stopPollingForUserPrefs();
    // A token reply after a cancel must not show the page and poll on for half an hour.
    mTokenRequest.abort();
    ++mAttempt;
    // Emitted last, when timers and requests are stopped and mAttempt has moved on, so a receiver
    // may call StartRegistration from here.
    emit kivaloRegistrationCancelled();
}

// Stops both the wait and a running poll, as either alone would let the cycle go on. The token
// request is left to the callers, which abort it themselves.
void JoinKivaloRequest::stopPollingForUserPrefs()
{
    Logger::LogInformation("JoinKivaloRequest::stopPollingForUserPrefs",
        mPollRequest.get() ? QStringLiteral("Have outstanding request") : QString());
    mPollTimer->stop();
    mTimeoutTimer->stop();
    mPollRequest.abort();
}

// Covers both halves of the cycle, a poll on its way and the gap before the next. The token
// request does not count as polling.
bool JoinKivaloRequest::isPolling() const
{
    return mPollRequest.get() || mPollTimer->isActive();
}
