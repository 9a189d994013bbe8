/*
 * Runs VolumeHelper against real directories and, where the process may mount, real tmpfs volumes.
 * Each test attaches signal spies, makes one call and counts the signals straight afterwards
 * without running an event loop, so the result must be emitted before the call returns. The tests
 * that mount must also leave nothing mounted, whatever the helper did.
 */
#include "VolumeHelper.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <QFile>
#include <QSignalSpy>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

TEST(VolumeHelper, ejectOfAPathThatIsNoMountLogsTheKernelsErrorAndFails)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath("not-a-mount");
    dir.write("not-a-mount/file", "x");
    // EINVAL as root, EPERM as a user: whatever the kernel says here.
    ASSERT_NE(::umount(path.toUtf8().constData()), 0);
    // Saved at once, since any later library call may overwrite errno.
    const int expectedErrno = errno;

    TestSupport::LogCapture log;
    VolumeHelper helper;
    // The spies must exist before eject() runs, as they record only what is emitted after they
    // connect.
    QSignalSpy done(&helper, &VolumeHelper::ejectDone);
    QSignalSpy failed(&helper, &VolumeHelper::ejectFailed);
    helper.eject(path);

    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.at(0).at(0).toBool());
    // The reason comes first, so that whoever shows the failure knows why.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), expectedErrno);
    EXPECT_EQ(log.lines(),
        QStringList({ QStringLiteral("|0|Error|VolumeHelper::eject|Umount failed: %1 (errno=%2)")
                          .arg(path)
                          .arg(expectedErrno) }));
    EXPECT_TRUE(dir.exists("not-a-mount/file"));
}

TEST(VolumeHelper, ejectOfAMountedVolumeSucceeds)
{
    TestSupport::TempDir dir;
    dir.write("volume/.keep", "");
    const QByteArray path = dir.filePath("volume").toUtf8();
    if (::mount("orvane-test", path.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs may be mounted here";

    VolumeHelper helper;
    QSignalSpy done(&helper, &VolumeHelper::ejectDone);
    QSignalSpy failed(&helper, &VolumeHelper::ejectFailed);
    helper.eject(QString::fromUtf8(path));
    ASSERT_EQ(done.count(), 1);
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(failed.count(), 0);
    // Unmounts by hand if the eject failed, so that no tmpfs stays on the temporary directory.
    if (!done.at(0).at(0).toBool())
        ::umount(path.constData());
    // The tmpfs hid this file while mounted; seeing it again shows that the volume is really gone.
    EXPECT_TRUE(dir.exists("volume/.keep"));
}

TEST(VolumeHelper, aVolumeWithAFileOpenOnItIsBusyAndStaysMounted)
{
    TestSupport::TempDir dir;
    dir.write("volume/.keep", "");
    const QByteArray path = dir.filePath("volume").toUtf8();
    if (::mount("orvane-test", path.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs may be mounted here";
    // An open file on the volume makes a plain umount fail with EBUSY.
    QFile open(dir.filePath("volume/playing.mp3"));
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));

    VolumeHelper helper;
    QSignalSpy done(&helper, &VolumeHelper::ejectDone);
    QSignalSpy failed(&helper, &VolumeHelper::ejectFailed);
    helper.eject(QString::fromUtf8(path));
    open.close();
    // Success here proves the volume was still mounted, and also cleans up. It needs the file
    // closed first, and it comes before the ASSERT lines because a failing one would leave the
    // test with the volume mounted.
    const bool stillMounted = ::umount(path.constData()) == 0;
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.at(0).at(0).toBool());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toInt(), EBUSY);
    EXPECT_TRUE(stillMounted);
}

TEST(VolumeHelper, eraseAlwaysFailsOnce)
{
    TestSupport::TempDir dir;
    dir.write("volume/file", "x");
    VolumeHelper helper;
    QSignalSpy done(&helper, &VolumeHelper::eraseDone);
    QSignalSpy ejected(&helper, &VolumeHelper::ejectDone);
    // The one report must be a failure, with no eject as a side effect and the file left in place.
    helper.erase(dir.filePath("volume"));
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_EQ(ejected.count(), 0);
    EXPECT_TRUE(dir.exists("volume/file"));
}

} // namespace
