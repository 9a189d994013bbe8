#include "FileWriteProgressMonitor.h"

#include "FakeSessionView.h"
#include "FitnessFileInfo.h"
#include "SimulatedWatch.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QTest>

namespace {

const QString kFile = QStringLiteral("0x00b00001");

struct WriteCase
{
    const char* name;
    QString id;
    quint64 size;
    quint64 transferred;
    unsigned percent;
};

class FileWriteProgressMonitorTable : public ::testing::TestWithParam<WriteCase>
{
};

FitnessFile writing(const QString& id, quint64 size, quint64 transferred)
{
    FitnessFile file(id, size);
    file.mWriteRequests = 1;
    file.mWriteProgress = transferred;
    return file;
}

} // namespace

TEST_P(FileWriteProgressMonitorTable, countsEveryPassOfTheWrite)
{
    const WriteCase& c = GetParam();
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->files.insert(c.id, writing(c.id, c.size, c.transferred));
    FileWriteProgressMonitor monitor(view, c.id, 1000, nullptr);
    EXPECT_EQ(monitor.progressPercent(), c.percent);
}

INSTANTIATE_TEST_SUITE_P(Writes, FileWriteProgressMonitorTable,
    ::testing::Values(WriteCase { "halfOfAVerifiedWrite", kFile, 1000, 1000, 50 },
        WriteCase { "golfPayloadHasThreePasses", QString::fromStdString(FitnessFileInfo::getGolfPayloadName()), 1000, 1000, 33 },
        WriteCase { "readBackDone", kFile, 1000, 2000, 100 },
        WriteCase { "beyondTheTarget", kFile, 1000, 2500, 100 },
        WriteCase { "emptyFile", kFile, 0, 0, 0 },
        WriteCase { "notInTheTable", QStringLiteral("0x00b00002"), 0, 0, 0 }),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(FileWriteProgressMonitor, completesOnlyOnItsOwnConfirmation)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->files.insert(kFile, writing(kFile, 1000, 1000));
    FileWriteProgressMonitor monitor(view, kFile, 1000, nullptr);
    EXPECT_EQ(monitor.progressPercent(), 50u);
    view->confirmWrite(QStringLiteral("0x00b00002"));
    view->confirmWrite(kFile.toUpper().replace("0X", "0x"));
    view->confirmWrite(QStringLiteral("0X00B00001"));
    EXPECT_EQ(monitor.progressPercent(), 50u);
    view->confirmWrite(kFile);
    EXPECT_EQ(monitor.progressPercent(), 100u);
    // The table forgets the write; the reported value stays.
    view->files.clear();
    EXPECT_EQ(monitor.progressPercent(), 100u);
}

TEST(FileWriteProgressMonitor, keepsItsLastValueWhenTheViewGoes)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    view->files.insert(kFile, writing(kFile, 1000, 1000));
    FileWriteProgressMonitor monitor(view, kFile, 1000, nullptr);
    EXPECT_EQ(monitor.progressPercent(), 50u);
    QWeakPointer<IFilteredSessionManager> gone = view;
    view.reset();
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(monitor.progressPercent(), 50u);
    EXPECT_EQ(monitor.currentProgressPercent(), 50);
}

TEST(FileWriteProgressMonitor, madeAfterTheViewIsGoneStaysAtZero)
{
    QWeakPointer<IFilteredSessionManager> gone;
    {
        QSharedPointer<FakeSessionView> view(new FakeSessionView);
        view->files.insert(kFile, writing(kFile, 1000, 2000));
        gone = view;
    }
    FileWriteProgressMonitor monitor(gone, kFile, 1000, nullptr);
    EXPECT_EQ(monitor.progressPercent(), 0u);
    EXPECT_EQ(monitor.progressPercent(), 0u);
}

TEST(FileWriteProgressMonitorSimulated, aRealWriteEndsAtOneHundred)
{
    TestSupport::SimulatedWatch watch;
    ASSERT_TRUE(watch.plugIn());
    FileWriteProgressMonitor monitor(watch.view, kFile, 2000, nullptr);
    bool written = false;
    QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionWroteFile,
        [&](const QString& id) { written = written || id == kFile; });
    const QByteArray bytes(20000, 'g');
    watch.view->onWriteFile(kFile, bytes);
    unsigned last = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const unsigned now = monitor.progressPercent();
            EXPECT_GE(now, last);
            last = now;
            return written;
        },
        TestSupport::waitBound()));
    EXPECT_EQ(monitor.progressPercent(), 100u);
    EXPECT_EQ(watch.file(kFile), bytes);
}
