/*
 * Tests how a profile reply of the account service becomes a UserProfile, and how a whole request
 * run goes against a test HTTP server. The parse tests hand JSON text straight to the static
 * parseUserPrefs; the run tests build a UserRun, start it with GetUserProfile and wait for one of
 * its three ending signals. A run gets /prefs and, if it was given watch settings, then posts them
 * to /sync, whose answer becomes the settings of the profile. The retry count, time-out, gap,
 * resend count and current locale are state shared by the whole process, so a value set in one
 * test matters to the others.
 */
#include "AccountTestSupport.h"

#include "GetUserRequestKivalo.h"
#include "QNetworkReplyWrapper.h"
#include "ServiceBusy.h"
#include "TestWait.h"

#include <QDateTime>
#include <QUrlQuery>

#include <functional>

namespace {

using TestSupport::HttpServer;
using TestSupport::Reply;
using Step = HttpServer::Step;

// Token and secret both go into the Authorization header. The upload test also searches the log
// for them, so they have to be texts that would not turn up in a log line by chance.
const QString kToken = QStringLiteral("T0kenValue7");
const QString kSecret = QStringLiteral("S3cretValue7");

// The profile after parsing `json` into `start`.
UserProfile parsed(const QByteArray &json, UserProfile start = UserProfile())
{
    // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void. `start`
    // is the function's own copy, so one start profile can serve several cases of a test.
    EXPECT_TRUE(GetUserRequestKivalo::parseUserPrefs(json, start)) << json.constData();
    return start;
}

// Puts bare members into a reply that names en_GB. An empty `prefs` gives an empty "user_prefs"
// object, which is not the same input as a reply without that member.
QByteArray withPrefs(const QByteArray &prefs)
{
    return "{\"locale\": \"en_GB\", \"user_prefs\": {" + prefs + "}}";
}

// The same wrapping for the measurements: `"weight_kg": 1` becomes a whole reply with that single
// metric.
QByteArray withMetrics(const QByteArray &metrics)
{
    return "{\"locale\": \"en_GB\", \"user_metrics\": {" + metrics + "}}";
}

// Some values here differ on purpose from what an empty reply gives, such as Monday against Sunday
// and kilometres with kilograms against miles with pounds, so a field that was skipped shows up.
// Only two heart rate zones are given, fewer than a profile holds.
const QByteArray kFullReply = R"({
    "locale": "de_DE", "birthdate": "1980-02-29", "gender": "Female",
    "user_prefs": {"clock": "24hr", "week_start_day": "monday", "anonymous_upload_enabled": true,
                   "distance": "km", "weight": "kg"},
    "user_metrics": {"weight_kg": 72.5, "height_metres": 1.8,
                     "hr_zones": [{"start": 100, "end": 120}, {"start": 121, "end": 140}]}})";

using GetUserRequestKivaloParse = AccountTest;

TEST_F(GetUserRequestKivaloParse, aFullReplyFillsEveryFieldFromTheService)
{
    UserProfile profile;
    // Parsing has to leave the settings alone, which only shows if they hold something beforehand.
    profile.setSettings("old");
    const UserProfile result = parsed(kFullReply, profile);
    EXPECT_EQ(result.getBirthDate(), QDate(1980, 2, 29));
    // Kilograms become grams and metres become millimetres: 72.5 * 1000 = 72500 and 1.8 * 1000 =
    // 1800.
    EXPECT_EQ(result.getWeightG(), 72500u);
    EXPECT_EQ(result.getHeightMm(), 1800u);
    EXPECT_FALSE(result.isMale());
    EXPECT_EQ(result.getLanguage(), 3u);
    EXPECT_EQ(result.getUnits(), UserProfile::kUnitsKmKg);
    EXPECT_TRUE(result.is24HourClock());
    EXPECT_TRUE(result.isAnonymousUpload());
    EXPECT_TRUE(result.hasHrZones());
    EXPECT_EQ(result.getHrZone(0), (UserProfile::HrZone { 100, 120 }));
    EXPECT_EQ(result.getHrZone(1), (UserProfile::HrZone { 121, 140 }));
    // The reply has no third zone, so this one still holds what a new profile has.
    EXPECT_EQ(result.getHrZone(2), UserProfile::HrZone());
    EXPECT_EQ(result.getWeekStartDay(), OrvaneDayOfWeek(OrvaneDayOfWeek::MONDAY));
    // Never set from the service.
    EXPECT_TRUE(result.isProfileEnabled());
    EXPECT_TRUE(result.isFirstUse());
    EXPECT_EQ(result.getSettings(), "old");
    EXPECT_EQ(Locales::instance().getLocale(), "de_DE");
    // mid(1) leaves the first logged line out of the comparison. The log counts zones from 1 while
    // getHrZone() counts from 0, so "zone 1" is getHrZone(0).
    EXPECT_EQ(log.linesOf("GetUserRequestKivalo::parseUserPrefs").mid(1),
        QStringList({ "Information|Different locale: de_DE", "Information|zone 1 hr start 100 end 120",
            "Information|zone 2 hr start 121 end 140", "Information|anon 1 wgt 72500 hgt 1800 isMale 0",
            "Information|is24hr 1 lng 3 units 0 dob 1980-02-29 weekStartDay monday" }));
}

TEST_F(GetUserRequestKivaloParse, unitsFollowDistanceAndWeightIgnoringCase)
{
    // The four codes cover the pairs: 0 is km with kg, 1 is mi with lb, 2 is km with lb, 3 is mi
    // with kg. An empty text counts as miles or pounds, which is why empty preferences give 1, and
    // a numeric distance with "kg" and no "default" gives 3. The fallback works member by member:
    // in the first "default" case the distance comes from there, but the weight keeps its own
    // "kg", so the result is 0 and not 2.
    const struct
    {
        QByteArray prefs;
        quint32 units;
    } cases[] = {
        { R"("distance": "mi", "weight": "lb")", 1 },
        { R"("distance": "km", "weight": "lb")", 2 },
        { R"("distance": "mi", "weight": "kg")", 3 },
        { R"("distance": "KM", "weight": "Kg")", 0 },
        // A member that is no text falls back to "default"; without that it is empty.
        { R"("distance": 5, "weight": "kg", "default": {"distance": "km", "weight": "lb"})", 0 },
        { R"("distance": "km", "weight": true, "default": {"weight": "kg"})", 0 },
        { R"("distance": 5, "weight": "kg")", 3 },
        { R"("default": {"distance": "km", "weight": "kg"})", 0 },
        { "", 1 },
    };
    for (const auto &c : cases) {
        // All cases fail at the same line, so the trace is what tells them apart in the output.
        SCOPED_TRACE(c.prefs.constData());
        EXPECT_EQ(parsed(withPrefs(c.prefs)).getUnits(), c.units);
    }
}

TEST_F(GetUserRequestKivaloParse, genderAndClockAreReadFromTheirTexts)
{
    // "female" contains "male", so looking for "male" anywhere in the text would give the wrong
    // answer. A value that is empty or no text reads as not male.
    const struct
    {
        QByteArray gender;
        bool male;
    } genders[] = { { "\"male\"", true }, { "\"Male\"", true }, { "\"M\"", true }, { "\"female\"", false },
        { "\"F\"", false }, { "\"\"", false }, { "7", false } };
    for (const auto &c : genders) {
        SCOPED_TRACE(c.gender.constData());
        EXPECT_EQ(parsed("{\"gender\": " + c.gender + "}").isMale(), c.male);
    }
    // The text has to be "24hr" in any case of letters; neither the bare text "24" nor the number
    // 24 switches the 24 hour clock on.
    const struct
    {
        QByteArray clock;
        bool is24;
    } clocks[] = { { "\"24HR\"", true }, { "\"24hr\"", true }, { "\"12hr\"", false }, { "\"24\"", false },
        { "24", false } };
    for (const auto &c : clocks) {
        SCOPED_TRACE(c.clock.constData());
        EXPECT_EQ(parsed(withPrefs("\"clock\": " + c.clock)).is24HourClock(), c.is24);
    }
}

TEST_F(GetUserRequestKivaloParse, measurementsAreTruncatedThousandthsAndImpossibleOnesReadZero)
{
    // Truncation shows at 1.001: times 1000 it is slightly below 1001 as a double, so the result
    // is 1000 where rounding would give 1001. The upper limit is that of quint32: 4294967.295
    // gives exactly 4294967295, while 4294967.296 would be one more and reads 0 instead of
    // wrapping round or being capped. Negative values, texts and null read 0 too.
    const struct
    {
        QByteArray value;
        quint32 thousandths;
    } cases[] = {
        { "1.001", 1000 }, { "72.5", 72500 }, { "0.0009", 0 }, { "4294967.295", 4294967295u },
        { "-5", 0 }, { "-0.0005", 0 }, { "1e12", 0 }, { "4294967.296", 0 },
        { "\"72\"", 0 }, { "null", 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.constData());
        // Weight and height go through the same table because both follow the same conversion and
        // limits.
        EXPECT_EQ(parsed(withMetrics("\"weight_kg\": " + c.value)).getWeightG(), c.thousandths);
        EXPECT_EQ(parsed(withMetrics("\"height_metres\": " + c.value)).getHeightMm(), c.thousandths);
    }
}

TEST_F(GetUserRequestKivaloParse, theFirstFiveZonesAreTakenAsIntegersAndAnEmptyListKeepsThem)
{
    // Each zone starts as 1 to 2, a pair that none of the replies below contains, so a zone that
    // was left alone can be told from one that was written.
    UserProfile start;
    for (int i = 0; i < UserProfile::kHrZoneCount; ++i)
        start.setHrZone(i, 1, 2);
    start.setHasHrZones(true);

    // Two zones more than a profile holds. Zone i is expected to start at 10 * (i + 1), so index 4
    // gets 50 to 51, and the entries at 60 and 70 are dropped.
    const UserProfile seven = parsed(withMetrics(R"("hr_zones": [{"start": 10, "end": 11}, {"start": 20, "end": 21},
        {"start": 30, "end": 31}, {"start": 40, "end": 41}, {"start": 50, "end": 51}, {"start": 60, "end": 61},
        {"start": 70, "end": 71}])"), start);
    EXPECT_TRUE(seven.hasHrZones());
    for (int i = 0; i < UserProfile::kHrZoneCount; ++i)
        EXPECT_EQ(seven.getHrZone(i), (UserProfile::HrZone { 10 * (i + 1), 10 * (i + 1) + 1 }));
    // The dropped entries are not logged either: five zone lines for seven entries.
    EXPECT_EQ(log.linesOf("GetUserRequestKivalo::parseUserPrefs").filter("zone ").size(), 5);

    // An empty list clears the flag but not the numbers. Code that reads zones therefore has to
    // look at hasHrZones() first, since the old values are still there.
    const UserProfile empty = parsed(withMetrics(R"("hr_zones": [])"), start);
    EXPECT_FALSE(empty.hasHrZones());
    EXPECT_EQ(empty.getHrZone(0), (UserProfile::HrZone { 1, 2 }));

    // Only integers within 32 bits count; a zone that is no object reads 0 too. Later zones keep theirs.
    const UserProfile odd = parsed(withMetrics(R"("hr_zones": [{"start": 100.5, "end": "120"},
        {"start": 4294967296, "end": -7}, 5, {"start": 1e2}])"), start);
    EXPECT_TRUE(odd.hasHrZones());
    // 100.5 is no integer and "120" is a text, so both ends read 0.
    EXPECT_EQ(odd.getHrZone(0), UserProfile::HrZone());
    // 4294967296 is 2 to the power of 32 and does not fit. The negative -7 does fit and is taken
    // as it stands; no check for a sensible heart rate is made.
    EXPECT_EQ(odd.getHrZone(1), (UserProfile::HrZone { 0, -7 }));
    EXPECT_EQ(odd.getHrZone(2), UserProfile::HrZone());
    // 1e2 counts as the integer 100, because the value matters and not how it is written. The
    // missing end reads 0.
    EXPECT_EQ(odd.getHrZone(3), (UserProfile::HrZone { 100, 0 }));
    // The list had four entries, so the fifth zone keeps its 1 to 2.
    EXPECT_EQ(odd.getHrZone(4), (UserProfile::HrZone { 1, 2 }));

    // An object in place of the list has the effect of an empty list on the flag, which was true
    // in `start`.
    EXPECT_FALSE(parsed(withMetrics(R"("hr_zones": {"start": 1})"), start).hasHrZones());
}

TEST_F(GetUserRequestKivaloParse, weekStartAndAnonymousFlagChangeOnlyWhenGivenInTheirType)
{
    EXPECT_EQ(parsed("{}").getWeekStartDay(), OrvaneDayOfWeek::Sunday());
    // Both values differ from what a new profile or a false flag would show, so the loop below can
    // prove that they were kept.
    UserProfile start;
    start.setWeekStartDay(OrvaneDayOfWeek(OrvaneDayOfWeek::FRIDAY));
    start.setAnonymousUpload(true);
    // In turn: both members missing, both of the wrong type, then null and a number. A text
    // "false" is not taken for the boolean false.
    const QByteArray kept[] = { "", R"("week_start_day": 2, "anonymous_upload_enabled": "false")",
        R"("week_start_day": null, "anonymous_upload_enabled": 0)" };
    for (const QByteArray &prefs : kept) {
        SCOPED_TRACE(prefs.constData());
        const UserProfile result = parsed(withPrefs(prefs), start);
        EXPECT_EQ(result.getWeekStartDay(), OrvaneDayOfWeek(OrvaneDayOfWeek::FRIDAY));
        EXPECT_TRUE(result.isAnonymousUpload());
    }
    // The name of the day is matched in any case of letters, and a real false does replace the
    // earlier true.
    const UserProfile given = parsed(withPrefs(R"("week_start_day": "SATURDAY", "anonymous_upload_enabled": false)"), start);
    EXPECT_EQ(given.getWeekStartDay(), OrvaneDayOfWeek(OrvaneDayOfWeek::SATURDAY));
    EXPECT_FALSE(given.isAnonymousUpload());
}

TEST_F(GetUserRequestKivaloParse, theAccountLocaleBecomesCurrentAndAMissingOneIsTheFallback)
{
    // A bare language is enough: "fr" selects the full locale "fr_FR".
    EXPECT_EQ(parsed(R"({"locale": "fr"})").getLanguage(), 2u);
    EXPECT_EQ(Locales::instance().getLocale(), "fr_FR");
    // Drops the line about the change to French, so that the next check sees only the second
    // parse.
    log.clear();
    EXPECT_EQ(parsed(R"({"locale": "FR_fr"})").getLanguage(), 2u);
    // "FR_fr" names the locale that is already current, apart from case, so no change is logged.
    EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::parseUserPrefs").filter("Different locale").isEmpty());

    Locales::instance().setLocale(QStringLiteral("de_DE"));
    log.clear();
    // The array is a valid JSON document and parses successfully; it merely has no members, so it
    // ends at the fallback just as "{}" does.
    for (const QByteArray &reply : { QByteArray("{}"), QByteArray(R"({"locale": 12})"), QByteArray("[1, 2]") }) {
        SCOPED_TRACE(reply.constData());
        // Needed in every round: the parse before it left en_GB current, and without going back to
        // German the later rounds would log no change, giving one line instead of three.
        Locales::instance().setLocale(QStringLiteral("de_DE"));
        EXPECT_EQ(parsed(reply).getLanguage(), 1u);
        EXPECT_EQ(Locales::instance().getLocale(), "en_GB");
    }
    EXPECT_EQ(log.linesOf("GetUserRequestKivalo::parseUserPrefs").filter("Different locale").size(), 3);
}

TEST_F(GetUserRequestKivaloParse, membersMissingOrOfAnotherTypeReadEmpty)
{
    UserProfile start;
    // Unlike the week start and the anonymous flag, a clock that is missing is not kept: it is
    // read as empty and switches the 24 hour clock off.
    start.set24HourClock(true);
    // Every member has the wrong type, yet the parse succeeds. Only a reply that is no JSON
    // document at all makes it fail.
    const UserProfile result = parsed(R"({"birthdate": 19800229, "gender": null, "user_prefs": [], "user_metrics": "x"})", start);
    EXPECT_FALSE(result.getBirthDate().isValid());
    EXPECT_EQ(result.getWeightG(), 0u);
    EXPECT_EQ(result.getHeightMm(), 0u);
    EXPECT_FALSE(result.isMale());
    EXPECT_FALSE(result.is24HourClock());
    EXPECT_EQ(result.getUnits(), UserProfile::kUnitsMiLb);
    // The date has to be written year first, as in the full reply. Another form gives an invalid
    // date and not a failed parse.
    EXPECT_FALSE(parsed(R"({"birthdate": "29.02.1980"})").getBirthDate().isValid());
}

TEST_F(GetUserRequestKivaloParse, aReplyThatIsNoJsonDocumentLeavesTheProfileUnchanged)
{
    UserProfile start;
    start.setWeightG(1234);
    // Besides empty, plain and cut-off input these are a document that is a bare text, a number
    // too large for a double, and 1048577 blanks, one byte more than 1 MiB.
    const QByteArray replies[] = { "", "not json", "{\"locale\": ", "\"text\"", "{\"user_metrics\": {\"weight_kg\": 1e400}}",
        QByteArray(1024 * 1024 + 1, ' ') };
    for (const QByteArray &reply : replies) {
        // Cut to 20 characters so that the large reply does not flood the output.
        SCOPED_TRACE(reply.left(20).constData());
        UserProfile profile = start;
        EXPECT_FALSE(GetUserRequestKivalo::parseUserPrefs(reply, profile));
        // The whole profile is compared, so a parse that fails halfway must not have written any
        // field.
        EXPECT_EQ(profile, start);
    }
    // A failed parse leaves the locale alone as well.
    EXPECT_EQ(Locales::instance().getLocale(), "en_GB");
    EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::parseUserPrefs").contains("Information|Could not parse JSON content: not json"));
}

// One run, with its three endings recorded.
class UserRun
{
public:
    // Empty `settings` make a run that ends after the GET; otherwise the upload to /sync follows.
    UserRun(const QSharedPointer<ConfigService> &cfg, const QByteArray &settings)
        : request(cfg, kToken, kSecret, settings)
    {
    }

    // Runs the event loop until an ending was signalled, and returns false if none came within
    // `ms` milliseconds. It stops at the first one, so tests check the separate counts afterwards
    // to see which ending it was.
    bool waitEnd(int ms = TestSupport::waitBound())
    {
        return QTest::qWaitFor([this] { return endings() > 0; }, ms);
    }
    int endings() const { return retrieved.count() + failure.count() + missing.count(); }
    // Valid only after kivaloUserRetrieved was emitted, since first() needs an entry; tests assert
    // the count before calling it.
    UserProfile profile() const { return retrieved.first().first().value<UserProfile>(); }

    // Has to be declared before the spies: members are initialised in the order of declaration,
    // and each spy connects to this object. They are destroyed in reverse, so the spies go first.
    GetUserRequestKivalo request;
    QSignalSpy retrieved { &request, &GetUserRequestKivalo::kivaloUserRetrieved };
    QSignalSpy failure { &request, &GetUserRequestKivalo::kivaloUserFailure };
    QSignalSpy missing { &request, &GetUserRequestKivalo::kivaloUserMissing };
};

class GetUserRequestKivaloTest : public AccountTest
{
protected:
    GetUserRequestKivaloTest()
    {
        // A new fixture is made for each test, so these values hold at the start of each one. With
        // no retries and no gap a failure ends the run at the first attempt, unless a test asks
        // for more.
        GetUserRequestKivalo::SetRetryAttempts(0);
        // Generous where the requests must get through: a loaded machine only makes them slow.
        // Tests of the time-out set a short one for the request that stalls.
        GetUserRequestKivalo::SetTimeoutSecs(TestSupport::waitBound() / 1000);
        GetUserRequestKivalo::SetRetryGapSeconds(0);
    }

    // The exact header expected on both the GET and the POST, with token and secret each in double
    // quotes.
    QByteArray authorization() const
    {
        return "MMF access_token=\"" + kToken.toUtf8() + "\", access_token_secret=\"" + kSecret.toUtf8() + "\"";
    }
};

// A plain TEST without the fixture, whose constructor would have replaced the values checked here.
TEST(GetUserRequestKivaloTunables, defaultToThreeRetriesFortySecondsAndFiveSecondGaps)
{
    // Every fixture puts back what it found, so these hold in any order.
    EXPECT_EQ(GetUserRequestKivalo::retryAttempts(), 3);
    EXPECT_EQ(GetUserRequestKivalo::timeoutSecs(), 40);
    EXPECT_EQ(GetUserRequestKivalo::retryGapSeconds(), 5);
}

TEST_F(GetUserRequestKivaloTest, tunableSettersLogTheirNewValues)
{
    // The constructor of the fixture has already called the same setters, and their lines would
    // spoil the exact comparisons below.
    log.clear();
    GetUserRequestKivalo::SetRetryAttempts(7);
    GetUserRequestKivalo::SetTimeoutSecs(9);
    GetUserRequestKivalo::SetRetryGapSeconds(2);
    EXPECT_EQ(log.linesOf("GetUserRequestKivalo::SetRetryAttempts"), QStringList { "Information|Num retries = 7" });
    EXPECT_EQ(log.linesOf("GetUserRequestKivalo::SetTimeoutSecs"), QStringList { "Information|Timeout = 9" });
    EXPECT_EQ(log.linesOf("GetUserRequestKivalo::SetRetryGapSeconds"), QStringList { "Information|Retry gap = 2 secs" });
    EXPECT_EQ(GetUserRequestKivalo::retryAttempts(), 7);
    EXPECT_EQ(GetUserRequestKivalo::timeoutSecs(), 9);
    EXPECT_EQ(GetUserRequestKivalo::retryGapSeconds(), 2);
}

TEST_F(GetUserRequestKivaloTest, withoutWatchSettingsTheProfileIsRetrievedRightAfterTheGet)
{
    server.answer("/prefs", Reply(200, kFullReply).contentType("application/json"));
    auto cfg = service();
    UserRun run(cfg, QByteArray());
    run.request.GetUserProfile();
    // ASSERT, because without an ending there is no profile for the rest of the test to look at.
    ASSERT_TRUE(run.waitEnd());
    ASSERT_EQ(run.retrieved.count(), 1);
    const UserProfile profile = run.profile();
    EXPECT_EQ(profile.getWeightG(), 72500u);
    EXPECT_TRUE(profile.getSettings().isEmpty());
    EXPECT_FALSE(profile.isForceSettings());
    // Without settings from the watch there is nothing to upload, so the run must not touch /sync
    // at all.
    EXPECT_EQ(server.requestCount("/sync"), 0);
    const QList<TestSupport::RecordedRequest> gets = server.requests("/prefs");
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].method, "GET");
    EXPECT_EQ(gets[0].header("Authorization"), authorization());
    EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::doSettingsSync").contains("Information|Not a REST device"));
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(GetUserRequestKivaloTest, theSettingsUploadGivesAForcedDocumentOn409AndAPatchOn200)
{
    // The length is given because the data holds a zero byte, where a plain C string would end: 4
    // bytes and the 9 of " settings" make 13. In `answer`, 3 + 1 + 3 make 7. Both have to get
    // through whole.
    const QByteArray watchSettings("\x01\x02\x00\xff settings", 13);
    const QByteArray answer("new\0doc", 7);
    const struct
    {
        int status;
        bool force;
        // The line logged for this status. 409 is no failure here: its body is taken like that of
        // a 200 and only the force flag differs.
        const char *line;
    } cases[] = { { 409, true, "Information|Settings FORCE 7 bytes (409)" },
        { 200, false, "Information|Settings PATCH 7 bytes (200)" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        // The rounds share one server and one log; without this, uploads[0] and the request counts
        // would include those of the round before.
        server.clearRequests();
        log.clear();
        server.answer("/prefs", Reply(200, kFullReply));
        server.answer("/sync", Reply(c.status, answer).contentType("application/octet-stream"));
        auto cfg = service();
        UserRun run(cfg, watchSettings);
        // Taken on both sides of the run, so the seconds put into the upload's URL have to lie
        // between them. Either bound may be equal, as these are whole seconds.
        const qint64 before = QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
        run.request.GetUserProfile();
        ASSERT_TRUE(run.waitEnd());
        const qint64 after = QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
        ASSERT_EQ(run.retrieved.count(), 1);
        EXPECT_EQ(run.failure.count() + run.missing.count(), 0);
        const UserProfile profile = run.profile();
        EXPECT_EQ(profile.getSettings(), answer);
        EXPECT_EQ(profile.isForceSettings(), c.force);
        EXPECT_EQ(profile.getWeightG(), 72500u);
        EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::onDoneSettingsSync").contains(c.line));
        EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::doSettingsSync")
                        .contains("Information|Sync settings from watch to server (13 bytes)"));

        const QList<TestSupport::RecordedRequest> uploads = server.requests("/sync");
        ASSERT_FALSE(uploads.isEmpty());
        EXPECT_EQ(uploads[0].method, "POST");
        EXPECT_EQ(uploads[0].body, watchSettings);
        EXPECT_EQ(uploads[0].header("Content-Type"), "application/octet-stream");
        EXPECT_EQ(uploads[0].header("Authorization"), authorization());
        // "{DEVICE_RTC}" became the seconds of the upload; the rest of the URL stayed.
        bool numeric = false;
        const qint64 rtc = uploads[0].query.queryItemValue("rtc").toLongLong(&numeric);
        EXPECT_TRUE(numeric) << uploads[0].target.constData();
        EXPECT_GE(rtc, before);
        EXPECT_LE(rtc, after);
        EXPECT_EQ(uploads[0].query.queryItemValue("x"), "1");
        EXPECT_EQ(server.requestCount("/prefs"), 1);
        EXPECT_TRUE(reports().isEmpty());
        // Neither token nor secret may reach the log, even though both are sent with each request.
        EXPECT_TRUE(linesHolding({ kToken, kSecret }).isEmpty());
    }
}

// The service's answer ends the run at once, busy or not: asked again it would answer the same.
// Only a connection that failed is tried again, a gap between the attempts, one GET each.
TEST_F(GetUserRequestKivaloTest, anAnsweredProfileRequestIsAskedOnceAndOnlyAFailedConnectionAgain)
{
    // Three retries allow four attempts, which only the closed connection uses up.
    GetUserRequestKivalo::SetRetryAttempts(3);
    GetUserRequestKivalo::SetRetryGapSeconds(1);
    // Switches off the resending of the network wrapper, so that each GET the server counts is one
    // attempt of the run.
    QNetworkReplyWrapper::setResendCount(0);
    const struct
    {
        const char *name;
        Step answer;
        int gets;
        // The start of the last failure line. The closed connection shows HTTP=200 and is retried
        // all the same, so the status alone does not say whether the service answered.
        const char *logged;
    } cases[] = {
        { "busy with a time", Step::answer(Reply(503, "unavailable").header("Retry-After", "120")), 1,
            "Error 403 (HTTP=503), " },
        { "a problem of its own", Step::answer(Reply(500, "down")), 1, "Error 401 (HTTP=500), " },
        { "a connection closed before any answer", Step::truncateAndClose(Reply(200, "never"), 0), 4,
            "Error 2 (HTTP=200), " },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        server.clearRequests();
        log.clear();
        server.script("/prefs", { each.answer });
        // Reports pile up over the rounds, so each round checks for exactly one more than before.
        const int reportsBefore = reports().size();
        auto cfg = service();
        UserRun run(cfg, "settings");
        run.request.GetUserProfile();
        // Twice the usual bound, as the closed connection needs three gaps of a second on top of
        // its four attempts.
        ASSERT_TRUE(run.waitEnd(2 * TestSupport::waitBound()));
        EXPECT_EQ(run.failure.count(), 1);
        EXPECT_EQ(run.retrieved.count() + run.missing.count(), 0);
        const QList<TestSupport::RecordedRequest> gets = server.requests("/prefs");
        ASSERT_EQ(gets.size(), each.gets);
        // Compares each GET with the one before it. The gap is 1000 ms; 900 leaves some room for
        // inexact timing.
        for (int attempt = 1; attempt < gets.size(); ++attempt)
            EXPECT_GE(gets[attempt].msecsSince(gets[attempt - 1]), 900) << attempt;
        EXPECT_EQ(server.requestCount("/sync"), 0);
        // One line per retry: none for the two answered cases, three for the four attempts of the
        // closed connection.
        EXPECT_EQ(log.linesOf("GetUserRequestKivalo::retryQuery").size(), each.gets - 1);
        const QStringList failures = log.linesOf("GetUserRequestKivalo::onGotUserPrefs");
        ASSERT_EQ(failures.size(), each.gets);
        // Without the "Error|" in front, the log line is the same text that the report carries
        // after the code 13.
        const QString last = failures.last().mid(QStringLiteral("Error|").size());
        EXPECT_TRUE(last.startsWith(QLatin1String(each.logged))) << last.toStdString();
        ASSERT_EQ(reports().size(), reportsBefore + 1);
        EXPECT_EQ(reports().last(), QStringLiteral("%1|13|%2").arg(kMuid, last));
        ServiceBusy::forgetAll();
    }
    QNetworkReplyWrapper::setResendCount(3);
}

TEST_F(GetUserRequestKivaloTest, aStalledServerEndsInTimeoutFailureAtEitherStep)
{
    for (const bool atUpload : { false, true }) {
        SCOPED_TRACE(atUpload ? "upload" : "profile");
        server.clearRequests();
        log.clear();
        server.answer("/prefs", Reply(200, kFullReply));
        // Only the step under test hangs. In the upload round /prefs keeps its normal answer, so
        // the run gets as far as the POST.
        server.script(atUpload ? "/sync" : "/prefs", { Step::hang() });
        auto cfg = service();
        UserRun run(cfg, "settings");
        // The arguments of errorReport are, in order, the id, the code, the text and the failure.
        QSignalSpy reported(&ErrorSignaller::instance(), &ErrorSignaller::errorReport);
        GetUserRequestKivalo::SetTimeoutSecs(atUpload ? TestSupport::waitBound() / 1000 : 1);
        run.request.GetUserProfile();
        if (atUpload) {
            // The profile request, made with the generous time-out, must get through; only
            // the upload after it stalls.
            ASSERT_TRUE(server.waitForRequests("/prefs", 1));
            GetUserRequestKivalo::SetTimeoutSecs(1);
        }
        // On a loaded machine the upload may already have started with the generous
        // time-out before the short one was set: it then ends by that one.
        ASSERT_TRUE(run.waitEnd(2 * TestSupport::waitBound()));
        EXPECT_EQ(run.failure.count(), 1);
        ASSERT_EQ(reported.count(), 1);
        // The same code and text at either step, so a report alone does not tell whether the GET
        // or the upload stalled.
        EXPECT_EQ(reported[0][1].toInt(), 31);
        EXPECT_EQ(reported[0][2].toString(), "Timeout");
        if (atUpload) {
            EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::onDoneSettingsSync").contains("Information|TIMEOUT"));
        }
        server.releaseHolds();
    }
}

TEST_F(GetUserRequestKivaloTest, tokensUnknownToTheServiceReportSevenAtOnceWithoutRetry)
{
    // One retry is allowed, so a single GET proves that the answer itself prevented another and
    // not a count of zero.
    GetUserRequestKivalo::SetRetryAttempts(1);
    for (const int status : { 404, 405 }) {
        SCOPED_TRACE(status);
        server.clearRequests();
        log.clear();
        server.answer("/prefs", status, "no such tokens");
        auto cfg = service();
        UserRun run(cfg, "settings");
        QSignalSpy reported(&ErrorSignaller::instance(), &ErrorSignaller::errorReport);
        run.request.GetUserProfile();
        ASSERT_TRUE(run.waitEnd());
        EXPECT_EQ(run.missing.count(), 1);
        EXPECT_EQ(run.failure.count() + run.retrieved.count(), 0);
        ASSERT_EQ(reported.count(), 1);
        // Id, code and empty text are compared together; the fourth argument is looked at on its
        // own below.
        EXPECT_EQ(reported[0].mid(0, 3), (QList<QVariant> { QString::fromLatin1(kMuid), 7, QString() }));
        // What the service answered, for a page.
        EXPECT_TRUE(qvariant_cast<RequestFailure>(reported[0][3]).isAnswer());
        // Asked once: no retry of the GET, no second attempt.
        EXPECT_EQ(server.requestCount("/prefs"), 1);
        EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::retryQuery").isEmpty());
        EXPECT_TRUE(log.linesOf("GetUserRequestKivalo::onGotUserPrefs").contains("Information|Tokens not found on server"));
    }
}

TEST_F(GetUserRequestKivaloTest, retriesStartAgainAtTheGetAndAreCountedOverTheWholeRun)
{
    // Two retries allow three attempts, and the run needs all of them. The GET that succeeds in
    // attempt 2 does not start the count afresh, and the failed upload sends the run back to a new
    // GET and not to a second POST.
    GetUserRequestKivalo::SetRetryAttempts(2);
    QNetworkReplyWrapper::setResendCount(0);
    // Attempt 1 fails at the GET, attempt 2 at the upload, both without an answer; attempt 3's
    // upload is answered, which ends the run.
    const Step closed = Step::truncateAndClose(Reply(200, "never"), 0);
    // Two steps serve three GETs: the last step of a script goes on answering once the others are
    // used up.
    server.script("/prefs", { closed, Step::answer(Reply(200, kFullReply)) });
    server.script("/sync", { closed, Step::answer(Reply(400, "bad")) });
    auto cfg = service();
    UserRun run(cfg, "settings");
    run.request.GetUserProfile();
    ASSERT_TRUE(run.waitEnd());
    EXPECT_EQ(run.failure.count(), 1);
    QStringList order;
    for (const TestSupport::RecordedRequest &request : server.requests()) {
        // The fetch of the configuration is not a step of the run, so it is left out of the order.
        if (request.path != "/config.json")
            order << request.method + " " + request.path;
    }
    // The requests make one attempt each: the run's retries are the only ones.
    EXPECT_EQ(order, QStringList({ "GET /prefs", "GET /prefs", "POST /sync", "GET /prefs", "POST /sync" }));
    // One report for the whole run, although all three attempts failed; it ends with the body of
    // the answer to the last upload.
    ASSERT_EQ(reports().size(), 1);
    EXPECT_TRUE(reports()[0].startsWith(QStringLiteral("%1|13|Error ").arg(kMuid))) << reports()[0].toStdString();
    EXPECT_TRUE(reports()[0].endsWith(":bad")) << reports()[0].toStdString();
    QNetworkReplyWrapper::setResendCount(3);
}

TEST_F(GetUserRequestKivaloTest, failuresOfEachKindCarryTheirCodeAndText)
{
    // A second server with a certificate that is meant to be refused, so the run fails on the
    // connection and no profile is ever read.
    TestSupport::HttpServer untrusted(TestSupport::TestCertificates::instance().untrustedLeaf());
    server.answer("/prefs", Reply(200, "<html>oops</html>"));
    const struct
    {
        const char *name;
        // Left empty, the service uses the normal test server, whose /prefs answers 200 with text
        // that is no JSON.
        QString prefsUrl;
        int code;
        QString text;
    } cases[] = {
        { "no json", QString(), 5, "Failed to parse reply: <html>oops</html>" },
        { "tls", untrusted.url("/prefs").toString(), 22, QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto cfg = service(c.prefsUrl);
        UserRun run(cfg, QByteArray());
        QSignalSpy reported(&ErrorSignaller::instance(), &ErrorSignaller::errorReport);
        run.request.GetUserProfile();
        ASSERT_TRUE(run.waitEnd());
        EXPECT_EQ(run.failure.count(), 1);
        ASSERT_EQ(reported.count(), 1);
        EXPECT_EQ(reported[0][1].toInt(), c.code);
        // Only the start is fixed for the TLS case, since the rest of the text is not set by this
        // test.
        if (!c.text.isEmpty())
            EXPECT_EQ(reported[0][2].toString(), c.text);
        else
            EXPECT_TRUE(reported[0][2].toString().startsWith("Error 6 ")) << reported[0][2].toString().toStdString();
    }
}

TEST_F(GetUserRequestKivaloTest, theServiceIsKeptWhileARequestRunsAndAttemptsWithoutOneFail)
{
    // One retry, so that there is a second attempt that can find the service gone.
    GetUserRequestKivalo::SetRetryAttempts(1);
    GetUserRequestKivalo::SetTimeoutSecs(5);
    QNetworkReplyWrapper::setResendCount(0);
    // The connection stays open until the gate "go" is released. That gives the test time to drop
    // its service while the GET is certainly under way.
    server.script("/prefs", { Step::truncateAndClose(Reply(200, "never"), 0).heldUntil("go") });
    auto cfg = service();
    // Shows whether the service still exists without keeping it alive.
    QWeakPointer<ConfigService> watched = cfg;
    UserRun run(cfg, QByteArray());
    run.request.GetUserProfile();
    ASSERT_TRUE(server.waitForRequests("/prefs", 1));
    cfg.reset();
    // Carries out deletions that are already queued, so that a service only waiting to be deleted
    // would be gone before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched.isNull());

    // The GET's connection fails; the retry of the run finds no service and fails at once.
    server.releaseGate("go");
    ASSERT_TRUE(run.waitEnd());
    EXPECT_EQ(run.failure.count(), 1);
    // Two lines for two attempts; the second goes no further than finding that there is no
    // service, and no third follows.
    EXPECT_EQ(log.linesOf("GetUserRequestKivalo::GetUserProfile"),
        QStringList({ "Information|Send userprefs request", "Information|Send userprefs request", "Error|No configuration service" }));
    // A missing service is reported with the code and text of a time-out, although none ran out.
    EXPECT_EQ(reports(), QStringList { QStringLiteral("%1|31|Timeout").arg(kMuid) });
    // Waited for with the event loop running, as the last reference may be let go only after the
    // ending was signalled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, TestSupport::waitBound()));
    QNetworkReplyWrapper::setResendCount(3);
}

} // namespace
