/*
 * The tests read the built English catalogue directly, without installing it in an application.
 * The first gathers ids from a list and from the program's own tables into a set and requires a
 * real text for each. The others compare chosen texts word for word, pick plural forms by count,
 * and look for phrases that the update pages must or must not contain. The fixture loads the
 * catalogue anew for each test, and each test asserts `loaded` before its first lookup.
 */
#include "BuildPaths.h"
#include "ErrorData.h"
#include "HandlerErrors.h"
#include "RestingText.h"
#include "WatchWindow.h"

#include <QMetaEnum>
#include <QSet>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// The built English catalogue, looked up by id as qtTrId does.
class EnglishCatalogue : public ::testing::Test
{
protected:
    // A constructor cannot use ASSERT_TRUE, so the result is kept for the tests to check. After a
    // failed load, lookups would just return empty strings.
    EnglishCatalogue() { loaded = catalogue.load(QStringLiteral(ENGLISH_CATALOGUE)); }

    // In a catalogue built by id, the id takes the place of the source text and there is no
    // context. An unknown id gives a null string here, where qtTrId would return the id itself.
    // The default n of -1 means that no plural form is asked for.
    QString text(const QByteArray &id, int n = -1) const { return catalogue.translate(nullptr, id.constData(), nullptr, n); }

    QTranslator catalogue;
    bool loaded = false;
};

} // namespace

TEST_F(EnglishCatalogue, everyPageButtonAndErrorIdReads)
{
    ASSERT_TRUE(loaded) << ENGLISH_CATALOGUE;
    // Ids listed by hand, to be joined by those from the tables below. In a set, an id that
    // appears in both places is checked once.
    QSet<QByteArray> ids { "ORVANE_WATCHWINDOW_NOTHANKS_BUTTON", "ORVANE_WATCHWINDOW_CONFIRM_RESET_MUSIC_T",
        "ORVANE_WATCHWINDOW_CONFIRM_RESET_MUSIC_D", "ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_T",
        "ORVANE_WATCHWINDOW_CONFIRM_RESET_GOLF_D", "ORVANE_WATCHWINDOW_PREPARING_T", "ORVANE_WATCHWINDOW_PREPARING_D",
        "ORVANE_WATCHWINDOW_WELCOME", "ORVANE_WATCH_WINDOW_SUPPORT_TITLE", "ORVANE_WATCHWINDOW_RETRIED_AT_TEXT",
        "ORVANE_WATCHWINDOW_ORVANE_UPDATE_OPTIONAL_D", "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_UNAVAILABLE_T",
        "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_UNAVAILABLE_D", "ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_ON_RESET_D",
        "ORVANE_WATCHWINDOW_ERROR_FIRMWARE_CHECK_FAILED_ON_RESET_BUSY_UNTIL_D",
        "ORVANE_FAILURE_UNAVAILABLE", "ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_PARTLY_SENT_D",
        "ORVANE_WATCHWINDOW_ERROR_CRASH_REPORT_OTHERS_NOT_SENT_D", "ORVANE_WATCHWINDOW_EJECTED_STORAGE_T",
        "ORVANE_WATCHWINDOW_EJECTED_STORAGE_D", "ORVANE_WATCHWINDOW_NO_STORAGE_T", "ORVANE_WATCHWINDOW_NO_STORAGE_D",
        "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_ANSWER_T",
        "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_ANSWER_D", "ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_T",
        "ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_D", "ORVANE_WATCHWINDOW_ERROR_SOFTWARE_NOT_DOWNLOADED_ON_RESET_D",
        "ORVANE_WATCHWINDOW_ERROR_STEP_CONNECTION", "ORVANE_WATCHWINDOW_ERROR_NETWORK_ERROR_NOT_FOUND_DETAIL",
        "ORVANE_WATCHWINDOW_ERROR_STEP_PROXY", "ORVANE_WATCHWINDOW_ERROR_STEP_ANSWER",
        "ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_ANSWER", "ORVANE_WATCHWINDOW_ERROR_STEP_BUSY_UNTIL",
        "ORVANE_WATCHWINDOW_ERROR_STEP_UNAVAILABLE", "ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_BUSY_UNTIL",
        "ORVANE_WATCHWINDOW_ERROR_STEP_SOFTWARE_ON_RESET_BUSY_UNTIL", "ORVANE_WATCH_WINDOW_SUPPORT_BUSY" };
    for (const QString &id : RestingText::ids())
        ids.insert(id.toLatin1());
    for (const WatchWindow::PageData &page : WatchWindow::defaultPageTable()) {
        for (const char *id : { page.titleId, page.textId, page.actionButtonTextId, page.cancelButtonTextId,
                 page.additionalTextId }) {
            // An empty string means that the page has no such text. The test reads the first
            // character, so the table must hold "" there and not a null pointer.
            if (*id)
                ids.insert(id);
        }
    }
    const QMetaEnum types = QMetaEnum::fromType<HandlerErrors::Type>();
    for (int i = 0; i < types.keyCount(); ++i) {
        // Goes by the enum's keys, since its values need not run from 0 without gaps. A type
        // without a row gives null and is skipped; a row added later is checked without any change
        // here.
        if (const ErrorData *row = HandlerErrors::errorData(HandlerErrors::Type(types.value(i)))) {
            for (const QByteArray &id : { row->titleId, row->descriptionId, row->actionButtonId, row->cancelButtonId,
                     row->applicationActionButtonId }) {
                if (!id.isEmpty())
                    ids.insert(id);
            }
        }
    }
    // Guards against a check that passes because nothing was collected: the list above has fewer
    // than 40 ids, so the rest must come from the tables.
    EXPECT_GT(ids.size(), 120);
    // qAsConst keeps the range loop from detaching the set.
    for (const QByteArray &id : qAsConst(ids)) {
        const QString found = text(id);
        EXPECT_FALSE(found.isEmpty()) << id.constData();
        // An entry whose text is merely its own id is not empty and would pass the check above;
        // the prefix gives it away.
        EXPECT_FALSE(found.startsWith(QLatin1String("ORVANE_"))) << id.constData();
    }
}

TEST_F(EnglishCatalogue, pagesReadTheirSourceTexts)
{
    ASSERT_TRUE(loaded);
    struct Case
    {
        const char *id;
        const char *text;
    };
    // The texts are compared as stored: "%1" is still in place and markup is part of the text.
    const Case cases[] = {
        { "ORVANE_SETTINGS_PAGE_TITLE", "Settings" },
        { "ORVANE_SETTINGS_RESET_BAND_LABEL", "Return fitness tracker to factory defaults" },
        { "ORVANE_SETTINGS_LEGAL_LICENSE_OSS_LINK", "<a href='%1'>Licensing and Open Source Software</a>" },
        { "ORVANE_SETTINGS_APPLICATION_VERSION_TEXT", "Version: %1" },
        { "ORVANE_SETTINGS_SUBMITAPPDATA_REFID_LABEL", "Reference ID: " },
        { "ORVANE_SETTINGS_MUSIC_FOLDER_DESCRIPTION", "Where we'll scan for .m3u and .m3u8 playlist files" },
        { "ORVANE_SETTINGS_GOLFISSUE_DESCRIPTION",
            "<p>Notice missing golf courses or inaccuracies in golf course location, design, layout or distances?</p><br/>"
            "<p>Report the issue and we'll work hard to fix it.</p>" },
        { "ORVANE_MUSIC_PAGE_TITLE", "Available playlists" },
        { "ORVANE_MUSIC_REMOVE_OUTOFSYNC_PLAYLIST_BUTTON", "Remove" },
        { "ORVANE_MUSIC_ADD_COMPLETE_PLAYLIST_LABEL", "Complete!" },
        { "ORVANE_SETTINGS_MANUALS_LABEL", "Manuals" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(text(c.id), QString::fromUtf8(c.text)) << c.id;

    // Plurals by the count; the page puts the number in for "%1".
    EXPECT_EQ(text("ORVANE_MUSIC_SONG_COUNT_LABEL", 1), "%1 song");
    // The count selects the form and is not put into the text: 1 gives "%1 song", 7 gives "%1
    // songs".
    EXPECT_EQ(text("ORVANE_MUSIC_SONG_COUNT_LABEL", 7), "%1 songs");
    EXPECT_EQ(text("ORVANE_SETTINGS_UPLOADSTRYAGAIN_LABEL", 2), "%1 activities waiting to upload to Marlek Sports");
    // The page puts the size in for "%1", in the unit that fits it.
    EXPECT_TRUE(text("ORVANE_MUSIC_PAGE_FREESPACE", 2).contains("%1</span><br/>"));
    // The privacy page stays on plain HTTP.
    EXPECT_TRUE(text("ORVANE_SETTINGS_LEGAL_PRIVACY_LINK").contains("http://kivalo.marlek.com/content/privacy"));
}

// On this platform the application is not replaced in place: the pages of its update say that
// it closes, and where the new version is to be had.
TEST_F(EnglishCatalogue, theApplicationUpdatePagesSayThatItClosesAndWhereTheNewVersionIs)
{
    ASSERT_TRUE(loaded);
    // Phrases instead of whole texts, so the rest of the wording may change. Every entry of `says`
    // must occur in the text and no entry of `never` may; with an empty list the loop for it
    // checks nothing.
    struct Case
    {
        const char *id;
        QStringList says;
        QStringList never;
    };
    const Case cases[] = {
        { "ORVANE_WATCHWINDOW_ORVANE_UPDATE_DOWNLOADING_D", { "Downloads folder", "closes", "run the saved file" },
            { "restarts" } },
        { "ORVANE_WATCHWINDOW_ERROR_ORVANE_NOT_COMPATIBLE_D", { "closes when you click Got it", "www.marlek.com" }, {} },
    };
    for (const Case &c : cases) {
        const QString found = text(c.id);
        for (const QString &part : c.says)
            EXPECT_TRUE(found.contains(part)) << c.id << ": " << found.toStdString();
        for (const QString &part : c.never)
            EXPECT_FALSE(found.contains(part)) << c.id << ": " << found.toStdString();
    }
    // The button the second page names is the one it shows.
    EXPECT_EQ(text("ORVANE_WATCHWINDOW_GOTIT_BUTTON"), "Got it");
}
