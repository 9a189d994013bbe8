/*
 * Pins down the ini format that IniFile reads and writes, mostly by passing small files through a
 * temporary folder and comparing bytes or entries. Two parameterised tables cover the reading
 * rules and the outcome of Merge(), and a third sends awkward values through SetKeyValue(),
 * WriteFile() and ReadFile() into a fresh store. The remaining tests cover what the store itself
 * promises: which names it refuses, when a section exists, what copying keeps and what a failed
 * read or write leaves behind. Reading accepts more than writing produces, so several tests
 * compare the written file with its input.
 */
#include "BuildPaths.h"
#include "IniFile.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <map>

using TestSupport::TempDir;

namespace {

// One file text and one lookup in it. The text is kept as bytes so that line ends, the byte order
// mark and the UTF-8 sequences reach the file just as spelled.
struct ReadCase
{
    // Doubles as the suffix of the generated test's name, so it has to be unique in the table and
    // made of characters that googletest accepts there.
    const char *name;
    QByteArray text;
    QString section;
    QString key;
    const char *value; // null: the key is absent
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniFileRead : public ::testing::TestWithParam<ReadCase>
{
};

// Runs one row of the table: the text goes through a real file, then a single lookup decides.
TEST_P(IniFileRead, findsEntryAsTheReadRulesSay)
{
    const ReadCase &c = GetParam();
    TempDir dir;
    IniFile ini;
    ASSERT_TRUE(ini.ReadFile(dir.write("prefs.ini", c.text)));

    // A marker that no row expects as its value. It shows that a failed lookup leaves the caller's
    // variable alone, so a default placed there beforehand survives.
    QString value = QStringLiteral("untouched");
    const bool found = ini.GetKeyValue(c.section, c.key, value);
    if (c.value) {
        EXPECT_TRUE(found);
        EXPECT_EQ(value, QString::fromUtf8(c.value));
    } else {
        EXPECT_FALSE(found);
        EXPECT_EQ(value, QStringLiteral("untouched"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFileRead,
    ::testing::Values(ReadCase { "plainEntry", "[App]\nKey=V\n", "App", "Key", "V" },
        ReadCase { "crLfLines", "[App]\r\nKey=V\r\n", "App", "Key", "V" },
        ReadCase { "blanksInsideBracketsStay", "[ App ]\nKey=V\n", " App ", "Key", "V" },
        ReadCase { "blanksInsideBracketsAreNotTrimmed", "[ App ]\nKey=V\n", "App", "Key", nullptr },
        ReadCase { "innerBracketKeepsWholeRest", "[a]b]\nKey=V\n", "a]b]", "Key", "V" },
        ReadCase { "headerWithoutClosingBracket", "[App\nKey=V\n", "App", "Key", "V" },
        ReadCase { "emptyHeaderIsUnnamedSection", "[]\nKey=V\n", "", "Key", "V" },
        ReadCase { "indentedHeaderWithComment", "   [App] ; shipped\nKey=V\n", "App", "Key", "V" },
        ReadCase { "keyKeepsTrailingBlank", "[App]\nKey = V\n", "App", "Key ", " V" },
        ReadCase { "untrimmedKeyIsNotTheTrimmedOne", "[App]\nKey = V\n", "App", "Key", nullptr },
        ReadCase { "splitAtFirstEquals", "[App]\na=b=c\n", "App", "a", "b=c" },
        ReadCase { "emptyKey", "[App]\n=x\n", "App", "", "x" },
        ReadCase { "emptyValue", "[App]\nKey=\n", "App", "Key", "" },
        ReadCase { "semicolonCutsValue", "[App]\nUrl=http://a;b\n", "App", "Url", "http://a" },
        ReadCase { "commentedOutEntry", "[App]\n;Key=V\n", "App", "Key", nullptr },
        ReadCase { "lineWithoutEqualsIgnored", "[App]\nKey\n", "App", "Key", nullptr },
        ReadCase { "keysBeforeHeaderAreUnnamedSection", "Key=V\n[App]\n", "", "Key", "V" },
        ReadCase { "laterKeyWins", "[App]\nKey=1\nKey=2\n", "App", "Key", "2" },
        ReadCase { "sectionNamesAreCaseSensitive", "[App]\nKey=V\n", "app", "Key", nullptr },
        ReadCase { "byteOrderMarkIsSkipped", "\xEF\xBB\xBF[App]\nKey=V\n", "App", "Key", "V" },
        ReadCase { "utf8Value", "[App]\nName=K\xC3\xA4vel\n", "App", "Name", "K\xC3\xA4vel" }),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

TEST(IniFile, appAndLowerCaseAppAreTwoSections)
{
    TempDir dir;
    IniFile ini;
    ASSERT_TRUE(ini.ReadFile(dir.write("prefs.ini", "[App]\nA=1\n[app]\nA=2\n")));
    QString upper, lower;
    ASSERT_TRUE(ini.GetKeyValue("App", "A", upper));
    ASSERT_TRUE(ini.GetKeyValue("app", "A", lower));
    EXPECT_EQ(upper, "1");
    EXPECT_EQ(lower, "2");
}

TEST(IniFile, writesSortedSectionsAndKeysWithCrLfExactly)
{
    TempDir dir;
    IniFile ini;
    // Set in unsorted order on purpose, since the expected bytes have the sections and their keys
    // sorted. The unnamed section comes first because the empty name sorts before the others, and
    // it is written under the header "[]".
    ini.SetKeyValue("Zeta", "b", "2");
    ini.SetKeyValue("Zeta", "a", "1");
    ini.SetKeyValue("App", "Name", QString::fromUtf8("K\xC3\xA4vel"));
    ini.SetKeyValue("", "Loose", "x");
    ASSERT_TRUE(ini.WriteFile(dir.filePath("prefs.ini")));
    EXPECT_EQ(dir.read("prefs.ini"),
        QByteArray("[]\r\nLoose=x\r\n[App]\r\nName=K\xC3\xA4vel\r\n[Zeta]\r\na=1\r\nb=2\r\n"));
}

// Entries above the first header gain a "[]" line when written. That is harmless for readers of
// this class, because an empty header names the same unnamed section.
TEST(IniFile, keysBeforeAnyHeaderRoundTripUnderEmptyHeader)
{
    TempDir dir;
    IniFile first;
    ASSERT_TRUE(first.ReadFile(dir.write("in.ini", "Key = V\n[App]\nA=1\n")));
    ASSERT_TRUE(first.WriteFile(dir.filePath("out.ini")));
    EXPECT_EQ(dir.read("out.ini"), QByteArray("[]\r\nKey = V\r\n[App]\r\nA=1\r\n"));

    IniFile second;
    ASSERT_TRUE(second.ReadFile(dir.filePath("out.ini")));
    QString value;
    ASSERT_TRUE(second.GetKeyValue(QString(), "Key ", value));
    EXPECT_EQ(value, " V");
}

TEST(IniFile, missingFileReadsFalseAndChangesNothing)
{
    TempDir dir;
    IniFile ini;
    // Stored before the failing read, to show that ReadFile() does not clear the store when the
    // file cannot be opened.
    ini.SetKeyValue("App", "A", "1");
    EXPECT_FALSE(ini.ReadFile(dir.filePath("missing.ini")));
    QString value;
    EXPECT_TRUE(ini.GetKeyValue("App", "A", value));
    EXPECT_EQ(value, "1");
    EXPECT_EQ(ini.getSection("App")->size(), 1);
}

// ReadFile() adds to what is already there, so the order of the calls decides which file wins: B
// is 1 in the first and 2 in the second, and ends as 2.
TEST(IniFile, readingASecondFileOverridesEqualKeysAndKeepsOthers)
{
    TempDir dir;
    IniFile ini;
    ASSERT_TRUE(ini.ReadFile(dir.write("one.ini", "[App]\nA=1\nB=1\n")));
    ASSERT_TRUE(ini.ReadFile(dir.write("two.ini", "[App]\nB=2\n")));
    QString a, b;
    ASSERT_TRUE(ini.GetKeyValue("App", "A", a));
    ASSERT_TRUE(ini.GetKeyValue("App", "B", b));
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "2");
}

TEST(IniFile, emptyStoreWritesEmptyFile)
{
    TempDir dir;
    // Old content has to be there first. An empty store must replace it with nothing instead of
    // skipping the write, and still report success.
    dir.write("prefs.ini", "[Old]\nA=1\r\n");
    IniFile ini;
    EXPECT_TRUE(ini.WriteFile(dir.filePath("prefs.ini")));
    EXPECT_TRUE(dir.exists("prefs.ini"));
    EXPECT_EQ(dir.read("prefs.ini"), QByteArray());
}

// Reading a header alone creates no section; the first entry below it does. An empty section in a
// file is therefore lost when the file is written back.
TEST(IniFile, headerWithoutEntriesIsNotWrittenBack)
{
    TempDir dir;
    IniFile ini;
    ASSERT_TRUE(ini.ReadFile(dir.write("in.ini", "[Empty]\n[App]\nA=1\n")));
    EXPECT_EQ(ini.getSection("Empty"), nullptr);
    ASSERT_TRUE(ini.WriteFile(dir.filePath("out.ini")));
    EXPECT_EQ(dir.read("out.ini"), QByteArray("[App]\r\nA=1\r\n"));
}

// Unlike a header read without entries, a section that loses its last key stays in the store and
// keeps its header in the file.
TEST(IniFile, sectionEmptiedByRemoveKeyKeepsItsHeader)
{
    TempDir dir;
    IniFile ini;
    ini.SetKeyValue("App", "A", "1");
    ini.RemoveKey("App", "A");
    // Removing what is not there must have no effect. Had the next call created the section
    // Absent, its header would show up in the bytes compared below.
    ini.RemoveKey("App", "Absent");
    ini.RemoveKey("Absent", "A");
    ASSERT_NE(ini.getSection("App"), nullptr);
    EXPECT_TRUE(ini.getSection("App")->isEmpty());
    ASSERT_TRUE(ini.WriteFile(dir.filePath("out.ini")));
    EXPECT_EQ(dir.read("out.ini"), QByteArray("[App]\r\n"));
}

TEST(IniFile, writeThatCannotRenameLeavesOldFileIntact)
{
    TempDir dir;
    // The temporary file beside it gets a name longer than the file system allows, so the
    // new content can never replace the old.
    const QString name = QString(250, QLatin1Char('p'));
    // The name's 250 bytes still fit the usual limit of 255, so this write works, while a longer
    // name for the temporary file does not.
    const QString path = dir.write(name, "[App]\r\nA=old\r\n");
    IniFile ini;
    ini.SetKeyValue("App", "A", "new");
    EXPECT_FALSE(ini.WriteFile(path));
    EXPECT_EQ(dir.read(name), QByteArray("[App]\r\nA=old\r\n"));
}

TEST(IniFile, lineBreaksInValuesReadBackAndNamesWithThemAreRefused)
{
    TempDir dir;
    IniFile ini;
    // The value tries to add a section and an entry of its own. It is written with the prefix
    // %ini% and its breaks as %0D and %0A, which keeps it on one line; the bracket may stay
    // because it does not begin the value.
    ini.SetKeyValue("App", "Url", "http://x\r\n[Injected]\nEvil=1");
    // Values have an escaped form, names do not. A section or key with a line break is therefore
    // refused outright, and no section is left behind by the attempt.
    ini.SetKeyValue("Sec\ntion", "Key", "v");
    ini.SetKeyValue("Section", "Ke\ry", "v");
    EXPECT_EQ(ini.getSection("Sec\ntion"), nullptr);
    EXPECT_EQ(ini.getSection("Section"), nullptr);
    ASSERT_TRUE(ini.WriteFile(dir.filePath("out.ini")));
    EXPECT_EQ(dir.read("out.ini"), QByteArray("[App]\r\nUrl=%ini%http://x%0D%0A[Injected]%0AEvil=1\r\n"));

    IniFile back;
    ASSERT_TRUE(back.ReadFile(dir.filePath("out.ini")));
    EXPECT_EQ(back.getSection("Injected"), nullptr);
    QString url;
    ASSERT_TRUE(back.GetKeyValue("App", "Url", url));
    EXPECT_EQ(url, "http://x\r\n[Injected]\nEvil=1");
}

// The original still has its emptied section, but neither the copy constructor nor the assignment
// takes it over. A copy can thus write fewer headers than its source.
TEST(IniFile, copyKeepsSectionsWithKeysOnly)
{
    IniFile original;
    original.SetKeyValue("App", "A", "1");
    original.SetKeyValue("Empty", "B", "2");
    original.RemoveKey("Empty", "B");

    const IniFile copy(original);
    QString value;
    EXPECT_TRUE(copy.GetKeyValue("App", "A", value));
    EXPECT_EQ(copy.getSection("Empty"), nullptr);

    IniFile assigned;
    // Assignment has to replace the old content, not merge into it, so this entry must be gone
    // afterwards.
    assigned.SetKeyValue("Gone", "X", "1");
    assigned = original;
    EXPECT_EQ(assigned.getSection("Gone"), nullptr);
    EXPECT_EQ(assigned.getSection("Empty"), nullptr);
    EXPECT_TRUE(assigned.GetKeyValue("App", "A", value));
}

// Qt tells a null QString from an empty one through isNull(), but the store must treat both as the
// same name.
TEST(IniFile, nullAndEmptyTextNameTheSameSectionAndKey)
{
    IniFile ini;
    ini.SetKeyValue(QString(), QString(), "v");
    QString value;
    EXPECT_TRUE(ini.GetKeyValue(QStringLiteral(""), QStringLiteral(""), value));
    EXPECT_EQ(value, "v");
}

// One merge of two small files: what the user has, what comes in, and the file and return value
// that must result.
struct MergeCase
{
    const char *name;
    QByteArray mine;
    QByteArray theirs;
    // The section in which an incoming value wins over the user's. Its name is compared with
    // regard to case.
    const char *section;
    // The expected return value of Merge(). It does not cover every altered value, as the Config
    // rows of the table show.
    bool changed;
    QByteArray result;
};

void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << c.name;
}

class IniFileMerge : public ::testing::TestWithParam<MergeCase>
{
};

// Merges theirs into mine and writes mine out, so that the table can state the outcome as a whole
// file, with entries that must not change included.
TEST_P(IniFileMerge, givesResultAndChangeFlag)
{
    const MergeCase &c = GetParam();
    TempDir dir;
    IniFile mine, theirs;
    ASSERT_TRUE(mine.ReadFile(dir.write("prefs.ini", c.mine)));
    ASSERT_TRUE(theirs.ReadFile(dir.write("application.ini", c.theirs)));
    EXPECT_EQ(mine.Merge(theirs, c.section), c.changed);
    ASSERT_TRUE(mine.WriteFile(dir.filePath("out.ini")));
    EXPECT_EQ(dir.read("out.ini"), c.result);
}

// Inside the named section a differing incoming value replaces the user's and reports a change;
// elsewhere the user's stays, while a missing key is added and reported wherever it is. Config has
// a rule of its own: Url=mine yields to Url=SOLARIS-2 although App is the named section, but not
// to Url=shipped. That replacement returns false, whereas a new Config key returns true.
INSTANTIATE_TEST_SUITE_P(TruthTable, IniFileMerge,
    ::testing::Values(MergeCase { "mergeSectionValueWins", "[App]\nA=2\n[Other]\nB=1\n", "[App]\nA=1\n",
                          "App", true, "[App]\r\nA=1\r\n[Other]\r\nB=1\r\n" },
        MergeCase { "otherSectionsKeepUsersValue", "[App]\nA=2\n[Other]\nB=1\n", "[App]\nA=1\n", "Other",
            false, "[App]\r\nA=2\r\n[Other]\r\nB=1\r\n" },
        MergeCase {
            "equalValueIsNoChange", "[App]\nA=1\n", "[App]\nA=1\n", "App", false, "[App]\r\nA=1\r\n" },
        MergeCase {
            "mergeSectionIsCaseSensitive", "[App]\nA=2\n", "[App]\nA=1\n", "app", false, "[App]\r\nA=2\r\n" },
        MergeCase { "valueCompareIsCaseSensitive", "[App]\nA=on\n", "[App]\nA=ON\n", "App", true,
            "[App]\r\nA=ON\r\n" },
        MergeCase { "missingKeyIsAdded", "[App]\nA=2\n", "[Env]\nX=1\n", "App", true,
            "[App]\r\nA=2\r\n[Env]\r\nX=1\r\n" },
        MergeCase { "usersExtraKeysStay", "[App]\nA=1\nMine=1\n", "[App]\nA=1\n", "App", false,
            "[App]\r\nA=1\r\nMine=1\r\n" },
        MergeCase { "solarisConfigReSetIsNoChange", "[Config]\nUrl=Solaris-1\n", "[Config]\nUrl=Solaris-1\n",
            "App", false, "[Config]\r\nUrl=Solaris-1\r\n" },
        MergeCase { "solarisConfigValueReplacesUsers", "[Config]\nUrl=mine\n", "[Config]\nUrl=SOLARIS-2\n",
            "App", false, "[Config]\r\nUrl=SOLARIS-2\r\n" },
        MergeCase { "otherConfigValueKeepsUsers", "[Config]\nUrl=mine\n", "[Config]\nUrl=shipped\n", "App",
            false, "[Config]\r\nUrl=mine\r\n" },
        MergeCase { "newConfigKeyIsAChange", "[Config]\nUrl=mine\n", "[Config]\nNew=solaris\n", "App", true,
            "[Config]\r\nNew=solaris\r\nUrl=mine\r\n" }),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

// There is no trimming and no second spelling for yes: " true" and "1" both count as false.
// ToString() writes lower case, which ToBool() reads back.
TEST(IniFile, toBoolAcceptsTrueInAnyCaseOnly)
{
    EXPECT_TRUE(IniFile::ToBool("TRUE"));
    EXPECT_TRUE(IniFile::ToBool("True"));
    EXPECT_TRUE(IniFile::ToBool("true"));
    EXPECT_FALSE(IniFile::ToBool("yes"));
    EXPECT_FALSE(IniFile::ToBool("1"));
    EXPECT_FALSE(IniFile::ToBool(" true"));
    EXPECT_EQ(IniFile::ToString(true), "true");
    EXPECT_EQ(IniFile::ToString(false), "false");
}

} // namespace

namespace {

using Store = std::map<std::pair<QString, QString>, QString>;

// Flattens the named sections into one map, so that a single comparison covers names and values
// together. A section that is absent adds nothing, and one that the caller does not list goes
// unnoticed, so the list has to name the sections that matter.
Store contentsOf(const IniFile &ini, const QStringList &sections)
{
    Store all;
    for (const QString &name : sections) {
        if (const IniFile::Section *section = ini.getSection(name)) {
            for (auto entry = section->cbegin(); entry != section->cend(); ++entry)
                all[{ name, entry.key() }] = entry.value();
        }
    }
    return all;
}

// The parameter is a value as UTF-8 text, to be stored and read back unchanged.
class IniFileValues : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(IniFileValues, readBackByAFreshStoreAsSet)
{
    TempDir dir;
    const QString value = QString::fromUtf8(GetParam());
    {
        // The writing store ends with this block, so what is read below can come from the file
        // alone.
        IniFile ini;
        ini.SetKeyValue("App", "Value", value);
        // A neighbour for the value under test: a value that spilled over its line would damage
        // this entry or add another, and the count of two below would fail.
        ini.SetKeyValue("App", "After", "next");
        ASSERT_TRUE(ini.WriteFile(dir.filePath("prefs.ini")));
    }
    IniFile fresh;
    ASSERT_TRUE(fresh.ReadFile(dir.filePath("prefs.ini")));
    QString read;
    ASSERT_TRUE(fresh.GetKeyValue("App", "Value", read));
    EXPECT_EQ(read, value);
    EXPECT_EQ(contentsOf(fresh, { "App" }).size(), 2u);
    // A semicolon starts a comment on reading, so one left bare in the file would cut its value
    // short. None may appear, whatever the value was.
    EXPECT_FALSE(dir.read("prefs.ini").contains(';'));
}

// Some texts imitate the escaped form. "%ini%looks escaped" would lose its prefix on reading if it
// were written as it is, and "%41%42" must not come back as "AB". Others begin or end in blanks,
// tabs or no-break spaces, which a trimming reader would lose.
INSTANTIATE_TEST_SUITE_P(Texts, IniFileValues,
    ::testing::Values("p@ss;w0rd", "/home/u/My;Folder", ";", "a=b=c", "[Injected]", "[x", "  both ends  ",
        "trailing\t", " leading", "Zürich ☃ 東京", "line\r\nbreak\nand\rmore", "%ini%looks escaped", "100%",
        "%41%42", "", " ", "=", "tab\tinside", "\xc2\xa0nbsp\xc2\xa0"));

// The escaped form is kept for values that need it. A percent sign, a bracket inside the text,
// leading blanks and letters beyond ASCII do not, so files stay readable as plain text.
TEST(IniFile, valuesTheFormatCarriesAreWrittenByteForByte)
{
    TempDir dir;
    IniFile ini;
    ini.SetKeyValue("App", "Url", "https://kivalo.example/a/%1?x=[2]");
    ini.SetKeyValue("App", "Path", "  /home/u/My Music");
    ini.SetKeyValue("App", "Text", "Zürich");
    ASSERT_TRUE(ini.WriteFile(dir.filePath("out.ini")));
    EXPECT_EQ(dir.read("out.ini"),
        QByteArray("[App]\r\nPath=  /home/u/My Music\r\nText=Z\xc3\xbcrich\r\nUrl=https://kivalo.example/a/%1?x=[2]\r\n"));
}

TEST(IniFile, fileWrittenByEarlierVersionsReadsAsBefore)
{
    IniFile ini;
    // TEST_DATA_DIR has to be a string literal, because it is joined with the file name at compile
    // time.
    ASSERT_TRUE(ini.ReadFile(QStringLiteral(TEST_DATA_DIR "/landedPrefs.ini")));
    const Store expected = {
        { { "", "Top" }, "level" },
        { { "App", "AppVersion" }, "3.3.9" },
        { { "App", "ForceCommands" }, "NO-TRAY-ICON,UPDATE-CONFIG-URL" },
        { { "App", "KivaloActivityUrlFormat" }, "https://kivalo.example/activity/%1?x=%2" },
        { { "App", "PlaylistFolderRoot" }, "/home/u/My Music" },
        { { "App", "Percent" }, "100%" },
        { { "App", "Quote" }, "\"a b\"" },
        { { "App", "Leading" }, "  two blanks" },
        { { "App", "Bracket" }, "[not a section]" },
        { { "App", "Equals" }, "a=b=c" },
        { { "App", "Note" }, "value" },
        { { "App", "Unicode" }, QString::fromUtf8("Zürich ☃") },
        { { "App", "Empty" }, "" },
        { { "Environment", "LogLevel" }, "15" },
        { { "Environment", "RetryUploadMinGaps" }, "60,0,abc,-5,,300" },
        { { "Proxy", "Hostname" }, "proxy.example" },
        { { "Proxy", "Port" }, "8080" },
    };
    // Has to name the sections used in the expected map. The empty name stands for entries above
    // the first header.
    const QStringList sections { "", "App", "Environment", "Proxy" };
    EXPECT_EQ(contentsOf(ini, sections), expected);

    // Written back, nothing in it needs the escaped form.
    TempDir dir;
    ASSERT_TRUE(ini.WriteFile(dir.filePath("prefs.ini")));
    EXPECT_FALSE(dir.read("prefs.ini").contains("%ini%"));
    IniFile again;
    ASSERT_TRUE(again.ReadFile(dir.filePath("prefs.ini")));
    EXPECT_EQ(contentsOf(again, sections), expected);
}

TEST(IniFile, namesTheFileCannotHoldAreRefusedWithAWarning)
{
    TestSupport::LogCapture log;
    IniFile ini;
    // Each of these would read back as something else: "a=b" would split at its first equals sign,
    // "a;b" would be cut at the comment, "[x" would pass for a header and a line break would end
    // the line.
    for (const char *key : { "a=b", "a;b", " lead", "\tlead", "[x", "a\nb", "a\rb" })
        ini.SetKeyValue("App", key, "v");
    // "a]b" is refused because its header would be "[a]b]", which reads back as the section
    // "a]b]".
    for (const char *section : { "a;b", "a]b", "a\nb" })
        ini.SetKeyValue(section, "Key", "v");
    EXPECT_EQ(ini.getSection("App"), nullptr);
    // Seven keys and three sections, with one warning for each refused call.
    EXPECT_EQ(log.linesOf("IniFile::SetKeyValue").size(), 10);
    EXPECT_TRUE(log.linesOf("IniFile::SetKeyValue").first().startsWith("Warning|Refused key \"a=b\" of section \"App\""));

    // What the file can hold is kept, a key's trailing blank and an empty key included.
    TempDir dir;
    ini.SetKeyValue("App", "trail ", "1");
    ini.SetKeyValue("App", "", "2");
    ini.SetKeyValue(" Spaced Section ", "in[side]", "3");
    ASSERT_TRUE(ini.WriteFile(dir.filePath("out.ini")));
    IniFile back;
    ASSERT_TRUE(back.ReadFile(dir.filePath("out.ini")));
    EXPECT_EQ(contentsOf(back, { "App", " Spaced Section " }),
        (Store { { { "App", "trail " }, "1" }, { { "App", "" }, "2" }, { { " Spaced Section ", "in[side]" }, "3" } }));
}

// A name with a bracket inside must produce the header line it was read from: "a]b]" is written as
// "[a]b]" without a second closing bracket, and "x]y" as "[x]y". Otherwise the name would change
// when the file is saved.
TEST(IniFile, sectionNamesReadWithABracketInsideAreWrittenBackAsRead)
{
    TempDir dir;
    const QString path = dir.write("in.ini", "[a]b]\nk=1\n[x]y\nk=2\n");
    IniFile ini;
    ASSERT_TRUE(ini.ReadFile(path));
    ASSERT_TRUE(ini.WriteFile(path));
    EXPECT_EQ(dir.read("in.ini"), QByteArray("[a]b]\r\nk=1\r\n[x]y\r\nk=2\r\n"));
    IniFile back;
    ASSERT_TRUE(back.ReadFile(path));
    EXPECT_EQ(contentsOf(back, { "a]b]", "x]y" }), (Store { { { "a]b]", "k" }, "1" }, { { "x]y", "k" }, "2" } }));
}
