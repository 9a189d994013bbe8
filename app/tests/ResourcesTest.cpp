/*
 * Checks that the data the application depends on is really built in and can be read: the default
 * configuration, certificates, pictures, fonts, pages and licences under the resource paths, and
 * the locales file beside the program. The tests open each item through the same Qt classes an
 * application would use, so a missing registration, a missing image plugin or a damaged file shows
 * up here. Two checks compare separate copies of the same facts, the licences on disk against
 * those compiled in and the locale list against the translation catalogues, so that neither can
 * drift from the other. The tests share no state and can run in any order.
 */
#include "BuildPaths.h"
#include "Locales.h"
#include "QmlTestSupport.h"
#include "SystemConfig.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QImageReader>
#include <QResource>
#include <gtest/gtest.h>
#include <json/json.h>

TEST(HearthResources, defaultsDocumentIsRegisteredUncompressedWhenTheLibraryLoads)
{
    const QString path = QStringLiteral(":/resources/orvaneConfigServiceDefaults.json");
    ASSERT_TRUE(QFile::exists(path));
    // QFile unpacks a compressed resource by itself, but the raw data of a QResource stays packed.
    // Keeping this document uncompressed means its raw bytes are the JSON text itself.
    EXPECT_EQ(QResource(path).compressionAlgorithm(), QResource::NoCompression);

    Json::Value defaults;
    ASSERT_TRUE(SystemConfig::getConfigServiceDefaults(defaults));
    EXPECT_TRUE(defaults["config_service_prod"].isString());
    // asString also turns a JSON number into text, so these two checks hold for 10 as well as for
    // "10"; the check above them is stricter and accepts a string only.
    EXPECT_EQ(defaults["upload_request_limit_mb"].asString(), "10");
    EXPECT_EQ(defaults["upload_file_truncation_mb"].asString(), "20");
}

TEST(HearthResources, trustedCertificatesAreRegisteredWhenTheLibraryLoads)
{
    // The text looked for is the opening line of a PEM certificate, so a file that is registered
    // but empty, or in binary form, fails as well.
    for (const char *path : { ":/resources/ROOT_certs.pems", ":/resources/MK_dev_cert.pem" }) {
        QFile file(QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        EXPECT_TRUE(file.readAll().contains("-----BEGIN CERTIFICATE-----")) << path;
    }
}

namespace {

// One expected picture, named relative to the resources folder, with its size in pixels.
struct Art
{
    const char *name;
    // The width alone decides whether the size is compared, so an entry whose size does not matter
    // needs a width of 0.
    int width;
    int height;
};

// Every picture the pages and the shell use, at the natural size they lay it out by; 0 by 0
// for those whose size nothing relies on.
const Art art[] = {
    { "status_menu_watch.png", 16, 16 }, { "status_menu_watch@2x.png", 32, 32 }, { "tray_icon_idle.png", 16, 16 },
    { "blank.svg", 10, 10 }, { "loader.svg", 264, 264 }, { "logo_MKx3.png", 1350, 140 },
    { "bt_settings.svg", 16, 16 }, { "bt_playlist.svg", 16, 16 }, { "bt_eject.svg", 16, 16 },
    { "btn_refreshAllplaylist.svg", 0, 0 }, { "bt_support.svg", 0, 0 },
    { "badge_beta.svg", 74, 24 }, { "badge_test.svg", 74, 24 }, { "badge_eval.svg", 74, 24 },
    { "il_connect_device.svg", 750, 300 }, { "il_updating.svg", 750, 300 }, { "il_ready.svg", 750, 300 },
    { "il_get_started.svg", 750, 300 }, { "il_licenseAgreement.svg", 750, 300 }, { "il_desktop_update.svg", 750, 300 },
    { "il_desktop_error.svg", 750, 300 }, { "il_playlist.svg", 750, 300 }, { "il_music.svg", 750, 300 },
    { "il_watch_update.svg", 750, 300 }, { "il_band_update.svg", 750, 300 }, { "il_puck_update.svg", 750, 300 },
    { "il_watch_error.svg", 750, 300 }, { "il_band_error.svg", 750, 300 }, { "il_reset-watch.svg", 750, 300 },
    { "il_reset-band.svg", 750, 300 }, { "il_reset-golfwatch.svg", 750, 300 }, { "il_new-updates.svg", 750, 300 },
    { "bt_chevron.svg", 16, 16 }, { "ic_watch_full_error.svg", 48, 48 }, { "ic_out_of_sync.svg", 48, 48 },
    { "ic_on_watch.svg", 48, 48 }, { "ic_note_aqua.svg", 48, 48 }, { "ic_note_plum.svg", 48, 48 },
    { "ic_note_blue.svg", 48, 48 }, { "ic_note_yellow.svg", 48, 48 }, { "ic_add_button.svg", 48, 48 },
    { "ic_cancel_button.svg", 48, 48 }, { "ic_remove_button.svg", 48, 48 }, { "ic_refreshing_button.svg", 48, 48 },
    { "ic_outofsync_buttons.svg", 128, 48 }, { "ic_cancel_aqua_button.svg", 48, 48 },
    { "ic_cancel_plum_button.svg", 48, 48 }, { "ic_cancel_blue_button.svg", 48, 48 },
    { "ic_cancel_yellow_button.svg", 48, 48 }, { "ic_complete_aqua.svg", 48, 48 }, { "ic_complete_plum.svg", 48, 48 },
    { "ic_complete_blue.svg", 48, 48 }, { "ic_complete_yellow.svg", 48, 48 }, { "settings_watch.svg", 88, 120 },
    { "settings_watch_update.svg", 88, 120 }, { "settings_band.svg", 88, 120 }, { "settings_band_update.svg", 88, 120 },
    { "ic_small_pencil.svg", 16, 16 }, { "ic_small_refresh.svg", 15, 12 }, { "ic_small_tick.svg", 15, 12 },
    { "ic_small_cross.svg", 15, 12 }, { "ic_small_exclamation.svg", 15, 12 }, { "ic_small_music_note.svg", 13, 17 },
    { "ic_profile.svg", 32, 32 }, { "btn_advanced_open.svg", 40, 22 }, { "btn_advanced_closed.svg", 40, 22 },
    { "logo_MK_light.svg", 100, 15 }, { "checkbox.svg", 33, 33 }, { "ic_manual.svg", 32, 32 }, { "ic_forum.svg", 32, 32 },
    { "ic_video.svg", 32, 32 }, { "mks-faq-icon.png", 32, 32 }, { "mks-contact-phone.png", 32, 32 },
    { "ic_watch_device.svg", 48, 48 }, { "ic_band_device.svg", 16, 44 }, { "ic_support.svg", 32, 32 },
    { "ic_marlek.svg", 750, 300 },
};

} // namespace

TEST(HearthResources, everyPictureIsThereAtItsNaturalSize)
{
    for (const Art &picture : art) {
        QImageReader reader(QStringLiteral(":/resources/") + QLatin1String(picture.name));
        // The size is invalid when the file is missing or no image plugin can read its format; the
        // reader's error text tells the two apart in the failure message.
        const QSize size = reader.size();
        ASSERT_TRUE(size.isValid()) << picture.name << ": " << reader.errorString().toStdString();
        if (picture.width) {
            EXPECT_EQ(size, QSize(picture.width, picture.height)) << picture.name;
        }
        // Knowing the size does not prove that the picture can be decoded, so it is also read in
        // full, including those entries whose size is not compared.
        EXPECT_FALSE(reader.read().isNull()) << picture.name;
    }
}

TEST(HearthResources, fontsPagesAndLicencesAreThere)
{
    // The three weights share one file name pattern. The lower bound of 10000 bytes catches a file
    // that is registered but cut down to almost nothing.
    for (const char *face : { "Light", "Bold", "Regular" }) {
        QFile font(QStringLiteral(":/resources/Montserrat-%1.otf").arg(face));
        ASSERT_TRUE(font.open(QIODevice::ReadOnly)) << face;
        EXPECT_GT(font.size(), 10000) << face;
    }
    for (const char *path : { ":/resources/illustration_container.html", ":/resources/licenses.html",
             ":/qml/Orvane.qml" })
        EXPECT_TRUE(QFile::exists(QString::fromLatin1(path))) << path;
    // The settings page opens the copy on disk, beside the program.
    QFile onDisk(QStringLiteral(TEST_BIN_DIR "/Resources/licenses.html"));
    // The file on disk is placed there by the build, so this fails when that copying step is lost,
    // even though the compiled-in page is fine.
    ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
    QFile compiledIn(QStringLiteral(":/resources/licenses.html"));
    ASSERT_TRUE(compiledIn.open(QIODevice::ReadOnly));
    // Compared byte for byte: editing one copy without the other fails here.
    EXPECT_EQ(onDisk.readAll(), compiledIn.readAll());
}

// The language list is the locales file beside the program: one entry per catalogue shipped,
// each with the names the list shows and the watch's language code.
TEST(HearthResources, theLocalesFileListsEveryShippedCatalogue)
{
    QSet<QString> catalogued;
    // The catalogue names are read from the source folder, so a newly added translation is
    // expected in the list without any change to this test.
    for (const QString &name : QDir(QStringLiteral(TRANSLATIONS_SOURCE_DIR)).entryList({ "*.ts" }, QDir::Files)) {
        // Drops the three characters of ".ts", then keeps what follows the first underscore:
        // "name_en_GB.ts" becomes "name_en_GB" and then "en_GB". A prefix that held an underscore
        // itself would give a wrong locale.
        const QString base = name.chopped(3);
        catalogued.insert(base.mid(base.indexOf(QLatin1Char('_')) + 1));
    }
    // Guards the comparison below: with a wrong source folder the set would be empty, and an empty
    // list would match it.
    ASSERT_TRUE(catalogued.contains("en_GB"));

    Locales locales;
    locales.init(QStringLiteral("en_GB"), QStringLiteral(TEST_BIN_DIR "/Resources/Locales.json"));
    QSet<QString> listed;
    for (const Locales::Item &item : locales.getAvailable()) {
        // Checked before inserting, because the set would silently swallow a locale listed twice.
        EXPECT_FALSE(listed.contains(item.locale)) << item.locale.toStdString();
        listed.insert(item.locale);
        EXPECT_FALSE(item.country.isEmpty()) << item.locale.toStdString();
        EXPECT_FALSE(item.language.isEmpty()) << item.locale.toStdString();
        EXPECT_GT(item.deviceValue, 0) << item.locale.toStdString();
    }
    // A QSet has no fixed order, so both sides are sorted as lists; a mismatch then prints two
    // lists that can be compared by eye.
    QStringList listedNames = listed.values();
    QStringList cataloguedNames = catalogued.values();
    listedNames.sort();
    cataloguedNames.sort();
    EXPECT_EQ(listedNames, cataloguedNames);
    EXPECT_EQ(locales.getLocale(), "en_GB");
    // Pins one known code, since the loop above only asks for codes greater than 0 and would
    // accept a mix-up between languages.
    EXPECT_EQ(locales.getDeviceValue("en_GB"), 2);
}
