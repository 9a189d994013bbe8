#include "AcceptedRecord_p.h"
#include "StoreTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace {

using Key = PendingUploadsStore::Key;

const QString kRecord = QStringLiteral(".accepted");

QByteArray digest(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray noted(const QString &fileId, const QByteArray &bytes, const QByteArray &encodedId)
{
    return fileId.toLatin1() + ' ' + digest(bytes) + ' ' + encodedId + '\n';
}

// The key of the store's one file of that watch with that id.
Key keyOf(const PendingUploadsStore &store, const QString &muid, const QString &fileId)
{
    return store.getKeyById(muid, fileId);
}

} // namespace

// Noted while the service works on it, the activity is known to the next run's store for the
// same stored file, until the file leaves the store or the service's verdict takes it back.
TEST_F(StoreTest, anAcceptedUploadIsKnownAfterARestartUntilItsFileLeavesTheStore)
{
    describeWatch("W1");
    {
        PendingUploadsStore store(root);
        const Key step = store.addFile(file("W1", "0x00b10003", "steps"));
        const Key workout = store.addFile(file("W1", "0x00910004", "workout"));
        const Key failed = store.addFile(file("W1", "0x00910005", "failed workout"));
        store.addFile(file("W1", "0x00b10006", "never answered"));
        EXPECT_EQ(store.acceptedActivity(step), QString());
        ASSERT_TRUE(store.noteAccepted(step, "act-1"));
        ASSERT_TRUE(store.noteAccepted(workout, "act-2"));
        // A resend after a recoverable failure names another activity: the later one holds.
        ASSERT_TRUE(store.noteAccepted(workout, "act 3/ü"));
        ASSERT_TRUE(store.noteAccepted(failed, "act-4"));
        EXPECT_EQ(store.acceptedActivity(workout), "act 3/ü");
        ASSERT_TRUE(store.forgetAccepted(failed));
        EXPECT_EQ(store.acceptedActivity(failed), QString());
        // An attempt's rename keeps the note: it goes by the file, not its name.
        ASSERT_TRUE(store.fileUploadFailed(step));
        EXPECT_EQ(log.linesOf("PendingUploadsStore::noteAccepted").filter("Information|Noted W1:0x00910004 as accepted activity act-2").size(), 1);
    }
    EXPECT_TRUE(namesIn("W1").contains(kRecord));

    PendingUploadsStore restarted(root);
    restarted.reload("W1");
    ASSERT_EQ(restarted.getKeys().size(), 4);
    EXPECT_EQ(restarted.acceptedActivity(keyOf(restarted, "W1", "0x00b10003")), "act-1");
    EXPECT_EQ(restarted.acceptedActivity(keyOf(restarted, "W1", "0x00910004")), "act 3/ü");
    EXPECT_EQ(restarted.acceptedActivity(keyOf(restarted, "W1", "0x00910005")), QString());
    EXPECT_EQ(restarted.acceptedActivity(keyOf(restarted, "W1", "0x00b10006")), QString());

    // The same id with other bytes, or the same bytes under another watch, is another file.
    const Key reused = restarted.addFile(file("W1", "0x00B10003", "steps of another day"));
    const Key elsewhere = restarted.addFile(file("W2", "0x00b10003", "steps"));
    EXPECT_EQ(restarted.acceptedActivity(reused), QString());
    EXPECT_EQ(restarted.acceptedActivity(elsewhere), QString());
    EXPECT_EQ(restarted.acceptedActivity(99), QString());
    EXPECT_FALSE(restarted.noteAccepted(99, "act-9"));

    // Gone from the store, gone from the record, for this run and the next.
    ASSERT_TRUE(restarted.removeUploaded(keyOf(restarted, "W1", "0x00b10003")));
    ASSERT_TRUE(restarted.removeFile(keyOf(restarted, "W1", "0x00910004")));
    EXPECT_EQ(restarted.acceptedActivity(restarted.addFile(file("W1", "0x00910004", "workout"))), QString());
    PendingUploadsStore third(root);
    EXPECT_EQ(third.acceptedActivity(third.addFile(file("W1", "0x00b10003", "steps"))), QString());
}

// What the service names is outside text: an id that cannot be kept whole is not noted, and
// the file is then sent again after a restart, as before.
TEST_F(StoreTest, anActivityIdThatCannotBeKeptWholeIsNotNoted)
{
    PendingUploadsStore store(root);
    const Key key = store.addFile(file("W1", "0x00b10001", "steps"));
    const struct
    {
        const char *name;
        QString id;
        bool kept;
    } cases[] = {
        { "empty", QString(), false },
        { "longest kept", QString(AcceptedRecord::kMaxIdBytes, QLatin1Char('a')), true },
        { "too long", QString(AcceptedRecord::kMaxIdBytes + 1, QLatin1Char('a')), false },
        { "line break", "act\n5", true },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(store.noteAccepted(key, c.id), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(store.acceptedActivity(key), c.id) << c.name;
        }
    }
    const QByteArray text = contents("W1/" + kRecord);
    EXPECT_EQ(text.count('\n'), 2) << text.toStdString();
    EXPECT_TRUE(text.endsWith(noted("0x00b10001", "steps", "act%0A5")));
}

// A kill in the middle of an append leaves half a line; a hand-edited file may hold anything.
TEST_F(StoreTest, aTornOrForeignLineOfTheAcceptedRecordIsDroppedAndTheRestKept)
{
    const QByteArray first = noted("0x00b10001", "first", "act-1");
    const QByteArray torn = noted("0x00b10002", "second", "act-2").left(40);
    const QByteArray foreign = "0x00b10003 " + digest("third") + " act 3\n" + "not an entry\n"
        + "0x00b10004 " + digest("fourth") + " act%2E4\n";
    put("W1/" + kRecord, first + foreign + torn);
    {
        PendingUploadsStore store(root);
        const Key one = store.addFile(file("W1", "0x00b10001", "first"));
        const Key two = store.addFile(file("W1", "0x00b10002", "second"));
        const Key three = store.addFile(file("W1", "0x00b10003", "third"));
        const Key four = store.addFile(file("W1", "0x00b10004", "fourth"));
        EXPECT_EQ(store.acceptedActivity(one), "act-1");
        EXPECT_EQ(store.acceptedActivity(two), QString());
        EXPECT_EQ(store.acceptedActivity(three), QString());
        EXPECT_EQ(store.acceptedActivity(four), QString());
        // Written again whole at the first look, so the next note starts a line of its own.
        EXPECT_EQ(contents("W1/" + kRecord), first);
        ASSERT_TRUE(store.noteAccepted(two, "act-2"));
    }
    EXPECT_EQ(contents("W1/" + kRecord), first + noted("0x00b10002", "second", "act-2"));
}

// Every note and every take-back is one more line; once stale lines outnumber the live ones the
// file holds only the live entries again, so it stays near the size of what is waiting.
TEST_F(StoreTest, theAcceptedRecordStaysNearTheSizeOfWhatIsWaiting)
{
    PendingUploadsStore store(root);
    QList<Key> keys;
    for (int i = 0; i < 100; ++i) {
        const Key key = store.addFile(file("W1", QStringLiteral("0x00b1%1").arg(i, 4, 16, QLatin1Char('0')), "s" + QByteArray::number(i)));
        ASSERT_TRUE(store.noteAccepted(key, QStringLiteral("act-%1").arg(i)));
        keys.append(key);
    }
    EXPECT_EQ(contents("W1/" + kRecord).count('\n'), 100);
    for (int i = 0; i < 90; ++i)
        ASSERT_TRUE(store.removeUploaded(keys.at(i)));
    const QByteArray text = contents("W1/" + kRecord);
    EXPECT_LE(text.count('\n'), 2 * 10 + 64 + 1) << text.count('\n');
    EXPECT_TRUE(text.contains(noted("0x00b10063", "s99", "act-99")));

    PendingUploadsStore restarted(root);
    restarted.reload("W1");
    EXPECT_EQ(restarted.acceptedActivity(restarted.addFile(file("W1", "0x00b10063", "s99"))), "act-99");
    EXPECT_EQ(restarted.acceptedActivity(restarted.addFile(file("W1", "0x00b10000", "s0"))), QString());
}

// The record is not followed out of the watch folder.
TEST_F(StoreTest, anAcceptedRecordThatIsALinkIsNeitherReadNorWritten)
{
    const QString outside = put("outside", noted("0x00b10001", "first", "act-1"));
    QDir().mkpath(root + "/W1");
    ASSERT_TRUE(QFile::link(outside, root + "/W1/" + kRecord));
    PendingUploadsStore store(root);
    const Key key = store.addFile(file("W1", "0x00b10001", "first"));
    EXPECT_EQ(store.acceptedActivity(key), QString());
    EXPECT_FALSE(store.noteAccepted(key, "act-2"));
    EXPECT_EQ(contents("outside"), noted("0x00b10001", "first", "act-1"));
}
