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
        + "0x00b10004 " + digest("fourth") + " act%2E4\n" + "0x00b10004 " + digest("fourth") + " act-4 send=1\n";
    // The files and their record, as a run left them.
    describeWatch("W1");
    const char *const stored[][2] = { { "0x00b10001", "first" }, { "0x00b10002", "second" }, { "0x00b10003", "third" },
        { "0x00b10004", "fourth" } };
    for (const auto &f : stored)
        put(QStringLiteral("W1/%1-%2-0").arg(f[0]).arg(kNow), f[1]);
    put("W1/" + kRecord, first + foreign + torn);
    {
        PendingUploadsStore store(root);
        store.reload("W1");
        const Key one = keyOf(store, "W1", "0x00b10001");
        const Key two = keyOf(store, "W1", "0x00b10002");
        const Key three = keyOf(store, "W1", "0x00b10003");
        const Key four = keyOf(store, "W1", "0x00b10004");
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

namespace {

// An entry of a file that is not in the store: its id never stored, or its digest not that of
// the bytes stored under its id.
QByteArray staleLine(int i)
{
    const QByteArray fileId = i % 2 ? "0x" + QByteArray::number(0x00920000 + i, 16).rightJustified(8, '0')
                                    : "0x0091000" + QByteArray::number(1 + i % 4);
    const QByteArray number = QByteArray::number(i);
    return fileId + ' ' + number.rightJustified(64, 'f') + " gone-" + number + '\n';
}

} // namespace

// Kills between a removal and its line, or a damaged or edited record, leave entries of files
// the store no longer holds. They count for nothing and go at the first look, so the true
// entries behind them stand and a full record takes new acceptances again.
TEST_F(StoreTest, entriesOfFilesTheStoreDoesNotHoldNeitherCountNorStay)
{
    describeWatch("W1");
    QByteArray record;
    for (int i = 0; i < AcceptedRecord::kMaxEntries + 16; ++i)
        record += staleLine(i);
    QByteArray live;
    for (int i = 1; i <= 4; ++i) {
        const QString fileId = QStringLiteral("0x0091000%1").arg(i);
        put(QStringLiteral("W1/%1-%2-0").arg(fileId).arg(kNow), "workout " + QByteArray::number(i));
        live += noted(fileId, "workout " + QByteArray::number(i), "act-" + QByteArray::number(i));
    }
    put("W1/" + kRecord, record + live);

    PendingUploadsStore store(root);
    store.reload("W1");
    ASSERT_EQ(store.getKeys().size(), 4);
    for (int i = 1; i <= 4; ++i) {
        const QString fileId = QStringLiteral("0x0091000%1").arg(i);
        EXPECT_EQ(store.acceptedActivity(keyOf(store, "W1", fileId)), QStringLiteral("act-%1").arg(i)) << qPrintable(fileId);
    }
    const Key fifth = store.addFile(file("W1", "0x00910005", "workout 5"));
    EXPECT_TRUE(store.noteAccepted(fifth, "act-5"));
    EXPECT_TRUE(log.linesOf("PendingUploadsStore::acceptedRecord").filter("Not noted").isEmpty());

    const QByteArray left = contents("W1/" + kRecord);
    EXPECT_EQ(left.count('\n'), 5);
    EXPECT_TRUE(left.endsWith(noted("0x00910005", "workout 5", "act-5")));
    for (int i = 1; i <= 4; ++i) {
        const QByteArray line = noted(QStringLiteral("0x0091000%1").arg(i), "workout " + QByteArray::number(i), "act-" + QByteArray::number(i));
        EXPECT_TRUE(left.contains(line)) << line.constData();
    }
}

// An activity holds the bytes of one send. A record that gives one activity to other files
// than the send it was noted for (a tampered record) gives it to its first claim alone: a poll
// of it settles that file only, and the others are sent.
TEST_F(StoreTest, anActivityIsTakenOnlyForTheFilesOfTheSendItWasNotedFor)
{
    const QByteArray one = noted("0x00b10001", "one", "act-1");
    const QByteArray two = noted("0x00b10002", "two", "act-1");
    const QByteArray three = noted("0x00b10003", "three", "act-1");
    const QByteArray four = noted("0x00b10004", "four", "act-1");
    const auto ofSend = [](const QByteArray &line, int size) { return line.left(line.size() - 1) + " send=" + QByteArray::number(size) + '\n'; };
    const struct
    {
        const char *name;
        QByteArray record;
        QStringList activities;
    } cases[] = {
        { "its line, then every other file given it", one + two + three + four, { "act-1", "", "", "" } },
        { "its line, then another file's own line replaced by it", one + noted("0x00b10002", "two", "act-2") + two,
            { "act-1", "", "", "" } },
        { "a send of two", ofSend(one, 2) + ofSend(two, 2), { "act-1", "act-1", "", "" } },
        { "a send of two, one of its files gone", ofSend(three, 2), { "", "", "act-1", "" } },
        { "a send of two claimed by three", ofSend(one, 2) + ofSend(two, 2) + ofSend(three, 2), { "act-1", "", "", "" } },
        { "a send and a file alone", ofSend(one, 2) + ofSend(two, 2) + three, { "act-1", "", "", "" } },
    };
    describeWatch("W1");
    const char *const stored[][2] = { { "0x00b10001", "one" }, { "0x00b10002", "two" }, { "0x00b10003", "three" },
        { "0x00b10004", "four" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &f : stored)
            put(QStringLiteral("W1/%1-%2-0").arg(f[0]).arg(kNow), f[1]);
        put("W1/" + kRecord, c.record);
        PendingUploadsStore store(root);
        store.reload("W1");
        QStringList activities;
        for (const auto &f : stored)
            activities.append(store.acceptedActivity(keyOf(store, "W1", f[0])));
        EXPECT_EQ(activities, c.activities);
        for (const Key key : store.getKeys())
            ASSERT_TRUE(store.removeFile(key));
    }

    // Nor is one noted for a file while another waiting upload holds it; a send's files share it.
    PendingUploadsStore store(root);
    const Key first = store.addFile(file("W1", "0x00b10001", "one"));
    const Key second = store.addFile(file("W1", "0x00b10002", "two"));
    const Key third = store.addFile(file("W1", "0x00b10003", "three"));
    ASSERT_TRUE(store.noteAccepted(first, "act-7"));
    EXPECT_FALSE(store.noteAccepted(second, "act-7"));
    ASSERT_TRUE(store.noteAccepted(QList<Key> { second, third }, "act-8"));
    EXPECT_FALSE(store.noteAccepted(QList<Key> { first, second }, "act-8"));
    PendingUploadsStore restarted(root);
    restarted.reload("W1");
    EXPECT_EQ(restarted.acceptedActivity(keyOf(restarted, "W1", "0x00b10001")), "act-7");
    EXPECT_EQ(restarted.acceptedActivity(keyOf(restarted, "W1", "0x00b10002")), "act-8");
    EXPECT_EQ(restarted.acceptedActivity(keyOf(restarted, "W1", "0x00b10003")), "act-8");
}
