/*
 * Pins down what PendingUploadsStore promises about its keys, files, lookups, signals and log
 * lines. Most tests add files and then compare two views, the store's own answers and the folder
 * on disk. A file's name carries its id, time and attempt count, so a failed upload is a rename,
 * and the record must keep saying what the name says. Some tests put or delete files behind the
 * store's back to see how it copes. The clock is a test clock that a test moves by hand.
 */
#include "StoreTestSupport.h"
#include "TestPrinters.h"
#include "Time.h"

#include <QFileInfo>
#include <QSignalSpy>

namespace {

using Key = PendingUploadsStore::Key;

// The length is given because the text holds a zero byte: without it the array would end after the
// 14 bytes in front of the zero.
const QByteArray kWorkout = QByteArray("\x20workout bytes\0with a zero", 26);

} // namespace

TEST_F(StoreTest, keysCountUpFromOneAndAreNeverHandedOutTwice)
{
    PendingUploadsStore store(root);
    EXPECT_EQ(store.addFile(file("W1", "0x00910003", "a")), 1u);
    EXPECT_EQ(store.addFile(file("W1", "0x00910004", "b")), 2u);
    ASSERT_TRUE(store.removeFile(1));
    // Key 1 is free again and the next key is still 3, so a caller with an old key cannot reach a
    // different file through it.
    EXPECT_EQ(store.addFile(file("W1", "0x00910005", "c")), 3u);
    EXPECT_EQ(store.getKeys(), (QList<Key> { 2, 3 }));
}

TEST_F(StoreTest, addedFileLiesUnderItsIdTimeAndAttemptsWithItsBytesExactly)
{
    PendingUploadsStore store(root);
    QSignalSpy changed(&store, &PendingUploadsStore::fileCountChanged);
    const Key key = store.addFile(file("W1", "0x00910003", kWorkout, 1456817112, 0));
    ASSERT_EQ(key, 1u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(namesIn("W1"), QStringList { "0x00910003-1456817112-0" });
    EXPECT_EQ(contents("W1/0x00910003-1456817112-0"), kWorkout);
    // The Owner and User flags are both set because the test runs as the folder's owner. No group
    // or other flag is there, which makes it mode 0700; the file below is 0600.
    EXPECT_EQ(QFileInfo(root + "/W1").permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser);
    EXPECT_EQ(QFileInfo(root + "/W1/0x00910003-1456817112-0").permissions(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    PendingUploadsStore::File stored;
    ASSERT_TRUE(store.getFile(key, stored));
    EXPECT_EQ(stored.muid, "W1");
    EXPECT_EQ(stored.fileId, "0x00910003");
    EXPECT_EQ(stored.bytes, kWorkout);
    EXPECT_EQ(stored.timeSecs, 1456817112);
    EXPECT_EQ(stored.attempts, 0);
    EXPECT_TRUE(
        log.linesOf("PendingUploadsStore::addFile")
            .contains(QString("Information|Saved: %1/W1/0x00910003-1456817112-0 (26 bytes)").arg(root)));
}

TEST_F(StoreTest, emptyBytesStoreNothingButTheWatchFolderAndSignalNothing)
{
    PendingUploadsStore store(root);
    QSignalSpy changed(&store, &PendingUploadsStore::fileCountChanged);
    // 0 stands for no key, so callers can test the result directly. The refusal comes after the
    // watch folder is made, which is why the folder exists but is empty.
    EXPECT_EQ(store.addFile(file("W1", "0x00910003", QByteArray())), 0u);
    EXPECT_TRUE(QFileInfo(root + "/W1").isDir());
    EXPECT_TRUE(namesIn("W1").isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(store.getKeys().isEmpty());
    EXPECT_EQ(log.linesOf("PendingUploadsStore::addFile"),
        QStringList {
            QString("Warning|Empty bytes given trying to add: %1/W1/0x00910003-%2-0").arg(root).arg(kNow) });
}

TEST_F(StoreTest, directReceiverOfTheCountSignalMayCallBackIntoTheStore)
{
    PendingUploadsStore store(root);
    QList<int> countsSeen;
    // A direct connection runs the lambda inside addFile and removeFile. A store that emitted
    // while holding a non-recursive lock needed by these lookups would hang here.
    QObject::connect(
        &store, &PendingUploadsStore::fileCountChanged, &store,
        [&] {
            countsSeen.append(store.getKeys().size());
            store.exists(1);
            store.getMUIDs();
        },
        Qt::DirectConnection);
    const Key key = store.addFile(file("W1", "0x00910003", "a"));
    ASSERT_NE(key, 0u);
    ASSERT_TRUE(store.removeFile(key));
    // The lambda sees 1 after the add and 0 after the removal, so the signal comes once the
    // records have changed, not before.
    EXPECT_EQ(countsSeen, (QList<int> { 1, 0 }));
}

TEST_F(StoreTest, eachFailedUploadRenamesTheFileWithTheTimeOfTheFailure)
{
    PendingUploadsStore store(root);
    QSignalSpy changed(&store, &PendingUploadsStore::fileCountChanged);
    const Key key = store.addFile(file("W1", "0x00910003", kWorkout, 1456817112, 0));

    Util::Time::setTestTimeNow(Util::Time(1456817200));
    ASSERT_TRUE(store.fileUploadFailed(key));
    // The failure's time replaces the time of adding and the count goes from 0 to 1. The old name
    // is gone, so there is still one file.
    EXPECT_EQ(namesIn("W1"), QStringList { "0x00910003-1456817200-1" });
    Util::Time::setTestTimeNow(Util::Time(1456820000));
    ASSERT_TRUE(store.fileUploadFailed(key));
    EXPECT_EQ(namesIn("W1"), QStringList { "0x00910003-1456820000-2" });
    EXPECT_EQ(contents("W1/0x00910003-1456820000-2"), kWorkout);

    PendingUploadsStore::File stored;
    ASSERT_TRUE(store.getFile(key, stored));
    EXPECT_EQ(stored.attempts, 2);
    EXPECT_EQ(stored.timeSecs, 1456820000);
    EXPECT_EQ(changed.count(), 1) << "a failed attempt changes no count";
    // An unknown key is answered with false.
    EXPECT_FALSE(store.fileUploadFailed(99));
}

TEST_F(StoreTest, failedRenameKeepsTheCountAndTimeTheDiskNameStillHas)
{
    PendingUploadsStore store(root);
    const Key key = store.addFile(file("W1", "0x00910003", kWorkout, 1456817112, 0));
    // Deleted behind the store's back, so that the rename has no source and must fail.
    QFile::remove(root + "/W1/0x00910003-1456817112-0");
    Util::Time::setTestTimeNow(Util::Time(1456817200));
    log.clear();
    EXPECT_FALSE(store.fileUploadFailed(key));
    PendingUploadsStore::File stored;
    ASSERT_TRUE(store.getFile(key, stored));
    // The path is made from id, time and attempts. Had the record moved on to 1456817200 and 1
    // without the file, it would name a path that does not exist.
    EXPECT_EQ(stored.attempts, 0);
    EXPECT_EQ(stored.timeSecs, 1456817112);
    EXPECT_TRUE(log.linesOf("PendingUploadsStore::fileUploadFailed")
                    .contains(QString("Error|Failed to rename %1/W1/0x00910003-1456817112-0 to "
                                      "%1/W1/0x00910003-1456817200-1")
                                  .arg(root)));
    EXPECT_TRUE(namesIn("W1").isEmpty()) << "nothing made under the new name";
}

TEST_F(StoreTest, aFailedUploadNeverRenamesOntoAnotherFile)
{
    PendingUploadsStore store(root);
    const Key key = store.addFile(file("W1", "0x00910003", "mine", 1456817000, 0));
    // Written straight to disk, so the store has no record of it. It bears the very name the
    // failed upload would get: the clock's time and attempt 1.
    put("W1/0x00910003-1456817112-1", "someone else's");
    ASSERT_TRUE(store.fileUploadFailed(key));
    EXPECT_EQ(contents("W1/0x00910003-1456817112-1"), "someone else's");
    // The time moves on by one second to a free name, as a plain rename on POSIX would silently
    // replace the other file. The record has to take the same 1456817113.
    EXPECT_EQ(contents("W1/0x00910003-1456817113-1"), "mine");
    PendingUploadsStore::File stored;
    ASSERT_TRUE(store.getFile(key, stored));
    EXPECT_EQ(stored.timeSecs, 1456817113);
}

TEST_F(StoreTest, removalDeletesTheFileAndHandsOverTheRecord)
{
    PendingUploadsStore store(root);
    QSignalSpy changed(&store, &PendingUploadsStore::fileCountChanged);
    const Key key = store.addFile(file("W1", "0x00910003", kWorkout));
    PendingUploadsStore::File removed;
    ASSERT_TRUE(store.removeFile(key, &removed));
    EXPECT_EQ(removed.fileId, "0x00910003");
    // The bytes are handed over although the file is deleted, so a caller can still use them after
    // the removal.
    EXPECT_EQ(removed.bytes, kWorkout);
    EXPECT_TRUE(namesIn("W1").isEmpty());
    EXPECT_FALSE(store.exists(key));
    // One signal for the add and one for the removal. The second removal below finds no key and
    // adds none.
    EXPECT_EQ(changed.count(), 2);

    EXPECT_FALSE(store.removeFile(key));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(log.linesOf("PendingUploadsStore::removeFile").contains("Information|Key 1 not found"));
}

TEST_F(StoreTest, removingAKeyWhoseFileIsAlreadyGoneDropsItWithAWarning)
{
    PendingUploadsStore store(root);
    const Key gone = store.addFile(file("W1", "0x00910003", "a"));
    const Key kept = store.addFile(file("W1", "0x00910004", "b"));
    QFile::remove(QString("%1/W1/0x00910003-%2-0").arg(root).arg(kNow));
    log.clear();
    // The file being gone already is what a removal wants, so the result is true and the key is
    // dropped; the log gets a single warning.
    EXPECT_TRUE(store.removeFile(gone));
    EXPECT_FALSE(store.exists(gone));
    EXPECT_EQ(store.getKeysByType("W1", 0x91), QList<Key> { kept });
    EXPECT_EQ(log.linesOf("PendingUploadsStore::removeFile").filter("Warning|").size(), 1);
}

TEST_F(StoreTest, lookupsByTypeAndIdStayWithinOneWatchInEntryOrder)
{
    PendingUploadsStore store(root);
    const Key w1a = store.addFile(file("W1", "0x00910003", "a"));
    const Key w1step = store.addFile(file("W1", "0x00b10001", "s"));
    const Key w1b = store.addFile(file("W1", "0x00910001", "b"));
    const Key w2 = store.addFile(file("W2", "0x00910003", "c"));
    store.addFile(file("W2", "0x00910009", "d"));

    // 145 is 0x91 and 177 is 0xb1, taken from the ids. The order is that of adding, not of the
    // ids: 0x00910003 comes before 0x00910001.
    EXPECT_EQ(store.getKeysByType("W1", 145), (QList<Key> { w1a, w1b }));
    EXPECT_EQ(store.getKeysByType("W1", 177), QList<Key> { w1step });
    EXPECT_TRUE(store.getKeysByType("W3", 145).isEmpty());

    QList<Key> keys;
    // Files and keys are matched by position, so files[1] belongs to keys[1].
    const QVector<PendingUploadsStore::File> files = store.getFilesByType("W1", 145, &keys);
    EXPECT_EQ(keys, (QList<Key> { w1a, w1b }));
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].bytes, "a");
    EXPECT_EQ(files[1].bytes, "b");

    EXPECT_EQ(store.getKeyById("W1", "0x00910001"), w1b);
    EXPECT_EQ(store.getKeyById("W2", "0x00910003"), w2);
    EXPECT_EQ(store.getKeyById("W3", "0x00910003"), 0u) << "stored only for other watches";
    // The reverse case: this id exists for W2 but not for W1.
    EXPECT_EQ(store.getKeyById("W1", "0x00910009"), 0u);
    EXPECT_TRUE(log.linesOf("PendingUploadsStore::getFileById")
                    .contains("Information|...Found match: W1 0x00910001 => 3"));

    QList<QString> muids = store.getMUIDs();
    // Sorted because the comparison should not depend on the order in which the store lists its
    // watches.
    std::sort(muids.begin(), muids.end());
    EXPECT_EQ(muids, (QList<QString> { "W1", "W2" }));
    // Counted over both watches, unlike the lookups above: two workouts of W1 and two of W2.
    EXPECT_EQ(store.fileCountByFileType(145), 4);
    EXPECT_EQ(store.fileCountByFileType(177), 1);
    EXPECT_EQ(store.fileCountByFileType(0), 0);
}

TEST_F(StoreTest, aNameAlreadyOnDiskMovesTheTimeOnUntilOneIsFree)
{
    PendingUploadsStore store(root);
    // On disk before the first add and unknown to the store, so the store must look at the folder
    // and not just at its own records.
    put("W1/0x00910003-1456817112-0", "old");
    const Key first = store.addFile(file("W1", "0x00910003", "first", 1456817112, 0));
    const Key second = store.addFile(file("W1", "0x00910003", "second", 1456817112, 0));
    // "old" keeps 1456817112, the first add moves on by one second to 1456817113, and the second
    // finds both taken and ends at 1456817114.
    EXPECT_EQ(namesIn("W1"),
        (QStringList { "0x00910003-1456817112-0", "0x00910003-1456817113-0", "0x00910003-1456817114-0" }));
    EXPECT_EQ(contents("W1/0x00910003-1456817112-0"), "old");
    EXPECT_EQ(contents("W1/0x00910003-1456817113-0"), "first");
    EXPECT_EQ(contents("W1/0x00910003-1456817114-0"), "second");
    PendingUploadsStore::File stored;
    ASSERT_TRUE(store.getFile(second, stored));
    // The record follows the name actually used, not the time passed in.
    EXPECT_EQ(stored.timeSecs, 1456817114);
    ASSERT_TRUE(store.removeFile(first));
    // Both adds asked for the same id and time; removing one must delete its own file and leave
    // the other's.
    EXPECT_EQ(contents("W1/0x00910003-1456817114-0"), "second");
}

TEST_F(StoreTest, outsideMuidsAndFileIdsWriteNothingAnywhere)
{
    PendingUploadsStore store(root);
    // Path steps, a leading dot, both kinds of slash and control characters, including a zero
    // byte, are refused because the muid becomes a folder name.
    const QStringList badMuids { "../x", "", ".", "..", ".hidden", "a/b", "a\\b",
        QString("a") + QChar(0) + "b", "a\nb", QString("a") + QChar(0x1b) };
    for (const QString &muid : badMuids) {
        EXPECT_EQ(store.addFile(file(muid, "0x00910003", "x")), 0u) << muid.toStdString();
        EXPECT_EQ(store.getFilePath(muid, "deviceinfo.dat"), QString()) << muid.toStdString();
    }
    // The cases mark out the form of an id: a lower-case 0x and then one to eight hex digits. "0x"
    // has none and 0x123456789 has nine. A dash is refused too, as it separates the parts of the
    // file name.
    const QStringList badIds { "0x0091/../a", "0x", "0x123456789", "00910003", "0x0091zz03", "0X00910003", "",
        "0x00910003-1", QString("0x0091") + QChar(0) };
    for (const QString &fileId : badIds)
        EXPECT_EQ(store.addFile(file("W1", fileId, "x")), 0u) << fileId.toStdString();
    EXPECT_EQ(store.getFilePath("W1", "../../x"), QString());
    EXPECT_EQ(store.getFilePath("W1", ".."), QString());

    // Looked at before the accepted calls below, since the last of them does store a file.
    EXPECT_EQ(everything(), QStringList { "Marlek Sports" });
    // One error for each refused add, 10 muids and 9 ids making 19.
    EXPECT_EQ(
        log.linesOf("PendingUploadsStore::addFile").filter("Error|").size(), badMuids.size() + badIds.size());

    // Without a file name the result is the watch folder itself, with a slash at its end, so a
    // name can be appended directly.
    EXPECT_EQ(store.getFilePath("W1", QString()), root + "/W1/");
    EXPECT_EQ(store.getFilePath("W1", "deviceinfo.dat"), root + "/W1/deviceinfo.dat");
    EXPECT_NE(store.addFile(file("W1", "0x9", "x")), 0u) << "short ids are still ids";
}

TEST(PendingUploadsStore, fileNameJoinsIdTimeAndAttempts)
{
    EXPECT_EQ(PendingUploadsStore::makeFileName("0x00910003", 1456817112, 0), "0x00910003-1456817112-0");
    // A negative time keeps its sign, which puts two dashes in a row. Code that takes a name apart
    // cannot simply split at each dash.
    EXPECT_EQ(PendingUploadsStore::makeFileName("0x00b10001", -5, 12), "0x00b10001--5-12");
}
