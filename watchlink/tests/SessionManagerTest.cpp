/*
 * Checks how a SessionManager turns requests and session results into state and signals, and how
 * it shuts down. The fixture tests put requests in through the on... methods and results through
 * the Session... methods, with a ReportingSession as sender, then compare the text lines of the
 * signal recorder. The ephemeris tests find the pending re-check among the manager's children and
 * mostly fire it by hand. The teardown tests plug in simulated watches served from a temporary
 * folder, delete the manager while results are under way and count signals that come too late.
 * Re-check delays and the session end bound are static, so a test that changes them has to put
 * them back.
 */
#include "SessionManager.h"

#include "CallCheckEphemeris.h"
#include "LogCapture.h"
#include "PostedEvents.h"
#include "ReportingSession.h"
#include "SessionMetaTypes.h"
#include "SessionSignalRecorder.h"
#include "TempDir.h"
#include "TestPrinters.h"
#include "WatchFile.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>

namespace {

const std::wstring kWatch = L"WATCH-A";
// Built from kWatch, which must stay above it: globals of one file are initialized in the order
// they are written.
const SessionID kId(kWatch);

DeviceDetails device(const std::wstring& serial)
{
    // Only the serial number is filled in. The connection kind keeps its default, for which the
    // manager reports that it has no connection.
    DeviceDetails details;
    details.serialNumber = serial;
    return details;
}

// An entry of a listing: number and size, no content. The manager makes the id from the number, so
// 0x10100 becomes 0x00010100.
WatchFile listedFile(uint32_t number, uint32_t size)
{
    WatchFile file;
    file.mNumber = number;
    file.mSize = size;
    return file;
}

WatchFile readFile(const QByteArray& bytes)
{
    // Only the content is set, since the file's id travels beside it in the SessionFileRead call.
    WatchFile file;
    file.mData = bytes;
    return file;
}

class SessionManagerTest : public ::testing::Test
{
protected:
    SessionManagerTest()
        : manager(new SessionManager(nullptr))
        , recorder(*manager)
        , watch(kWatch)
    {
        // Qt can queue a signal to another thread only if its argument types are registered, so
        // this comes before a test makes its first request.
        registerSessionMetaTypes();
    }

    ~SessionManagerTest() override
    {
        // The manager goes first, while the recorder and the watch it may still refer to exist.
        // Objects that were left to deleteLater are then destroyed here, and not in the middle of
        // the next test.
        manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void addWatch()
    {
        // The signals of the add are dropped, but its connection check is queued and its error can
        // still arrive once events run. Tests that let events run therefore look for particular
        // lines and do not compare the whole record.
        manager->onDeviceAdded(device(kWatch));
        recorder.take();
    }

    std::unique_ptr<SessionManager> manager;
    SessionSignalRecorder recorder;
    ReportingSession watch;
};

} // namespace

TEST_F(SessionManagerTest, secondAddOfAWatchMakesNoSecondSession)
{
    manager->onDeviceAdded(device(kWatch));
    manager->onDeviceAdded(device(kWatch));
    // The state of a watch holds the EphUpdateAtv entry before any file is listed, so this key
    // alone shows that the state exists.
    EXPECT_EQ(manager->getFitnessFiles(kId).keys(), QStringList{"EphUpdateAtv"});
    // Each add queues a connection check; a watch that is not on USB gets none, twice.
    const QString noConnection = QStringLiteral("error 2 WATCH-A No connection for this kind of device|");
    EXPECT_TRUE(waitUntil([&] { return recorder.events.count(noConnection) == 2; }));
    EXPECT_EQ(recorder.take("created"), QStringList{"created WATCH-A"});
}

TEST_F(SessionManagerTest, removedAndAddedAgainWatchGetsAFreshState)
{
    addWatch();
    // Gives the first state an open job of 5000, so that anything carried over to the second would
    // show.
    manager->onUpdateEphemeris(kId, true);
    manager->onDeviceRemoved(device(kWatch));
    EXPECT_TRUE(manager->getFitnessFiles(kId).isEmpty());
    manager->onReadFile(kId, QStringLiteral("0x00010000"));
    EXPECT_EQ(recorder.take("error 24"), QStringList{"error 24 WATCH-A ReadFile|0x00010000"});

    manager->onDeviceAdded(device(kWatch));
    EXPECT_EQ(recorder.take("created"), QStringList{"created WATCH-A"});
    // The answer is 0 of 0, not 0 of 5000: the job begun before the removal went with the old
    // state.
    manager->onGetJobsProgress(kId);
    EXPECT_EQ(recorder.take("progress"), QStringList{"progress WATCH-A 0 0"});
}

TEST_F(SessionManagerTest, removingAnUnknownWatchReportsIt)
{
    manager->onDeviceRemoved(device(L"NOBODY"));
    EXPECT_EQ(recorder.take(), QStringList{"error 24 NOBODY DeviceRemoved|"});
}

struct UnknownCase
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A plain function pointer, so the lambdas of the table cannot capture; they reach kId because
    // it is a global.
    void (*request)(SessionManager&);
    const char* expected;
};

class SessionManagerUnknown : public SessionManagerTest, public ::testing::WithParamInterface<UnknownCase>
{
};

TEST_P(SessionManagerUnknown, requestForAWatchWithoutSessionFailsAtOnce)
{
    // The record is read straight after the call with no events run between, so an error that was
    // only queued would be missed and fail the test.
    GetParam().request(*manager);
    const QString expected = QString::fromLatin1(GetParam().expected);
    // A list holding one empty text is not equal to an empty list, so a row that expects silence
    // has to be turned into the latter.
    EXPECT_EQ(recorder.take(), expected.isEmpty() ? QStringList() : QStringList{expected});
}

// The texts are compared letter for letter with what the manager emits, WritrFile and
// UpadteEphemeris included, so a changed spelling there has to be changed here too.
INSTANTIATE_TEST_SUITE_P(Requests, SessionManagerUnknown,
    ::testing::Values(
        UnknownCase{"ReadFile", [](SessionManager& m) { m.onReadFile(kId, "0x00010000"); },
            "error 24 WATCH-A ReadFile|0x00010000"},
        UnknownCase{"WriteFile", [](SessionManager& m) { m.onWriteFile(kId, "0x00010000", "x"); },
            "error 24 WATCH-A WritrFile|0x00010000"},
        UnknownCase{"RestRequest", [](SessionManager& m) { m.onRestRequest(kId, "/users/me", "x"); },
            "error 24 WATCH-A RestRequest|/users/me"},
        UnknownCase{"DeleteFile", [](SessionManager& m) { m.onDeleteFile(kId, "0x00010000"); },
            "error 24 WATCH-A DeleteFile|0x00010000"},
        UnknownCase{"SetTime", [](SessionManager& m) { m.onSetTime(kId, 5); }, "error 24 WATCH-A SetTime|"},
        UnknownCase{"Reboot", [](SessionManager& m) { m.onReboot(kId); }, "error 24 WATCH-A Reboot|"},
        UnknownCase{"UpdateEphemeris", [](SessionManager& m) { m.onUpdateEphemeris(kId, true); },
            "error 24 WATCH-A UpadteEphemeris|"},
        UnknownCase{"ReadFiles", [](SessionManager& m) { m.onReadFiles(kId); }, "error 24 WATCH-A ReadFiles|"},
        UnknownCase{"Format", [](SessionManager& m) { m.onFormat(kId); }, "error 24 WATCH-A Format|"},
        UnknownCase{"HardwareReset", [](SessionManager& m) { m.onHardwareReset(kId); },
            "error 24 WATCH-A HardwareReset|"},
        UnknownCase{"CheckEphemeris", [](SessionManager& m) { m.onCheckEphemeris(kId); }, ""},
        UnknownCase{"GetSettings", [](SessionManager& m) { m.onGetSettings(kId, SessionSettings()); },
            "error 24 WATCH-A GetSettings|"},
        UnknownCase{"GetJobsProgress", [](SessionManager& m) { m.onGetJobsProgress(kId); },
            "error 24 WATCH-A GetJobsProgress|"},
        UnknownCase{"GetDeviceInfo", [](SessionManager& m) { m.onGetDeviceInfo(kId); },
            "error 24 WATCH-A GetDeviceInfo|"}),
    [](const ::testing::TestParamInfo<UnknownCase>& info) { return std::string(info.param.name); });

TEST_F(SessionManagerTest, jobsProgressIsAnsweredBeforeTheRequestReturns)
{
    addWatch();
    manager->onUpdateEphemeris(kId, true);
    // The update counts as a job of size 5000, and started carries that total.
    EXPECT_EQ(recorder.take(), QStringList{"started WATCH-A 5000"});
    // No events run before the record is read, so the progress has to be emitted inside this call.
    manager->onGetJobsProgress(kId);
    EXPECT_EQ(recorder.take(), QStringList{"progress WATCH-A 0 5000"});
}

TEST_F(SessionManagerTest, requestsWriteTheirTraceLines)
{
    addWatch();
    // Made after addWatch, so the lines of the add stay out. Of the three requests, the first two
    // write an Enter and Exit pair, the REST one with its path, and onGetDeviceInfo writes
    // nothing.
    TestSupport::LogCapture log;
    manager->onReadFile(kId, QString());
    manager->onRestRequest(kId, QStringLiteral("/u"), QByteArray());
    manager->onGetDeviceInfo(kId);
    EXPECT_EQ(log.linesOf("SessionManager::onReadFile"),
        (QStringList{"Information|Enter { WATCH-A", "Information|Exit WATCH-A }"}));
    EXPECT_EQ(log.linesOf("SessionManager::onRestRequest"),
        (QStringList{"Information|Enter { WATCH-A /u", "Information|Exit WATCH-A /u }"}));
    EXPECT_TRUE(log.linesOf("SessionManager::onGetDeviceInfo").isEmpty());
}

TEST_F(SessionManagerTest, listingSkipsDuplicateNumbersAndPadsIds)
{
    addWatch();
    TestSupport::LogCapture log;
    // Number 0x10100 comes twice, with sizes 10 and 30. The first entry wins, so the size stays
    // 10, and the second is logged in hex without padding. The ids in the signal are padded to
    // eight hex digits.
    manager->SessionFilesListed(&watch, {listedFile(0x10100, 10), listedFile(0x00910003, 20), listedFile(0x10100, 30)});
    EXPECT_EQ(recorder.take(), (QStringList{"started WATCH-A 0", "listed WATCH-A 0x00010100,0x00910003,EphUpdateAtv"}));
    EXPECT_EQ(log.linesOf("SessionManager"), QStringList{"Information|Skipping duplicate file 10100"});
    EXPECT_EQ(manager->getFitnessFiles(kId).value("0x00010100").mSize, 10u);
}

TEST_F(SessionManagerTest, emptyListingStillReachesTheStateAndTheSignal)
{
    addWatch();
    // With no file to report, the listing still gives started with a total of 0 and a listed
    // signal that holds only the state's own entry.
    manager->SessionFilesListed(&watch, {});
    EXPECT_EQ(recorder.take(), (QStringList{"started WATCH-A 0", "listed WATCH-A EphUpdateAtv"}));
}

TEST_F(SessionManagerTest, resultsUpdateTheStateBeforeTheirSignal)
{
    addWatch();
    // The listed size, 4, is what the read below counts as its total.
    manager->SessionFilesListed(&watch, {listedFile(0x10000, 4)});
    manager->onReadFile(kId, QStringLiteral("0x00010000"));
    recorder.take();
    // After 2 of 4 bytes the progress request answers 2 4. When the content arrives, finished
    // comes before ready, so a receiver of ready finds the job already settled in the state.
    manager->SessionReadProgress(&watch, "0x00010000", 2, 4);
    manager->onGetJobsProgress(kId);
    manager->SessionFileRead(&watch, "0x00010000", readFile("abcd"));
    EXPECT_EQ(recorder.take(),
        (QStringList{"progress WATCH-A 2 4", "finished WATCH-A 4", "ready WATCH-A 0x00010000 abcd"}));
}

TEST_F(SessionManagerTest, errorWithAFileSettlesItsRequest)
{
    addWatch();
    manager->SessionFilesListed(&watch, {listedFile(0x10000, 4)});
    manager->onReadFile(kId, QStringLiteral("0x00010000"));
    recorder.take();
    // The error names the file of the open read, so that job is settled first, with its full size
    // of 4, and the error follows. The next error names no file and brings only its own line.
    manager->SessionErrorOccurred(&watch, 4, L"FileRead failed", "0x00010000");
    manager->SessionErrorOccurred(&watch, 12, L"", "");
    EXPECT_EQ(recorder.take(), (QStringList{"finished WATCH-A 4", "error 4 WATCH-A FileRead failed|0x00010000",
                                   "error 12 WATCH-A |"}));
}

TEST_F(SessionManagerTest, hardwareResetLogsTheWatchText)
{
    addWatch();
    TestSupport::LogCapture log;
    // The watch's text goes to the log alone; the signal carries just the watch.
    manager->SessionHardwareReset(&watch, "reset done");
    EXPECT_EQ(recorder.take(), QStringList{"reset WATCH-A"});
    EXPECT_EQ(log.linesOf("SessionManager::SessionHardwareReset"), QStringList{"Information|reset done"});
}

TEST_F(SessionManagerTest, removedWatchReportsOnlyConnectionAndIdentity)
{
    addWatch();
    manager->onDeviceRemoved(device(kWatch));
    recorder.take();
    // The state went with the removal, so the results from here to the error have nothing to
    // update and are dropped without a signal.
    manager->SessionFilesListed(&watch, {});
    manager->SessionFileRead(&watch, "0x00010000", readFile("x"));
    manager->SessionFileWritten(&watch, "0x00010000");
    manager->SessionRestResponse(&watch, "/u", "x");
    manager->SessionReadProgress(&watch, "0x00010000", 1, 2);
    manager->SessionWriteProgress(&watch, "0x00010000", 1, 2);
    manager->SessionFileDeleted(&watch, "0x00010000");
    manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_DONE);
    manager->SessionGotSettings(&watch, SessionSettings());
    manager->SessionFormatted(&watch);
    manager->SessionHardwareReset(&watch, "x");
    manager->SessionErrorOccurred(&watch, 4, L"x", "0x00010000");
    EXPECT_TRUE(recorder.take().isEmpty());
    // Connection changes and device info are passed on even for a removed watch. SessionDeleted
    // gives the second disconnected line, since no new session has taken the watch over.
    manager->SessionConnected(&watch);
    manager->SessionDisconnected(&watch);
    manager->SessionDeviceInfo(&watch, FitnessDeviceInfo());
    manager->SessionDeleted(&watch);
    EXPECT_EQ(recorder.take(), (QStringList{"connected WATCH-A", "disconnected WATCH-A", "deviceInfo WATCH-A",
                                   "disconnected WATCH-A"}));
}

TEST_F(SessionManagerTest, deletionOfAnOldSessionIsSilentOnceTheWatchIsBack)
{
    addWatch();
    manager->onDeviceRemoved(device(kWatch));
    manager->onDeviceAdded(device(kWatch));
    recorder.take();
    // The same id has a new session by now, so the late end of the old one must not tell listeners
    // that the watch is gone.
    manager->SessionDeleted(&watch);
    EXPECT_TRUE(recorder.take("disconnected").isEmpty());
}

TEST_F(SessionManagerTest, ephemerisDoneAtOnceArmsNoRecheck)
{
    addWatch();
    manager->onUpdateEphemeris(kId, false);
    manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_DONE);
    EXPECT_EQ(recorder.take(), (QStringList{"started WATCH-A 5000", "finished WATCH-A 5000", "ephemeris WATCH-A"}));
    // A re-check armed through a posted event would show up only after events have run, so they
    // run before the test looks for one.
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->findChildren<CallCheckEphemeris*>().isEmpty());
}

namespace {

// Delays no test waits out: an armed re-check stays until the test fires it, so a loaded
// machine cannot let it come and go between two looks.
const int kFirstRecheckMs = 3600000;
// Differs from the first delay, so the interval of a re-check tells which of the two armed it.
const int kLaterRecheckMs = 7200000;

// Waits for the re-check armed by the latest answer and fires it; returns its wait in ms, or
// -1 when none was armed.
int fireRecheck(SessionManager& manager)
{
    if (!waitUntil([&] { return !manager.findChildren<CallCheckEphemeris*>().isEmpty(); }))
        return -1;
    // The pointer turns null when the object is destroyed, which is how the return below knows
    // that the re-check removed itself.
    QPointer<CallCheckEphemeris> pending = manager.findChildren<CallCheckEphemeris*>().first();
    // Read before the timeout is fired, because the object may be gone afterwards.
    const int interval = pending->interval();
    pending->onTimeout();
    // Carries out the posted deletion. Without it the old re-check would still be a child, and the
    // next call would find it again.
    TestSupport::deliverPostedEvents();
    // A re-check that fired but stayed alive also gives -1, so the callers' comparison with a
    // delay fails.
    return pending.isNull() ? interval : -1;
}

} // namespace

TEST_F(SessionManagerTest, unfinishedEphemerisIsRecheckedElevenTimesThenGivenUp)
{
    SessionManager::setEphemerisRecheckDelays(kFirstRecheckMs, kLaterRecheckMs);
    addWatch();
    manager->onUpdateEphemeris(kId, true);
    recorder.take();
    manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_STARTED);
    // The first unfinished answer uses the first delay and the ones after it the later delay. The
    // loop fires ten more, from re-check 2 at i = 0 to re-check 11 at i = 9.
    EXPECT_EQ(fireRecheck(*manager), kFirstRecheckMs);
    for (int i = 0; i < 10; ++i) {
        manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_PENDING);
        EXPECT_EQ(fireRecheck(*manager), kLaterRecheckMs) << "re-check " << i + 2;
    }
    EXPECT_TRUE(recorder.take("error 25").isEmpty());
    // The twelfth unfinished answer. One and ten re-checks have been used, so no other is armed:
    // error 25 goes out, and no ephemeris signal with it.
    manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_PENDING);
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->findChildren<CallCheckEphemeris*>().isEmpty());
    const QStringList events = recorder.take();
    EXPECT_TRUE(events.contains("error 25 WATCH-A |"));
    EXPECT_FALSE(events.contains("ephemeris WATCH-A"));
    // The delays are static and outlive this manager, so later tests would otherwise run with
    // hour-long waits.
    SessionManager::setEphemerisRecheckDelays(1000, 6000);
}

TEST_F(SessionManagerTest, anArmedRecheckFiresByItselfAfterItsDelay)
{
    // Caught as it is made: a short-lived re-check cannot slip past between two looks.
    struct ChildCatcher : QObject
    {
        bool caught = false;
        QPointer<QObject> child;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Qt sends ChildAdded while the child is still being constructed, so it is kept as a
            // plain QObject and not cast to its own type. Only the first child counts; later ones
            // do not replace it.
            if (event->type() == QEvent::ChildAdded && !caught) {
                caught = true;
                child = static_cast<QChildEvent*>(event)->child();
            }
            // False lets the manager receive the event as usual.
            return false;
        }
    } catcher;
    // At 5 ms the test can wait for the real timer where the others fire it by hand.
    SessionManager::setEphemerisRecheckDelays(5, 5);
    addWatch();
    manager->onUpdateEphemeris(kId, true);
    // Installed after the add and the request, so a child made by those is not taken for the
    // re-check.
    manager->installEventFilter(&catcher);
    manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_STARTED);
    // Must hold before the next wait: the child pointer starts out null, so without a caught child
    // that wait would pass at once and prove nothing.
    ASSERT_TRUE(waitUntil([&] { return catcher.caught; }));
    // It deletes itself once its timer fired.
    EXPECT_TRUE(waitUntil([&] { return catcher.child.isNull(); }));
    manager->removeEventFilter(&catcher);
    SessionManager::setEphemerisRecheckDelays(1000, 6000);
}

TEST_F(SessionManagerTest, failingCheckEndsTheChainWithItsError)
{
    SessionManager::setEphemerisRecheckDelays(kFirstRecheckMs, kLaterRecheckMs);
    addWatch();
    manager->onUpdateEphemeris(kId, true);
    manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_STARTED);
    EXPECT_EQ(fireRecheck(*manager), kFirstRecheckMs);
    recorder.take();
    // Stands for the answer to the check that was just fired. The error is passed on and ends the
    // chain, although only one of the eleven re-checks has been used.
    manager->SessionErrorOccurred(&watch, 8, L"check failed", "");
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.take("error 8"), QStringList{"error 8 WATCH-A check failed|"});
    EXPECT_TRUE(manager->findChildren<CallCheckEphemeris*>().isEmpty());
    SessionManager::setEphemerisRecheckDelays(1000, 6000);
}

TEST_F(SessionManagerTest, answerFromASessionThreadArmsTheRecheckOnTheManagersThread)
{
    SessionManager::setEphemerisRecheckDelays(kFirstRecheckMs, kLaterRecheckMs);
    addWatch();
    manager->onUpdateEphemeris(kId, true);
    // This thread runs no event loop and ends right after the call, so a timer living on it could
    // never fire. The manager has to create the re-check on its own thread, which the comparison
    // below confirms.
    std::thread session([&] { manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_STARTED); });
    session.join();
    ASSERT_TRUE(waitUntil([&] { return !manager->findChildren<CallCheckEphemeris*>().isEmpty(); }));
    EXPECT_EQ(manager->findChildren<CallCheckEphemeris*>().first()->thread(), manager->thread());
    SessionManager::setEphemerisRecheckDelays(1000, 6000);
}

TEST_F(SessionManagerTest, destroyingTheManagerEndsSessionsSilentlyAndCancelsRechecks)
{
    // Short enough to run out within the wait at the end of the test.
    SessionManager::setEphemerisRecheckDelays(20, 20);
    addWatch();
    manager->onDeviceAdded(device(L"WATCH-B"));
    manager->onUpdateEphemeris(kId, true);
    manager->SessionEphemerisUpdate(&watch, ISessionListener::EPHEMERIS_UPDATE_STARTED);
    QCoreApplication::processEvents();
    // Makes sure that a re-check is really pending when the manager goes; otherwise the rest would
    // pass without testing anything.
    ASSERT_EQ(manager->findChildren<CallCheckEphemeris*>().size(), 1);
    recorder.take();
    manager.reset();
    // The recorder outlives the manager, so a signal emitted while the two sessions were being
    // ended would be recorded here.
    EXPECT_TRUE(recorder.take().isEmpty());
    // A re-check that outlived the manager would touch freed memory here.
    QElapsedTimer clock;
    clock.start();
    // Keeps events running for more than 60 ms, three times the delay, so a timer left behind
    // would fire in this loop.
    waitUntil([&] { return clock.elapsed() > 60; }, 200);
    SessionManager::setEphemerisRecheckDelays(1000, 6000);
}

TEST_F(SessionManagerTest, destroyingTheManagerWaitsForRemovedSessionsToEnd)
{
    // A removed session finishes its running task after the removal; the manager must not
    // free what that task uses while it winds down (the sanitizer catches a use after free).
    for (const wchar_t* serial : {L"WATCH-1", L"WATCH-2", L"WATCH-3"}) {
        manager->onDeviceAdded(device(serial));
        manager->onDeviceRemoved(device(serial));
    }
    // This watch stays plugged in, so the destructor meets a current session as well as the three
    // removed ones.
    manager->onDeviceAdded(device(kWatch));
    // Only a session that never ends meets the bound, however slow the machine.
    SessionManager::setSessionEndBound(TestSupport::waitBound());
    TestSupport::LogCapture log;
    manager.reset();
    SessionManager::setSessionEndBound(5000);
    // Waited for, not given up on: no report cut off, no connection factory kept back.
    EXPECT_TRUE(log.linesOf("SessionManager::~SessionManager").filter(QRegularExpression("^Warning\\|")).isEmpty())
        << log.lines().join('\n').toStdString();
}

namespace {

// Counts the manager's signals: each one as it is emitted, those emitted on a thread other
// than the manager's, and those emitted once the test marked the delete as begun; beside that,
// those that a receiver on the test's thread, connected as the per-watch views are, gets once
// the delete has returned.
class LateSignalProbe : public QObject
{
    Q_OBJECT
public:
    explicit LateSignalProbe(SessionManager& manager)
        : mManagerThread(manager.thread())
    {
        // Finds the signals through the meta-object, so a signal added to the manager later is
        // counted without a change here.
        const QMetaObject& meta = SessionManager::staticMetaObject;
        // Both slots take no arguments, which lets them be connected to a signal of any signature.
        const QMetaMethod emitted = metaObject()->method(metaObject()->indexOfSlot("onEmitted()"));
        const QMetaMethod delivered = metaObject()->method(metaObject()->indexOfSlot("onDelivered()"));
        // Starting at methodOffset leaves out the signals inherited from QObject. One of those,
        // destroyed, is emitted during each delete and would count as late.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // The direct connection runs on the emitting thread inside the emit and so sees the
            // moment of emission. The default one below queues the call when the signal comes from
            // another thread, and so sees the moment of delivery.
            connect(&manager, method, this, emitted, Qt::DirectConnection);
            connect(&manager, method, this, delivered);
        }
    }

    // Call this right before the delete and deleteReturned right after it, before posted events
    // are delivered; the late counts depend on that order.
    void deleteBegins() { mDeleting = true; }
    void deleteReturned() { mDeleted = true; }

    // Atomic, as are the flags, because onEmitted runs on whichever thread emits while the test
    // reads the counts on its own.
    std::atomic<int> received{0};
    std::atomic<int> elsewhere{0};
    std::atomic<int> late{0};
    std::atomic<int> deliveredLate{0};

public slots:
    void onEmitted()
    {
        ++received;
        if (QThread::currentThread() != mManagerThread)
            ++elsewhere;
        if (mDeleting)
            ++late;
    }
    void onDelivered()
    {
        // A queued call belongs to its receiver and survives the deletion of the sender, so a
        // result emitted in time can still arrive too late.
        if (mDeleted)
            ++deliveredLate;
    }

private:
    // Copied at construction, so that onEmitted need not ask a manager that is being destroyed.
    QThread* const mManagerThread;
    std::atomic<bool> mDeleting{false};
    std::atomic<bool> mDeleted{false};
};

// The ids of this process's session and watchdog threads, by the names Qt gives them.
std::set<QString> sessionThreads()
{
    std::set<QString> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        // A thread can end between the listing and this open; it is then simply left out.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        // Linux keeps at most 15 characters of a thread's name here, so a longer name arrives cut
        // and only its beginning is compared.
        if (name.startsWith("AsyncFitSess") || name.startsWith("ConnectManager"))
            found.insert(tid);
    }
    return found;
}

// The simulated watches of `folder` with these serial numbers, plugged in.
void plugInSimulated(SessionManager& manager, const QString& folder, const QStringList& serials)
{
    // Set before the adds, so that the watches plugged in below are served from this folder.
    manager.onSystemTestDir(folder.toStdString());
    for (const QString& serial : serials) {
        DeviceDetails watch = device(serial.toStdWString());
        // Set explicitly, because device leaves the default kind, for which the manager reports no
        // connection.
        watch.connectionKind = 0;
        manager.onDeviceAdded(watch);
    }
}

} // namespace

TEST(SessionManagerTeardown, noSignalReachesAListenerOnceTheDestructorHasBegun)
{
    registerSessionMetaTypes();
    TestSupport::LogCapture capture;
    TestSupport::TempDir root;
    const QStringList serials{"SYSTEST-TD1", "SYSTEST-TD2", "SYSTEST-TD3"};
    for (const QString& serial : serials) {
        // A simulated watch is a subfolder named after its serial number, holding devinfo and the
        // files it offers.
        root.write(serial + "/devinfo", R"({"swVer": "1.3.251"})");
        root.write(serial + "/0x00910003", "workout");
    }
    int received = 0;
    // How far the sessions have got when the delete strikes depends on timing, so the round is
    // repeated to meet different moments.
    for (int round = 0; round < 25; ++round) {
        auto* manager = new SessionManager(nullptr);
        LateSignalProbe probe(*manager);
        plugInSimulated(*manager, root.path(), serials);
        // Listings, reads and REST requests queued on every session, many still running below.
        for (int i = 0; i < 4; ++i) {
            // Four passes over three watches with three requests each queue 36 requests, while the
            // wait below ends at the first signal.
            for (const QString& serial : serials) {
                const SessionID id(serial.toStdWString());
                manager->onReadFiles(id);
                manager->onReadFile(id, QStringLiteral("0x00910003"));
                manager->onRestRequest(id, QStringLiteral("/api/version"), QByteArray("x"));
            }
        }
        // The sessions run on: wait until the first results are coming in.
        ASSERT_TRUE(waitUntil([&] { return probe.received > 0; }));
        probe.deleteBegins();
        delete manager;
        probe.deleteReturned();
        // Delivers what was still queued for the probe; without this, deliveredLate would stay 0
        // whatever was on its way.
        TestSupport::deliverPostedEvents();
        ASSERT_EQ(probe.late, 0) << "round " << round;
        ASSERT_EQ(probe.deliveredLate, 0) << "round " << round;
        // Each round waits for at least one signal, so 25 is the least this can reach; a larger
        // sum shows that some round got beyond its first.
        received += probe.received;
    }
    EXPECT_GT(received, 25);
}

TEST(SessionManagerTeardown, listingsInFlightStayQuietOnceTheDestructorHasBegunRoundAfterRound)
{
    registerSessionMetaTypes();
    TestSupport::LogCapture capture;
    TestSupport::TempDir root;
    const QString serial = QStringLiteral("SYSTEST-LS1");
    root.write(serial + "/devinfo", R"({"swVer": "1.3.251"})");
    // Writes eight files, 0x00910000 to 0x00910007, by padding i to four digits.
    for (int i = 0; i < 8; ++i)
        root.write(serial + QStringLiteral("/0x0091%1").arg(i, 4, 10, QLatin1Char('0')), "workout");
    const SessionID id(serial.toStdWString());
    DeviceDetails watch;
    watch.serialNumber = serial.toStdWString();
    watch.connectionKind = 0;

    int listed = 0;
    for (int round = 0; round < 300; ++round) {
        // Threads from earlier work may still be running, so the round is measured against what
        // was there before its manager existed.
        const std::set<QString> before = sessionThreads();
        auto* manager = new SessionManager(nullptr);
        LateSignalProbe probe(*manager);
        std::atomic<int> listings{0};
        QObject context;
        // Counts inside the emit, on the emitting thread, hence the direct connection and the
        // atomic counter.
        QObject::connect(manager, &SessionManager::sessionFilesListed, &context, [&listings] { ++listings; },
            Qt::DirectConnection);
        manager->onSystemTestDir(root.path().toStdString());
        manager->onDeviceAdded(watch);
        // Twelve listings are queued and the wait below needs only one, so as many as eleven can
        // be open when the delete begins.
        for (int i = 0; i < 12; ++i)
            manager->onReadFiles(id);
        // Deleted once the listings are coming in, with the rest still queued or running.
        ASSERT_TRUE(waitUntil([&] { return listings > 0; })) << "round " << round;
        probe.deleteBegins();
        delete manager;
        probe.deleteReturned();
        TestSupport::deliverPostedEvents();
        ASSERT_EQ(probe.late, 0) << "round " << round;
        ASSERT_EQ(probe.deliveredLate, 0) << "round " << round;
        // A session still closing its connection when the watchdog thread went would wait
        // for that thread forever.
        ASSERT_TRUE(waitUntil([&] {
            // Passes once no session or watchdog thread is left that was not there before the
            // round; old ones may have ended meanwhile. The comparison needs sorted ranges, which
            // the sets provide.
            const std::set<QString> now = sessionThreads();
            return std::includes(before.begin(), before.end(), now.begin(), now.end());
        })) << "round " << round;
        // All listings together would make 300 times 12, or 3600. A smaller sum proves that at
        // least one delete came while listings were open.
        listed += listings;
    }
    // Listings were still to come when their manager went.
    EXPECT_LT(listed, 300 * 12);
}

// Two watches listing when their manager goes, as the application's teardown meets them: the
// delete runs into results on their way, none of which may be emitted or delivered.
TEST(SessionManagerTeardown, twoWatchesListingWhenTheManagerGoesEmitNothingMore)
{
    registerSessionMetaTypes();
    TestSupport::LogCapture capture;
    TestSupport::TempDir root;
    const QStringList serials{"SYSTEST-TW1", "SYSTEST-TW2"};
    for (const QString& serial : serials) {
        root.write(serial + "/devinfo", R"({"swVer": "1.3.251"})");
        for (int i = 0; i < 8; ++i)
            root.write(serial + QStringLiteral("/0x0091%1").arg(i, 4, 10, QLatin1Char('0')), "workout");
    }
    for (int round = 0; round < 4; ++round) {
        auto* manager = new SessionManager(nullptr);
        LateSignalProbe probe(*manager);
        std::atomic<int> listings{0};
        QObject context;
        QObject::connect(manager, &SessionManager::sessionFilesListed, &context, [&listings] { ++listings; },
            Qt::DirectConnection);
        plugInSimulated(*manager, root.path(), serials);
        // Six listings for each of the two watches, so both sessions have work queued when the
        // first result ends the wait.
        for (int i = 0; i < 6; ++i) {
            for (const QString& serial : serials)
                manager->onReadFiles(SessionID(serial.toStdWString()));
        }
        ASSERT_TRUE(waitUntil([&] { return listings > 0; })) << "round " << round;
        probe.deleteBegins();
        delete manager;
        probe.deleteReturned();
        TestSupport::deliverPostedEvents();
        // These checks do not stop the test, so one failing round shows all three counts, and the
        // remaining rounds still run.
        EXPECT_EQ(probe.late, 0) << "emitted once the delete had begun, round " << round;
        EXPECT_EQ(probe.deliveredLate, 0) << "delivered once the delete had returned, round " << round;
        // Covers the whole round, not just the delete: results come from session threads, but
        // their signals have to be emitted on the manager's own thread.
        EXPECT_EQ(probe.elsewhere, 0) << "emitted off the manager's thread, round " << round;
    }
}

#include "SessionManagerTest.moc"
