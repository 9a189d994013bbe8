/*
 * Checks how user preferences go to an XML document and back, and how the account tokens in it are
 * scrambled with the muid and the key from application.ini. Tests fill a Preferences object or a
 * PreferenceData, serialize it, then read the bytes into a second object or inspect the DOM. The
 * fixture writes the ini before each test body, because scrambling needs its key. It also owns the
 * log capture, so a test that compares exact log lines clears it just before the calls it
 * measures. Bad documents must be refused without changing the values already held.
 */
#include "BuildPaths.h"
#include "LogCapture.h"
#include "Preferences.h"
#include "WharfTestSupport.h"

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QStringList>

namespace {

const QString muid = QStringLiteral("3A0F77C21B");
const QString otherMuid = QStringLiteral("5C91D0E4A8");
const QString shippedIni = QStringLiteral(TEST_BIN_DIR "/Resources/application.ini");

struct BytesCase
{
    const char *name;
    QByteArray bytes;
};

// Every case runs with the program's shipped application.ini as its prefs.ini, as after the
// start-up merge.
class PreferencesTest : public WharfTest
{
protected:
    // Uses EXPECT because the fatal ASSERT macros return from a void function and cannot be used
    // in a constructor. A test may call writePrefs() again to replace this ini, and must do so
    // before it uses the key.
    PreferencesTest()
    {
        QFile shipped(shippedIni);
        EXPECT_TRUE(shipped.open(QIODevice::ReadOnly)) << "missing " << shippedIni.toStdString();
        writePrefs(shipped.readAll());
    }

    // A failed write is recorded but does not stop the test, since ASSERT cannot be used in a
    // function that returns a value.
    static QByteArray serialized(const Preferences &prefs)
    {
        QByteArray bytes;
        EXPECT_TRUE(prefs.Serialize(bytes));
        return bytes;
    }

    static QDomElement root(const QByteArray &bytes)
    {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(bytes)) << bytes.toStdString();
        return document.documentElement();
    }

    // The tags of the element's children in order, nested ones in brackets.
    static QString shape(const QDomElement &element)
    {
        // Visits elements only, so text does not show up. A leaf returns an empty string and gets
        // no brackets: <a><b/><c>1</c></a><d/> inside the element gives "a[b c] d".
        QStringList tags;
        for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString inner = shape(child);
            tags.append(inner.isEmpty() ? child.tagName() : child.tagName() + "[" + inner + "]");
        }
        return tags.join(' ');
    }

    // The modified attribute is no date here, so the cases built on this also show that reading
    // does not depend on it. The closing tag is part of the result, which matters to callers that
    // leave markup open in children.
    static QString document(const QString &children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences version=\"1\" modified=\"x\">" + children
            + "</preferences>\n";
    }

    // Shared by the whole test body, so lines from set-up calls stay in it until clear().
    TestSupport::LogCapture log;
};

// Pins the exact text of the prolog and the indentation as well as the parsed content, because a
// DOM comparison alone would not notice a change in either.
TEST_F(PreferencesTest, freshPreferencesWriteOnlyTheEphemerisDate)
{
    const QByteArray bytes = serialized(Preferences(muid));

    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences ")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\n    <ephemerisModified>0</ephemerisModified>\n</preferences>")) << bytes.toStdString();
    const QDomElement top = root(bytes);
    EXPECT_EQ(top.tagName(), "preferences");
    EXPECT_EQ(top.attribute("version"), "1");
    const QDateTime modified = QDateTime::fromString(top.attribute("modified"), Qt::TextDate);
    ASSERT_TRUE(modified.isValid()) << top.attribute("modified").toStdString();
    // The text date holds whole seconds and some time passes between writing and checking, so a
    // few seconds of difference are accepted.
    EXPECT_LE(qAbs(modified.secsTo(QDateTime::currentDateTime())), 5);
    EXPECT_EQ(shape(top), "ephemerisModified");
    EXPECT_EQ(top.firstChildElement().text(), "0");
}

TEST_F(PreferencesTest, everyFieldIsWrittenInOrderAndReadBack)
{
    Preferences prefs(muid);
    prefs.SetWatchName("  Trail runner \t");
    prefs.setConfigUrl("https://config.example/watch.json");
    prefs.SetDeclinedRegistration(true);
    prefs.SaveEphemerisModifiedDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    prefs.SaveKivaloTokens("token-1", "secret-1");
    // Set after the tokens are saved, since saving them on fresh preferences leaves auto-open at
    // 1. The 0 expected below therefore shows that the explicit choice reached the document.
    prefs.SetKivaloAutoOpen(false);

    const QByteArray bytes = serialized(prefs);
    const QDomElement top = root(bytes);
    // The order of the elements is part of the check: shape() joins the tags as they stand in the
    // document, so moving one fails here even if reading still works.
    EXPECT_EQ(shape(top), "ephemerisModified declinedRegistration watchName ConfigURL "
                          "exporters[online[export KivaloAuthToken KivaloTokenSecret]]");
    EXPECT_EQ(top.firstChildElement("watchName").text(), "  Trail runner \t");
    EXPECT_EQ(top.firstChildElement("ephemerisModified").text(), "1700000000");
    const QDomElement exporter = top.elementsByTagName("export").at(0).toElement();
    EXPECT_EQ(exporter.attribute("id"), "Kivalo");
    EXPECT_EQ(exporter.attribute("autoOpen"), "0");

    // Reads into a new object with the same muid, so each value checked below can only have come
    // from the bytes.
    Preferences read(muid);
    ASSERT_TRUE(read.Deserialize(bytes));
    EXPECT_EQ(read.GetWatchName(), "  Trail runner \t");
    EXPECT_EQ(read.getConfigUrl(), "https://config.example/watch.json");
    EXPECT_TRUE(read.GetDeclinedRegistration());
    EXPECT_EQ(read.GetEphemerisModifiedDate(), 1700000000u);
    EXPECT_TRUE(read.isExporterEnabled(Preferences::KivaloExporter));
    EXPECT_FALSE(read.OpenKivaloActivityUrl());
}

// Covers names made of blanks alone as well as names with blanks at the edges. The first kind is
// the harder one, because a DOM reader may drop a text node that holds nothing else.
TEST_F(PreferencesTest, aNameReadsBackAsSavedWithItsBlanks)
{
    for (const QString &name : { QString("   "), QString(" Fenix"), QString("Fenix\t "), QString("\n Fenix 6 \n") }) {
        SCOPED_TRACE(name.toStdString());
        Preferences prefs(muid);
        prefs.SetWatchName(name);
        const QByteArray bytes = serialized(prefs);
        Preferences read(muid);
        // Gives the reader a different name first, so a name that the document lost would show up
        // as "old" or empty instead of passing unnoticed.
        read.SetWatchName("old");
        ASSERT_TRUE(read.Deserialize(bytes)) << bytes.toStdString();
        EXPECT_EQ(read.GetWatchName(), name);
        EXPECT_TRUE(read == prefs);
    }
}

TEST_F(PreferencesTest, tokensComeBackUnderTheSameMuidOnly)
{
    Preferences prefs(muid);
    prefs.SaveKivaloTokens("a1b2c3d4e5f6g7h8i9j0KLMNOPQRSTUVWXYZ", "Zz9-_.~secret/+=");
    const QByteArray bytes = serialized(prefs);
    EXPECT_EQ(root(bytes).elementsByTagName("export").at(0).toElement().attribute("autoOpen"), "1");

    Preferences same(muid);
    ASSERT_TRUE(same.Deserialize(bytes));
    QString token, secret;
    same.GetKivaloTokens(token, secret);
    EXPECT_EQ(token, "a1b2c3d4e5f6g7h8i9j0KLMNOPQRSTUVWXYZ");
    EXPECT_EQ(secret, "Zz9-_.~secret/+=");
    EXPECT_TRUE(same.OpenKivaloActivityUrl());
    EXPECT_EQ(same, prefs);

    // Reading succeeds under another muid too: nothing reports the mismatch, the tokens just come
    // out different. The first character 'a' is scrambled with '3' (0x61 ^ 0x33 = 0x52) and
    // unscrambled with '5' (0x52 ^ 0x35 = 0x67), giving 'g'. The length stays the same because
    // each character is handled on its own.
    Preferences other(otherMuid);
    ASSERT_TRUE(other.Deserialize(bytes));
    QString otherToken, otherSecret;
    other.GetKivaloTokens(otherToken, otherSecret);
    EXPECT_NE(otherToken, token);
    EXPECT_NE(otherSecret, secret);
    EXPECT_EQ(otherToken.size(), token.size());
}

// Letters scrambled with letters give control characters, a NUL included; bytes from 0x80 give
// characters from 0xFF80. The document must carry all of them unchanged.
TEST_F(PreferencesTest, everyScrambledCharacterSurvivesTheDocument)
{
    // Builds 256 characters, 0x00 to 0x7F and 0xFF80 to 0xFFFF. Several of them, such as NUL and
    // 0xFFFF, are not allowed in XML text, so they cannot be written as they are.
    QString scrambled;
    for (ushort c = 0; c < 0x80; ++c)
        scrambled += QChar(c);
    // Ends when the 16-bit counter wraps from 0xFFFF to 0; a test against 0xFFFF as the upper
    // bound would never become false.
    for (ushort c = 0xFF80; c != 0; ++c)
        scrambled += QChar(c);
    PreferenceData data;
    data.iIsKivaloEnabled = true;
    data.iAuthToken = scrambled;
    // An XML parser turns a raw "\r\n" or a lone "\r" into "\n", so this text comes back intact
    // only if the carriage returns are written in some other form.
    data.iTokenSecret = " \r\n\tab \r";
    QByteArray bytes;
    ASSERT_TRUE(streamPreferenceData(data, bytes));

    PreferenceData read;
    ASSERT_TRUE(populatePreferenceData(read, bytes)) << bytes.toStdString();
    EXPECT_EQ(read.iAuthToken, scrambled);
    EXPECT_EQ(read.iTokenSecret, " \r\n\tab \r");
    EXPECT_EQ(read, data);
}

// The DOM reader drops text of blanks only; a short token can scramble to just that.
TEST_F(PreferencesTest, aTokenOfBlanksOnlySurvivesTheDocument)
{
    for (const QString &blanks : { QString("\r"), QString(" "), QString("\n"), QString("\t\n\r ") }) {
        // Hex makes the failing case readable in the output, where the blanks themselves would not
        // be visible.
        SCOPED_TRACE(blanks.toUtf8().toHex().toStdString());
        PreferenceData data;
        data.iIsKivaloEnabled = true;
        data.iAuthToken = blanks;
        data.iTokenSecret = blanks + blanks;
        QByteArray bytes;
        ASSERT_TRUE(streamPreferenceData(data, bytes));
        PreferenceData read;
        ASSERT_TRUE(populatePreferenceData(read, bytes)) << bytes.toStdString();
        EXPECT_EQ(read.iAuthToken, data.iAuthToken);
        EXPECT_EQ(read.iTokenSecret, data.iTokenSecret);
    }
}

// Fixes the scrambling as an XOR of each character with the muid followed by the key. Documents
// already stored depend on these exact results, so the expected values must not be adjusted to
// suit a changed algorithm.
TEST_F(PreferencesTest, scramblingFollowsTheKeyCharacterByCharacter)
{
    const QString key = SystemConfig::GetPreferencesTokenKey();
    ASSERT_EQ(key.size(), 12);
    // The key alternates capital letters at even positions with digits at odd ones.
    for (int i = 0; i < key.size(); ++i)
        EXPECT_TRUE(i % 2 == 0 ? key.at(i).isUpper() : key.at(i).isDigit()) << key.toStdString();

    // The shipped key is part of every stored document: a changed key loses every account link.
    EXPECT_EQ(encodeToken("AB", "abcdefgh"), QStringLiteral("  1P1^*Z"));

    struct Case
    {
        const char *name;
        QString text;
        QString expected; // empty: only the length is checked
    };
    const QString longMuid = QStringLiteral("0123");
    // The muid comes before the key, so the first character is '0'. That character is what the
    // "wide" case expects.
    const QString fullKey = longMuid + key + key + key;
    const QList<Case> cases {
        { "empty", QString(), QString() },
        // Above 0xFF counts as 0, so the key character comes out.
        { "wide", QString::fromUtf16(u"\u20AC"), QString(fullKey.at(0)) },
        // 0x80 ^ '0' = 0xB0 becomes 0xFFB0.
        { "high byte", QString(QChar(0x80)), QString(QChar(0xFFB0)) },
        { "controls and accents", QString::fromUtf16(u"\x01\x1f\xe9\xff\u4e2d"), QString() },
        { "longer than three keys", QString(40, 'x'), QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = encodeToken(longMuid, c.text);
        EXPECT_EQ(out.size(), c.text.size());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(out, c.expected);
        }
        // The XOR yields one byte, which is widened with its sign: below 0x80 it stays as it is,
        // and from 0x80 it lands at 0xFF80 or above. Nothing in between can occur.
        for (int i = 0; i < out.size(); ++i) {
            const ushort u = out.at(i).unicode();
            EXPECT_TRUE(u < 0x80 || u >= 0xFF80) << i;
        }
    }

    const QString ascii = QStringLiteral("Any printable ASCII: ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./ 0123456789");
    EXPECT_EQ(decodeToken(longMuid, encodeToken(longMuid, ascii)), ascii);
    // The member functions must agree with the free ones when given the object's own muid.
    EXPECT_EQ(Preferences(longMuid).encodeToken(ascii), encodeToken(longMuid, ascii));
    EXPECT_EQ(Preferences(longMuid).decodeToken(encodeToken(longMuid, ascii)), ascii);

    PreferenceData data;
    data.iAuthToken = ascii;
    data.iTokenSecret = "s";
    // Changes both tokens in place, so each call must be matched by one decodeAllTokens() with the
    // same muid to get the plain text back.
    encodeAllTokens(data, longMuid);
    EXPECT_EQ(data.iAuthToken, encodeToken(longMuid, ascii));
    decodeAllTokens(data, longMuid);
    EXPECT_EQ(data.iAuthToken, ascii);
    EXPECT_EQ(data.iTokenSecret, "s");
}

// Without a usable key the tokens are dropped rather than stored unscrambled. Saving still enables
// the exporter, so the exporters element is written with nothing secret in it.
TEST_F(PreferencesTest, withoutTheShippedKeyTokensStayEmpty)
{
    const BytesCase cases[] = {
        { "missing", "[App]\nPalloURL=test\n" },
        { "too short", "[App]\nPreferencesTokenKey=R4T8\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writePrefs(c.bytes);
        log.clear();
        Preferences prefs(muid);
        prefs.SaveKivaloTokens("token", "secret");
        // Starting from "x" shows that the read really overwrites both strings with empty ones.
        QString token = "x", secret = "x";
        prefs.GetKivaloTokens(token, secret);
        EXPECT_EQ(token, "");
        EXPECT_EQ(secret, "");
        EXPECT_EQ(log.linesOf("Preferences::encodeToken").size(), 2);
        // value(0) returns an empty string if no line was logged, so the check fails normally
        // instead of reading past the end of the list.
        EXPECT_TRUE(log.linesOf("Preferences::encodeToken").value(0).startsWith("Error|")) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(root(serialized(prefs)).firstChildElement("exporters").isNull());
    }
}

// Elements are found by tag at any depth and the first in document order wins. The reader works on
// the raw document, so token text is expected exactly as written, without unscrambling.
TEST_F(PreferencesTest, readingTakesFirstMatchesAnywhere)
{
    struct Case
    {
        const char *name;
        QString children;
        PreferenceData expected;
    };
    // Starts from the defaults, so each case names just the fields its document should change.
    const auto data = [](auto change) {
        PreferenceData d;
        change(d);
        return d;
    };
    const QList<Case> cases {
        { "declined only as 1", "<declinedRegistration>true</declinedRegistration>", PreferenceData() },
        { "declined", "<declinedRegistration>1</declinedRegistration>",
            data([](PreferenceData &d) { d.iDeclinedRegistration = true; }) },
        { "tokens outside exporters",
            "<KivaloAuthToken> tok </KivaloAuthToken><x><export id=\"Kivalo\" autoOpen=\"1\"/></x>"
            "<KivaloTokenSecret>sec</KivaloTokenSecret><KivaloAuthToken>second</KivaloAuthToken>",
            data([](PreferenceData &d) {
                // The export element sits under an unrelated tag and the tokens outside it, yet
                // all are found. The blanks around "tok" are kept, and the later "second" is
                // ignored.
                d.iIsKivaloEnabled = d.iIsAutoOpenKivaloEnabled = true;
                d.iAuthToken = " tok ";
                d.iTokenSecret = "sec";
            }) },
        { "id is case-sensitive",
            "<exporters><online><export id=\"kivalo\" autoOpen=\"1\"/><KivaloAuthToken>t</KivaloAuthToken>"
            "</online></exporters>",
            PreferenceData() },
        { "autoOpen only as 1", "<export id=\"Kivalo\" autoOpen=\"true\"/>",
            data([](PreferenceData &d) { d.iIsKivaloEnabled = true; }) },
        { "nested, the URL trimmed", "<a><watchName> Fenix </watchName></a><watchName>Second</watchName>"
                                "<ConfigURL>\n https://c.example/ \n</ConfigURL>",
            data([](PreferenceData &d) {
                // The nested name comes earlier in the document than "Second" and wins with its
                // blanks kept, while the URL loses its surrounding line breaks and spaces.
                d.iWatchName = " Fenix ";
                d.iConfigUrl = "https://c.example/";
            }) },
        { "ephemeris not a number", "<ephemerisModified>12x</ephemerisModified>", PreferenceData() },
        { "ephemeris", "<ephemerisModified>4294967295</ephemerisModified>",
            data([](PreferenceData &d) { d.iEphemerisModifiedDate = 4294967295u; }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreferenceData read;
        ASSERT_TRUE(populatePreferenceData(read, document(c.children).toUtf8()));
        // Comparing field by field lets a failure name the field that differs, which a single
        // equality check would not.
        EXPECT_EQ(read.iWatchName, c.expected.iWatchName);
        EXPECT_EQ(read.iConfigUrl, c.expected.iConfigUrl);
        EXPECT_EQ(read.iDeclinedRegistration, c.expected.iDeclinedRegistration);
        EXPECT_EQ(read.iIsKivaloEnabled, c.expected.iIsKivaloEnabled);
        EXPECT_EQ(read.iIsAutoOpenKivaloEnabled, c.expected.iIsAutoOpenKivaloEnabled);
        EXPECT_EQ(read.iAuthToken, c.expected.iAuthToken);
        EXPECT_EQ(read.iTokenSecret, c.expected.iTokenSecret);
        EXPECT_EQ(read.iEphemerisModifiedDate, c.expected.iEphemerisModifiedDate);
    }
}

TEST_F(PreferencesTest, badDocumentsLeaveTheValuesAlone)
{
    // Expanded, &b; would be ten times &a;, 100 letters. The document is well-formed, so it is its
    // document type that must get it refused.
    const QByteArray entities = "<?xml version=\"1.0\"?>\n<!DOCTYPE preferences [<!ENTITY a \"aaaaaaaaaa\">"
                                "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n"
                                "<preferences><watchName>&b;</watchName></preferences>";
    const QByteArray external = "<!DOCTYPE preferences SYSTEM \"file:///etc/passwd\"><preferences/>";
    // XML keywords are case-sensitive, so "<!doctype" is a syntax error and not a document type.
    QByteArray lowerCase = external;
    lowerCase.replace("DOCTYPE", "doctype");
    // document() adds its own closing tag, which ends up inside the open comment. The end string
    // below therefore has to close both the comment and the root element.
    const QByteArray start = document("<watchName>big</watchName><!--").toUtf8();
    const QByteArray end = "--></preferences>";
    // The filler makes up the difference, so the total is 1024 * 1024 + 1 = 1048577 bytes, one
    // over the limit, in a document that is otherwise valid.
    const QByteArray oversized = start + QByteArray(1024 * 1024 + 1 - start.size() - end.size(), 'x') + end;
    // The UTF-16 case puts the little-endian byte order mark before the text's code units, two
    // bytes for each Latin-1 character. A search for the ASCII bytes of "<!DOCTYPE" would not find
    // it there.
    const BytesCase cases[] = {
        { "malformed", "<preferences><watchName>x</preferences>" },
        { "empty", "" },
        { "internal entities", entities },
        { "external entity", external },
        { "broken prolog", lowerCase },
        { "UTF-16 document type", QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(
            QString::fromLatin1(entities).utf16()), entities.size() * 2) },
        { "over 1 MiB", oversized },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Preferences prefs(muid);
        prefs.SetWatchName("kept");
        prefs.SaveKivaloTokens("token", "secret");
        // Holds the name and both tokens as they were, so the comparison after the refused read
        // covers every field that operator== looks at.
        const Preferences before(prefs);
        log.clear();
        EXPECT_FALSE(prefs.Deserialize(c.bytes));
        EXPECT_EQ(prefs, before);
        EXPECT_EQ(log.linesOf("Preferences::Deserialize"), QStringList({ "Information|", "Error|Invalid contents" }));
    }

    // The limit itself is allowed.
    QByteArray atLimit = oversized;
    // Takes one filler character out of the comment, leaving exactly 1048576 bytes and the markup
    // intact.
    atLimit.remove(start.size(), 1);
    ASSERT_EQ(atLimit.size(), 1024 * 1024);
    Preferences prefs(muid);
    EXPECT_TRUE(prefs.Deserialize(atLimit));
    EXPECT_EQ(prefs.GetWatchName(), "big");
}

TEST_F(PreferencesTest, exportersOutsideTheRangeAreLogged)
{
    Preferences prefs(muid);
    prefs.SaveKivaloTokens("token", "secret");
    log.clear();
    // Numbers 0 to 16 are in range: 0, 3 and 16 answer false without a log line, while 17 and -1
    // answer false and log an error. 9 is true because the tokens were saved.
    EXPECT_FALSE(prefs.isExporterEnabled(17));
    EXPECT_FALSE(prefs.isExporterEnabled(-1));
    EXPECT_FALSE(prefs.isExporterEnabled(3));
    EXPECT_FALSE(prefs.isExporterEnabled(16));
    EXPECT_FALSE(prefs.isExporterEnabled(0));
    EXPECT_TRUE(prefs.isExporterEnabled(9));
    EXPECT_EQ(log.linesOf("Preferences::isExporterEnabled"),
        QStringList({ "Error|Exporter out of range: 17", "Error|Exporter out of range: -1" }));

    // 3 is in range but not enabled, so disabling it logs nothing and leaves 9 enabled.
    prefs.DisableExporter(3);
    prefs.DisableExporter(-5);
    EXPECT_EQ(log.linesOf("Preferences::DisableExporter"), QStringList({ "Error|Exporter out of range: -5" }));
    EXPECT_TRUE(prefs.isExporterEnabled(9));
    // Disabling 9 also turns off the opening of activity URLs, not just the exporter.
    prefs.DisableExporter(9);
    EXPECT_FALSE(prefs.isExporterEnabled(9));
    EXPECT_FALSE(prefs.OpenKivaloActivityUrl());
}

// After disabling, the document must have the same shape as one from fresh preferences, with no
// empty exporters element left behind.
TEST_F(PreferencesTest, disablingKivaloDropsTheExportersAndTokens)
{
    Preferences prefs(muid);
    prefs.SaveKivaloTokens("token", "secret");
    prefs.DisableKivalo();
    QString token = "x", secret = "x";
    prefs.GetKivaloTokens(token, secret);
    EXPECT_EQ(token, "");
    EXPECT_EQ(secret, "");
    const QByteArray bytes = serialized(prefs);
    EXPECT_EQ(shape(root(bytes)), "ephemerisModified");
    EXPECT_FALSE(bytes.contains("exporters"));
}

TEST_F(PreferencesTest, theDumpHoldsSixLinesAndNoToken)
{
    const QString token = QStringLiteral("tok3nVALUE7"), secret = QStringLiteral("s3cretVALUE9");
    Preferences prefs(muid);
    prefs.SetWatchName("Runner");
    prefs.setConfigUrl("https://c.example/");
    // Cleared before the tokens are saved, so the search for secrets below covers saving, writing
    // and reading.
    log.clear();
    prefs.SaveKivaloTokens(token, secret);
    const QByteArray bytes = serialized(prefs);
    Preferences read(muid);
    ASSERT_TRUE(read.Deserialize(bytes));
    QString readToken, readSecret;
    read.GetKivaloTokens(readToken, readSecret);
    // Confirms that real tokens went through the round trip; if they were empty, finding none of
    // them in the log would prove nothing.
    ASSERT_EQ(readToken, token);

    const QStringList dump { "Information|iConfigUrl https://c.example/", "Information|iWatchName Runner",
        "Information|iEphemerisModifiedDate 0", "Information|iDeclinedRegistration 0",
        "Information|iIsKivaloEnabled 1", "Information|iIsAutoOpenKivaloEnabled 1" };
    EXPECT_EQ(log.linesOf("Preferences::StreamContents"), dump);
    EXPECT_EQ(log.linesOf("Preferences::Deserialize"), QStringList("Information|") + dump);
    // The scrambled forms and the key are forbidden as well, since either would help to recover a
    // token. None of these strings may be empty, because contains() is true for an empty string.
    const QStringList forbidden { token, secret, prefs.encodeToken(token), prefs.encodeToken(secret),
        SystemConfig::GetPreferencesTokenKey() };
    for (const QString &line : log.lines()) {
        for (const QString &text : forbidden)
            EXPECT_FALSE(line.contains(text)) << line.toStdString();
    }
}

TEST_F(PreferencesTest, copiesCarryTheMuidAndEveryField)
{
    Preferences prefs(muid);
    prefs.SetWatchName("Runner");
    prefs.SaveKivaloTokens("token", "secret");
    prefs.SaveEphemerisModifiedDate(QDateTime::fromSecsSinceEpoch(86400, Qt::UTC));

    const Preferences copy(prefs);
    EXPECT_EQ(copy.getMUID(), muid);
    EXPECT_EQ(copy, prefs);
    EXPECT_EQ(copy.GetEphemerisModifiedDate(), 86400u);

    // Begins with the other muid, so the checks after the assignment show that the muid is
    // replaced along with the fields.
    Preferences assigned(otherMuid);
    EXPECT_NE(assigned, prefs);
    assigned = prefs;
    EXPECT_EQ(assigned.getMUID(), muid);
    EXPECT_EQ(assigned, prefs);
    // Changing the assigned object must not reach the one it was copied from.
    assigned.SetWatchName("Other");
    EXPECT_NE(assigned, prefs);
    EXPECT_EQ(prefs.GetWatchName(), "Runner");
    EXPECT_EQ(copy.parent(), nullptr);

    // Times outside 32 bits after 1970 read as the largest value.
    assigned.SaveEphemerisModifiedDate(QDateTime::fromSecsSinceEpoch(-1, Qt::UTC));
    EXPECT_EQ(assigned.GetEphemerisModifiedDate(), 4294967295u);
    assigned.SaveEphemerisModifiedDate(QDateTime());
    EXPECT_EQ(assigned.GetEphemerisModifiedDate(), 4294967295u);
}

} // namespace
