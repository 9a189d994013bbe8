/*
 * Checks which name ExportStem::claim gives an export and what the claim leaves on disk. The table
 * tests fill one dated folder, claim the same base name, then compare the stem, the workout's copy
 * and the folder's full listing. The other tests cover names held by live ExportStem objects
 * without a file on disk, and a folder in which the numbered names are used up. A claim lasts as
 * long as its object, so each table entry takes a new ExportStem as well as an emptied folder.
 */
#include "ExportHelper.h"
#include "ExportStem.h"
#include "StoreTestSupport.h"
#include "TestPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <memory>

namespace {

// One dated export folder in the export tree below the test folder.
class ExportStemTest : public StoreTest
{
protected:
    ExportStemTest() { ExportHelper::setHomePath(dir.path()); }
    // The home path is set by a static call and would outlast the fixture, so it is put back for
    // the tests that run after it.
    ~ExportStemTest() override { ExportHelper::setHomePath(QString()); }

    // The base class is constructed before these members, so root is ready here; the path does not
    // depend on the home path set in the constructor's body.
    const QString folder = root + "/W/2016-03-01";
    const QString base = folder + "/Running_10-00-00";
};

} // namespace

// What lies in the folder decides the name; nothing there is ever replaced, and a copy lands
// whole under the name it gets.
TEST_F(ExportStemTest, anExportTakesTheFirstNameNoOtherFileCarries)
{
    const QByteArray workout = "this workout";
    const struct
    {
        const char *name;
        // Paths below the folder with their contents. A key with a slash, such as
        // Running_10-00-00.gpx/inside, makes a folder that bears an export's name.
        QMap<QString, QByteArray> present;
        // Whether claim gets the workout's bytes. Without them a .mkbin lying there cannot be
        // recognised as the same workout, so even an equal one pushes the name on to (2).
        bool withCopy;
        QString stem;
    } cases[] = {
        { "an empty folder", {}, true, "Running_10-00-00" },
        { "the same workout again", { { "Running_10-00-00.mkbin", workout } }, true, "Running_10-00-00" },
        { "another workout", { { "Running_10-00-00.mkbin", "other" } }, true, "Running_10-00-00 (2)" },
        { "a longer other workout", { { "Running_10-00-00.mkbin", workout + " and more" } }, true, "Running_10-00-00 (2)" },
        { "a file export alone", { { "Running_10-00-00.gpx", "<gpx/>" } }, true, "Running_10-00-00 (2)" },
        { "a link alone", { { "Running_10-00-00_Map.url", "link" } }, true, "Running_10-00-00 (2)" },
        { "another case", { { "running_10-00-00.GPX", "<gpx/>" } }, true, "Running_10-00-00 (2)" },
        { "a folder of an export's name", { { "Running_10-00-00.gpx/inside", "x" } }, true, "Running_10-00-00 (2)" },
        { "its own copy further on",
            { { "Running_10-00-00.mkbin", "other" }, { "Running_10-00-00 (2).mkbin", workout },
                { "Running_10-00-00 (2).gpx", "<gpx/>" } },
            true, "Running_10-00-00 (2)" },
        { "the first name left",
            { { "Running_10-00-00.mkbin", "other" }, { "Running_10-00-00 (2).gpx", "<gpx/>" },
                { "Running_10-00-00 (3).mkbin", "third" } },
            true, "Running_10-00-00 (4)" },
        { "names that only begin alike", { { "Running_10-00-00 (2).mkbin", "x" }, { "Running_10-00-001.mkbin", "y" } }, true,
            "Running_10-00-00" },
        { "no copy to know one's own by", { { "Running_10-00-00.mkbin", workout } }, false, "Running_10-00-00 (2)" },
        { "no copy, an empty folder", {}, false, "Running_10-00-00" },
    };
    for (const auto &entry : cases) {
        // Entries share the folder, so what the one before left must go first or it would decide
        // this entry's name.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (auto file = entry.present.cbegin(); file != entry.present.cend(); ++file)
            put("W/2016-03-01/" + file.key(), file.value());
        ExportStem stem;
        int error = 0;
        ASSERT_TRUE(stem.claim(base, entry.withCopy ? &workout : nullptr, &error)) << entry.name << " " << error;
        EXPECT_EQ(stem.stem(), folder + "/" + entry.stem) << entry.name;
        // Read back after the claim, so a file replaced or cut by it shows even when the chosen
        // stem is right.
        for (auto file = entry.present.cbegin(); file != entry.present.cend(); ++file)
            EXPECT_EQ(contents("W/2016-03-01/" + file.key()), file.value()) << entry.name << " " << file.key().toStdString();
        if (entry.withCopy)
            EXPECT_EQ(contents("W/2016-03-01/" + entry.stem + ".mkbin"), workout) << entry.name;
        else
            EXPECT_FALSE(QFileInfo::exists(stem.stem() + ".mkbin")) << entry.name;
        // Nothing staged is left beside them.
        QStringList expected;
        // The listing shows one level, so Running_10-00-00.gpx/inside counts as
        // Running_10-00-00.gpx.
        for (const QString &path : entry.present.keys())
            expected.append(path.section('/', 0, 0));
        if (entry.withCopy)
            expected.append(entry.stem + ".mkbin");
        // For the same workout again, the copy is both among the present files and appended above,
        // but lies in the folder once.
        expected.removeDuplicates();
        expected.sort();
        // Hidden entries are listed too, so a leftover whose name begins with a dot would also
        // fail the comparison.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), expected)
            << entry.name;
    }
}

// Exports still downloading have written nothing yet: the name is theirs until they end.
TEST_F(ExportStemTest, aNameIsHeldByItsExportUntilItEnds)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // Held by pointer so that the test can end this export midway, while second lives on.
    auto first = std::make_unique<ExportStem>();
    ExportStem second;
    ASSERT_TRUE(first->claim(base));
    ASSERT_TRUE(second.claim(base));
    EXPECT_EQ(first->stem(), base);
    // The folder is empty, so nothing but the first object's hold can have moved this one to (2).
    EXPECT_EQ(second.stem(), base + " (2)");
    first.reset();
    ExportStem third;
    ASSERT_TRUE(third.claim(base));
    // Destroying first gave the name back at once, and no file was written under it.
    EXPECT_EQ(third.stem(), base);
    // A second claim lets go of the first name.
    ASSERT_TRUE(second.claim(base));
    // The base name is now held by third. If second still counted its own earlier hold on (2), it
    // would be moved on to (3).
    EXPECT_EQ(second.stem(), base + " (2)");
}

// A try of the same workout that could not finish (a full disk) left a part of its copy or
// files without a byte: the name is still the workout's own, and the whole files replace them.
TEST_F(ExportStemTest, whatAFailedTryLeftIsTheWorkoutsOwnName)
{
    const QByteArray workout = "this workout";
    const struct
    {
        const char *name;
        QMap<QString, QByteArray> present;
        // With "this workout" as the bytes, a copy holding "this wor" is its beginning and keeps
        // the plain name. "that wor" is just as long but differs, so it counts as another workout
        // and the claim moves to (2).
        QString stem;
        // The whole sorted listing afterwards. Empty .gpx and _Map.url files are gone when the
        // name is taken over, but an empty file stays when a whole export beside it makes the name
        // foreign.
        QStringList after;
    } cases[] = {
        { "empty exports", { { "Running_10-00-00.gpx", "" }, { "Running_10-00-00_Map.url", "" } }, "Running_10-00-00",
            { "Running_10-00-00.mkbin" } },
        { "an empty copy", { { "Running_10-00-00.mkbin", "" } }, "Running_10-00-00", { "Running_10-00-00.mkbin" } },
        { "the copy's beginning", { { "Running_10-00-00.mkbin", "this wor" }, { "Running_10-00-00.gpx", "" } },
            "Running_10-00-00", { "Running_10-00-00.mkbin" } },
        { "another workout's beginning", { { "Running_10-00-00.mkbin", "that wor" } }, "Running_10-00-00 (2)",
            { "Running_10-00-00 (2).mkbin", "Running_10-00-00.mkbin" } },
        { "an empty file beside a whole export", { { "Running_10-00-00.gpx", "<gpx/>" }, { "Running_10-00-00_Map.url", "" } },
            "Running_10-00-00 (2)", { "Running_10-00-00 (2).mkbin", "Running_10-00-00.gpx", "Running_10-00-00_Map.url" } },
        { "an empty folder of the name", { { "Running_10-00-00.gpx/", "" } }, "Running_10-00-00 (2)",
            { "Running_10-00-00 (2).mkbin", "Running_10-00-00.gpx" } },
    };
    for (const auto &entry : cases) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        for (auto file = entry.present.cbegin(); file != entry.present.cend(); ++file) {
            // A key that ends in a slash stands for an empty folder. Unlike an empty file it is
            // not treated as a remnant: it stays and the claim moves on to (2).
            if (file.key().endsWith('/'))
                ASSERT_TRUE(QDir().mkpath(folder + "/" + file.key()));
            else
                put("W/2016-03-01/" + file.key(), file.value());
        }
        ExportStem stem;
        int error = 0;
        ASSERT_TRUE(stem.claim(base, &workout, &error)) << entry.name << " " << error;
        EXPECT_EQ(stem.stem(), folder + "/" + entry.stem) << entry.name;
        EXPECT_EQ(contents("W/2016-03-01/" + entry.stem + ".mkbin"), workout) << entry.name;
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name), entry.after)
            << entry.name;
    }
}

// Every numbered name belongs to another activity: nothing is written, and it is said so.
TEST_F(ExportStemTest, noNameLeftIsToldApartFromAFailedWrite)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // Fills the names for 1 to 100. The claims below then fail, which shows that the search ends
    // there instead of trying a higher number.
    for (int n = 1; n <= 100; ++n)
        put("W/2016-03-01/" + ExportHelper::numberedStem("Running_10-00-00", n) + ".mkbin", "other");
    const QByteArray workout = "this workout";
    ExportStem stem;
    EXPECT_FALSE(stem.claim(base, &workout));
    EXPECT_TRUE(stem.namesTaken());
    // A failed claim leaves the stem empty, so a caller cannot go on to write under a name it did
    // not get.
    EXPECT_EQ(stem.stem(), QString());
    ExportStem exportsOnly;
    // The numbers run out in the same way for a claim that has no copy to write.
    EXPECT_FALSE(exportsOnly.claim(base));
    EXPECT_TRUE(exportsOnly.namesTaken());

    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The same object claims again, so this also shows that a success clears the namesTaken() left
    // by the failure.
    EXPECT_TRUE(stem.claim(base, &workout));
    EXPECT_FALSE(stem.namesTaken());
}
