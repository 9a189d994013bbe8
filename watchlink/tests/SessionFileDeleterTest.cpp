/*
 * Runs a SessionFileDeleter against a fake session view and checks which deletions it requests and
 * when it ends a batch. A test fills the batch with add or addFilesToDelete, calls start, then
 * plays the watch's answers through confirm and fail. The fixture collects the done signals in
 * results: an empty list means the batch is still open, true that its deletions were confirmed,
 * false that one failed. Files must go in before start, because an open batch takes no more.
 */
#include "SessionFileDeleter.h"

#include "FakeSessionView.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QVector>

namespace {

class SessionFileDeleterTest : public ::testing::Test
{
protected:
    SessionFileDeleterTest()
        : view(new FakeSessionView)
        , deleter(view)
    {
        // Connected without a context object, the lambda runs inside the emit, so results is up to
        // date as soon as confirm, fail or start returns.
        QObject::connect(&deleter, &SessionFileDeleter::done, [this](bool ok) { results << ok; });
    }

    void confirm(const QString& id) { view->confirmDelete(id); }
    void fail(int code, const QString& id) { view->fail(code, id); }
    QStringList deletes() const { return view->requestsOf(FakeSessionView::Request::Delete); }

    // Declared before deleter because members are built in this order and deleter's constructor
    // takes the view.
    QSharedPointer<FakeSessionView> view;
    SessionFileDeleter deleter;
    QVector<bool> results;
};

} // namespace

TEST_F(SessionFileDeleterTest, emptyStartIsDoneAtOnce)
{
    deleter.start();
    EXPECT_EQ(results, QVector<bool>{true});
    EXPECT_TRUE(deletes().isEmpty());
}

TEST_F(SessionFileDeleterTest, idsDifferingOnlyInCaseMakeOneDeletion)
{
    deleter.add(FitnessFile(QStringLiteral("0x00B10000"), 1));
    deleter.add(FitnessFile(QStringLiteral("0x00b10000"), 1));
    deleter.start();
    EXPECT_EQ(deletes(), QStringList{"0x00b10000"});
    EXPECT_TRUE(results.isEmpty());
    // The request went out in lower case; the answer matches it in any case, even with a capital X
    // in the prefix.
    confirm(QStringLiteral("0X00B10000"));
    EXPECT_EQ(results, QVector<bool>{true});
}

struct SelectionCase
{
    const char* include;
    const char* exclude;
    QStringList expected;
};

class SessionFileDeleterSelection : public SessionFileDeleterTest,
                                    public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(SessionFileDeleterSelection, selectsListedFilesByIncludeAndExclude)
{
    // Given out of order, 0x00b10001 before 0x00b10000, while the requests are expected in
    // ascending order.
    view->setFiles({"0x00b10001", "0x00b10000", "0x00b1ffff", "0x00910000"});
    deleter.addFilesToDelete(GetParam().include, GetParam().exclude);
    deleter.start();
    EXPECT_EQ(deletes(), GetParam().expected);
}

// In the first row 0x00B1 takes in three of the four files whatever their case, and the exclusion
// drops 0x00b1ffff, which leaves two. In the last row nothing matches, so nothing is requested.
INSTANTIATE_TEST_SUITE_P(Selections, SessionFileDeleterSelection,
    ::testing::Values(SelectionCase{"0x00B1", "0x00B1FFFF", {"0x00b10000", "0x00b10001"}},
        SelectionCase{"0x00b1", "", {"0x00b10000", "0x00b10001", "0x00b1ffff"}},
        SelectionCase{"0x0092", "", {}}));

TEST_F(SessionFileDeleterTest, outsideAndRepeatedConfirmationsCountNothing)
{
    view->setFiles({"0x00b10000", "0x00b10001"});
    deleter.addFilesToDelete(QStringLiteral("0x00b1"), QString());
    deleter.start();
    // Two deletions are open. This id is not in the batch and the repeated one is already settled,
    // so counting answers alone would end the batch too early.
    confirm(QStringLiteral("0x00910000"));
    confirm(QStringLiteral("0x00b10000"));
    confirm(QStringLiteral("0x00b10000"));
    EXPECT_TRUE(results.isEmpty());
    confirm(QStringLiteral("0x00b10001"));
    EXPECT_EQ(results, QVector<bool>{true});
}

TEST_F(SessionFileDeleterTest, minorErrorIsIgnoredAndDeleteFailureEndsTheBatch)
{
    view->setFiles({"0x00b10000", "0x00b10001"});
    deleter.addFilesToDelete(QStringLiteral("0x00b1"), QString());
    deleter.start();
    // None of these three ends the batch: code 22 does not even for a file of the batch, code 6
    // here names a file outside it, and code 1 names no file.
    fail(22, QStringLiteral("0x00b10000"));
    fail(6, QStringLiteral("0x00910000"));
    fail(1, QString());
    EXPECT_TRUE(results.isEmpty());
    fail(6, QStringLiteral("0x00B10000"));
    EXPECT_EQ(results, QVector<bool>{false});
    // The batch is over, so late answers for its other file must not add a second done.
    confirm(QStringLiteral("0x00b10001"));
    fail(6, QStringLiteral("0x00b10001"));
    EXPECT_EQ(results, QVector<bool>{false});
}

TEST_F(SessionFileDeleterTest, failureAfterConfirmationStillFails)
{
    deleter.add(FitnessFile(QStringLiteral("0x00b10000"), 1));
    deleter.add(FitnessFile(QStringLiteral("0x00b10001"), 1));
    deleter.start();
    confirm(QStringLiteral("0x00b10000"));
    // This file is already confirmed, but the batch is still open for 0x00b10001, so the error
    // still decides the result.
    fail(6, QStringLiteral("0x00b10000"));
    EXPECT_EQ(results, QVector<bool>{false});
}

TEST_F(SessionFileDeleterTest, addAndStartDuringABatchChangeNothing)
{
    deleter.add(FitnessFile(QStringLiteral("0x00b10000"), 1));
    deleter.start();
    // Between start and done the batch is fixed: neither a single file nor a selection joins it,
    // and a second start requests nothing again.
    deleter.add(FitnessFile(QStringLiteral("0x00b10001"), 1));
    view->setFiles({"0x00b10002"});
    deleter.addFilesToDelete(QStringLiteral("0x00b1"), QString());
    deleter.start();
    EXPECT_EQ(deletes(), QStringList{"0x00b10000"});
    confirm(QStringLiteral("0x00b10000"));
    EXPECT_EQ(results, QVector<bool>{true});
}

TEST_F(SessionFileDeleterTest, runsAFreshBatchAfterDone)
{
    deleter.add(FitnessFile(QStringLiteral("0x00b10000"), 1));
    deleter.start();
    fail(6, QStringLiteral("0x00b10000"));
    // The fake view keeps its requests across batches; clearing them leaves only the second batch
    // for deletes to return.
    view->requests.clear();
    view->setFiles({"0x00b10001"});
    deleter.addFilesToDelete(QStringLiteral("0x00b10001"), QString());
    deleter.start();
    EXPECT_EQ(deletes(), QStringList{"0x00b10001"});
    // This id belongs to the batch that failed and must not count towards the new one.
    confirm(QStringLiteral("0x00b10000"));
    confirm(QStringLiteral("0x00b10001"));
    EXPECT_EQ(results, (QVector<bool>{false, true}));
}

TEST_F(SessionFileDeleterTest, failureAnsweredWhileRequestingEndsTheBatchOnce)
{
    // A watch without a session answers each deletion at once with code 24.
    view->setAnswering(FakeSessionView::Answering::AtOnce);
    // The first failure arrives while start is still sending. Start goes on to request the second
    // file, and that failure adds no further done.
    view->failRequests(FakeSessionView::Request::Delete, 24);
    deleter.add(FitnessFile(QStringLiteral("0x00b10000"), 1));
    deleter.add(FitnessFile(QStringLiteral("0x00b10001"), 1));
    deleter.start();
    EXPECT_EQ(results, QVector<bool>{false});
    EXPECT_EQ(deletes(), (QStringList{"0x00b10000", "0x00b10001"}));
}
