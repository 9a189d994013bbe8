/*
 * Checks how the interface language is chosen from the configuration, switched at run time and
 * seen by QML. The fixture writes the preferences, the list of locales and the catalogues into a
 * temporary folder, and then builds a UILocale over its own Locales, so files have to be written
 * before make() returns the object. Results are read from the locale and its index, the
 * translators installed and the texts that QCoreApplication::translate gives. One test uses the
 * process-wide instance with real QML engines, and a table at the end covers names such as "C",
 * empty and absent ones.
 */
#include "BuildPaths.h"
#include "LogCapture.h"
#include "QmlTestSupport.h"
#include "Locales.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "UILocale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTranslator>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

using TestSupport::TempDir;

namespace {

// A UI locale of the test's own over a Locales of its own, made exactly as the process-wide
// one is; its translators go with it.
class OwnUILocale : public UILocale
{
public:
    // The Locales is passed by reference and stays in use after construction, so it must outlive
    // this object. In these tests it is a member of the fixture, while the UILocale is a local of
    // the test body.
    explicit OwnUILocale(Locales &locales)
        : UILocale(locales)
    { }
};

struct LocaleEntry
{
    const char *locale;
    const char *country;
    const char *language;
};

// The positions matter: tests expect en_GB at 0, de_DE at 1 and fr_FR at 2.
const QList<LocaleEntry> threeLocales = {
    { "en_GB", "United Kingdom", "English" },
    { "de_DE", "Deutschland", "Deutsch" },
    { "fr_FR", "France", "Français" },
};

// The test path stands in for the user-data, Resources and translations folders.
class UILocaleTest : public ::testing::Test
{
protected:
    UILocaleTest() { SystemConfig::SetTestPath(dir.path()); }
    // The test path is process-wide and would otherwise still name this test's folder when the
    // next one runs.
    ~UILocaleTest() override { SystemConfig::SetTestPath(QString()); }

    // A null string leaves the Locale key out, while an empty but non-null one writes "Locale="
    // with nothing after it. The tests need both forms.
    void configure(const QString &locale)
    {
        dir.write("prefs.ini", locale.isNull() ? QByteArray("[Environment]\n")
                                               : ("[Environment]\nLocale=" + locale.toUtf8() + "\n"));
    }

    // An empty list still writes a file, with an empty "locales" array in it.
    void writeLocales(const QList<LocaleEntry> &entries)
    {
        QJsonArray items;
        for (const LocaleEntry &entry : entries) {
            items.append(QJsonObject { { "locale", entry.locale }, { "country", QString::fromUtf8(entry.country) },
                { "language", QString::fromUtf8(entry.language) }, { "deviceValue", "1" } });
        }
        dir.write("Resources/Locales.json", QJsonDocument(QJsonObject { { "locales", items } }).toJson());
    }

    // Has to run before make(), since the constructor of UILocale already looks for catalogues.
    // The prefixes fix the order in which the files are listed. A failed ASSERT here leaves this
    // helper, not the test that called it.
    void addCatalogues()
    {
        for (const char *name : { "aaa_de_DE.qm", "bbb_de_DE.qm", "ccc_fr_FR.qm" }) {
            QFile catalogue(QStringLiteral(TEST_CATALOGUE_DIR "/") + name);
            ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly)) << name;
            dir.write(QStringLiteral("translations/") + name, catalogue.readAll());
        }
    }

    // Both files are in place before the object is built, because its constructor sets the
    // configured locale at once.
    std::unique_ptr<OwnUILocale> make(const QString &locale, const QList<LocaleEntry> &entries = threeLocales)
    {
        configure(locale);
        writeLocales(entries);
        return std::make_unique<OwnUILocale>(locales);
    }

    // Only the file names are compared; the folder part changes with the temporary directory.
    static QStringList fileNames(const QList<QTranslator *> &translators)
    {
        QStringList names;
        for (const QTranslator *translator : translators)
            names.append(QFileInfo(translator->filePath()).fileName());
        return names;
    }

    // Has to be called before a switch: the pointers turn null when the translators are deleted,
    // which makes the deletion visible afterwards.
    static QList<QPointer<QTranslator>> guarded(const QList<QTranslator *> &translators)
    {
        return QList<QPointer<QTranslator>>(translators.begin(), translators.end());
    }
    // Also true for an empty list, so a result of true means something only when there were
    // translators to begin with.
    static bool allDeleted(const QList<QPointer<QTranslator>> &translators)
    {
        return std::all_of(translators.begin(), translators.end(), [](const auto &t) { return t.isNull(); });
    }

    TempDir dir;
    Locales locales;
};

// Gives the source text back when no installed translator knows it, so an unchanged text means
// "not translated".
QString translate(const char *context, const char *text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

TEST_F(UILocaleTest, constructionSetsTheConfiguredLocaleFromTheLocalesFile)
{
    auto ui = make("de_DE");
    EXPECT_EQ(ui->locale(), "de_DE");
    EXPECT_EQ(locales.getLocale(), "de_DE");
    EXPECT_EQ(ui->localeIndex(), 1);
    EXPECT_EQ(ui->trigger(), QString());
    EXPECT_FALSE(ui->useNativeTextRendering());
}

TEST_F(UILocaleTest, localeIndexOutsideTheListSelectsTheFirstItem)
{
    struct Case
    {
        int index;
        const char *from;
        const char *selected;
    };
    // The list holds three items, so -1, 3 and 100 lie outside 0 to 2 and lead to item 0, en_GB.
    // In each row the starting locale differs from the expected one, so the change can be seen.
    const Case cases[] = {
        { -1, "fr_FR", "en_GB" },
        { 3, "fr_FR", "en_GB" },
        { 100, "de_DE", "en_GB" },
        { 1, "fr_FR", "de_DE" },
        { 2, "en_GB", "fr_FR" },
    };
    auto ui = make("fr_FR");
    for (const Case &c : cases) {
        ui->setLocale(c.from);
        // Made after the starting locale is set, so that setting it is not counted.
        QSignalSpy changed(ui.get(), &UILocale::localeChanged);
        ui->setLocaleIndex(c.index);
        EXPECT_EQ(ui->locale(), c.selected) << c.index;
        EXPECT_EQ(changed.count(), 1) << c.index;
    }
}

TEST_F(UILocaleTest, localeIndexOfAnEmptyListChangesNothing)
{
    auto ui = make("de_DE", {});
    // de_DE is configured, but the list offers nothing to match it and nothing to fall back on.
    EXPECT_EQ(ui->locale(), QString());
    QSignalSpy changed(ui.get(), &UILocale::localeChanged);
    ui->setLocaleIndex(0);
    ui->setLocaleIndex(-1);
    EXPECT_EQ(changed.count(), 0);
    // Zero is also the answer when nothing was found, so it does not prove that an item exists.
    EXPECT_EQ(ui->localeIndex(), 0);
    EXPECT_TRUE(ui->availableLocales().isEmpty());
}

TEST_F(UILocaleTest, localeOutsideTheListReadsIndexZero)
{
    const QList<LocaleEntry> entries = { { "fr_FR", "France", "Français" }, { "de_DE", "Deutschland", "Deutsch" } };
    // Neither the name nor the fallback en_GB is listed: Locales keeps no locale.
    auto ui = make("xx_XX", entries);
    EXPECT_EQ(ui->locale(), QString());
    EXPECT_EQ(ui->localeIndex(), 0);

    // Locales accepts a name in another letter case; the index wants the exact name.
    ui->setLocale("de_de");
    // The name is kept as it was passed in, not as it is listed. de_DE stands at index 1, but
    // "de_de" does not equal it, so the index reads 0.
    EXPECT_EQ(ui->locale(), "de_de");
    EXPECT_EQ(ui->localeIndex(), 0);
}

TEST_F(UILocaleTest, localeListedTwiceReadsItsLastIndex)
{
    auto ui = make("de_DE", { { "de_DE", "Deutschland", "Deutsch" }, { "en_GB", "United Kingdom", "English" },
                                { "de_DE", "Deutschland", "Deutsch" } });
    // de_DE stands at 0 and at 2, and the later position wins.
    EXPECT_EQ(ui->localeIndex(), 2);
}

TEST_F(UILocaleTest, availableLocalesNameCountryThenLanguage)
{
    auto ui = make("en_GB");
    EXPECT_EQ(ui->availableLocales(),
        QStringList({ "United Kingdom (English)", "Deutschland (Deutsch)", "France (Français)" }));
    ui->setLocale("de_DE");
    // A switch must not append the list to itself: three entries stay three.
    EXPECT_EQ(ui->availableLocales().size(), 3);
}

TEST_F(UILocaleTest, installsTheToolkitCatalogueThenTheLocalesOwnInListingOrder)
{
    addCatalogues();
    auto ui = make("de_DE");
    // Order decides which text wins, because Qt asks the translator installed last first. "Hello"
    // is in both application files and comes from bbb, while "Cancel" falls through bbb to aaa,
    // ahead of the toolkit's own text.
    EXPECT_EQ(fileNames(ui->translators()), QStringList({ "qt_de.qm", "aaa_de_DE.qm", "bbb_de_DE.qm" }));

    EXPECT_EQ(translate("QPlatformTheme", "Save"), "Speichern"); // the toolkit's
    EXPECT_EQ(translate("QPlatformTheme", "Cancel"), "Abbrechen A"); // aaa over the toolkit
    EXPECT_EQ(translate("Tiny", "Hello"), "Hallo B"); // bbb over aaa
    EXPECT_EQ(translate("Tiny", "Only A"), "Nur A");
    EXPECT_EQ(translate("Tiny", "Goodbye"), "Goodbye"); // fr_FR only
}

TEST_F(UILocaleTest, switchRemovesAndDeletesTheOldCatalogues)
{
    addCatalogues();
    auto ui = make("de_DE");
    const QList<QPointer<QTranslator>> old = guarded(ui->translators());
    // Makes sure that there is something to delete; the check further down would pass on an empty
    // list.
    ASSERT_EQ(old.size(), 3);

    TestSupport::LogCapture log;
    QSignalSpy changed(ui.get(), &UILocale::localeChanged);
    ui->setLocale("fr_FR");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(log.linesOf("UILocale::setLocale").contains("Information|Switching to: fr_FR"));
    // No event loop has been run by the test since the switch, so the old translators must be gone
    // by the time setLocale returns.
    EXPECT_TRUE(allDeleted(old));
    EXPECT_EQ(fileNames(ui->translators()), QStringList({ "qt_fr.qm", "ccc_fr_FR.qm" }));
    // The French catalogue has no such text, and the German ones no longer answer for it.
    EXPECT_EQ(translate("Tiny", "Hello"), "Hello");
    EXPECT_EQ(translate("QPlatformTheme", "Cancel"), "Annuler");
    EXPECT_EQ(translate("Tiny", "Goodbye"), "Au revoir");
}

TEST_F(UILocaleTest, settingTheCurrentLocaleReloadsAndNotifiesOnce)
{
    addCatalogues();
    auto ui = make("de_DE");
    const QList<QPointer<QTranslator>> old = guarded(ui->translators());

    QSignalSpy changed(ui.get(), &UILocale::localeChanged);
    QSignalSpy ready(&locales, &Locales::localeReady);
    ui->setLocale("de_DE");
    EXPECT_EQ(changed.count(), 1);
    // Locales sees no change and stays silent, yet UILocale notifies its listeners. Setting the
    // current locale is therefore a way to make the interface read its texts again, as the tray
    // menu test does.
    EXPECT_EQ(ready.count(), 0);
    // The files are the same, but the translator objects are new ones.
    EXPECT_TRUE(allDeleted(old));
    EXPECT_EQ(fileNames(ui->translators()), QStringList({ "qt_de.qm", "aaa_de_DE.qm", "bbb_de_DE.qm" }));
    EXPECT_EQ(translate("Tiny", "Hello"), "Hallo B");
}

TEST_F(UILocaleTest, unsupportedLocaleFallsBackButSearchesCataloguesUnderItsName)
{
    addCatalogues();
    auto ui = make("fr_FR", { { "en_GB", "United Kingdom", "English" }, { "de_DE", "Deutschland", "Deutsch" } });
    EXPECT_EQ(ui->locale(), "en_GB");
    // fr_FR is not in the list, so the locale becomes en_GB, but the catalogues are still chosen
    // by the configured name. Locale and catalogue language can thus differ.
    EXPECT_EQ(fileNames(ui->translators()), QStringList({ "qt_fr.qm", "ccc_fr_FR.qm" }));
}

TEST_F(UILocaleTest, missingLocaleIsLoggedAndEnglishIsUsed)
{
    addCatalogues();
    // zzz_en_US shares the language but not the country, and must be left out.
    for (const char *name : { "aaa_en_GB.qm", "zzz_en_US.qm" }) {
        // German content under English names will do here, because only the choice of files is
        // checked.
        QFile catalogue(QStringLiteral(TEST_CATALOGUE_DIR "/bbb_de_DE.qm"));
        ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
        dir.write(QStringLiteral("translations/") + name, catalogue.readAll());
    }
    TestSupport::LogCapture log;
    auto ui = make(QString());
    EXPECT_EQ(log.linesOf("UILocale::UILocale"), QStringList({ "Error|Locale not set" }));
    EXPECT_EQ(ui->locale(), "en_GB");
    EXPECT_EQ(locales.getLocale(), "en_GB");
    EXPECT_EQ(ui->availableLocales().size(), 3);
    // Only the English catalogues, not every file of the folder.
    QStringList names = fileNames(ui->translators());
    // Whether the toolkit brings an English catalogue depends on the Qt installation, so the name
    // is dropped before comparing.
    names.removeAll(QStringLiteral("qt_en.qm"));
    EXPECT_EQ(names, QStringList({ "aaa_en_GB.qm" }));
}

namespace {

// Counts how often a QML binding calls it.
class BindingProbe : public QObject
{
    Q_OBJECT

public:
    // Returns its argument unchanged, so the binding's value can be compared with the id put in.
    Q_INVOKABLE QString seen(const QString &text)
    {
        ++evaluations;
        return text;
    }

    int evaluations = 0;
};

} // namespace

TEST_F(UILocaleTest, qmlSingletonOutlivesItsEnginesAndRetriggersBindings)
{
    // Written before getInstance(), in case that call is the one that creates the process-wide
    // object and reads the configuration.
    configure("en_GB");
    writeLocales(threeLocales);
    QmlTest::prepare();
    const int typeId = qmlTypeId("Orvane", 1, 0, "UILocale");
    ASSERT_GE(typeId, 0);

    QPointer<UILocale> instance = UILocale::getInstance();
    ASSERT_FALSE(instance.isNull());
    // A repeated init must keep the existing object, since others may already hold its address.
    UILocale::init();
    EXPECT_EQ(UILocale::getInstance(), instance.data());

    // Declared outside the inner block, so that it outlives the engine whose bindings call it.
    BindingProbe probe;
    {
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("probe", &probe);
        QQmlComponent component(&engine);
        // Appending UILocale.tr makes the text binding depend on that property, so its change
        // notification evaluates the whole expression again. The property reads as empty, so the
        // text stays as it was.
        component.setData("import QtQml 2.15\nimport Orvane 1.0\n"
                          "QtObject {\n"
                          "  property string text: probe.seen(\"ORVANE_SAMPLE_T\") + UILocale.tr\n"
                          "  property bool nativeText: UILocale.useNativeTextRendering\n"
                          "  property int count: UILocale.availableLocales.length\n"
                          "}\n",
            QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        EXPECT_EQ(object->property("text").toString(), "ORVANE_SAMPLE_T");
        EXPECT_FALSE(object->property("nativeText").toBool());
        EXPECT_EQ(object->property("count").toInt(), instance->availableLocales().size());
        // One evaluation when the object was created; the locale set below has to raise it to
        // exactly 2.
        ASSERT_EQ(probe.evaluations, 1);
        EXPECT_EQ(engine.singletonInstance<UILocale *>(typeId), instance.data());

        instance->setLocale(instance->locale());
        EXPECT_EQ(probe.evaluations, 2);
    }
    // An engine deletes singleton objects that it owns, so the instance being alive here shows
    // that it does not belong to the engine.
    ASSERT_FALSE(instance.isNull());

    QQmlEngine second;
    EXPECT_EQ(second.singletonInstance<UILocale *>(typeId), instance.data());
}

#include "UILocaleTest.moc"

namespace {

struct NoLanguageCase
{
    const char *label;
    const char *configured; // nullptr: no Locale key
    bool withLocalesFile;   // else the list is empty
    // What Locales itself keeps. It stays empty when there is no list to match, even though
    // effective then still names a locale.
    const char *localesHolds;
    const char *effective;
    const char *catalogues; // the application catalogues expected, comma-separated
};

class UILocaleNoLanguage : public UILocaleTest, public ::testing::WithParamInterface<NoLanguageCase>
{ };

} // namespace

// What a window stores is never empty, and the system's "C" locale reads as English: stored
// empty, the next start would write the system locale again.
TEST_P(UILocaleNoLanguage, theInterfaceRunsInANamedLocale)
{
    const NoLanguageCase &c = GetParam();
    // Written by hand because addCatalogues brings no English file. The lambda runs on the spot
    // and gives empty bytes if the source cannot be read.
    dir.write("translations/aaa_en_GB.qm", [] {
        QFile catalogue(QStringLiteral(TEST_CATALOGUE_DIR "/aaa_de_DE.qm"));
        return catalogue.open(QIODevice::ReadOnly) ? catalogue.readAll() : QByteArray();
    }());
    addCatalogues();
    // A nullptr turns into a null string and leaves the key out; "" stays an empty value with the
    // key present.
    auto ui = make(c.configured ? QString::fromLatin1(c.configured) : QString(),
        c.withLocalesFile ? threeLocales : QList<LocaleEntry>());
    EXPECT_EQ(locales.getLocale(), QString::fromLatin1(c.localesHolds));
    EXPECT_EQ(ui->effectiveLocale(), QString::fromLatin1(c.effective));
    QStringList names = fileNames(ui->translators());
    // The toolkit's catalogues are left out of the comparison, as the rows list the application's
    // files only.
    names.removeAll(QStringLiteral("qt_en.qm"));
    names.removeAll(QStringLiteral("qt_de.qm"));
    EXPECT_EQ(names, QString::fromLatin1(c.catalogues).split(QLatin1Char(','), Qt::SkipEmptyParts));

    // A switch of a window to that locale keeps it.
    ui->setLocale(ui->effectiveLocale());
    EXPECT_EQ(ui->effectiveLocale(), QString::fromLatin1(c.effective));
}

// The configured "C" becomes en_GB by either road: with the list Locales holds en_GB, without it
// Locales holds nothing and just the effective locale is en_GB. A real name such as de_DE stays
// effective without a list. The labels become part of the test names, so they must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, UILocaleNoLanguage,
    ::testing::Values(NoLanguageCase { "cListed", "C", true, "en_GB", "en_GB", "aaa_en_GB.qm" },
        NoLanguageCase { "cWithoutLocalesFile", "C", false, "", "en_GB", "aaa_en_GB.qm" },
        NoLanguageCase { "posixWithoutLocalesFile", "POSIX", false, "", "en_GB", "aaa_en_GB.qm" },
        NoLanguageCase { "emptyWithoutLocalesFile", "", false, "", "en_GB", "aaa_en_GB.qm" },
        NoLanguageCase { "missingWithoutLocalesFile", nullptr, false, "", "en_GB", "aaa_en_GB.qm" },
        NoLanguageCase { "namedWithoutLocalesFile", "de_DE", false, "", "de_DE", "aaa_de_DE.qm,bbb_de_DE.qm" },
        NoLanguageCase { "namedListed", "de_DE", true, "de_DE", "de_DE", "aaa_de_DE.qm,bbb_de_DE.qm" }),
    [](const ::testing::TestParamInfo<NoLanguageCase> &info) { return std::string(info.param.label); });
