/*
 * Checks how the pending uploads store rebuilds its records from the watch folders on disk. The
 * tests lay out folders and files, construct a store on the same root, call reload for one watch
 * or, with a null name, for all of them, and compare the keys, the files left behind and the log
 * lines. A file is entered only if its folder has two readable description files and its name and
 * size are acceptable. Unfit files stay where they are; only leftover staging files are deleted.
 */
#include "DirListTracker.h"
#include "Logger.h"
#include "StoreTestSupport.h"
#include "TestPrinters.h"

#include <QFile>
#include <QSignalSpy>

namespace {

using Key = PendingUploadsStore::Key;

// A file of `size` bytes that takes no room on the disk.
void makeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the calling test, and is allowed here because
    // the function returns void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing an empty file sets its length without writing data, so sizes above a limit can be
    // tested cheaply.
    ASSERT_TRUE(file.resize(size));
}

QList<PendingUploadsStore::File> recordsOf(const PendingUploadsStore &store)
{
    QList<PendingUploadsStore::File> records;
    for (const Key key : store.getKeys()) {
        PendingUploadsStore::File record;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(store.getFile(key, record));
        records.append(record);
    }
    return records;
}

} // namespace

TEST_F(StoreTest, reloadTakesOnlyFoldersOfWatchesWithBothDescriptionFiles)
{
    describeWatch("W1");
    put("W1/0x00910003-1456817112-2", "workout of W1");
    put("W1/notes.txt", "notes");
    describeWatch("W2");
    // W2 now has only its preferences, so its otherwise valid file must not be entered.
    QFile::remove(root + "/W2/deviceinfo.dat");
    put("W2/0x00910003-1456817112-0", "workout of W2");
    // An export folder named after a watch has no description files at all, so it is not taken for
    // a folder of pending uploads.
    put("Running Watch/2016-03-01/Running_07-45-12.mkbin", "export");
    // This folder has both description files, so only its hidden name can keep it out.
    describeWatch(".retry");
    put(".retry/0x00910003-1456817112-0", "hidden");

    PendingUploadsStore store(root);
    QSignalSpy changed(&store, &PendingUploadsStore::fileCountChanged);
    store.reload(QString());

    const auto records = recordsOf(store);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].muid, "W1");
    EXPECT_EQ(records[0].fileId, "0x00910003");
    EXPECT_EQ(records[0].timeSecs, 1456817112);
    EXPECT_EQ(records[0].attempts, 2);
    EXPECT_EQ(records[0].bytes, "workout of W1");
    EXPECT_EQ(changed.count(), 1);
    // Loading also makes the contents known to the tracker, under the watch's id.
    EXPECT_TRUE(DirListTracker::seenFileContents(L"W1", "workout of W1"));
    EXPECT_TRUE(log.linesOf("RetryUtils::loadFitnessDeviceInfo")
                    .contains(QString("Information|Missing devinfo file: %1/W2/deviceinfo.dat").arg(root)));
    EXPECT_TRUE(exists("W2/0x00910003-1456817112-0"));
}

// Only a name spelled exactly as the store writes it is taken; any other is passed by with a
// line and left on the disk as it is.
TEST_F(StoreTest, reloadTakesOnlyNamesExactlyAsTheStoreWritesThem)
{
    describeWatch("W1");
    // The accepted names show that zero is valid for both numbers and that hex digits may be in
    // either case. Among the refused ones, +7, 01 and a padded 7 would pass a lenient number
    // parser but are not how the store spells 7 or 1. The long values overflow: twenty nines
    // exceed 64 bits, and 99999999999 exceeds a 32-bit attempt count.
    const struct
    {
        const char *name;
        bool entered;
        long timeSecs;
        int attempts;
    } cases[] = {
        { "0x00910001-1456817112-2", true, 1456817112, 2 },
        { "0x00910002-0-0", true, 0, 0 },
        { "0x00B1aBcD-7-1", true, 7, 1 },
        { "0x00910003-abc-1", false, 0, 0 },
        { "0x00910004-1456817112-x", false, 0, 0 },
        { "0x00910005--", false, 0, 0 },
        { "0x00910006-+7-1", false, 0, 0 },
        { "0x00910007-01-0", false, 0, 0 },
        { "0x00910008- 7-0", false, 0, 0 },
        { "0x00910009-7-0 ", false, 0, 0 },
        { "0x0091000a-99999999999999999999-0", false, 0, 0 },
        { "0x0091000b-7-99999999999", false, 0, 0 },
        { "0x0091000c-1456817112", false, 0, 0 },
        { "0x0091000d-1-2-3", false, 0, 0 },
        { "0x0091zz0e-1-2", false, 0, 0 },
        { "0x-1-2", false, 0, 0 },
    };
    // Each file holds its own name, so the later comparison of contents also shows that no two
    // files were mixed up.
    for (const auto &c : cases)
        put(QString("W1/") + c.name, c.name);
    put("W1/run.mkbin", " run");

    PendingUploadsStore store(root);
    store.reload("W1");
    const QStringList lines = log.linesOf("PendingUploadsStore::reload");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the text before the first dash, so "0x-1-2" gives "0x". The lookup returns 0 for
        // an id that was not entered.
        const QString fileId = QString(c.name).section('-', 0, 0);
        const Key key = store.getKeyById("W1", fileId);
        EXPECT_EQ(key != 0, c.entered);
        EXPECT_EQ(contents(QString("W1/") + c.name), c.name) << "left as it is";
        const QString passedBy
            = QString("Warning|Passed by %1/W1/%2: not a name <fileId>-<timeSecs>-<attempts>")
                  .arg(root, c.name);
        // A refused name gets exactly one warning and an accepted one gets none.
        EXPECT_EQ(lines.count(passedBy), c.entered ? 0 : 1);
        if (!key)
            continue;
        PendingUploadsStore::File record;
        ASSERT_TRUE(store.getFile(key, record));
        EXPECT_EQ(record.timeSecs, c.timeSecs);
        EXPECT_EQ(record.attempts, c.attempts);
        EXPECT_EQ(record.bytes, c.name);
    }
    EXPECT_EQ(store.getKeys().size(), 3);
    // The 16 cases plus deviceinfo.dat, preferences.dat and run.mkbin make 19 names.
    EXPECT_EQ(namesIn("W1").size(), int(std::size(cases)) + 3) << "nothing renamed, nothing added";
    EXPECT_EQ(lines.filter("run.mkbin").size(), 0) << "names not led by 0x pass silently";
}

TEST_F(StoreTest, aSecondReloadEntersNothingAgain)
{
    describeWatch("W1");
    describeWatch("W2");
    put("W1/0x00910003-1456817112-0", "a");
    put("W2/0x00910003-1456817112-0", "b");
    PendingUploadsStore store(root);
    store.reload(QString());
    ASSERT_EQ(store.getKeys().size(), 2);
    // Added through the store rather than put on disk by the test, so the next reloads must also
    // recognise files that the store wrote itself.
    const Key added = store.addFile(file("W1", "0x00910004", "c"));
    ASSERT_NE(added, 0u);

    QSignalSpy changed(&store, &PendingUploadsStore::fileCountChanged);
    store.reload("W1");
    store.reload(QString());
    EXPECT_EQ(store.getKeys().size(), 3);
    // The signal stands for a change in the count, so reloads that enter nothing must not send it.
    EXPECT_EQ(changed.count(), 0);

    put("W1/0x00910005-1456817112-0", "new on disk");
    store.reload("W1");
    // Skipping known files must not hide new ones: the three known keys stay and the new file
    // makes four.
    EXPECT_EQ(store.getKeys().size(), 4);
}

// Two names whose numbers read alike are no file of the store: neither is taken, so neither
// comes back once the files that were taken are gone.
TEST_F(StoreTest, namesWhoseNumbersReadAlikeAreNeitherTakenNorBroughtBack)
{
    describeWatch("W1");
    put("W1/0x0091020-02x-0", "a");
    put("W1/0x0091020-09y-0", "b");
    put("W1/0x00910021-5-0", "c");
    PendingUploadsStore store(root);
    store.reload("W1");
    // Only 0x00910021 is taken; 02x and 09y are not plain numbers.
    ASSERT_EQ(store.getKeys().size(), 1);
    const Key taken = store.getKeys().front();
    ASSERT_TRUE(store.fileUploadFailed(taken));
    ASSERT_TRUE(store.removeFile(taken));

    // A new store on the same root stands for the next start of the application. It finds no keys,
    // so the removed file is gone from disk and the two odd names are refused again.
    PendingUploadsStore next(root);
    next.reload("W1");
    EXPECT_TRUE(next.getKeys().isEmpty());
    EXPECT_EQ(contents("W1/0x0091020-02x-0"), "a");
    EXPECT_EQ(contents("W1/0x0091020-09y-0"), "b");
}

TEST_F(StoreTest, unreadableDescriptionSkipsItsFolderKeepsItsFilesAndOthersLoad)
{
    describeWatch("W1");
    // Three kinds of damage follow: broken JSON in W1, a file one byte over 1 MiB in W3, and XML
    // that breaks off in W4. W2 is intact and lies between them, so a bad folder must not end the
    // scan.
    put("W1/deviceinfo.dat", "{ not json");
    put("W1/0x00910003-1456817112-0", "kept");
    describeWatch("W2");
    put("W2/0x00910003-1456817112-0", "loaded");
    describeWatch("W3");
    makeSparse(root + "/W3/preferences.dat", 1024 * 1024 + 1);
    put("W3/0x00910003-1456817112-0", "kept too");
    describeWatch("W4");
    put("W4/preferences.dat", "<preferences");
    put("W4/0x00910003-1456817112-0", "kept as well");

    PendingUploadsStore store(root);
    store.reload(QString());
    EXPECT_EQ(store.getMUIDs(), QList<QString> { "W2" });
    EXPECT_EQ(store.getKeys().size(), 1);
    EXPECT_EQ(contents("W1/0x00910003-1456817112-0"), "kept");
    EXPECT_EQ(contents("W3/0x00910003-1456817112-0"), "kept too");
    EXPECT_EQ(contents("W4/0x00910003-1456817112-0"), "kept as well");
    EXPECT_TRUE(log.linesOf("RetryUtils::loadFitnessDeviceInfo")
                    .contains(QString("Error|Failed to read device info: %1/W1/deviceinfo.dat").arg(root)));
    // The oversized file is reported as failing to open, unlike the malformed one in W4, which
    // fails when read.
    EXPECT_TRUE(log.linesOf("RetryUtils::loadPreferenceData")
                    .contains(QString("Error|Failed to open: %1/W3/preferences.dat").arg(root)));
    EXPECT_TRUE(log.linesOf("RetryUtils::loadPreferenceData")
                    .contains(QString("Error|Failed to read preferences: %1/W4/preferences.dat").arg(root)));
}

TEST_F(StoreTest, unfitFilesStayOnDiskUnenteredWithOneLineEach)
{
    describeWatch("W1");
    put("W1/0x00910003-1456817112-0", "good");
    put("W1/0x00910004-1456817112-0", QByteArray());
    // One byte above the limit, the smallest size that has to be refused.
    makeSparse(root + "/W1/0x00910005-1456817112-0", PendingUploadsStore::kMaxFileBytes + 1);

    PendingUploadsStore store(root);
    store.reload(QString());
    EXPECT_EQ(store.getKeys().size(), 1);
    EXPECT_NE(store.getKeyById("W1", "0x00910003"), 0u);
    const QStringList lines = log.linesOf("PendingUploadsStore::reload");
    // The chained filters keep lines that hold both the name and the message. An empty file counts
    // as a read error, while one that is too large is passed by with a warning.
    EXPECT_EQ(lines.filter("0x00910004-1456817112-0").filter("Error|Failed to read").size(), 1);
    EXPECT_EQ(lines.filter("0x00910005-1456817112-0").filter("Warning|Passed by").size(), 1);
    EXPECT_TRUE(exists("W1/0x00910004-1456817112-0"));
    EXPECT_TRUE(exists("W1/0x00910005-1456817112-0"));
}

TEST_F(StoreTest, reloadRemovesStagingFilesLeftByACrashALineEach)
{
    describeWatch("W1");
    put("W1/0x00910003-1456817112-0", "whole");
    put("W1/.partial-a1b2c3", "torn half of a fi");
    // The text after the staging prefix does not matter here: a random suffix and one shaped like
    // a stored name are both removed.
    put("W1/.partial-0x00910004-1-0", "torn");
    put("W1/.user-file", "not ours");

    PendingUploadsStore store(root);
    store.reload(QString());
    EXPECT_EQ(store.getKeys().size(), 1);
    // The listing includes hidden names, so it proves that the staging files are gone and that
    // .user-file, hidden but without the staging prefix, was spared.
    EXPECT_EQ(namesIn("W1"),
        (QStringList { ".user-file", "0x00910003-1456817112-0", "deviceinfo.dat", "preferences.dat" }));
    const QStringList removed = log.linesOf("PendingUploadsStore::reload").filter("Removed unfinished file");
    EXPECT_EQ(removed.size(), 2);
    EXPECT_TRUE(removed.contains(QString("Warning|Removed unfinished file %1/W1/.partial-a1b2c3").arg(root)));
}

TEST_F(StoreTest, reloadOfOneWatchLeavesTheOthersAlone)
{
    describeWatch("W1");
    describeWatch("W2");
    put("W1/0x00910003-1456817112-0", "a");
    put("W2/0x00910003-1456817112-0", "b");
    PendingUploadsStore store(root);
    store.reload("W2");
    // W2 has the same file id and time as W1, so the watch id is what tells the two files apart.
    EXPECT_EQ(store.getMUIDs(), QList<QString> { "W2" });
    EXPECT_TRUE(log.linesOf("PendingUploadsStore::reload")
                    .contains(QString("Information|From dir: %1 for W2").arg(root)));
}

TEST_F(StoreTest, reloadLogsEachFileAtTraceAndOneSummaryPerWatchFolder)
{
    describeWatch("W1");
    describeWatch("W2");
    put("W1/0x00910003-1456817112-0", "aa");
    put("W1/0x00910004-1456817112-0", "bbb");
    put("W2/0x00910003-1456817112-0", "c");
    const struct
    {
        bool trace;
        int perFileLines;
    } cases[] = { { true, 3 }, { false, 0 } };
    // The logger is shared by the whole process, so the level found here is put back after the
    // loop for whatever runs next.
    Logger *logger = Logger::GetInstance();
    const int level = logger->GetLevel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trace ? "trace on" : "trace off");
        // Only the Trace bit is set or cleared; the other level bits stay as they were.
        logger->SetLevel(c.trace ? level | Trace : level & ~Trace);
        // Without this, the second case would also count the lines of the first.
        log.clear();
        PendingUploadsStore store(root);
        store.reload(QString());
        ASSERT_EQ(store.getKeys().size(), 3);
        const QStringList lines = log.linesOf("PendingUploadsStore::reload");
        const QStringList entering = log.linesOf("PendingUploadsStore::addToStore");
        EXPECT_EQ(lines.filter("|File: ").size(), c.perFileLines);
        // Each entered file writes two lines, one with its key and size and one with its type, so
        // three files give six.
        EXPECT_EQ(entering.size(), 2 * c.perFileLines);
        if (c.trace) {
            EXPECT_TRUE(lines.contains("Trace|File: 0x00910004-1456817112-0"));
            // W1 is scanned first, so this file gets key 1 or 2; the order within the folder is
            // left open.
            EXPECT_TRUE(entering.contains("Trace|Key 2 (3 bytes)") || entering.contains("Trace|Key 1 (3 bytes)"));
            // The type joins the watch id W1 with the 0091 that begins the file id, so both files
            // of W1 share it and the one of W2 does not.
            EXPECT_EQ(entering.filter("Trace|Type W10091 => Key ").size(), 2);
        }
        // The same number in both cases: switching Trace off removes the lines for single files
        // but not the summaries.
        EXPECT_EQ(lines.filter("Information|").size(), 5) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains("Information|Scanned W1: 2 files entered (5 bytes)"));
        EXPECT_TRUE(lines.contains("Information|Scanned W2: 1 files entered (1 bytes)"));
    }
    logger->SetLevel(level);

    // A file added while the application runs keeps its lines at the information level.
    log.clear();
    // This store is never reloaded, so its numbering starts at 1 even though three files already
    // lie in the folders.
    PendingUploadsStore store(root);
    ASSERT_NE(store.addFile(file("W1", "0x00910005", "dd")), 0u);
    EXPECT_TRUE(log.linesOf("PendingUploadsStore::addToStore").contains("Information|Key 1 (2 bytes)"));
}
