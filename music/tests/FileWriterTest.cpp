/*
 * Copies files through FileWriter in blocks and checks the signals, the name the data stands under
 * and what is left after a failure. The first block is handled inside start() and later ones from
 * the event loop, so short copies are checked straight after start() and long ones need a wait or
 * processEvents(). Until it is complete a copy lives under FileWriter::partialName(), and
 * destroying the writer removes an unfinished one.
 */
#include "FileReader.h"
#include "FileWriter.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

const int kWait = TestSupport::waitBound();
const unsigned long kBlock = 1024000;

// The i / 4096 term keeps blocks from looking alike: i * 7 alone repeats after 256 bytes, and a
// block is 4000 times that. With it the blocks of 1024000 bytes start with 0, 250 and 244, so a
// repeated or swapped block shows.
QByteArray bytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    char *raw = data.data();
    for (int i = 0; i < size; ++i)
        raw[i] = char((i * 7 + i / 4096) & 0xff);
    return data;
}

class BlockCopy : public ::testing::Test
{
protected:
    void start(const QString &source, unsigned long block = kBlock)
    {
        writer->start(destination, new FileReader(source), block);
    }
    QList<int> percents() const
    {
        QList<int> result;
        for (const QList<QVariant> &args : blocks)
            result.append(args.at(0).toInt());
        return result;
    }

    TestSupport::TempDir dir;
    const QString destination = dir.filePath("out/track.mp3");
    // Held by pointer so that a test can destroy the writer early with reset(); the spies keep
    // their counts.
    std::unique_ptr<FileWriter> writer { new FileWriter };
    QSignalSpy blocks { writer.get(), &FileWriter::blockWritten };
    QSignalSpy written { writer.get(), &FileWriter::fileWritten };
    QSignalSpy errors { writer.get(), &FileWriter::fileError };

    void SetUp() override { QDir().mkpath(dir.filePath("out")); }
};

TEST_F(BlockCopy, emptySourceIsWrittenInsideStart)
{
    start(dir.write("empty.mp3", ""));
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).toString(), destination);
    EXPECT_EQ(blocks.count(), 0);
    EXPECT_TRUE(QFileInfo(destination).isFile());
    EXPECT_EQ(QFileInfo(destination).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(FileWriter::partialName(destination)));
}

TEST_F(BlockCopy, oneExactBlockGivesNoBlockReport)
{
    const QByteArray data = bytes(int(kBlock));
    start(dir.write("one.mp3", data));
    EXPECT_EQ(written.count(), 1);
    // The block that ends the file is announced by fileWritten alone, even when it is exactly
    // full.
    EXPECT_EQ(blocks.count(), 0);
    EXPECT_EQ(dir.read("out/track.mp3"), data);
}

TEST_F(BlockCopy, blocksGoOnePerLoopTurnWithTheirPercentages)
{
    const QByteArray data = bytes(2500000);
    start(dir.write("long.mp3", data));
    // 1024000 of 2500000 bytes are 40.96 percent, cut to 40; after the second block 81.92 gives
    // 81. The last 452000 bytes bring fileWritten instead.
    EXPECT_EQ(percents(), QList<int>({ 40 }));
    EXPECT_EQ(written.count(), 0);
    // Under its real name only once complete.
    EXPECT_FALSE(QFileInfo::exists(destination));
    ASSERT_TRUE(written.wait(kWait));
    EXPECT_EQ(percents(), QList<int>({ 40, 81 }));
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(dir.read("out/track.mp3"), data);
    EXPECT_FALSE(QFileInfo::exists(FileWriter::partialName(destination)));
}

TEST_F(BlockCopy, aCompleteCopyReplacesAnOlderTrack)
{
    dir.write("out/track.mp3", "an older track");
    start(dir.write("new.mp3", "new"));
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(dir.read("out/track.mp3"), "new");
}

TEST_F(BlockCopy, aMissingSourceFailsInsideStartWithNothingUnderTheName)
{
    start(dir.filePath("missing.mp3"));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "FileWriter: Error from FileReader");
    EXPECT_EQ(written.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(destination));
    writer.reset();
    EXPECT_FALSE(QFileInfo::exists(FileWriter::partialName(destination)));
}

TEST_F(BlockCopy, anUncreatableDestinationFails)
{
    writer->start(dir.filePath("absent/track.mp3"), new FileReader(dir.write("a.mp3", "a")), kBlock);
    ASSERT_EQ(errors.count(), 1);
    const QString message = errors.at(0).at(0).toString();
    // The number after "Error" depends on the system, so only the text before it is compared.
    EXPECT_TRUE(message.startsWith("FileWriter failed to create: " + dir.filePath("absent/track.mp3") + " (Error ")) << message.toStdString();
}

TEST_F(BlockCopy, cancelBetweenBlocksStopsEverySignal)
{
    start(dir.write("long.mp3", bytes(2500000)));
    ASSERT_EQ(blocks.count(), 1);
    writer->cancel();
    // The copy's next block was queued before the cancel: it must do nothing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(blocks.count(), 1);
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(destination));
    // The partly written file stays for the caller; an unfinished copy's goes with the writer.
    EXPECT_TRUE(QFileInfo::exists(FileWriter::partialName(destination)));
    writer.reset();
    EXPECT_FALSE(QFileInfo::exists(FileWriter::partialName(destination)));
}

TEST_F(BlockCopy, aSourceShrinkingMidCopyFailsOnce)
{
    const QString source = dir.write("shrinking.mp3", bytes(2500000));
    start(source);
    ASSERT_EQ(blocks.count(), 1);
    // Cut to just the first block, so the next read starts at the end of the file with 1476000
    // bytes still due.
    ASSERT_TRUE(QFile::resize(source, qint64(kBlock)));
    ASSERT_TRUE(errors.wait(kWait));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "FileWriter: Error from FileReader");
    EXPECT_EQ(written.count(), 0);
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(BlockCopy, aLinkLeftInThePartialFilesPlaceIsNotWrittenThrough)
{
    // Every write to /dev/full fails for lack of space, so a copy written through the link could
    // not succeed.
    ASSERT_TRUE(QFile::link("/dev/full", FileWriter::partialName(destination)));
    start(dir.write("a.mp3", "audio"));
    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(dir.read("out/track.mp3"), "audio");
}

TEST(FileReading, devicesAndFifosAreUnreadable)
{
    TestSupport::TempDir dir;
    ASSERT_TRUE(QFile::link("/dev/full", dir.filePath("full.mp3")));
    FileReader device(dir.filePath("full.mp3"));
    EXPECT_EQ(device.size(), -1);
    QByteArray data;
    // /dev/full gives endless zeros when read, so -1 means refused and not end of file.
    EXPECT_EQ(device.read(data, 10), -1);

    FileReader regular(dir.write("a.mp3", "abcdef"));
    EXPECT_EQ(regular.size(), 6);
    EXPECT_EQ(regular.read(data, 4), 4);
    EXPECT_EQ(data, "abcd");
    // Only two bytes are left, and they replace the buffer's old content instead of being
    // appended.
    EXPECT_EQ(regular.read(data, 4), 2);
    EXPECT_EQ(data, "ef");
}

} // namespace
