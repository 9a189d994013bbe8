/*
 * Checks how the store notes uploaded steps and workouts in a text file in the watch's folder, and
 * how it answers from that record later. A second store opened over the same root plays the next
 * run: it can know an upload only from what reached the disk. Other tests write the record by hand
 * before the store is built, to give it a full, damaged or linked one. The helpers below produce
 * entries in the record's own format, so expected file contents can be compared byte for byte.
 */
#include "StoreTestSupport.h"
#include "UploadedRecord_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace {

using Key = PendingUploadsStore::Key;

// The record's name in the watch folder.
const QString kRecord = QStringLiteral(".uploaded");

// One sound entry: the id, a space, the SHA-256 of the bytes as 64 hex digits and a newline, which
// makes 76 bytes for a ten-character id.
QByteArray line(const QString &fileId, const QByteArray &bytes)
{
    return fileId.toLatin1() + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '\n';
}

QByteArray stepBytes(int i)
{
    return "steps " + QByteArray::number(i);
}

// The number fills four hex digits, so stepId(10) is "0x00b1000a"; the ids stay distinct and of
// equal length up to 65535.
QString stepId(int i)
{
    return QStringLiteral("0x00b1%1").arg(i, 4, 16, QLatin1Char('0'));
}

} // namespace

// A file taken out after its upload is known by its id and bytes, in this run and the next,
// while a reused id with other bytes is a file of its own.
TEST_F(StoreTest, anUploadedActivityIsKnownByItsIdAndBytesAlsoAfterARestart)
{
    {
        // The block destroys this store before the next one opens the same folder.
        PendingUploadsStore store(root);
        const Key step = store.addFile(file("W1", "0x00b10003", "steps"));
        const Key workout = store.addFile(file("W1", "0x00910004", "workout"));
        ASSERT_TRUE(store.removeUploaded(step));
        PendingUploadsStore::File removed;
        ASSERT_TRUE(store.removeUploaded(workout, &removed));
        EXPECT_EQ(removed.fileId, "0x00910004");
        EXPECT_TRUE(store.getKeys().isEmpty());
        EXPECT_TRUE(store.wasUploaded("W1", "0x00b10003", "steps"));
        EXPECT_TRUE(log.linesOf("PendingUploadsStore::removeFile").size() == 2);
    }
    EXPECT_EQ(namesIn("W1"), QStringList { kRecord });

    const PendingUploadsStore restarted(root);
    // Both id and bytes have to match, the id without regard to case, and the record counts for
    // its own watch alone. The last probe's MUID would lead out of the root as a path, and it is
    // answered with false.
    const struct
    {
        const char *name;
        QString muid;
        QString fileId;
        QByteArray bytes;
        bool uploaded;
    } probes[] = {
        { "step", "W1", "0x00b10003", "steps", true },
        { "workout", "W1", "0x00910004", "workout", true },
        { "id in capitals", "W1", "0x00B10003", "steps", true },
        { "reused id, other bytes", "W1", "0x00b10003", "steps of another day", false },
        { "same bytes, other id", "W1", "0x00b10005", "steps", false },
        { "other watch", "W2", "0x00b10003", "steps", false },
        { "MUID unfit for a folder", "../W1", "0x00b10003", "steps", false },
    };
    for (const auto &probe : probes)
        EXPECT_EQ(restarted.wasUploaded(probe.muid, probe.fileId, probe.bytes), probe.uploaded) << probe.name;
}

TEST_F(StoreTest, onlyUploadedStepAndWorkoutFilesAreNoted)
{
    PendingUploadsStore store(root);
    // Two ways to stay out of the record: a settings file is removed as uploaded but is neither
    // step nor workout, and a step is taken out by removeFile, which says nothing of an upload. No
    // record file is even created.
    const Key settings = store.addFile(file("W1", "0x00020001", "settings"));
    const Key dropped = store.addFile(file("W1", "0x00b10001", "steps"));
    ASSERT_TRUE(store.removeUploaded(settings));
    ASSERT_TRUE(store.removeFile(dropped));
    EXPECT_FALSE(store.wasUploaded("W1", "0x00020001", "settings"));
    EXPECT_FALSE(store.wasUploaded("W1", "0x00b10001", "steps"));
    EXPECT_TRUE(namesIn("W1").isEmpty());
    EXPECT_FALSE(store.removeUploaded(99));
}

TEST_F(StoreTest, theRecordKeepsItsNewestEntriesOnceItHasGrownToTwiceThat)
{
    const int kept = UploadedRecord::kKept;
    QByteArray full;
    // Twice kKept lines is the most the record holds before it is rewritten. Were kKept 3, it
    // would start with entries 0 to 5; adding entry 6 makes seven lines, and the rewrite leaves 4,
    // 5 and 6, that is kept + 1 to 2 * kept.
    for (int i = 0; i < 2 * kept; ++i)
        full += line(stepId(i), stepBytes(i));
    put("W1/" + kRecord, full);

    PendingUploadsStore store(root);
    // Grown by one line more than it may hold: written again with the newest.
    ASSERT_TRUE(store.removeUploaded(store.addFile(file("W1", stepId(2 * kept), stepBytes(2 * kept)))));
    const QByteArray text = contents("W1/" + kRecord);
    EXPECT_EQ(text.count('\n'), kept);
    EXPECT_TRUE(text.startsWith(line(stepId(kept + 1), stepBytes(kept + 1))));
    EXPECT_TRUE(text.endsWith(line(stepId(2 * kept), stepBytes(2 * kept))));
    // The rewrite leaves no temporary file beside the record.
    EXPECT_EQ(namesIn("W1"), QStringList { kRecord });

    const PendingUploadsStore restarted(root);
    EXPECT_FALSE(restarted.wasUploaded("W1", stepId(kept), stepBytes(kept)));
    EXPECT_TRUE(restarted.wasUploaded("W1", stepId(kept + 1), stepBytes(kept + 1)));
    EXPECT_TRUE(restarted.wasUploaded("W1", stepId(2 * kept), stepBytes(2 * kept)));
}

// A kill in the middle of an append leaves half a line; a hand-edited file may hold anything.
TEST_F(StoreTest, aTornOrForeignLineIsDroppedAndTheNextEntryStartsALineOfItsOwn)
{
    const QByteArray sound = line("0x00b10001", "first");
    // Thirty bytes are the id, the space and 19 of the 64 hex digits, with no newline, so a plain
    // append would run into this line.
    const QByteArray torn = line("0x00b10002", "second").left(30);
    put("W1/" + kRecord, "not an entry\n" + sound + sound + torn);

    {
        PendingUploadsStore store(root);
        EXPECT_TRUE(store.wasUploaded("W1", "0x00b10001", "first"));
        EXPECT_FALSE(store.wasUploaded("W1", "0x00b10002", "second"));
        ASSERT_TRUE(store.removeUploaded(store.addFile(file("W1", "0x00b10003", "third"))));
    }
    // The foreign line, the torn one and the second copy of the sound entry are all gone, so the
    // file was rewritten and not just appended to.
    EXPECT_EQ(contents("W1/" + kRecord), sound + line("0x00b10003", "third"));
    const PendingUploadsStore restarted(root);
    EXPECT_TRUE(restarted.wasUploaded("W1", "0x00b10001", "first"));
    EXPECT_TRUE(restarted.wasUploaded("W1", "0x00b10003", "third"));
    EXPECT_FALSE(restarted.wasUploaded("W1", "0x00b10002", "second"));
}

// The record is not followed out of the watch folder.
TEST_F(StoreTest, aRecordThatIsALinkIsNeitherReadNorWritten)
{
    // The target holds a valid entry for the very file asked about below, so following the link
    // would turn the answer to true.
    const QString outside = put("outside", line("0x00b10001", "first"));
    QDir().mkpath(root + "/W1");
    ASSERT_TRUE(QFile::link(outside, root + "/W1/" + kRecord));
    PendingUploadsStore store(root);
    EXPECT_FALSE(store.wasUploaded("W1", "0x00b10001", "first"));
    // The removal succeeds although its note cannot be written; the unchanged target shows that
    // nothing went through the link.
    ASSERT_TRUE(store.removeUploaded(store.addFile(file("W1", "0x00b10002", "second"))));
    EXPECT_EQ(contents("outside"), line("0x00b10001", "first"));
}
