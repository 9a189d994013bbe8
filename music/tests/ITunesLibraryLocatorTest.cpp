/*
 * Plays the part of the preferences converter: it writes a preferences file, tells the locator
 * that the conversion finished, failed or timed out, and checks the path in Done, or the Error,
 * and the log. The expected search order is the location in the preferences, the folder of the
 * database they name, then Music/iTunes under HOME. HOME points to a fresh temporary folder, so
 * that a real library of the user running the tests stays out of it.
 */
#include "ITunesLibraryLocator.h"
#include "LogCapture.h"
#include "TempDir.h"

#include <QDir>
#include <QUrl>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Base64 of the text as UTF-16 with the low byte first, optionally led by the mark FF FE. "A" with
// the mark becomes FF FE 41 00, so "//5BAA=="; a character beyond U+FFFF goes as its two
// surrogates.
QByteArray utf16Base64(const QString &text, bool withMark)
{
    QByteArray bytes = withMark ? QByteArray("\xff\xfe") : QByteArray();
    for (QChar c : text) {
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes.toBase64();
}

class Locator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The locator member already exists when this runs, so it has to look HOME up when it
        // searches, not when it is built.
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
    }
    void TearDown() override { qputenv("HOME", savedHome); }

    // A preferences file as a converter would leave it, at `relative` in the temporary folder.
    QString prefs(const QString &relative, const QByteArray &location, const QByteArray &database = QByteArray())
    {
        // A key whose value is empty is left out altogether, so a test can have a file without it.
        QByteArray xml = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>\n<key>Version</key>\n<string>12</string>\n";
        if (!location.isEmpty())
            xml += "<key>iTunes Library XML Location:1</key>\n<data>\n" + location + "\n</data>\n";
        if (!database.isEmpty())
            xml += "<key>Database Location</key>\n<string>" + database + "</string>\n";
        xml += "</dict></plist>\n";
        return dir.write(relative, xml);
    }
    void finishConversion(const QString &prefsFile)
    {
        // The file has to be set first: onFinished() reads it before it returns.
        locator.setPreferencesFile(prefsFile);
        locator.onFinished(0, QProcess::NormalExit);
    }

    TestSupport::TempDir home;
    TestSupport::TempDir dir;
    QByteArray savedHome;
    TestSupport::LogCapture log;
    ITunesLibraryLocator locator;
    QSignalSpy done { &locator, &ITunesLibraryLocator::Done };
    QSignalSpy errors { &locator, &ITunesLibraryLocator::Error };
};

TEST_F(Locator, startAnswersAtOnceEveryTime)
{
    locator.start();
    locator.start();
    ASSERT_EQ(done.count(), 2);
    EXPECT_EQ(done.at(1).at(0).toString(), "ONLY_WINDOWS");
    EXPECT_EQ(locator.getLibraryPath(), "ONLY_WINDOWS");
    EXPECT_EQ(log.linesOf("ITunesLibraryLocator::start()"),
        QStringList({ "Information|Only need to search on windows", "Information|Only need to search on windows" }));
}

TEST_F(Locator, theMusicLibraryNameWinsInAFolder)
{
    QString path;
    EXPECT_FALSE(locator.tryLibraryPathInDirectory(dir.path() + "/", path));
    dir.write("iTunes Library.xml", "x");
    EXPECT_TRUE(locator.tryLibraryPathInDirectory(dir.path() + "/", path));
    EXPECT_EQ(path, dir.filePath("iTunes Library.xml"));
    dir.write("iTunes Music Library.xml", "x");
    EXPECT_TRUE(locator.tryLibraryPathInDirectory(dir.path() + "/", path));
    EXPECT_EQ(path, dir.filePath("iTunes Music Library.xml"));
}

TEST_F(Locator, thePreferencesLocationComesFirst)
{
    const QString library = dir.write(QString::fromUtf8("Libr\xc3\xa4ry/mine.xml"), "x");
    const QString converted = prefs("converted.xml", utf16Base64(library, true));
    finishConversion(converted);
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toString(), library);
    EXPECT_TRUE(log.linesOf("ITunesHelper::getLibraryPathFromPrefs").contains("Information|Found library from prefs location"));
    // A converted copy goes after reading.
    EXPECT_FALSE(QFile::exists(converted));
    EXPECT_EQ(locator.getPreferencesFile(), "");
}

TEST_F(Locator, aMissingLocationFallsBackToTheDatabaseFolderThenToTheDefault)
{
    dir.write("db/iTunes Library.xml", "x");
    // The .itl file itself is never made: its folder is what counts.
    const QByteArray database = QUrl::fromLocalFile(dir.filePath("db/iTunes Library.itl")).toEncoded();
    finishConversion(prefs("a.xml", utf16Base64(dir.filePath("gone.xml"), false), database));
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toString(), dir.filePath("db/iTunes Library.xml"));
    const QStringList lines = log.linesOf("ITunesHelper::getLibraryPathFromPrefs");
    EXPECT_TRUE(lines.contains("Information|Prefs loc invalid: " + dir.filePath("gone.xml")));
    EXPECT_TRUE(lines.contains("Information|Found library XML relative to .itl file " + QString::fromUtf8(database)));

    QDir().mkpath(home.filePath("Music/iTunes"));
    const QString byDefault = home.filePath("Music/iTunes/iTunes Music Library.xml");
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough to be found as the library.
    QFile(byDefault).open(QIODevice::WriteOnly);
    finishConversion(prefs("b.xml", utf16Base64(dir.filePath("gone.xml"), false)));
    ASSERT_EQ(done.count(), 2);
    EXPECT_EQ(done.at(1).at(0).toString(), byDefault);
    EXPECT_TRUE(log.linesOf("ITunesHelper::getLibraryPathFromPrefs").contains("Information|Using default path " + byDefault));
}

TEST_F(Locator, aFolderIsNoLibrary)
{
    // This folder has the name that is preferred among files, and the preferences location is a
    // folder too: both are passed over for the plain file.
    QDir().mkpath(dir.filePath("db/iTunes Music Library.xml"));
    dir.write("db/iTunes Library.xml", "x");
    const QByteArray database = QUrl::fromLocalFile(dir.filePath("db/iTunes Library.itl")).toEncoded();
    finishConversion(prefs("a.xml", utf16Base64(dir.path(), false), database));
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toString(), dir.filePath("db/iTunes Library.xml"));
    EXPECT_TRUE(log.linesOf("ITunesHelper::getLibraryPathFromPrefs").contains("Information|Prefs loc invalid: " + dir.path()));
}

TEST_F(Locator, nothingAnywhereIsAnError)
{
    finishConversion(dir.filePath("absent.xml"));
    EXPECT_EQ(done.count(), 0);
    // A missing preferences file does not end the search: the default place is still tried before
    // the one Error.
    EXPECT_EQ(errors.count(), 1);
    const QStringList lines = log.linesOf("ITunesHelper::getLibraryPathFromPrefs");
    EXPECT_TRUE(lines.contains("Error|No prefs file: " + dir.filePath("absent.xml")));
    EXPECT_TRUE(lines.contains("Error|Default library not present: "));
}

TEST_F(Locator, thePreferencesFileInItsOwnPlaceIsNeverDeleted)
{
    // With neither key in it the file leads to no library; unlike the converted copy above, it
    // stays on disk and stays set.
    const QString original = prefs("Apple Computer/iTunes/iTunesPrefs.xml", QByteArray());
    finishConversion(original);
    EXPECT_TRUE(QFile::exists(original));
    EXPECT_EQ(locator.getPreferencesFile(), original);
}

TEST_F(Locator, aFailedConverterOrATimeoutFallsBack)
{
    // A crash with exit code 0 and a normal exit with code 3 both count as failed; each goes on to
    // the default place and, finding nothing, gives its own Error.
    locator.onFinished(0, QProcess::CrashExit);
    locator.onFinished(3, QProcess::NormalExit);
    EXPECT_EQ(errors.count(), 2);
    locator.onTimeout();
    EXPECT_EQ(errors.count(), 3);
    EXPECT_TRUE(log.linesOf("ITunesLibraryLocator::onTimeout").contains("Error|Timeout: -1"));
    QDir().mkpath(home.filePath("Music/iTunes"));
    QFile(home.filePath("Music/iTunes/iTunes Library.xml")).open(QIODevice::WriteOnly);
    locator.onTimeout();
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).toString(), home.filePath("Music/iTunes/iTunes Library.xml"));
}

} // namespace
