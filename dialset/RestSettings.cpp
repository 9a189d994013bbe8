/*
 * Keeps a watch's settings in a protobuf document and translates it to and from UserProfile and
 * the integer ids 0, 1 and 3. The bytes serialised at construction or load are the baseline that
 * isModified compares with. setUserProfile writes the account's fields first and then lays the
 * service's answer over them. Values set from the profile or by id carry the time of their change,
 * and one that is already present and equal keeps its old time.
 */
#include "RestSettings_p.h"

#include "Logger.h"
#include "SettingsStream_p.h"

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstdint>

using protobuf::http::HttpTypes_LanguageType;
using protobuf::http::HttpTypes_LanguageType_IsValid;
using protobuf::http::settings::SettingsV1;
using protobuf::http::settings::SettingsV1_DisplayClockMode;
using protobuf::http::settings::SettingsV1_System;
using protobuf::http::settings::SettingsV1_UserProfile;
using protobuf::sport::DayOfWeek;
using protobuf::sport::GenderType;
using protobuf::sport::MonthOfYear;
using protobuf::sport::UnitType;

namespace {

const int kOffsetId = 0;
const int kFirstUseId = 1;
const int kLanguageId = 3;

// Seconds since 1970, held within 32 bits: a clock set before 1970 gives 0 instead of wrapping to
// a large number.
std::uint32_t nowStamp()
{
    return static_cast<std::uint32_t>(std::clamp<qint64>(QDateTime::currentSecsSinceEpoch(), 0, UINT32_MAX));
}

// Caps instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative number that getUserProfile ignores.
std::int32_t toInt32(quint32 value) { return static_cast<std::int32_t>(std::min<quint32>(value, INT32_MAX)); }

// Sets a stamped value, and its stamp, only when it is absent or differs, so that reapplying
// what the watch already holds changes nothing.
template <typename Message, typename T>
void put(Message *message, bool (Message::*has)() const, T (Message::*get)() const, void (Message::*set)(T),
    void (Message::*stamp)(std::uint32_t), T value, std::uint32_t now)
{
    // Presence is tested as well as the value, because an unset field reads as its default: an
    // offset of 0 would otherwise look already stored and stay absent.
    if ((message->*has)() && (message->*get)() == value)
        return;
    (message->*set)(value);
    (message->*stamp)(now);
}

// Fields of the user profile and system branches merge one by one; the branches holding
// lists are replaced whole, as a merge would append to their lists.
void applyPatch(SettingsV1 &document, const SettingsV1 &patch)
{
    // The mutable_ accessors create a missing branch, and even an empty one changes the serialised
    // bytes, so a branch is touched only when the patch has it.
    if (patch.has_userprofile())
        document.mutable_userprofile()->MergeFrom(patch.userprofile());
    if (patch.has_system())
        document.mutable_system()->MergeFrom(patch.system());
    if (patch.has_sensors())
        document.mutable_sensors()->MergeFrom(patch.sensors());
    // From here on, a field the document had in the branch but the patch's branch lacks is lost,
    // unlike in the merges above.
    if (patch.has_activities())
        *document.mutable_activities() = patch.activities();
    if (patch.has_heartratezones())
        *document.mutable_heartratezones() = patch.heartratezones();
    if (patch.has_dailygoalstarget())
        *document.mutable_dailygoalstarget() = patch.dailygoalstarget();
    if (patch.has_weeklygoalstarget())
        *document.mutable_weeklygoalstarget() = patch.weeklygoalstarget();
}

} // namespace

// serialize reads mDocument, so mDocument must be declared before mBaseline.
RestSettings::RestSettings(const FitnessDeviceInfo &info)
    : mInfo(info)
    , mBaseline(serialize())
{
}

ISettings *RestSettings::clone() const { return new RestSettings(*this); }

// The comparison covers the timestamps too, so a value changed and later set back still counts as
// modified: it now carries a newer time.
bool RestSettings::isModified() const { return serialize() != mBaseline; }

UserProfile RestSettings::getUserProfile() const
{
    UserProfile profile;
    // An absent branch reads as protobuf's default instance, whose has_ checks are false, so the
    // profile keeps its own defaults and the document is not altered.
    const SettingsV1_UserProfile &user = mDocument.userprofile();
    if (user.has_dateofbirth()) {
        const auto &birth = user.dateofbirth();
        // Year and day are unsigned in the document and are capped before the cast so that they
        // cannot turn negative; day 300 is taken as 31. isValid then rejects combinations such as
        // 31 April.
        const QDate date(int(std::min<std::uint32_t>(birth.year(), INT_MAX)), birth.month(),
            int(std::min<std::uint32_t>(birth.day(), 31)));
        if (date.isValid())
            profile.setBirthDate(date);
    }
    // Negative heights and weights have no unsigned counterpart and leave the profile's default.
    if (user.has_heightinmm() && user.heightinmm() >= 0)
        profile.setHeightMm(static_cast<quint32>(user.heightinmm()));
    if (user.has_weighting() && user.weighting().value() >= 0)
        profile.setWeightG(static_cast<quint32>(user.weighting().value()));
    if (user.has_gender() && user.gender() != protobuf::sport::GENDER_UNKNOWN)
        profile.setMale(user.gender() == protobuf::sport::GENDER_MALE);
    // Both sides count from Sunday as 1, so a cast is enough; the constructor turns a number
    // beyond Saturday into Sunday.
    if (user.has_firstdayofweek() && user.firstdayofweek() != protobuf::sport::DAY_OF_WEEK_UNKNOWN)
        profile.setWeekStartDay(OrvaneDayOfWeek(static_cast<OrvaneDayOfWeek::Day>(user.firstdayofweek())));
    if (user.has_sendanonymousdata())
        profile.setAnonymousUpload(user.sendanonymousdata());

    const SettingsV1_System &system = mDocument.system();
    if (system.has_language())
        profile.setLanguage(static_cast<quint32>(system.language()));
    // One of the two fields is enough to set the units. Anything but metric counts as imperial:
    // metric distance with imperial weight gives kUnitsKmLb.
    if (system.has_distanceinputtype() || system.has_weightinputtype()) {
        const bool km = system.distanceinputtype() == protobuf::sport::UNIT_TYPE_METRIC;
        const bool kg = system.weightinputtype() == protobuf::sport::UNIT_TYPE_METRIC;
        profile.setUnits(km ? (kg ? UserProfile::kUnitsKmKg : UserProfile::kUnitsKmLb)
                            : (kg ? UserProfile::kUnitsMiKg : UserProfile::kUnitsMiLb));
    }
    if (system.has_display_clock_mode())
        profile.set24HourClock(system.display_clock_mode() == SettingsV1::DISPLAY_CLOCK_MODE_24_HOUR);
    profile.setFirstUse(!system.firsttimeusecompleted());
    return profile;
}

QByteArray RestSettings::serialize() const
{
    const std::string bytes = mDocument.SerializeAsString();
    // The length is passed along because serialised protobuf may contain zero bytes.
    return QByteArray(bytes.data(), int(bytes.size()));
}

bool RestSettings::load(const QByteArray &bytes)
{
    const bool parsed = mDocument.ParseFromArray(bytes.constData(), bytes.size());
    if (!parsed) {
        Logger::LogWarning("RestSettings::load",
            QStringLiteral("Settings document does not parse (%1 bytes), read as defaults").arg(bytes.size()));
        // A failed parse can leave the fields read so far in the document.
        mDocument.Clear();
    }
    // Uses the document written out again, not the bytes received: the same content may be encoded
    // in another way and would look modified at once.
    mBaseline = serialize();
    return parsed;
}

bool RestSettings::mergeFirmware(const FitnessDeviceInfo &, const QByteArray &)
{
    Logger::LogWarning("RestSettings::mergeFirmware", QStringLiteral("The watch keeps its settings through a firmware update"));
    return false;
}

void RestSettings::applyProfile(const UserProfile &profile)
{
    using User = SettingsV1_UserProfile;
    using System = SettingsV1_System;
    // One time for the whole profile, so fields changed together carry the same stamp.
    const std::uint32_t now = nowStamp();

    User *user = mDocument.mutable_userprofile();
    put(user, &User::has_heightinmm, &User::heightinmm, &User::set_heightinmm, &User::set_heightinmm_ts,
        toInt32(profile.getHeightMm()), now);
    const QDate birth = profile.getBirthDate();
    // QDate also accepts years before 1, which the unsigned year field cannot hold.
    if (birth.isValid() && birth.year() > 0) {
        const auto &current = user->dateofbirth();
        // The date is a message of three parts with one stamp, which put cannot handle, so it is
        // compared as a whole.
        const bool same = user->has_dateofbirth() && current.year() == std::uint32_t(birth.year())
            && current.month() == birth.month() && current.day() == std::uint32_t(birth.day());
        if (!same) {
            auto *date = user->mutable_dateofbirth();
            date->set_year(std::uint32_t(birth.year()));
            date->set_month(static_cast<MonthOfYear>(birth.month()));
            date->set_day(std::uint32_t(birth.day()));
            user->set_dateofbirth_ts(now);
        }
    }
    put(user, &User::has_gender, &User::gender, &User::set_gender, &User::set_gender_ts,
        profile.isMale() ? protobuf::sport::GENDER_MALE : protobuf::sport::GENDER_FEMALE, now);
    const std::int32_t grams = toInt32(profile.getWeightG());
    // The weight carries its time inside its own message, so the check that put makes is written
    // out here.
    if (!user->has_weighting() || user->weighting().value() != grams) {
        user->mutable_weighting()->set_value(grams);
        user->mutable_weighting()->set_lastmodifiedutc(now);
    }
    put(user, &User::has_firstdayofweek, &User::firstdayofweek, &User::set_firstdayofweek, &User::set_firstdayofweek_ts,
        static_cast<DayOfWeek>(profile.getWeekStartDay().getDay()), now);
    put(user, &User::has_sendanonymousdata, &User::sendanonymousdata, &User::set_sendanonymousdata,
        &User::set_sendanonymousdata_ts, profile.isAnonymousUpload(), now);

    System *system = mDocument.mutable_system();
    // The range is checked before the cast, which could otherwise turn a large number into another
    // language. A number the enum lacks leaves the stored language alone.
    if (profile.getLanguage() <= quint32(INT_MAX) && HttpTypes_LanguageType_IsValid(int(profile.getLanguage())))
        put(system, &System::has_language, &System::language, &System::set_language, &System::set_language_ts,
            static_cast<HttpTypes_LanguageType>(profile.getLanguage()), now);
    // Splits the units into the two fields that getUserProfile joins: kUnitsMiKg gives imperial
    // distance and metric weight. A value that is none of the three named here becomes imperial in
    // both.
    const quint32 units = profile.getUnits();
    const bool km = units == UserProfile::kUnitsKmKg || units == UserProfile::kUnitsKmLb;
    const bool kg = units == UserProfile::kUnitsKmKg || units == UserProfile::kUnitsMiKg;
    put(system, &System::has_distanceinputtype, &System::distanceinputtype, &System::set_distanceinputtype,
        &System::set_distanceinputtype_ts, km ? protobuf::sport::UNIT_TYPE_METRIC : protobuf::sport::UNIT_TYPE_IMPERIAL, now);
    put(system, &System::has_weightinputtype, &System::weightinputtype, &System::set_weightinputtype,
        &System::set_weightinputtype_ts, kg ? protobuf::sport::UNIT_TYPE_METRIC : protobuf::sport::UNIT_TYPE_IMPERIAL, now);
    put(system, &System::has_display_clock_mode, &System::display_clock_mode, &System::set_display_clock_mode,
        &System::set_display_clock_mode_ts,
        profile.is24HourClock() ? SettingsV1::DISPLAY_CLOCK_MODE_24_HOUR : SettingsV1::DISPLAY_CLOCK_MODE_12_HOUR, now);
}

void RestSettings::setUserProfile(const UserProfile &profile)
{
    applyProfile(profile);
    if (profile.getSettings().isEmpty())
        return;
    // The service's answer comes last: it is the account's own view of these settings.
    SettingsV1 answer;
    // Unwrapped into a separate message, so a failure leaves the document with the account's
    // fields just applied.
    if (!SettingsStream::unwrap(profile.getSettings(), &answer)) {
        Logger::LogWarning("RestSettings::setUserProfile",
            QStringLiteral("Settings answer does not parse (%1 bytes), not applied").arg(profile.getSettings().size()));
        return;
    }
    // A forced answer replaces the whole document. Time offset, first-use flag and the fields
    // applyProfile has just written survive only if the answer carries them.
    if (profile.isForceSettings())
        mDocument = answer;
    else
        applyPatch(mDocument, answer);
}

bool RestSettings::setValue(int id, int value)
{
    using System = SettingsV1_System;
    const std::uint32_t now = nowStamp();
    System *system = mDocument.mutable_system();
    switch (id) {
    case kOffsetId:
        put(system, &System::has_secondsoffsetfromutc, &System::secondsoffsetfromutc, &System::set_secondsoffsetfromutc,
            &System::set_secondsoffsetfromutc_ts, std::int32_t(value), now);
        return true;
    case kFirstUseId:
        // The field is a bool, so 5 is stored as true and getValue returns it as 1.
        put(system, &System::has_firsttimeusecompleted, &System::firsttimeusecompleted, &System::set_firsttimeusecompleted,
            &System::set_firsttimeusecompleted_ts, value != 0, now);
        return true;
    case kLanguageId:
        if (!HttpTypes_LanguageType_IsValid(value))
            return false;
        put(system, &System::has_language, &System::language, &System::set_language, &System::set_language_ts,
            static_cast<HttpTypes_LanguageType>(value), now);
        return true;
    // Ids 2, 4 and 5, which FileSettings fills by default, have no place here and are refused.
    default:
        return false;
    }
}

bool RestSettings::getValue(int id, int *value) const
{
    const SettingsV1_System &system = mDocument.system();
    int found = 0;
    switch (id) {
    case kOffsetId:
        // An unset field gives false and leaves *value alone, so callers can tell an absent offset
        // from an offset of 0.
        if (!system.has_secondsoffsetfromutc())
            return false;
        found = system.secondsoffsetfromutc();
        break;
    case kFirstUseId:
        if (!system.has_firsttimeusecompleted())
            return false;
        found = system.firsttimeusecompleted() ? 1 : 0;
        break;
    case kLanguageId:
        if (!system.has_language())
            return false;
        found = system.language();
        break;
    default:
        return false;
    }
    if (value)
        *value = found;
    return true;
}
