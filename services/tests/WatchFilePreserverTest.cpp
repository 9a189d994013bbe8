/*
 * Takes a WatchFilePreserver through its two phases: startPreserve lists the watch and reads the
 * chosen files into a map, and startRestore writes that map back. One test runs against a
 * simulated watch with a real format in between; the others use a fake session view whose answers
 * can be queued, held, repeated or failed. PreserverSignals records Preserved, Restored and Error
 * in one list, so comparing the list shows order and surplus signals together. What is still
 * outstanding shows in getFiles, because a confirmed write takes its file out of the map.
 */
#include "WatchFilePreserver.h"

#include "FakeSessionView.h"
#include "LogCapture.h"
#include "SimulatedWatch.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

using Request = FakeSessionView::Request;

namespace {

// The two workouts share the prefix 0x0091, so one prefix chooses both. The order of the ids as
// text is also the order of the map's keys, which the expected lists below rely on.
const QString kWorkoutA = QStringLiteral("0x00910000");
const QString kWorkoutB = QStringLiteral("0x00910001");
const QString kSteps = QStringLiteral("0x00b10000");
const QString kSettings = QStringLiteral("0x00850000");

// The preserver's signals in the order they came.
struct PreserverSignals
{
    // The lambdas write to this very object, so a copy of it would record nothing.
    explicit PreserverSignals(WatchFilePreserver& preserver)
    {
        QObject::connect(&preserver, &WatchFilePreserver::Preserved, [this] { events << "Preserved"; });
        QObject::connect(&preserver, &WatchFilePreserver::Restored, [this] { events << "Restored"; });
        QObject::connect(&preserver, &WatchFilePreserver::Error, [this] { events << "Error"; });
    }

    // Returns at once if the event is already in the list, so it cannot be used to wait for a
    // second one of the same name.
    bool waitFor(const QString& event) { return QTest::qWaitFor([&] { return events.contains(event); }, TestSupport::waitBound()); }
    // Lets every queued answer of the fake view arrive.
    void settle() { QCoreApplication::sendPostedEvents(); }

    QStringList events;
};

class WatchFilePreserverFake : public ::testing::Test
{
protected:
    WatchFilePreserverFake()
    {
        // Queued answers arrive only when events are processed, which lets a test look at the
        // state between a request and its answer.
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->putFile(kWorkoutA, "workout A");
        view->putFile(kWorkoutB, "workout B");
        view->putFile(kSteps, "steps");
        view->putFile(kSettings, "settings");
    }

    // Each of these three is built from the one before it, so their order must stay.
    QSharedPointer<FakeSessionView> view { new FakeSessionView };
    WatchFilePreserver preserver { view };
    PreserverSignals events { preserver };
};

} // namespace

TEST(WatchFilePreserverSimulated, workoutsSurviveAFormatOfTheWatch)
{
    TestSupport::SimulatedWatch watch;
    watch.putFile(kWorkoutA, QByteArray(3000, 'a'));
    watch.putFile(kWorkoutB, "second workout");
    watch.putFile(kSteps, "steps of the day");
    // Not covered by either prefix below, so it must be missing after the restore.
    watch.putFile(kSettings, "settings");
    ASSERT_TRUE(watch.plugIn());

    WatchFilePreserver preserver(watch.view);
    PreserverSignals events(preserver);
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    preserver.addFileToPreserve(QStringLiteral("0x00b1"));
    preserver.startPreserve();
    ASSERT_TRUE(events.waitFor("Preserved"));
    // A copy of the map, whose keys come sorted by id.
    const QMap<QString, QByteArray> kept = preserver.getFiles();
    EXPECT_EQ(kept.keys(), (QStringList { kWorkoutA, kWorkoutB, kSteps }));
    EXPECT_EQ(kept.value(kWorkoutA), QByteArray(3000, 'a'));

    bool formatted = false;
    QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionFormatted, [&] { formatted = true; });
    watch.view->onFormat();
    ASSERT_TRUE(QTest::qWaitFor([&] { return formatted; }, TestSupport::waitBound()));
    // Shows that the files found after the restore were written by it and did not simply survive.
    EXPECT_TRUE(watch.fileIds().isEmpty());

    preserver.startRestore();
    ASSERT_TRUE(events.waitFor("Restored"));
    EXPECT_EQ(events.events, (QStringList { "Preserved", "Restored" }));
    EXPECT_EQ(watch.fileIds(), (QStringList { kWorkoutA, kWorkoutB, kSteps }));
    EXPECT_EQ(watch.file(kWorkoutA), QByteArray(3000, 'a'));
    EXPECT_EQ(watch.file(kWorkoutB), "second workout");
    EXPECT_EQ(watch.file(kSteps), "steps of the day");
    // The map is empty once the writes have been confirmed.
    EXPECT_TRUE(preserver.getFiles().isEmpty());
}

TEST_F(WatchFilePreserverFake, withNothingChosenItStillListsAndRestoresAtOnce)
{
    TestSupport::LogCapture log;
    preserver.startPreserve();
    // The listing has been asked for but its answer is still queued, so there is no signal yet.
    EXPECT_EQ(view->requests, QStringList { "list" });
    EXPECT_TRUE(events.events.isEmpty());
    ASSERT_TRUE(events.waitFor("Preserved"));
    EXPECT_TRUE(log.linesOf("WatchFilePreserver::doPreserve").contains("Information|No files to preserve => DONE"));
    // With an empty map Restored is emitted inside the call, without a request and without a wait.
    preserver.startRestore();
    EXPECT_EQ(events.events, (QStringList { "Preserved", "Restored" }));
    EXPECT_EQ(view->requests, QStringList { "list" });
}

namespace {

// read holds the ids expected both as read requests and as keys of the map, so it has to be in
// ascending order.
struct PrefixCase
{
    const char* name;
    QStringList prefixes;
    QStringList read;
};

class WatchFilePreserverPrefix : public WatchFilePreserverFake, public ::testing::WithParamInterface<PrefixCase>
{
};

} // namespace

TEST_P(WatchFilePreserverPrefix, readsEachMatchingFileOnce)
{
    for (const QString& prefix : GetParam().prefixes)
        preserver.addFileToPreserve(prefix);
    preserver.startPreserve();
    ASSERT_TRUE(events.waitFor("Preserved"));
    EXPECT_EQ(view->requestsOf(Request::Read), GetParam().read);
    EXPECT_EQ(preserver.getFiles().keys(), GetParam().read);
    for (const QString& id : GetParam().read)
        EXPECT_EQ(preserver.getFiles().value(id), view->contents.value(id)) << id.toStdString();
}

// "0X0091" finds nothing because the comparison respects case. In twoPrefixesOneFile both 0x0091
// and the full id match workout A, yet it is read once. The names become part of the test names,
// so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Prefixes, WatchFilePreserverPrefix,
    ::testing::Values(PrefixCase { "workoutType", { "0x0091" }, { kWorkoutA, kWorkoutB } },
        PrefixCase { "upperCaseX", { "0X0091" }, {} },
        PrefixCase { "wholeId", { kWorkoutB }, { kWorkoutB } },
        PrefixCase { "twoPrefixesOneFile", { "0x0091", kWorkoutA, "0x00b1" }, { kWorkoutA, kWorkoutB, kSteps } },
        PrefixCase { "noMatch", { "0x0092" }, {} }),
    [](const ::testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

// Contents handed over by the owner win over a matching prefix: workout A is on the watch but is
// not read. The file 0x00f21111 is not on the watch at all and is still written on restore, in its
// place by id.
TEST_F(WatchFilePreserverFake, ownerContentsAreDeliveredUnreadAndWrittenBack)
{
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    preserver.addFileToPreserve(kWorkoutA, "owner's copy");
    preserver.addFileToPreserve(QStringLiteral("0x00f21111"), QByteArray(1, '\x01'));
    preserver.startPreserve();
    ASSERT_TRUE(events.waitFor("Preserved"));
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList { kWorkoutB });
    EXPECT_EQ(preserver.getFiles().value(kWorkoutA), "owner's copy");

    view->requests.clear();
    preserver.startRestore();
    ASSERT_TRUE(events.waitFor("Restored"));
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kWorkoutA, kWorkoutB, "0x00f21111" }));
    EXPECT_EQ(view->contents.value(kWorkoutA), "owner's copy");
    EXPECT_EQ(view->contents.value("0x00f21111"), QByteArray(1, '\x01'));
}

// Empty contents count as none given, so the file is read instead. Unlike a prefix without a
// match, an id added in this way is requested even when the listing does not have it.
TEST_F(WatchFilePreserverFake, emptyOwnerContentsAreReadFromTheWatch)
{
    preserver.addFileToPreserve(kSettings, QByteArray());
    preserver.addFileToPreserve(QStringLiteral("0x00f21111"), QByteArray());
    preserver.startPreserve();
    // Preserved cannot come here, so the queued answers are run by hand instead of being waited
    // for.
    events.settle();
    events.settle();
    EXPECT_EQ(view->requestsOf(Request::Read), (QStringList { kSettings, "0x00f21111" }));
    // The watch has no such file: the read fails and the phase never completes.
    EXPECT_EQ(events.events, QStringList { "Error" });
    // The file that could be read is kept in spite of the error.
    EXPECT_EQ(preserver.getFiles().value(kSettings), "settings");
}

// Workout A is delivered twice while B is held back. Two requests and two deliveries would look
// complete to a plain count, and Preserved would come with B still empty.
TEST_F(WatchFilePreserverFake, aDuplicateDeliveryDoesNotEndTheReadPhase)
{
    view->repeatAnswers(Request::Read, kWorkoutA, 2);
    view->holdRequests(Request::Read, kWorkoutB);
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    preserver.startPreserve();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestsOf(Request::Read).size() == 2; }, TestSupport::waitBound()));
    events.settle();
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_TRUE(preserver.getFiles().value(kWorkoutB).isEmpty());

    // An id that is not in the map neither ends the phase nor raises an error.
    view->deliver(QStringLiteral("0x00920000"), "someone else's read");
    EXPECT_TRUE(events.events.isEmpty());
    // This delivery is made directly, so Preserved must be there when the call returns.
    view->deliver(kWorkoutB, "workout B");
    EXPECT_EQ(events.events, QStringList { "Preserved" });
    EXPECT_EQ(preserver.getFiles().value(kWorkoutB), "workout B");
}

TEST_F(WatchFilePreserverFake, aFailedReadRaisesOneErrorAndLaterOnesOnlyTrace)
{
    TestSupport::LogCapture log;
    view->failRequests(Request::Read, 4, kWorkoutB);
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    preserver.startPreserve();
    ASSERT_TRUE(events.waitFor("Error"));
    events.settle();
    // The first error has been raised already, so neither a general error nor another failed read
    // gives a second signal; both only add a trace line.
    view->fail(9, QString());
    view->fail(4, kWorkoutA);
    EXPECT_EQ(events.events, QStringList { "Error" });
    const QStringList lines = log.linesOf("WatchFilePreserver::onSessionError");
    // One line for the raised error and two for the ignored ones.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Error|Failed to preserve SYSTEST-1: ERROR: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Trace|Already raised error. Ignore: ")) << lines[1].toStdString();
    // What was read is still there for the owner.
    EXPECT_EQ(preserver.getFiles().value(kWorkoutA), "workout A");
    EXPECT_TRUE(preserver.getFiles().value(kWorkoutB).isEmpty());

    // Besides ending the phase, reset clears the mark that an error was raised, so the next one is
    // signalled again.
    preserver.reset();
    view->fail(6, kSettings);
    EXPECT_EQ(events.events, (QStringList { "Error", "Error" }));
}

TEST_F(WatchFilePreserverFake, minorErrorsPassAndOtherErrorsStopTheOwner)
{
    TestSupport::LogCapture log;
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    // Holding the reads keeps the phase open while errors are fed in by hand.
    view->holdRequests(Request::Read);
    preserver.startPreserve();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestsOf(Request::Read).size() == 2; }, TestSupport::waitBound()));
    // Code 22 is written to the log at error level but does not reach the owner as a signal.
    view->fail(22, kWorkoutA);
    EXPECT_TRUE(events.events.isEmpty());
    EXPECT_EQ(log.linesOf("WatchFilePreserver::onSessionError").value(0).left(19), "Error|Ignore error:");
    // A read failure of a file outside the map is an ordinary session error.
    view->fail(4, kSteps);
    // The log text tells the two kinds apart: a file being preserved gives "Failed to preserve",
    // any other error "Session Error".
    EXPECT_EQ(events.events, QStringList { "Error" });
    EXPECT_TRUE(log.linesOf("WatchFilePreserver::onSessionError").value(1).startsWith("Error|Session Error: "));
}

TEST_F(WatchFilePreserverFake, aFailedWriteRaisesErrorAndTheRestoreNeverEnds)
{
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    preserver.startPreserve();
    ASSERT_TRUE(events.waitFor("Preserved"));
    view->failRequests(Request::Write, 5, kWorkoutA);
    preserver.startRestore();
    ASSERT_TRUE(events.waitFor("Error"));
    events.settle();
    EXPECT_EQ(events.events, (QStringList { "Preserved", "Error" }));
    // Workout B was confirmed and left the map; A failed and stays, which keeps the restore open.
    EXPECT_EQ(preserver.getFiles().keys(), QStringList { kWorkoutA });
    // A repeated confirmation, or one of another file, changes nothing.
    view->confirmWrite(kWorkoutB);
    view->confirmWrite(kSettings);
    EXPECT_EQ(preserver.getFiles().keys(), QStringList { kWorkoutA });
    // A late confirmation of the failed file empties the map, so Restored still follows the
    // earlier Error.
    view->confirmWrite(kWorkoutA);
    EXPECT_EQ(events.events, (QStringList { "Preserved", "Error", "Restored" }));
}

// Disconnections are not silenced as repeated errors are. The four signals come from the unplug
// while idle, the one during the phase, the failed read after it, and the last unplug, which comes
// although an error has been raised by then.
TEST_F(WatchFilePreserverFake, everyDisconnectionEmitsError)
{
    view->unplug();
    EXPECT_EQ(events.events, QStringList { "Error" });
    preserver.addFileToPreserve(QStringLiteral("0x0091"));
    view->holdRequests(Request::Read);
    preserver.startPreserve();
    view->unplug();
    view->fail(4, kWorkoutA);
    view->unplug();
    EXPECT_EQ(events.events, (QStringList { "Error", "Error", "Error", "Error" }));
}

TEST_F(WatchFilePreserverFake, resetEndsThePhaseAndKeepsThePrefixes)
{
    preserver.addFileToPreserve(QStringLiteral("0x00b1"));
    view->holdRequests(Request::List);
    preserver.startPreserve();
    // While the listing is outstanding, neither a second start nor a restore does anything, so
    // there is a single list request.
    preserver.startPreserve();
    preserver.startRestore();
    EXPECT_EQ(view->requests, QStringList { "list" });

    // A listing that comes after the reset starts nothing.
    preserver.reset();
    view->announceFiles();
    events.settle();
    EXPECT_EQ(view->requests, QStringList { "list" });
    EXPECT_TRUE(events.events.isEmpty());

    // Reads are now answered inside the request, so the whole phase runs within announceFiles and
    // Preserved is there without turning the event loop.
    view->setAnswering(FakeSessionView::Answering::AtOnce);
    view->holdRequests(Request::List);
    view->requests.clear();
    preserver.startPreserve();
    view->announceFiles();
    ASSERT_EQ(events.events, QStringList { "Preserved" });
    // The steps file is read although its prefix was added before the reset, so the prefixes
    // outlast it.
    EXPECT_EQ(view->requests, (QStringList { "list", "read " + kSteps }));
    EXPECT_EQ(preserver.getFiles().value(kSteps), "steps");
}
