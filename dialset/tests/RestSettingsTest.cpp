/*
 * Exercises the settings object the factory makes for a REST watch, whose state is one SettingsV1
 * protobuf document. The tests fill it through load, setValue or setUserProfile, then look at it
 * through its getters or by parsing what serialize returns. The later tests cover a sync answer
 * carried inside a UserProfile, which can replace the held document or be merged into it, and
 * input that does not parse.
 */
#include "DialsetTestSupport.h"
#include "ISettings.h"
#include "ISettingsFactory.h"

#include "basicmessage.pb.h"
#include "messagetypes.pb.h"
#include "settingsprotobufs.pb.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>

using protobuf::http::settings::SettingsV1;
using protobuf::http::settings::SettingsV1Message;

namespace {

// The factory hands back a raw pointer that the caller owns, so it is wrapped at once.
std::unique_ptr<ISettings> restSettings() { return std::unique_ptr<ISettings>(ISettingsFactory::create(DialsetTest::restWatch())); }

QByteArray bytesOf(const google::protobuf::Message &message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

SettingsV1 documentOf(const ISettings &settings)
{
    SettingsV1 document;
    const QByteArray bytes = settings.serialize();
    // A failed parse marks the test as failed but does not stop it; the caller then compares
    // whatever was parsed.
    EXPECT_TRUE(document.ParseFromArray(bytes.constData(), bytes.size()));
    return document;
}

std::unique_ptr<ISettings> holding(const SettingsV1 &document)
{
    auto settings = restSettings();
    EXPECT_TRUE(settings->load(bytesOf(document)));
    return settings;
}

// A settings stream as the sync sends and answers it.
QByteArray streamOf(const SettingsV1 &document)
{
    // The stream has two wrappers in a fixed order: first the resync packet with its version, then
    // the packet holding the document. The version packs two numbers into one word, 5 << 16 | 1 <<
    // 8 = 327936.
    SettingsV1Message stream;
    auto *resync = stream.add_wrapper()->mutable_re_sync_packet();
    resync->set_re_sync_word(protobuf::sport::MessageTypes::RESYNC_VALUE);
    resync->set_message_type_version(5u << 16 | 1u << 8);
    *stream.add_wrapper()->mutable_packet()->mutable_contents() = document;
    return bytesOf(stream);
}

// A document with values in several branches, so that a test can tell kept fields from replaced
// ones. Distance is metric while weight is imperial, which catches code that derives both from one
// field. The two empty activities give the patch test a list to replace.
SettingsV1 watchDocument()
{
    SettingsV1 document;
    auto *user = document.mutable_userprofile();
    user->mutable_dateofbirth()->set_year(1980);
    user->mutable_dateofbirth()->set_month(protobuf::sport::MONTH_OF_YEAR_FEBRUARY);
    user->mutable_dateofbirth()->set_day(3);
    user->set_heightinmm(1800);
    user->mutable_weighting()->set_value(80000);
    user->set_gender(protobuf::sport::GENDER_FEMALE);
    user->set_firstdayofweek(protobuf::sport::DAY_OF_WEEK_MONDAY);
    user->set_sendanonymousdata(true);
    auto *system = document.mutable_system();
    system->set_language(protobuf::http::HttpTypes::LANGUAGE_DE_DE);
    system->set_distanceinputtype(protobuf::sport::UNIT_TYPE_METRIC);
    system->set_weightinputtype(protobuf::sport::UNIT_TYPE_IMPERIAL);
    system->set_display_clock_mode(SettingsV1::DISPLAY_CLOCK_MODE_24_HOUR);
    system->set_firsttimeusecompleted(true);
    document.mutable_activities()->add_activity();
    document.mutable_activities()->add_activity();
    return document;
}

} // namespace

TEST(RestSettings, newSettingsAreAnEmptyDocument)
{
    const auto settings = restSettings();
    EXPECT_TRUE(settings->hasRestInterface());
    // An empty document serializes to zero bytes, so emptiness can be tested on the bytes alone.
    EXPECT_TRUE(settings->serialize().isEmpty());
    EXPECT_FALSE(settings->isModified());
    EXPECT_EQ(settings->getUserProfile(), UserProfile());
    int value = 0;
    // Id 1 is known to a REST watch, but a field that was never set reads as absent and not as 0.
    EXPECT_FALSE(settings->getValue(1, &value));
}

TEST(RestSettings, theProfileComesFromTheDocument)
{
    const auto settings = holding(watchDocument());
    const UserProfile profile = settings->getUserProfile();
    EXPECT_EQ(profile.getBirthDate(), QDate(1980, 2, 3));
    EXPECT_EQ(profile.getHeightMm(), 1800u);
    EXPECT_EQ(profile.getWeightG(), 80000u);
    EXPECT_FALSE(profile.isMale());
    EXPECT_EQ(profile.getWeekStartDay().ToString(), "monday");
    EXPECT_TRUE(profile.isAnonymousUpload());
    // The profile carries the language as the number of the protobuf enum, so LANGUAGE_DE_DE
    // arrives as 4.
    EXPECT_EQ(profile.getLanguage(), 4u);
    EXPECT_EQ(profile.getUnits(), UserProfile::kUnitsKmLb);
    EXPECT_TRUE(profile.is24HourClock());
    // The document stores that first use is completed, the profile that it is still to come, so
    // the flag is inverted on the way.
    EXPECT_FALSE(profile.isFirstUse());
}

TEST(RestSettings, unitsTravelAsTwoUnitTypes)
{
    // All four pairings of distance and weight must come back unchanged, so neither unit may be
    // worked out from the other.
    for (quint32 units : { UserProfile::kUnitsKmKg, UserProfile::kUnitsMiLb, UserProfile::kUnitsKmLb, UserProfile::kUnitsMiKg }) {
        auto settings = restSettings();
        UserProfile profile;
        profile.setUnits(units);
        settings->setUserProfile(profile);
        EXPECT_EQ(settings->getUserProfile().getUnits(), units);
    }
}

// Ids 0, 1 and 3 land in the UTC offset, the first-use flag and the language. Ids 2 and 4 are
// refused, and so is a language number outside the enum, such as 99.
TEST(RestSettings, idsMapOntoTheSystemBranchWithAStamp)
{
    auto settings = restSettings();
    // Taken before the first setValue, so the stamp written next to the offset can be equal or
    // later but not earlier.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(settings->setValue(0, -3600));
    EXPECT_TRUE(settings->setValue(1, 1));
    EXPECT_TRUE(settings->setValue(3, protobuf::http::HttpTypes::LANGUAGE_FR_FR));
    EXPECT_FALSE(settings->setValue(3, 99));
    EXPECT_FALSE(settings->setValue(2, 2));
    EXPECT_FALSE(settings->setValue(4, 1));

    const SettingsV1 document = documentOf(*settings);
    EXPECT_EQ(document.system().secondsoffsetfromutc(), -3600);
    EXPECT_GE(qint64(document.system().secondsoffsetfromutc_ts()), before);
    EXPECT_TRUE(document.system().firsttimeusecompleted());
    // Still French: the refused 99 must leave the earlier value in place.
    EXPECT_EQ(document.system().language(), protobuf::http::HttpTypes::LANGUAGE_FR_FR);
    int value = 0;
    EXPECT_TRUE(settings->getValue(0, &value));
    EXPECT_EQ(value, -3600);
    EXPECT_TRUE(settings->getValue(3, &value));
    EXPECT_EQ(value, 6);
    EXPECT_FALSE(settings->getValue(2, &value));
    EXPECT_FALSE(settings->getUserProfile().isFirstUse());
}

// The first object only produces the bytes a watch would hold. The second loads them and is given
// the same profile and offset again, which must leave it unmodified, since an unmodified object
// spares the watch a write. Moving the offset from 60 to 61 is a real change and sets the flag.
TEST(RestSettings, reapplyingWhatTheWatchHoldsChangesNothing)
{
    UserProfile profile;
    profile.setBirthDate(QDate(1990, 12, 24));
    profile.set24HourClock(true);
    auto first = restSettings();
    first->setUserProfile(profile);
    first->setValue(0, 60);
    auto settings = restSettings();
    settings->load(first->serialize());
    settings->setUserProfile(profile);
    settings->setValue(0, 60);
    EXPECT_FALSE(settings->isModified());
    settings->setValue(0, 61);
    EXPECT_TRUE(settings->isModified());
}

TEST(RestSettings, aForceAnswerReplacesTheDocument)
{
    auto settings = holding(watchDocument());
    SettingsV1 answer;
    answer.mutable_userprofile()->set_heightinmm(1700);
    UserProfile profile;
    profile.setSettings(streamOf(answer));
    profile.setForceSettings(true);
    settings->setUserProfile(profile);
    // The whole document equals the answer, so the birth date, system branch and activities held
    // before are gone, and nothing from the other profile fields was mixed in.
    EXPECT_EQ(bytesOf(documentOf(*settings)), bytesOf(answer));
}

// Without the force flag three sources meet. The height is 1800 in the held document, 1650 in the
// profile and 1700 in the answer, and the answer wins. The Italian language is only in the profile
// and stays, and the first-use flag is only in the held document and stays.
TEST(RestSettings, aPatchAnswerMergesAndReplacesLists)
{
    auto settings = holding(watchDocument());
    SettingsV1 answer;
    answer.mutable_userprofile()->set_heightinmm(1700);
    answer.mutable_activities()->add_activity()->set_type(protobuf::workout::WORKOUT_TYPE_POOLSWIMMING);
    UserProfile profile;
    profile.setHeightMm(1650);
    profile.setLanguage(protobuf::http::HttpTypes::LANGUAGE_IT_IT);
    profile.setSettings(streamOf(answer));
    settings->setUserProfile(profile);

    const SettingsV1 document = documentOf(*settings);
    EXPECT_EQ(document.userprofile().heightinmm(), 1700);
    EXPECT_EQ(document.system().language(), protobuf::http::HttpTypes::LANGUAGE_IT_IT);
    EXPECT_TRUE(document.system().firsttimeusecompleted());
    // A plain protobuf merge appends repeated fields and would give 2 + 1 = 3 activities; here the
    // list from the answer takes the place of the old one.
    ASSERT_EQ(document.activities().activity_size(), 1);
    EXPECT_EQ(document.activities().activity(0).type(), protobuf::workout::WORKOUT_TYPE_POOLSWIMMING);
}

TEST(RestSettings, aBareDocumentAnswerIsTakenAndAnUnreadableOneIgnored)
{
    SettingsV1 answer;
    answer.mutable_system()->set_secondsoffsetfromutc(120);
    UserProfile profile;
    profile.setSettings(bytesOf(answer));
    auto settings = holding(watchDocument());
    settings->setUserProfile(profile);
    EXPECT_EQ(documentOf(*settings).system().secondsoffsetfromutc(), 120);

    // Each 0xff byte says that another byte follows, so the first number never ends and the parse
    // fails. The answer is then dropped, but the profile's own height is still applied and the
    // offset of 120 from the earlier answer remains.
    profile.setSettings(QByteArray("\xff\xff\xff", 3));
    profile.setHeightMm(1234);
    settings->setUserProfile(profile);
    const SettingsV1 document = documentOf(*settings);
    EXPECT_EQ(document.userprofile().heightinmm(), 1234);
    EXPECT_EQ(document.system().secondsoffsetfromutc(), 120);
}

// A failed load does not keep the previous document. The byte 0x0a announces a length-delimited
// field and 0xff starts a length that is cut off, so parsing fails and the object ends up empty
// and unmodified.
TEST(RestSettings, anUnreadableDocumentLoadsAsEmpty)
{
    auto settings = holding(watchDocument());
    EXPECT_FALSE(settings->load(QByteArray("\x0a\xff", 2)));
    EXPECT_TRUE(settings->serialize().isEmpty());
    EXPECT_FALSE(settings->isModified());
}

TEST(RestSettings, mergeFirmwareLeavesTheDocument)
{
    auto settings = holding(watchDocument());
    const QByteArray before = settings->serialize();
    EXPECT_FALSE(settings->mergeFirmware(DialsetTest::restWatch(), QByteArray()));
    EXPECT_EQ(settings->serialize(), before);
    // The clone belongs to the caller, hence the owning pointer; it must carry both the content
    // and the REST kind.
    const std::unique_ptr<ISettings> copy(settings->clone());
    EXPECT_EQ(copy->serialize(), before);
    EXPECT_TRUE(copy->hasRestInterface());
}
