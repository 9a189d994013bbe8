/*
 * Drives a DiskSpaceWatcher from a made-up source of disk numbers and, in the last test, asks
 * DiskSpace about a real file system. The fixture's fields are what the source hands out: a test
 * changes one, calls onCheckSpace() or checkNow() itself, and counts what the signal spy caught.
 * Polls are called by hand, so the periods given to start() are read back but not waited for.
 */
#include "DiskSpace.h"
#include "DiskSpaceWatcher.h"
#include "TempDir.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A disk whose numbers the test sets.
class FakeDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The source is set through a static call and captures this fixture, so TearDown() has to
        // take it out before the fixture is gone.
        DiskSpace::setSource([this](const QString &path, qint64 &freeBytes, qint64 &totalBytes) {
            // Any other path fails, so a report also shows that the watcher asked for the path it
            // was given.
            if (failing || path != "/media/watch/")
                return false;
            freeBytes = free;
            totalBytes = total;
            return true;
        });
        watcher.setPath("/media/watch/");
    }
    void TearDown() override { DiskSpace::setSource(nullptr); }

    qint64 free = 1000;
    qint64 total = 5000;
    bool failing = false;
    DiskSpaceWatcher watcher;
    QSignalSpy reports { &watcher, &DiskSpaceWatcher::spaceChanged };
};

TEST_F(FakeDisk, startReportsAtOnceEvenWhenUnchanged)
{
    watcher.start(60);
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports.at(0), QList<QVariant>({ "/media/watch/", qlonglong(1000), qlonglong(5000) }));
    watcher.start(60);
    EXPECT_EQ(reports.count(), 2);
    EXPECT_EQ(watcher.getPollTime(), 60);
    watcher.start(5);
    EXPECT_EQ(watcher.getPollTime(), 5);
    EXPECT_EQ(reports.count(), 3);
    watcher.stop();
    watcher.start(5);
    EXPECT_EQ(reports.count(), 4);
}

TEST_F(FakeDisk, onlyChangesAreReported)
{
    watcher.start(60);
    watcher.onCheckSpace();
    watcher.onCheckSpace();
    EXPECT_EQ(reports.count(), 1);
    // Only the total moves here and only the free space below: a change of either number is
    // enough.
    total = 6000;
    watcher.onCheckSpace();
    ASSERT_EQ(reports.count(), 2);
    EXPECT_EQ(reports.at(1).at(2).toLongLong(), 6000);
    free = 10;
    watcher.onCheckSpace();
    EXPECT_EQ(reports.count(), 3);
}

TEST_F(FakeDisk, aReadingNowReportsTheDiskAsItIsAndKeepsThePeriod)
{
    watcher.start(5);
    ASSERT_EQ(reports.count(), 1);
    watcher.checkNow();
    ASSERT_EQ(reports.count(), 2);
    EXPECT_EQ(reports.at(1), reports.at(0));
    free = 400;
    watcher.checkNow();
    ASSERT_EQ(reports.count(), 3);
    EXPECT_EQ(reports.at(2).at(1).toLongLong(), 400);
    EXPECT_EQ(watcher.getPollTime(), 5);
    // What it read is the last number: the next poll reports only a change.
    watcher.onCheckSpace();
    EXPECT_EQ(reports.count(), 3);

    DiskSpaceWatcher unset;
    QSignalSpy unsetReports(&unset, &DiskSpaceWatcher::spaceChanged);
    unset.checkNow();
    EXPECT_EQ(unsetReports.count(), 0);
}

TEST_F(FakeDisk, aFailingQueryIsSilent)
{
    failing = true;
    watcher.start(60);
    watcher.onCheckSpace();
    EXPECT_EQ(reports.count(), 0);
    // No number was read yet, so the first good reading counts as a change.
    failing = false;
    watcher.onCheckSpace();
    EXPECT_EQ(reports.count(), 1);
}

TEST_F(FakeDisk, withoutAPathStartDoesNothing)
{
    DiskSpaceWatcher idle;
    QSignalSpy idleReports(&idle, &DiskSpaceWatcher::spaceChanged);
    idle.start(5);
    EXPECT_EQ(idleReports.count(), 0);
    // The period is refused along with the start.
    EXPECT_NE(idle.getPollTime(), 5);
}

TEST(DiskSpaceQuery, realFileSystemsAndUnknownPaths)
{
    TestSupport::TempDir dir;
    // Outside Latin-1, as a mount path may be.
    const QString odd = dir.filePath(QString::fromUtf8("\xce\xa9mega \xe6\xad\x8c"));
    ASSERT_TRUE(QDir().mkpath(odd));
    qint64 freeBytes = -7;
    qint64 totalBytes = -7;
    ASSERT_TRUE(DiskSpace::space(odd, freeBytes, totalBytes));
    EXPECT_GT(totalBytes, 0);
    EXPECT_GE(freeBytes, 0);
    EXPECT_LE(freeBytes, totalBytes);

    // -7 is no possible size, so finding it again below shows that a failed query leaves both
    // outputs as they were.
    qint64 untouched = -7;
    qint64 alsoUntouched = -7;
    EXPECT_FALSE(DiskSpace::space(dir.filePath("missing/folder"), untouched, alsoUntouched));
    EXPECT_EQ(untouched, -7);
    EXPECT_EQ(alsoUntouched, -7);
    EXPECT_FALSE(DiskSpace::available(dir.filePath("missing"), untouched));
}

} // namespace
