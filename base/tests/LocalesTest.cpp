/*
 * Checks how Locales loads its list from a JSON file, which locale it settles on and when it
 * announces a change. Tests of the list use a fresh object and a temporary file, because init()
 * adds to the list and the chosen locale stays in the object. They follow setLocale() through its
 * getter, its localeReady signal and its log lines, then cover the lookups that work on the list:
 * findLocaleIndex(), normalise() and getDeviceValue().
 */
#include "Locales.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {

// The entries differ on purpose: fr_FR carries an unknown member that must be ignored, and the
// deviceValue of it_IT is a JSON number where the others have digit text.
const QByteArray FourLocales = R"({"locales": [
    {"locale": "en_GB", "country": "United Kingdom", "language": "English", "deviceValue": "1"},
    {"locale": "fr_FR", "country": "France", "language": "Français", "deviceValue": "3", "extra": true},
    {"locale": "de_DE", "country": "Deutschland", "language": "Deutsch", "deviceValue": "2"},
    {"locale": "it_IT", "country": "Italia", "language": "Italiano", "deviceValue": 7}
]})";

// Lacks the locale that setLocale() falls back to, for the case where the fallback itself cannot
// be found.
const QByteArray WithoutEnGb = R"({"locales": [
    {"locale": "fr_FR", "country": "France", "language": "Français", "deviceValue": "3"},
    {"locale": "de_DE", "country": "Deutschland", "language": "Deutsch", "deviceValue": "2"}
]})";

// Gives a test its own object, so that neither list nor locale carries over as it would with
// instance().
class LocalesFile : public ::testing::Test
{
protected:
    // A fresh object initialised from `json` with `locale`.
    void load(const QByteArray &json, const QString &locale)
    {
        locales.init(locale, dir.write("Locales.json", json));
    }

    TempDir dir;
    Locales locales;
};

} // namespace

TEST(Locales, instanceIsOneObject)
{
    EXPECT_EQ(&Locales::instance(), &Locales::instance());
}

TEST_F(LocalesFile, initReadsItemsInFileOrderAndSwitchesToTheGivenLocale)
{
    // Connected before loading, because init() itself switches the locale and its signal has to be
    // counted.
    QSignalSpy ready(&locales, &Locales::localeReady);
    load(FourLocales, "de_DE");
    const QVector<Locales::Item> items = locales.getAvailable();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[1].locale, "fr_FR");
    EXPECT_EQ(items[1].country, "France");
    EXPECT_EQ(items[1].language, QString::fromUtf8("Français"));
    EXPECT_EQ(items[1].deviceValue, 3);
    EXPECT_EQ(items[3].locale, "it_IT");
    EXPECT_EQ(locales.getLocale(), "de_DE");
    EXPECT_EQ(ready.count(), 1);
}

// init() does not clear the list: two loads of four entries give eight.
TEST_F(LocalesFile, secondInitAppendsTheItemsAgain)
{
    load(FourLocales, "en_GB");
    load(FourLocales, "en_GB");
    EXPECT_EQ(locales.getAvailable().size(), 8);
}

TEST_F(LocalesFile, textAfterTheFirstNulIsIgnored)
{
    // The 17 bytes are the NUL and the 16 characters after it. Without the explicit length the
    // literal would end at the NUL and nothing would be added.
    load(WithoutEnGb + QByteArray("\0 not json at all", 17), "fr_FR");
    EXPECT_EQ(locales.getAvailable().size(), 2);
    EXPECT_EQ(locales.getLocale(), "fr_FR");
}

TEST_F(LocalesFile, otherCaseIsAcceptedInTheGivenSpellingWithOneSignal)
{
    load(FourLocales, "en_GB");
    // Created after load(), so that the lines compared below belong to the one call under test.
    LogCapture log;
    QSignalSpy ready(&locales, &Locales::localeReady);
    // The name matches the listed fr_FR without regard to case, yet it is kept as given. Code that
    // compares getLocale() with the list has to allow for that.
    locales.setLocale("FR_fr");
    EXPECT_EQ(locales.getLocale(), "FR_fr");
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(log.linesOf("Locales::setLocale"),
        QStringList({ "Information|Cur: en_GB New: FR_fr", "Information|Updating to: FR_fr" }));
}

// The request is logged twice, first with the unknown name and then with en_GB, but the change is
// announced once, for the locale that was really set.
TEST_F(LocalesFile, unknownLocaleFallsBackToEnGbWithOneSignal)
{
    load(FourLocales, "fr_FR");
    LogCapture log;
    QSignalSpy ready(&locales, &Locales::localeReady);
    locales.setLocale("xx_YY");
    EXPECT_EQ(locales.getLocale(), "en_GB");
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(log.linesOf("Locales::setLocale"),
        QStringList({ "Information|Cur: fr_FR New: xx_YY", "Information|Cur: fr_FR New: en_GB",
            "Information|Updating to: en_GB" }));
}

TEST_F(LocalesFile, settingTheCurrentLocaleAgainEmitsNothing)
{
    load(FourLocales, "de_DE");
    QSignalSpy ready(&locales, &Locales::localeReady);
    locales.setLocale("de_DE");
    EXPECT_EQ(ready.count(), 0);
}

// With en_GB unlisted there is nothing left to fall back to. The current locale must stay, without
// a signal.
TEST_F(LocalesFile, withoutEnGbInTheListNeitherEnGbNorAnUnknownLocaleChangesAnything)
{
    load(WithoutEnGb, "fr_FR");
    QSignalSpy ready(&locales, &Locales::localeReady);
    locales.setLocale("en_GB");
    EXPECT_EQ(locales.getLocale(), "fr_FR");
    locales.setLocale("xx_YY");
    EXPECT_EQ(locales.getLocale(), "fr_FR");
    EXPECT_EQ(ready.count(), 0);
}

TEST_F(LocalesFile, missingFileLeavesTheListEmptyAndTheLocaleUnset)
{
    QSignalSpy ready(&locales, &Locales::localeReady);
    locales.init("fr_FR", dir.filePath("missing.json"));
    EXPECT_TRUE(locales.getAvailable().isEmpty());
    EXPECT_EQ(locales.getLocale(), QString());
    EXPECT_EQ(ready.count(), 0);
    // normalise() still answers without a list: Norwegian names map to nb_NO and the rest to
    // en_GB.
    EXPECT_EQ(locales.normalise("fr_CA"), "en_GB");
    EXPECT_EQ(locales.normalise("no_XX"), "nb_NO");
    EXPECT_EQ(locales.getDeviceValue("fr_FR"), 0);
}

TEST_F(LocalesFile, malformedFileAddsNothing)
{
    load("{\"locales\": [", "fr_FR");
    EXPECT_TRUE(locales.getAvailable().isEmpty());
    EXPECT_EQ(locales.getLocale(), QString());
}

TEST_F(LocalesFile, findLocaleIndexIgnoresCase)
{
    load(FourLocales, "en_GB");
    EXPECT_EQ(locales.findLocaleIndex("DE_de"), 2);
    // The full name has to match here; a bare language code is something that normalise()
    // resolves.
    EXPECT_EQ(locales.findLocaleIndex("de"), -1);
}

// The result comes in the list's spelling, unlike the name that setLocale() keeps. nb_NO is
// returned although the list does not have it, so a result need not be a listed locale.
TEST_F(LocalesFile, normaliseMapsAnyNameOntoASupportedLocale)
{
    load(FourLocales, "en_GB");
    const struct
    {
        const char *given;
        const char *expected;
    } cases[] = {
        { "EN_gb", "en_GB" }, // listed: the list's spelling
        { "fr_CA", "fr_FR" }, // same language, other country
        { "FR", "fr_FR" }, // a country code
        { "de", "de_DE" }, // a language code spelled like its country
        { "no_NO", "nb_NO" }, // Norwegian, whether listed or not
        { "NO", "nb_NO" },
        { "nn_NO", "en_GB" }, // only names beginning "no" count as Norwegian
        { "pt_BR", "en_GB" }, // nothing alike
        { "", "en_GB" },
        { "fr_FR_x", "en_GB" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(locales.normalise(c.given), c.expected) << c.given;
}

// Zero stands both for a locale that is not listed and for a value that is not digit text, so a
// caller cannot tell the two apart.
TEST_F(LocalesFile, deviceValueIsReadFromDigitTextOnly)
{
    load(FourLocales, "en_GB");
    EXPECT_EQ(locales.getDeviceValue("de_de"), 2);
    EXPECT_EQ(locales.getDeviceValue("it_IT"), 0); // written as a JSON number
    EXPECT_EQ(locales.getDeviceValue("pt_BR"), 0); // not listed
}
