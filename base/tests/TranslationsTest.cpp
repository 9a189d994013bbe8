/*
 * Checks how catalogue names are built from a locale and which catalogues get installed. The
 * fixture points SystemConfig at a temporary folder, tests drop copies of one German catalogue
 * there under chosen names, and the returned translators are kept so that teardown can take them
 * out of the application again.
 */
#include "BuildPaths.h"
#include "SystemConfig.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <gtest/gtest.h>

using TestSupport::TempDir;

namespace {

// Translation catalogues in a test folder that stands in for the program's.
class Catalogues : public ::testing::Test
{
protected:
    Catalogues() { SystemConfig::SetTestPath(dir.path()); }
    // The body runs before dir is destroyed, so the translators are gone and the test path is
    // reset while the folder still exists.
    ~Catalogues() override
    {
        for (QTranslator *translator : installed) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        SystemConfig::SetTestPath(QString());
    }

    // Puts the tiny German catalogue into the translations folder under `name`.
    void add(const QString &name)
    {
        QFile catalogue(QStringLiteral(TEST_CATALOGUE));
        // A failed ASSERT leaves only this function; the calling test goes on without the
        // catalogue.
        ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
        dir.write("translations/" + name, catalogue.readAll());
    }

    TempDir dir;
    QList<QTranslator *> installed;
};

} // namespace

TEST(Translations, catalogueNamesOfALocaleInFixedOrder)
{
    EXPECT_EQ(SystemConfig::GetUserLocalePaths("en_GB", false, false),
        QStringList({ "MarlekSupporter_en_GB", "SelvarUI_en_GB", "Wharf_en_GB" }));
    EXPECT_EQ(SystemConfig::GetUserLocalePaths("en_GB", false, true),
        QStringList({ "MarlekSupporter_en_GB.qm", "SelvarUI_en_GB.qm", "Wharf_en_GB.qm" }));
    EXPECT_EQ(SystemConfig::GetUserLocalePaths("", false, false),
        QStringList({ "MarlekSupporter_", "SelvarUI_", "Wharf_" }));
}

TEST_F(Catalogues, fullPathsLieInTheTranslationsFolder)
{
    const QString folder = SystemConfig::GetTranslationsPath();
    EXPECT_EQ(folder, dir.filePath("translations"));
    EXPECT_EQ(SystemConfig::GetUserLocalePaths("en_GB", true, true),
        QStringList({ folder + "/MarlekSupporter_en_GB.qm", folder + "/SelvarUI_en_GB.qm",
            folder + "/Wharf_en_GB.qm" }));
    EXPECT_EQ(
        SystemConfig::GetUserLocalePaths("en_GB", true, false).first(), folder + "/MarlekSupporter_en_GB");
}

TEST_F(Catalogues, languageCatalogueServesTheCountryLocale)
{
    add("SelvarUI_de.qm");
    installed = SystemConfig::InstallTranslators("de_DE");
    // Only SelvarUI has a file here; the names without one add no entry.
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(QCoreApplication::translate("Tiny", "Hello"), "Hallo");
}

TEST_F(Catalogues, emptyLocaleFallsBackToTheBaseNames)
{
    // Two of the three base names exist, without the underscore that GetUserLocalePaths keeps for
    // an empty locale, so two translators are expected.
    add("MarlekSupporter.qm");
    add("Wharf.qm");
    installed = SystemConfig::InstallTranslators("");
    EXPECT_EQ(installed.size(), 2);
}

TEST_F(Catalogues, localeWithoutCataloguesInstallsNothing)
{
    // With a German catalogue present, the empty result comes from the locale and not from an
    // empty folder.
    add("SelvarUI_de.qm");
    installed = SystemConfig::InstallTranslators("fr_FR");
    EXPECT_TRUE(installed.isEmpty());
    EXPECT_EQ(QCoreApplication::translate("Tiny", "Hello"), "Hello");
}
