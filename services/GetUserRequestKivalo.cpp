/*
 * Fetches a user's profile in up to two requests and ends a run with one of three signals:
 * retrieved, missing or failure. GetUserProfile downloads the JSON, onGotUserPrefs parses it into
 * mProfile, and doSettingsSync then uploads the watch's settings, if there are any, and stores the
 * answer in the same profile. Failures of both requests meet in failAttempt, which either
 * schedules a new round from the first request or gives up. While a request runs, mServiceInUse
 * keeps the configuration service alive; release drops it together with the request, so each step
 * must take hold of it again.
 */
#include "GetUserRequestKivalo.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "ErrorSignaller.h"
#include "ExportHelper.h"
#include "Locales.h"
#include "Logger.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "UploadRequest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>
#include <climits>
#include <cmath>

// Static, so the three values below are shared by all instances. Three retries mean up to four
// rounds, and a round begins with the profile request even if the settings upload was what failed.
int GetUserRequestKivalo::sNumRetryAttempts = 3;
// Given to each request separately, so a round with both requests can take up to twice this long.
int GetUserRequestKivalo::sTimeoutSecs = 40;
int GetUserRequestKivalo::sRetryGapSecs = 5;

namespace {

// A profile is a few hundred bytes; anything far larger is not one.
constexpr int MaxProfileBytes = 1024 * 1024;

enum FailureCode { ParseFailure = 5, TokensUnknown = 7, NetworkFailure = 13, SslFailure = 22, NoReply = 31 };

// Metres or kilograms in thousandths, truncated toward zero. What an unsigned 32-bit count
// cannot hold (negative, not finite, too large) reads 0 instead of an undefined conversion.
quint32 thousandths(const QJsonValue &value)
{
    // A missing member or one that is not a number gives 0. For example 72.5 kg becomes 72500 and
    // 1.75 m becomes 1750. The finite check matters because the multiplication itself can overflow
    // to infinity.
    const double scaled = value.toDouble(0.0) * 1000.0;
    // The limit is 2 to the power of 32, the first value that no longer fits; it is compared as a
    // double, before the conversion.
    if (!std::isfinite(scaled) || scaled < 0.0 || scaled >= 4294967296.0)
        return 0;
    return static_cast<quint32>(scaled);
}

// The member as text when it is one; `fallback`'s member of that name otherwise.
QString textOr(const QJsonObject &object, const QString &key, const QJsonObject &fallback)
{
    // An empty string still counts as text and wins over the fallback; a missing member, a null or
    // a number does not.
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback.value(key).toString();
}

// Distance and weight are chosen independently, so mixed pairs such as kilometres with pounds are
// valid. A unit that was not recognised arrives here as false and means miles or pounds.
quint32 unitsOf(bool km, bool kg)
{
    if (km)
        return kg ? UserProfile::kUnitsKmKg : UserProfile::kUnitsKmLb;
    return kg ? UserProfile::kUnitsMiKg : UserProfile::kUnitsMiLb;
}

QString failureText(INetworkReply *reply, const QByteArray &body)
{
    return ExportHelper::getErrorReport(reply) + QLatin1Char(':') + QString::fromUtf8(body);
}

int gapMs(int secs)
{
    // Clamped before multiplying, so the product fits the int that QTimer takes: 5 gives 5000, a
    // negative gap gives 0, and anything above 2147483 seconds is cut to 2147483000 ms.
    return qBound(0, secs, INT_MAX / 1000) * 1000;
}

} // namespace

// Only a weak reference to the service is kept, so an idle object does not prolong its life;
// holdService turns it into a strong one for each request. Empty `settings` mean that no upload
// follows the profile.
GetUserRequestKivalo::GetUserRequestKivalo(QWeakPointer<const ConfigService> service, const QString &token,
    const QString &secret, const QByteArray &settings, QObject *parent)
    : QObject(parent)
    , mService(std::move(service))
    , mToken(token)
    , mTokenSecret(secret)
    , mWatchSettings(settings)
    , mRetryTimer(new QTimer(this))
{
    // Failures are reported with the watch's MUID even when its service is gone by then.
    if (const QSharedPointer<const ConfigService> cfg = mService.toStrongRef())
        mMuid = cfg->getMUID();
    // Single shot, because retryQuery starts the timer anew for each round.
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &QTimer::timeout, this, &GetUserRequestKivalo::onDoRetry);
}

GetUserRequestKivalo::~GetUserRequestKivalo()
{
    disconnect(mRetryTimer, nullptr, this, nullptr);
}

// With 0 the first failed connection is final. A change also applies to a run already under way,
// as retryQuery reads the value at each failure.
void GetUserRequestKivalo::SetRetryAttempts(int count)
{
    sNumRetryAttempts = count;
    Logger::LogInformation("GetUserRequestKivalo::SetRetryAttempts", QStringLiteral("Num retries = %1").arg(count));
}

// Takes effect with the next request created; one already running keeps the time it was given.
void GetUserRequestKivalo::SetTimeoutSecs(int secs)
{
    sTimeoutSecs = secs;
    Logger::LogInformation("GetUserRequestKivalo::SetTimeoutSecs", QStringLiteral("Timeout = %1").arg(secs));
}

void GetUserRequestKivalo::SetRetryGapSeconds(int secs)
{
    sRetryGapSecs = secs;
    Logger::LogInformation("GetUserRequestKivalo::SetRetryGapSeconds", QStringLiteral("Retry gap = %1 secs").arg(secs));
}

// Starts a run and is also where each retry begins again, through onDoRetry. It returns at once;
// the outcome arrives as a signal.
void GetUserRequestKivalo::GetUserProfile()
{
    const char category[] = "GetUserRequestKivalo::GetUserProfile";
    Logger::LogInformation(category, QStringLiteral("Send userprefs request"));
    // Nothing more to do on false: holdService has already queued the failure.
    if (!holdService(category))
        return;
    // The run's own rounds retry a failed connection; the request makes one attempt.
    auto *request = new DownloadRequest(mServiceInUse.data(), mServiceInUse->getServiceUrl(CSKey::user_prefs), 0,
        sTimeoutSecs, mToken, mTokenSecret, false);
    mProfileRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &GetUserRequestKivalo::onGotUserPrefs);
}

void GetUserRequestKivalo::onGotUserPrefs()
{
    const char category[] = "GetUserRequestKivalo::onGotUserPrefs";
    // Only the request now in the container may be handled; an answer from any other sender would
    // be read as if it belonged to this round.
    if (!mProfileRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        return;
    }
    // These defaults stand when the request ended without a reply object; the branches below
    // replace them when there is one.
    int code = NoReply;
    QString message = QStringLiteral("Timeout");
    if (INetworkReply *reply = mProfileRequest.get()->getReply().data()) {
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError) {
            const QByteArray body = reply->readAll();
            // The parser returns false only before its first setter, so a reply it rejects leaves
            // mProfile as it was.
            if (parseUserPrefs(body, mProfile)) {
                // Released before the next step, which takes its own hold on the service for the
                // upload.
                release(mProfileRequest);
                doSettingsSync();
                return;
            }
            code = ParseFailure;
            message = QStringLiteral("Failed to parse reply: %1").arg(QString::fromUtf8(body));
            mFailure = RequestFailure::unreadableAnswer();
        } else if (error == QNetworkReply::ContentOperationNotPermittedError
            || error == QNetworkReply::ContentNotFoundError) {
            // An answer about the user rather than a fault of the connection, so it skips
            // failAttempt: no retry, and a signal of its own instead of the general failure.
            Logger::LogInformation(category, QStringLiteral("Tokens not found on server"));
            // Read before the release, which ends the container's use of the request that holds
            // it.
            const RequestFailure failure = mProfileRequest.get()->getFailure();
            release(mProfileRequest);
            emit ErrorSignaller::instance().errorReport(mMuid, TokensUnknown, QString(), failure);
            emit kivaloUserMissing();
            return;
        } else {
            code = ErrorSignaller::failureType(error, SslFailure, NetworkFailure);
            message = failureText(reply, reply->readAll());
        }
    }
    failAttempt(mProfileRequest, category, code, message);
}

// Fills the profile member by member and fails only for a reply that is too large or is not JSON.
// Valid JSON with missing members succeeds, with the empty values described below.
bool GetUserRequestKivalo::parseUserPrefs(const QByteArray &reply, UserProfile &profile)
{
    const char category[] = "GetUserRequestKivalo::parseUserPrefs";
    if (reply.size() > MaxProfileBytes) {
        Logger::LogInformation(category, QStringLiteral("Reply too large: %1 bytes").arg(reply.size()));
        return false;
    }
    const QString text = QString::fromUtf8(reply);
    Logger::LogInformation(category, text);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError) {
        Logger::LogInformation(category, QStringLiteral("Could not parse JSON content: %1").arg(text));
        return false;
    }
    // Members of another type than expected read as empty, 0 or false (an array document too).
    const QJsonObject top = document.object();
    const QJsonObject prefs = top.value(QStringLiteral("user_prefs")).toObject();
    const QJsonObject defaults = prefs.value(QStringLiteral("default")).toObject();
    const QJsonObject metrics = top.value(QStringLiteral("user_metrics")).toObject();

    Locales &locales = Locales::instance();
    const QString locale = locales.normalise(top.value(QStringLiteral("locale")).toString());
    // A side effect beyond the profile: the application's locale is switched to the account's when
    // they differ, ignoring case.
    if (locale.compare(locales.getLocale(), Qt::CaseInsensitive) != 0) {
        Logger::LogInformation(category, QStringLiteral("Different locale: %1").arg(locale));
        locales.setLocale(locale);
    }

    const QString birthDate = top.value(QStringLiteral("birthdate")).toString();
    const QString gender = top.value(QStringLiteral("gender")).toString();
    const QString clock = prefs.value(QStringLiteral("clock")).toString();
    profile.setWeightG(thousandths(metrics.value(QStringLiteral("weight_kg"))));
    profile.setHeightMm(thousandths(metrics.value(QStringLiteral("height_metres"))));
    // Only the first letter counts, in either case; a missing or other value reads as not male.
    profile.setMale(gender.startsWith(QLatin1Char('M'), Qt::CaseInsensitive));
    // Text in any other form gives an invalid date, not an error.
    profile.setBirthDate(QDate::fromString(birthDate, QStringLiteral("yyyy-MM-dd")));
    profile.set24HourClock(clock.compare(QLatin1String("24hr"), Qt::CaseInsensitive) == 0);
    profile.setLanguage(static_cast<quint32>(locales.getDeviceValue(locale)));

    // Unlike the members above, the week start and the anonymous upload flag are set only when
    // present with the right type; otherwise the profile keeps the values it had.
    const QJsonValue weekStart = prefs.value(QStringLiteral("week_start_day"));
    if (weekStart.isString())
        profile.setWeekStartDay(OrvaneDayOfWeek::FromString(weekStart.toString(), nullptr));
    const QJsonValue anonymous = prefs.value(QStringLiteral("anonymous_upload_enabled"));
    if (anonymous.isBool())
        profile.setAnonymousUpload(anonymous.toBool());

    // A unit set directly in user_prefs wins, and the one under "default" fills in when it is
    // absent. With distance "km" there and only a default weight of "lb", km is true and kg false,
    // which gives kUnitsKmLb.
    const bool km = textOr(prefs, QStringLiteral("distance"), defaults).compare(QLatin1String("km"), Qt::CaseInsensitive) == 0;
    const bool kg = textOr(prefs, QStringLiteral("weight"), defaults).compare(QLatin1String("kg"), Qt::CaseInsensitive) == 0;
    profile.setUnits(unitsOf(km, kg));

    const QJsonArray zones = metrics.value(QStringLiteral("hr_zones")).toArray();
    // Zones beyond what the profile can hold are dropped. With fewer zones the remaining slots are
    // not touched, and with none the flag set after the loop tells readers that there are no
    // zones.
    const int zoneCount = qMin(zones.size(), UserProfile::kHrZoneCount);
    for (int i = 0; i < zoneCount; ++i) {
        // Only integers within 32 bits; anything else reads 0.
        const QJsonObject zone = zones.at(i).toObject();
        const int start = zone.value(QStringLiteral("start")).toInt(0);
        const int end = zone.value(QStringLiteral("end")).toInt(0);
        profile.setHrZone(i, start, end);
        Logger::LogInformation(category, QStringLiteral("zone %1 hr start %2 end %3").arg(i + 1).arg(start).arg(end));
    }
    profile.setHasHrZones(zoneCount != 0);

    Logger::LogInformation(category,
        QStringLiteral("anon %1 wgt %2 hgt %3 isMale %4")
            .arg(int(profile.isAnonymousUpload()))
            .arg(profile.getWeightG())
            .arg(profile.getHeightMm())
            .arg(int(profile.isMale())));
    Logger::LogInformation(category,
        QStringLiteral("is24hr %1 lng %2 units %3 dob %4 weekStartDay %5")
            .arg(int(profile.is24HourClock()))
            .arg(profile.getLanguage())
            .arg(profile.getUnits())
            .arg(profile.getBirthDate().toString(QStringLiteral("yyyy-MM-dd")), profile.getWeekStartDay().ToString()));
    return true;
}

void GetUserRequestKivalo::doSettingsSync()
{
    const char category[] = "GetUserRequestKivalo::doSettingsSync";
    // No settings means no second request. The settings fields are cleared explicitly, because
    // mProfile is a member and could still hold an earlier answer.
    if (mWatchSettings.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Not a REST device"));
        mProfile.setSettings(QByteArray());
        mProfile.setForceSettings(false);
        emit kivaloUserRetrieved(mProfile);
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Sync settings from watch to server (%1 bytes)").arg(mWatchSettings.size()));
    Logger::LogTrace(category, QStringLiteral("SettingsV1Message: %1").arg(QString::fromLatin1(mWatchSettings.toHex())));
    if (!holdService(category))
        return;
    QString url = mServiceInUse->getServiceUrl(CSKey::setting_sync);
    // The time is filled in when the request is built, in whole UTC seconds, so an upload repeated
    // in a later round carries a fresh time.
    url.replace(QLatin1String("{DEVICE_RTC}"), QString::number(QDateTime::currentDateTimeUtc().toSecsSinceEpoch()));
    auto *request = new UploadRequest(mServiceInUse.data(), url, mWatchSettings, 1, 0, sTimeoutSecs, mToken,
        mTokenSecret);
    mSettingsRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &GetUserRequestKivalo::onDoneSettingsSync);
}

void GetUserRequestKivalo::onDoneSettingsSync()
{
    const char category[] = "GetUserRequestKivalo::onDoneSettingsSync";
    if (!mSettingsRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        return;
    }
    int code = NoReply;
    QString message = QStringLiteral("Timeout");
    if (INetworkReply *reply = mSettingsRequest.get()->getReply().data()) {
        const QNetworkReply::NetworkError error = reply->error();
        // A conflict (HTTP 409) counts as success here: its body also holds settings for the
        // watch, but they are marked as forced. A plain success delivers them unforced.
        if (error == QNetworkReply::NoError || error == QNetworkReply::ContentConflictError) {
            Logger::LogInformation(category, QStringLiteral("Sync'ed settings to back-end => get updated settings"));
            const bool force = error == QNetworkReply::ContentConflictError;
            mProfile.setForceSettings(force);
            // The body must be read before the release below lets go of the request and its reply.
            mProfile.setSettings(reply->readAll());
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            Logger::LogInformation(category,
                QStringLiteral("Settings %1 %2 bytes (%3)")
                    .arg(force ? QStringLiteral("FORCE") : QStringLiteral("PATCH"))
                    .arg(mProfile.getSettings().size())
                    .arg(status));
            Logger::LogTrace(category, QStringLiteral("Settings: %1").arg(QString::fromLatin1(mProfile.getSettings().toHex())));
            // The request and the service are let go before the signal, so receivers run when this
            // object has no work pending.
            release(mSettingsRequest);
            emit kivaloUserRetrieved(mProfile);
            return;
        }
        code = ErrorSignaller::failureType(error, SslFailure, NetworkFailure);
        message = failureText(reply, reply->readAll());
    } else {
        Logger::LogInformation(category, QStringLiteral("TIMEOUT"));
    }
    failAttempt(mSettingsRequest, category, code, message);
}

void GetUserRequestKivalo::retryQuery(int code, const QString &message)
{
    // With three attempts allowed, the first failure raises the count from 0 to 1 and waits; the
    // fourth finds 3 and gives up. Failures of both requests draw on this one count.
    if (mRetryCount < sNumRetryAttempts) {
        ++mRetryCount;
        Logger::LogInformation("GetUserRequestKivalo::retryQuery",
            QStringLiteral("Schedule retry %1 of %2 in %3 seconds").arg(mRetryCount).arg(sNumRetryAttempts).arg(sRetryGapSecs));
        mRetryTimer->start(gapMs(sRetryGapSecs));
        return;
    }
    giveUp(code, message);
}

// Sends mFailure along, so whoever calls this or retryQuery must have set it for the current
// failure first.
void GetUserRequestKivalo::giveUp(int code, const QString &message)
{
    emit ErrorSignaller::instance().errorReport(mMuid, code, message, mFailure);
    emit kivaloUserFailure();
}

void GetUserRequestKivalo::onDoRetry()
{
    Logger::LogInformation("GetUserRequestKivalo::onDoRetry",
        QStringLiteral("Retry %1 of %2 for getting user info").arg(mRetryCount).arg(sNumRetryAttempts));
    GetUserProfile();
}

bool GetUserRequestKivalo::holdService(const char *category)
{
    // The requests get a bare pointer to the service, so this strong reference has to live as long
    // as they do. One member is enough, since the profile request is released before the upload
    // begins.
    mServiceInUse = mService.toStrongRef();
    if (mServiceInUse)
        return true;
    // A request without a service could only run into its time-outs.
    Logger::LogError(0, category, QStringLiteral("No configuration service"));
    mFailure = RequestFailure::noAddress();
    // The caller returns without emitting anything; the failure reaches listeners through the
    // queued call.
    failAttemptLater(NoReply, QStringLiteral("Timeout"));
    return false;
}

void GetUserRequestKivalo::failAttempt(
    INetworkRequestContainer &container, const char *category, int code, const QString &message)
{
    // A parse failure has named itself; a request that ended without an answer timed out.
    if (code != ParseFailure) {
        // Read before the release below, while the container still has the request. A request that
        // names no failure is recorded as timed out, so mFailure is not left null.
        const RequestFailure failure = container.get() ? container.get()->getFailure() : RequestFailure();
        mFailure = failure.isNull() ? RequestFailure::timedOut() : failure;
    }
    release(container);
    Logger::LogError(0, category, message);
    // Only a connection that failed is tried again: a service that answered would answer the
    // same, and one silent for the whole time-out has kept the user waiting long enough.
    const bool connectionFailed = code != NoReply
        && (mFailure.kind() == RequestFailure::Kind::NoAnswer || mFailure.kind() == RequestFailure::Kind::HostNotFound);
    // A host that was not found leads to another round while the count allows it. A parse failure,
    // or code NoReply whatever the failure kind, goes straight to giveUp.
    if (connectionFailed)
        retryQuery(code, message);
    else
        giveUp(code, message);
}

// The code and the text are captured by value, since the call runs after the caller has returned.
// With this object as context, the call is dropped if the object is destroyed first.
void GetUserRequestKivalo::failAttemptLater(int code, const QString &message)
{
    // Queued, so that no ending is emitted inside the caller's own call.
    QMetaObject::invokeMethod(this, [this, code, message] { retryQuery(code, message); }, Qt::QueuedConnection);
}

// Every path out of a reply handler that accepted its sender comes through here once, before it
// signals an ending or schedules a retry.
void GetUserRequestKivalo::release(INetworkRequestContainer &container)
{
    container.finished();
    mServiceInUse.reset();
}
