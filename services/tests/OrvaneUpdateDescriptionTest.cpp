/*
 * Checks how XML update descriptions become an OrvaneUpdateInfo through two static parsers,
 * parseConfig for the installerInfo form and parseLegacyConfig for the latestVersion form. Tests
 * hand inline XML to parseNew or parseLegacy, which add a running version and a fixed service URL,
 * and then compare the returned flag, the filled info and the lines caught by the fixture's log.
 * Installers are picked by platform linux or LINUXURL, so the expectations belong to a Linux
 * build. Log lines pile up within a test, so tests that compare exact lists of lines clear the log
 * before each case.
 */
#include "ErrandsTestSupport.h"

#include "OrvaneUpdateDescription.h"
#include "OrvaneUpdateInfo.h"

#include <QVariant>

namespace {

// Relative URLs are joined to this address with its last segment, update.xml, cut off, so a change
// of folder here also changes the expected URLs below.
const QString kServiceUrl = QStringLiteral("https://updates.example/app/update.xml");

// Keeps the returned flag beside the info, so a test can also look at what a failed parse left
// behind.
struct Parsed
{
    bool ok = false;
    OrvaneUpdateInfo info;
};

// Each call starts from a fresh info, so no case sees values from the one before. A test that
// needs a prefilled info calls the parser directly.
Parsed parseNew(const QByteArray &xml, const QString &running = QStringLiteral("3.3.9"))
{
    Parsed parsed;
    parsed.ok = OrvaneUpdateDescription::parseConfig(xml, running, kServiceUrl, parsed.info);
    return parsed;
}

Parsed parseLegacy(const QByteArray &xml, const QString &running = QStringLiteral("3.3.9"))
{
    Parsed parsed;
    parsed.ok = OrvaneUpdateDescription::parseLegacyConfig(xml, running, kServiceUrl, parsed.info);
    return parsed;
}

// The argument goes into the root as it is, so a case can pass several elements or a nested root.
// XML with another root or a cut-off end is given to the parser without this wrapper.
QByteArray document(const QByteArray &installers)
{
    return "<?xml version=\"1.0\"?>\n<KivaloAppSWVersion>" + installers + "</KivaloAppSWVersion>";
}

using Description = ErrandsTest;

// The highest version that this system can run wins, wherever it stands in the document. A newer
// one that was ruled out still counts for isLatest: in the first case 3.4.0 requires NEWER, so
// 3.3.9 is returned with isLatest false and NEWER in latestMinOSVersion.
TEST_F(Description, theNewestInstallerThisSystemRunsIsChosen)
{
    // Both 9.0 entries lose because the platform is compared with case, so Linux is not linux. The
    // 8.0 entry is lost with the notes element around it, while a nested KivaloAppSWVersion is
    // entered, which lets 3.5 win. Of two equal versions the later in the document replaces the
    // earlier.
    const struct
    {
        const char *name;
        QByteArray installers;
        QString version;
        QString url;
        bool isUpdate;
        bool isLatest;
        // Empty when the chosen installer is also the newest one for this platform.
        QString latestMinOS;
    } cases[] = {
        { "newest needs a newer system",
            "<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"http://h/340\" minOSVersion=\"NEWER\"/>"
            "<installerInfo platform=\"linux\" version=\"3.3.9\" url=\"http://h/339\"/>",
            "3.3.9", "http://h/339", false, false, "NEWER" },
        { "newest runs here",
            "<installerInfo platform=\"linux\" version=\"3.3.9\" url=\"http://h/339\"/>"
            "<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"http://h/340\"/>",
            "3.4.0", "http://h/340", true, true, "" },
        { "equal versions take the later",
            "<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"http://h/first\"/>"
            "<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"http://h/second\"/>"
            "<installerInfo platform=\"linux\" version=\"3.3.10\" url=\"http://h/older\"/>",
            "3.4.0", "http://h/second", true, true, "" },
        { "other platforms ignored",
            "<installerInfo platform=\"windows\" version=\"9.0\" url=\"http://h/win\"/>"
            "<installerInfo platform=\"Linux\" version=\"9.0\" url=\"http://h/caps\"/>"
            "<installerInfo platform=\"linux\" version=\"3.3.9\" url=\"http://h/339\"/>",
            "3.3.9", "http://h/339", false, true, "" },
        { "nested root entered, other elements skipped whole",
            "<notes><installerInfo platform=\"linux\" version=\"8.0\" url=\"http://h/hidden\"/></notes>"
            "<KivaloAppSWVersion><installerInfo platform=\"linux\" version=\"3.5\" url=\"http://h/nested\">text"
            "</installerInfo></KivaloAppSWVersion>",
            "3.5", "http://h/nested", true, true, "" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const Parsed parsed = parseNew(document(each.installers));
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.info.version, each.version);
        EXPECT_EQ(parsed.info.url, each.url);
        // Compares the chosen version with the running 3.3.9: an equal version is no update, while
        // 3.4.0 and 3.5 are.
        EXPECT_EQ(parsed.info.isUpdate, each.isUpdate);
        EXPECT_EQ(parsed.info.isLatest, each.isLatest);
        EXPECT_EQ(parsed.info.latestMinOSVersion, each.latestMinOS);
        EXPECT_EQ(parsed.info.currentVersion, "3.3.9");
        EXPECT_TRUE(parsed.info.valid);
    }
}

TEST_F(Description, attributesFillTheInfoAndRelativeUrlsTakeTheServiceFolder)
{
    const Parsed parsed = parseNew(document(
        "<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"installers/app.run\" fileSize=\"1234\" sha256=\"ab\""
        " url_patch=\"p/patch.run\" fileSize_patch=\"12x\" sha256_patch=\"cd\" patchMinVer=\"3.3.0\"/>"));
    ASSERT_TRUE(parsed.ok);
    const OrvaneUpdateInfo &info = parsed.info;
    EXPECT_EQ(info.url, "https://updates.example/app/installers/app.run");
    EXPECT_EQ(info.fileSize, 1234);
    EXPECT_EQ(info.sha256, "ab");
    EXPECT_EQ(info.patchUrl, "https://updates.example/app/p/patch.run");
    // The text 12x is not a number as a whole, so the size becomes 0 and not 12. The Trace line
    // checked below still shows the raw attribute.
    EXPECT_EQ(info.patchFileSize, 0);
    EXPECT_EQ(info.patchSha256, "cd");
    EXPECT_EQ(info.patchMinVersion, "3.3.0");
    EXPECT_EQ(info.minOSVersion, "");
    // The parser logs under OrvaneUpdateChecker although it belongs to OrvaneUpdateDescription, so
    // its lines are found only under that name.
    const QStringList lines = log.linesOf("OrvaneUpdateChecker::parseConfig");
    EXPECT_TRUE(lines.contains("Information|Relative URL. Prepend https://updates.example/app/"));
    EXPECT_TRUE(lines.contains("Information|Relative PATCH_URL. Prepend https://updates.example/app/"));
    EXPECT_TRUE(lines.contains("Trace|platform=linux, version=3.4.0, url=installers/app.run, fileSize=1234, sha256=ab, "
                               "url_patch=p/patch.run, fileSize_patch=12x, sha256_patch=cd, patchMinVer=3.3.0"));
    // The summary has to be the last line, after URLs are completed, because it shows the final
    // values. The minimum system is empty here, so nothing stands between its colon and the next
    // word.
    EXPECT_EQ(lines.last(),
        "Information|isUpdate:YES minOS: isLatest:1 curVer:3.3.9 availVer:3.4.0 "
        "url:https://updates.example/app/installers/app.run size:1234 patch:https://updates.example/app/p/patch.run size:0");

    const Parsed absolute = parseNew(document("<installerInfo platform=\"linux\" version=\"3.4\" url=\"ftp://x/http.run\"/>"));
    EXPECT_EQ(absolute.info.url, "ftp://x/http.run");
    // A base without a slash is not cut; it gets a slash added at its end.
    EXPECT_EQ(OrvaneUpdateDescription::relativeBase("update.xml"), "update.xml/");
}

// The minimum is inclusive: with patchMinVer 3.3.0, the running versions 3.3.0 and 3.3.5 keep the
// patch and 3.2.9 loses it. URL and size go together, and the parse still succeeds because the
// full installer remains.
TEST_F(Description, aPatchNeedsItsMinimumVersion)
{
    const QByteArray xml = document("<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"http://h/full\""
                                    " url_patch=\"http://h/patch\" fileSize_patch=\"77\" patchMinVer=\"3.3.0\"/>");
    const struct
    {
        const char *running;
        bool kept;
    } cases[] = { { "3.3.0", true }, { "3.3.5", true }, { "3.2.9", false } };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.running);
        log.clear();
        const Parsed parsed = parseNew(xml, each.running);
        ASSERT_TRUE(parsed.ok);
        EXPECT_EQ(parsed.info.patchUrl, each.kept ? "http://h/patch" : "");
        EXPECT_EQ(parsed.info.patchFileSize, each.kept ? 77 : 0);
        // Compares the presence of the line with the opposite of kept, so the message is required
        // when the patch is dropped and forbidden when it stays.
        EXPECT_EQ(log.linesOf("OrvaneUpdateChecker::parseConfig")
                      .contains(QStringLiteral("Information|Can't use patch: http://h/patch. Requires at least version: "
                                               "3.3.0 (cur %1)")
                                    .arg(each.running)),
            !each.kept);
    }
}

TEST_F(Description, theNewFormYieldsNothingWithoutAUsableInstaller)
{
    const struct
    {
        const char *name;
        QByteArray xml;
    } cases[] = {
        { "wrong root", "<AppVersion><installerInfo platform=\"linux\" version=\"3.4\" url=\"http://h/a\"/></AppVersion>" },
        { "no installer for this platform", document("<installerInfo platform=\"mac\" version=\"3.4\"/>") },
        { "only newer systems",
            document("<installerInfo platform=\"linux\" version=\"3.4\" url=\"http://h/a\" minOSVersion=\"NEWER\"/>") },
        { "empty body", "" },
        { "not XML", "\x00\xff<<" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        OrvaneUpdateInfo info;
        // A value set beforehand shows that a failed parse does not overwrite or clear the version
        // in the caller's info.
        info.version = "untouched";
        EXPECT_FALSE(OrvaneUpdateDescription::parseConfig(each.xml, "3.3.9", kServiceUrl, info));
        EXPECT_EQ(info.version, "untouched");
    }
    // The log is not cleared between the cases, so this asks only that at least one of them wrote
    // the line.
    EXPECT_TRUE(log.linesOf("OrvaneUpdateChecker::parseConfig")
                    .contains("Information|No installer compatible with current OS found"));
}

// An installer with a missing or empty URL, or a negative size, costs one warning and does not
// stand in the way of an older one: with 3.4.0 refused, 3.3.10 is returned.
TEST_F(Description, anInstallerWithoutUrlOrWithANegativeSizeIsNotOffered)
{
    const struct
    {
        const char *name;
        QByteArray installers;
        bool ok;
        QString version;
        QString warning;
    } cases[] = {
        { "no URL", "<installerInfo platform=\"linux\" version=\"3.4.0\" fileSize=\"10\"/>", false, "",
            "Warning|Installer 3.4.0 not offered: no URL" },
        { "empty URL", "<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"\"/>", false, "",
            "Warning|Installer 3.4.0 not offered: no URL" },
        { "negative size", "<installerInfo platform=\"linux\" version=\"3.4.0\" url=\"http://h/340\" fileSize=\"-1\"/>",
            false, "", "Warning|Installer 3.4.0 not offered: file size -1" },
        { "a sound older one is taken instead",
            "<installerInfo platform=\"linux\" version=\"3.3.10\" url=\"http://h/3310\" fileSize=\"5\"/>"
            "<installerInfo platform=\"linux\" version=\"3.4.0\" fileSize=\"10\"/>",
            true, "3.3.10", "Warning|Installer 3.4.0 not offered: no URL" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        const Parsed parsed = parseNew(document(each.installers));
        EXPECT_EQ(parsed.ok, each.ok);
        EXPECT_EQ(parsed.info.version, each.version);
        // Rules out a success that leaves the caller with nothing to fetch.
        EXPECT_FALSE(parsed.ok && parsed.info.url.isEmpty());
        // The whole list is compared, so a second warning for the same installer would fail too.
        EXPECT_EQ(log.linesOf("OrvaneUpdateChecker::parseConfig").filter("Warning|"), QStringList { each.warning });
    }

    log.clear();
    // The legacy parser applies the same size rule. The version in its warning is put together
    // from the three parts, and the refused URL does not stay in the info.
    const Parsed legacy = parseLegacy("<latestVersion><Major>3</Major><Minor>4</Minor><Build>0</Build>"
                                      "<LINUXURL>http://h/app.run</LINUXURL><LINUXFileSize>-20</LINUXFileSize></latestVersion>");
    EXPECT_FALSE(legacy.ok);
    EXPECT_EQ(legacy.info.url, "");
    EXPECT_EQ(log.linesOf("OrvaneUpdateChecker::parseLegacyConfig").filter("Warning|"),
        QStringList { "Warning|Installer 3.4.0 not offered: file size -20" });
}

// The text breaks off inside a tag. The two installers completed before that point still take part
// in the choice, so 3.5 wins over 3.4.
TEST_F(Description, anXmlErrorKeepsTheInstallersReadBeforeIt)
{
    const Parsed parsed = parseNew("<KivaloAppSWVersion><installerInfo platform=\"linux\" version=\"3.4\" url=\"http://h/a\"/>"
                                   "<installerInfo platform=\"linux\" version=\"3.5\" url=\"http://h/b\"/><broken");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.info.version, "3.5");
}

// Nested roots are entered, so a parser that called itself once per level would go 200000 calls
// deep here. The only installer sits at the innermost level, so finding it shows that the whole
// depth was read.
TEST_F(Description, deepNestingEndsWithoutExhaustingTheStack)
{
    const int depth = 200000;
    QByteArray xml = QByteArray("<KivaloAppSWVersion>").repeated(depth);
    xml += "<installerInfo platform=\"linux\" version=\"3.4\" url=\"http://h/deep\"/>";
    xml += QByteArray("</KivaloAppSWVersion>").repeated(depth);
    const Parsed parsed = parseNew(xml);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.info.url, "http://h/deep");
}

// The legacy version is glued together in document order: Major and Minor each add their number
// and a dot, Build adds its number alone. So 3, 4 and 1 give 3.4.1, Build placed first gives
// 13.4., and a missing Build leaves a trailing dot. Parts carry over from one latestVersion to the
// next: the second entry adds its Minor to the earlier Major and replaces the URL, while the size
// 5 stays.
TEST_F(Description, legacyFormBuildsTheVersionFromItsParts)
{
    const struct
    {
        const char *name;
        QByteArray xml;
        bool ok;
        QString version;
        QString url;
        // A successful legacy parse reports 1 when no LINUXFileSize was read, whereas a fresh info
        // holds 0.
        qint64 size;
    } cases[] = {
        { "Major Minor Build, no size",
            "<root><latestVersion><isCritical>1</isCritical><Major>3</Major><Minor>4</Minor><Build>1</Build>"
            "<WINURL>http://w</WINURL><LINUXURL>http://h/app.run</LINUXURL></latestVersion></root>",
            true, "3.4.1", "http://h/app.run", 1 },
        { "Build Major Minor",
            "<latestVersion><Build>1</Build><Major>3</Major><Minor>4</Minor><LINUXURL>http://h/x</LINUXURL>"
            "<LINUXFileSize>500</LINUXFileSize></latestVersion>",
            true, "13.4.", "http://h/x", 500 },
        { "a second entry continues",
            "<r><latestVersion><Major>3</Major><LINUXURL>http://h/one</LINUXURL><LINUXFileSize>5</LINUXFileSize>"
            "</latestVersion><latestVersion><Minor>4</Minor><LINUXURL>http://h/two</LINUXURL></latestVersion></r>",
            true, "3.4.", "http://h/two", 5 },
        { "relative URL", "<latestVersion><Major>3</Major><LINUXURL>files/app.run</LINUXURL></latestVersion>", true,
            "3.", "https://updates.example/app/files/app.run", 1 },
        { "error inside the entry ends the reading",
            "<latestVersion><Major>4</Major><LINUXURL>http://h/a</LINUXURL><Min", true, "4.", "http://h/a", 1 },
        { "error before the entry",
            "<r><latestVersion><LINUXURL>http://h/a</LINUXURL></latestVersion><x></r>", false, "", "", 0 },
        { "no URL", "<KivaloAppSWVersion/>", false, "", "", 0 },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        log.clear();
        const Parsed parsed = parseLegacy(each.xml);
        EXPECT_EQ(parsed.ok, each.ok);
        // An error inside the entry still yields what was read up to it, here 4. with its URL. A
        // mismatched tag after the entry has closed fails the parse, and then the URL must be
        // empty.
        if (!each.ok) {
            EXPECT_EQ(parsed.info.url, "");
            continue;
        }
        EXPECT_EQ(parsed.info.version, each.version);
        EXPECT_EQ(parsed.info.url, each.url);
        EXPECT_EQ(parsed.info.fileSize, each.size);
        // The legacy form builds one version and has no choice among installers, so each success
        // counts as the latest.
        EXPECT_TRUE(parsed.info.isLatest);
        EXPECT_EQ(parsed.info.currentVersion, "3.3.9");
        // Trailing dots do not upset the comparison with 3.3.9: 3.4. is newer by its second part,
        // while 3. has nothing beyond the equal major number and is no update.
        EXPECT_EQ(parsed.info.isUpdate, each.version != "3.");
        // The phrase itself is the log category and the version is the message. The trailing space
        // in the second category is part of its name and must be kept.
        EXPECT_EQ(log.linesOf("Latest Kivalo version"), QStringList { "Information|" + each.version });
        EXPECT_EQ(log.linesOf("Current Kivalo version "), QStringList { "Information|3.3.9" });
    }
}

// Neither form accepts this root: the new one refuses it, and the legacy one reads to the end
// without meeting a URL and logs that as an error.
TEST_F(Description, aWrongRootEndsInTheLegacyNoUrlEntry)
{
    const QByteArray xml("<AppVersion><installerInfo platform=\"linux\" version=\"3.4\" url=\"http://h/a\"/></AppVersion>");
    EXPECT_FALSE(parseNew(xml).ok);
    EXPECT_FALSE(parseLegacy(xml).ok);
    EXPECT_TRUE(log.linesOf("OrvaneUpdateChecker::parseLegacyConfig").contains("Error|No URL entry"));
}

TEST(OrvaneUpdateInfo, startsClearAndTravelsByName)
{
    OrvaneUpdateInfo info;
    EXPECT_FALSE(info.valid || info.isUpdate || info.isLatest);
    EXPECT_EQ(info.fileSize + info.patchFileSize, 0);
    info.version = "3.4";
    info.valid = true;
    info.patchFileSize = 9;
    OrvaneUpdateInfo older;
    older.version = "3.3.9";
    EXPECT_TRUE(OrvaneUpdateInfo::isNewer(info, older));
    EXPECT_FALSE(OrvaneUpdateInfo::isNewer(older, info));
    // Equal versions count as newer too, so isNewer means not older. Code that needs a strictly
    // newer version has to rule out equality itself.
    EXPECT_TRUE(OrvaneUpdateInfo::isNewer(info, info));

    // The lookup by name works only if the type was registered with Qt's meta-type system before
    // this point. The id then lets a QVariant copy the info without naming its type at compile
    // time.
    const int id = QMetaType::type("OrvaneUpdateInfo");
    ASSERT_NE(id, int(QMetaType::UnknownType));
    EXPECT_EQ(QVariant(id, &info).value<OrvaneUpdateInfo>().version, "3.4");
    // The same object goes back to its starting state, so an info can be reused without values
    // from an earlier parse.
    info.clear();
    EXPECT_FALSE(info.valid);
    EXPECT_EQ(info.version, "");
    EXPECT_EQ(info.patchFileSize, 0);
}

} // namespace
