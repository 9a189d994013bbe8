/*
 * Drives GolfPayloadsHandler through whole sets of course files and checks the requests it makes,
 * their order, its state, its log lines, its progress and its single outcome per accepted set.
 * Most tests use a scripted session view whose answers can be queued, immediate, held, repeated or
 * failed; the last ones use a simulated watch folder behind the real session manager. A plain
 * update just writes the courses. A global update first clears the watch, by deleting golf files
 * or by reading kept files and formatting, and then writes a marker, the kept files and the
 * courses before it asks for the marker's deletion.
 */
#include "GolfPayloadsHandler.h"

#include "FakeSessionView.h"
#include "FitnessDeviceInfo.h"
#include "LogCapture.h"
#include "NamedProgressGroup.h"
#include "SimulatedWatch.h"
#include "TestPrinters.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QRegularExpression>
#include <QTest>
#include <QtEndian>

#include <memory>

using Request = FakeSessionView::Request;
using State = GolfPayloadsHandler::State;

namespace {

// In a global update this file is written before anything else and its deletion is requested after
// the last course, so it is on the watch for as long as the writing is unfinished.
const QString kMarker = QStringLiteral("0x00f21111");
const QString kPrefs = QStringLiteral("0x00f20000");
// Lies among the 0x00b0 ids that a new-style global update deletes, but must survive it.
const QString kRecentCourses = QStringLiteral("0x00b00004");
const QString kCourseA = QStringLiteral("0x00b00001");
const QString kCourseB = QStringLiteral("0x00b00002");
const char* const kCategoryAccept = "GolfPayloadsHandler::onGolfPayloads";
const char* const kCategoryError = "GolfPayloadsHandler::onSessionError";

FitnessDeviceInfo device(unsigned int productValue)
{
    // The product id is given as text with its bytes reversed on a little-endian host: 2011
    // (0x000007db) becomes "0xdb070000".
    FitnessDeviceInfo info(L"SYSTEST-1");
    info.setProductId(QStringLiteral("0x%1").arg(qToBigEndian(productValue), 8, 16, QLatin1Char('0')).toStdString());
    return info;
}

// The product picks the kind of global update: 1100 reads, formats and writes back, while 2011 and
// 2023 delete the golf files one by one.
const FitnessDeviceInfo kQuillet = device(1100);
const FitnessDeviceInfo kSopwen = device(2011);
const FitnessDeviceInfo kVantor = device(2023);

GolfMapFiles twoCourses()
{
    return { GolfMapFile(kCourseA, "course A"), GolfMapFile(kCourseB, QByteArray(300, 'b')) };
}

// The handler's outcomes, with the write group's percentage at the moment of each.
struct Outcomes
{
    Outcomes(GolfPayloadsHandler& handler, const QSharedPointer<NamedProgressGroup>& group)
    {
        // The lambda captures this and the connection has no context object, so it lasts as long
        // as the handler. An Outcomes must therefore stay at its address and exist whenever the
        // handler emits.
        QObject::connect(&handler, &GolfPayloadsHandler::golfPayloadsProcessed, [this, group](bool ok) {
            results << ok;
            // Read inside the signal, so a group that reached 100 just after the announcement
            // would show up as a lower number.
            percentAtEnd << group->progressPercent();
        });
    }

    // Returns at once if a result is already recorded; a test that runs several sets in turn has
    // to clear results in between.
    bool waitForEnd() { return QTest::qWaitFor([this] { return !results.isEmpty(); }, TestSupport::waitBound()); }

    QList<bool> results;
    QList<unsigned int> percentAtEnd;
};

// Lets every queued answer of the fake view arrive, including answers to requests made
// while earlier answers were handled.
void settle()
{
    // The passes don't wait for time to go by, so they cover posted events alone. Tests wait for
    // the outcome first and call this afterwards to let any surplus request show up.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::sendPostedEvents();
}

class GolfPayloadsFake : public ::testing::Test
{
protected:
    GolfPayloadsFake()
    {
        // With queued answers nothing comes back before the event loop runs, so a test can check
        // the state directly after start().
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->putFile(QStringLiteral("0x00910000"), "workout");
    }

    void start(const FitnessDeviceInfo& info, const GolfMapFiles& payloads, bool global)
    {
        handler.onGolfPayloads(info, payloads, global, group);
    }

    // A Quillet watch's own files: kept ones and others.
    void putQuilletFiles()
    {
        // Six of these are kept over a format: 0x00850000, 0x00930000, 0x00940000, 0x00010101,
        // 0x00020001 and the prefs. 0x00b00000 and 0x00010100 are there to be left out, as is the
        // workout put by the constructor.
        view->putFile(QStringLiteral("0x00850000"), "settings");
        view->putFile(QStringLiteral("0x00930000"), "history");
        view->putFile(QStringLiteral("0x00940000"), "scorecard");
        view->putFile(QStringLiteral("0x00010101"), "ephemeris");
        view->putFile(QStringLiteral("0x00020001"), "software");
        view->putFile(kPrefs, "prefs");
        view->putFile(QStringLiteral("0x00b00000"), "summary");
        view->putFile(QStringLiteral("0x00010100"), "encoded ephemeris");
    }

    // Declaration order matters here: the log capture is up before the handler exists, the
    // handler's initialiser needs the view, and the outcomes need both handler and group.
    TestSupport::LogCapture log;
    QSharedPointer<FakeSessionView> view { new FakeSessionView };
    QSharedPointer<NamedProgressGroup> group { new NamedProgressGroup(80) };
    GolfPayloadsHandler handler { view };
    Outcomes outcomes { handler, group };
};

} // namespace

TEST(GolfMapFiles, typeIsKnownByNameOnceAHandlerExists)
{
    QSharedPointer<FakeSessionView> view(new FakeSessionView);
    GolfPayloadsHandler handler(view);
    // Qt finds the argument types of a queued connection by name, so the name has to be registered
    // and to stand for the same type id.
    EXPECT_EQ(QMetaType::type("GolfMapFiles"), qMetaTypeId<GolfMapFiles>());
    const GolfMapFiles files { GolfMapFile(kCourseA, "bytes"), GolfMapFile() };
    const GolfMapFiles back = QVariant::fromValue(files).value<GolfMapFiles>();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0).fileId, kCourseA);
    EXPECT_EQ(back.at(0).bytes, "bytes");
    EXPECT_TRUE(back.at(1).fileId.isEmpty());
    EXPECT_TRUE(back.at(1).bytes.isEmpty());
}

TEST_F(GolfPayloadsFake, globalUpdateWithoutPayloadsTouchesNothingAndSucceeds)
{
    // A new-style global update with courses would delete this file, so an untouched watch shows
    // that an empty set ends before the deletion step.
    view->putFile(QStringLiteral("0x00b00003"), "old course");
    // The three sets are started without running the event loop in between. Each has to end inside
    // its own call, or the next would be dropped as arriving while busy and leave fewer than three
    // results.
    for (const FitnessDeviceInfo& info : { kQuillet, kSopwen, kVantor })
        start(info, {}, true);
    settle();
    EXPECT_TRUE(view->requests.isEmpty());
    EXPECT_EQ(outcomes.results, (QList<bool> { true, true, true }));
    EXPECT_EQ(outcomes.percentAtEnd, (QList<unsigned int> { 100, 100, 100 }));
    EXPECT_TRUE(log.linesOf(kCategoryAccept).contains("Information|0 payloads to process (GLOBAL)"));
}

TEST_F(GolfPayloadsFake, updateWritesOnlyThePayloads)
{
    view->putFile(QStringLiteral("0x00b00003"), "old course");
    start(kSopwen, twoCourses(), false);
    // The state is already set when start() returns, since the queued write confirmations have not
    // been delivered yet.
    EXPECT_EQ(handler.state(), State::WritingPayloads);
    ASSERT_TRUE(outcomes.waitForEnd());
    settle();
    // A non-global update has neither marker nor deletions, and the old course stays where it is.
    EXPECT_EQ(view->requests, (QStringList { "write " + kCourseA, "write " + kCourseB }));
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    EXPECT_EQ(view->contents.value(kCourseB), QByteArray(300, 'b'));
    EXPECT_TRUE(view->contents.contains(QStringLiteral("0x00b00003")));
    EXPECT_TRUE(log.linesOf(kCategoryAccept).contains("Information|2 payloads to process (non-global)"));
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::finished").contains("Information|Golf Payloads processed: OK"));
    EXPECT_EQ(handler.state(), State::Idle);
}

TEST_F(GolfPayloadsFake, newStyleKeepsTheRecentCoursesAndWrapsThePayloadsInTheMarker)
{
    view->putFile(kRecentCourses, "recent");
    start(kSopwen, twoCourses(), true);
    ASSERT_TRUE(outcomes.waitForEnd());
    settle();
    // The sole golf file on the watch is the recent courses file, so there is nothing to delete
    // and the marker is the first request.
    EXPECT_EQ(view->requests,
        (QStringList { "write " + kMarker, "write " + kCourseA, "write " + kCourseB, "delete " + kMarker }));
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    EXPECT_TRUE(view->contents.contains(kRecentCourses));
    EXPECT_FALSE(view->files.contains(kMarker));
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::NewStyleGolbalUpdate").contains("Information|START GLOBAL UPDATE SOPWEN"));
    // The marker has been written as well, but the count covers just the files saved from the
    // watch, here none.
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::startWritingSaves").contains("Information|0 saved files"));
}

TEST_F(GolfPayloadsFake, newStyleDeletesTheOtherGolfFilesFirst)
{
    view->putFile(kRecentCourses, "recent");
    view->putFile(QStringLiteral("0x00b00000"), "summary");
    view->putFile(QStringLiteral("0x00b00003"), "old course");
    start(kVantor, twoCourses(), true);
    EXPECT_EQ(handler.state(), State::Deleting);
    ASSERT_TRUE(outcomes.waitForEnd());
    settle();
    // Both deletions come before the marker. Of the three 0x00b0 files put above, 0x00b00004 is
    // missing from the list because it is kept.
    EXPECT_EQ(view->requests,
        (QStringList { "delete 0x00b00000", "delete 0x00b00003", "write " + kMarker, "write " + kCourseA,
            "write " + kCourseB, "delete " + kMarker }));
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::onGolbalUpdateFilesDeleted").contains("Information|DELETING PAYLOADS SUCCESS"));
}

TEST_F(GolfPayloadsFake, failedDeletionEndsBeforeTheMarker)
{
    view->putFile(QStringLiteral("0x00b00000"), "summary");
    view->putFile(QStringLiteral("0x00b00003"), "old course");
    // One of the two deletions fails, with code 6. That is enough to fail the whole set, even
    // though 0x00b00000 can be deleted.
    view->failRequests(Request::Delete, 6, QStringLiteral("0x00b00003"));
    start(kSopwen, twoCourses(), true);
    ASSERT_TRUE(outcomes.waitForEnd());
    settle();
    EXPECT_EQ(outcomes.results, QList<bool> { false });
    EXPECT_EQ(outcomes.percentAtEnd, QList<unsigned int> { 100 });
    // Not even the marker is written after a failed deletion, so none is left behind on the watch.
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::onGolbalUpdateFilesDeleted").contains("Error|DELETING PAYLOADS ERROR"));
}

TEST_F(GolfPayloadsFake, quilletStyleReadsTheKeptFilesPrefsLastThenFormatsAndWritesBack)
{
    putQuilletFiles();
    start(kQuillet, twoCourses(), true);
    EXPECT_EQ(handler.state(), State::Reading);
    ASSERT_TRUE(outcomes.waitForEnd());
    settle();
    // Seventeen requests: six reads, the format, the marker, six files written back in the order
    // they were read, two courses and the deletion of the marker. The format must wait for the
    // last read, because it wipes the files that are still to be saved.
    const QStringList expected { "read 0x00010101", "read 0x00020001", "read 0x00850000", "read 0x00930000",
        "read 0x00940000", "read " + kPrefs, "format", "write " + kMarker, "write 0x00010101", "write 0x00020001",
        "write 0x00850000", "write 0x00930000", "write 0x00940000", "write " + kPrefs, "write " + kCourseA,
        "write " + kCourseB, "delete " + kMarker };
    EXPECT_EQ(view->requests, expected);
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    const QStringList reading = log.linesOf("GolfPayloadsHandler::QuilletStyleGlobalUpdate");
    EXPECT_TRUE(reading.contains("Information|START GLOBAL UPDATE QUILLET"));
    EXPECT_TRUE(reading.contains("Information|Will save file: 0x00850000"));
    EXPECT_TRUE(reading.contains("Information|Will save quick fix: 0x00010101"));
    EXPECT_TRUE(reading.contains("Information|Also save prefs file"));
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::onReadFile").contains("Information|All files saved => FORMAT"));
    // Six counts the kept files including the prefs; the marker written with them is not part of
    // it.
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::startWritingSaves").contains("Information|6 saved files"));
}

TEST_F(GolfPayloadsFake, quilletStyleWithAWatchAnsweringInsideTheRequestReadsEveryFileBeforeTheFormat)
{
    putQuilletFiles();
    // Each answer now arrives inside the request call, so the first file is delivered before the
    // second has been asked for. A handler that took "nothing outstanding" to mean "all read"
    // would format too early and lose the other five.
    view->setAnswering(FakeSessionView::Answering::AtOnce);
    start(kQuillet, twoCourses(), true);
    // No waiting is needed, as the whole exchange runs inside start().
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    EXPECT_EQ(view->requestsOf(Request::Read).size(), 6);
    EXPECT_EQ(view->requests.indexOf("format"), 6);
    // Nine writes are the marker, six kept files and two courses.
    EXPECT_EQ(view->requestsOf(Request::Write).size(), 9);
    EXPECT_EQ(view->contents.value(QStringLiteral("0x00930000")), "history");
    EXPECT_EQ(view->contents.value(kPrefs), "prefs");
}

TEST_F(GolfPayloadsFake, repeatedAnswersCountOnce)
{
    putQuilletFiles();
    // The surplus answers hit a read, a course write and the marker write. Counting answers
    // instead of matching ids would format or finish before the real last answer.
    view->repeatAnswers(Request::Read, QStringLiteral("0x00850000"), 3);
    view->repeatAnswers(Request::Write, kCourseA, 3);
    view->repeatAnswers(Request::Write, kMarker, 2);
    // Holding the last course keeps the set open, so a repeated confirmation of course A that was
    // taken for course B would end it early and be seen below.
    view->holdRequests(Request::Write, kCourseB);
    start(kQuillet, twoCourses(), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->requestsOf(Request::Write).contains(kCourseB); }, TestSupport::waitBound()));
    settle();
    EXPECT_EQ(view->requests.count("format"), 1);
    EXPECT_EQ(view->requests.count("write 0x00850000"), 1);
    EXPECT_TRUE(outcomes.results.isEmpty());
    EXPECT_EQ(handler.state(), State::WritingPayloads);
    view->confirmWrite(kCourseB);
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    // The marker's deletion is requested once, after the held course is confirmed.
    EXPECT_EQ(view->requestsOf(Request::Delete), QStringList { kMarker });
}

TEST_F(GolfPayloadsFake, aPayloadIdGivenTwiceIsWrittenTwiceInOrder)
{
    view->holdRequests(Request::Write);
    // Both entries are requested, and each confirmation settles one of them, so the set ends on
    // the second. The order counts because the later write decides what the file holds.
    const GolfMapFiles payloads { GolfMapFile(kCourseA, "first"), GolfMapFile(kCourseA, "second") };
    start(kSopwen, payloads, false);
    EXPECT_EQ(view->requests, (QStringList { "write " + kCourseA, "write " + kCourseA }));
    view->confirmWrite(kCourseA);
    EXPECT_TRUE(outcomes.results.isEmpty());
    view->confirmWrite(kCourseA);
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    EXPECT_EQ(view->lastWrite, "second");
}

TEST_F(GolfPayloadsFake, upperCaseIdsMatchWhenReadWrittenOrNamedInAnError)
{
    // The test gives every answer itself, so it can spell the ids in another case than the handler
    // asked for.
    view->setAnswering(FakeSessionView::Answering::Never);
    view->putFile(QStringLiteral("0x0085000a"), "settings");
    view->putFile(kPrefs, "prefs");
    const GolfMapFiles payloads { GolfMapFile(QStringLiteral("0x00B0000A"), "A"),
        GolfMapFile(QStringLiteral("0x00b0000b"), "B") };
    start(kQuillet, payloads, true);
    // Asked for as 0x0085000a and delivered as 0x0085000A. Without a case-blind match the file
    // would count as still unread and the state would stay at Reading.
    view->deliver(QStringLiteral("0x0085000A"), "SETTINGS");
    view->deliver(QStringLiteral("0X00F20000"), "PREFS");
    ASSERT_EQ(handler.state(), State::Formatting);
    emit view->sessionFormatted();
    ASSERT_EQ(handler.state(), State::WritingSaves);
    // Files are written back under the spelling they were delivered with, not the one they were
    // requested with.
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kMarker, "0x0085000A", "0X00F20000" }));
    view->confirmWrite(QStringLiteral("0X00F21111"));
    view->confirmWrite(QStringLiteral("0x0085000a"));
    view->confirmWrite(kPrefs);
    ASSERT_EQ(handler.state(), State::WritingPayloads);
    // Confirms the first course in lower case; the set goes on because the second is still open.
    view->confirmWrite(QStringLiteral("0x00b0000a"));
    EXPECT_EQ(handler.state(), State::WritingPayloads);
    // The error names the second course in upper case. It still ends the set, and the log line
    // repeats the id as the error gave it.
    view->fail(5, QStringLiteral("0x00B0000B"), QStringLiteral("no space"));
    EXPECT_EQ(outcomes.results, QList<bool> { false });
    EXPECT_TRUE(log.linesOf(kCategoryError).contains("Error|GOLF FILE ERROR 0x00B0000B 5 no space"));
}

TEST_F(GolfPayloadsFake, formatErrorCountsOnlyWithItsCode)
{
    putQuilletFiles();
    view->holdRequests(Request::Format);
    start(kQuillet, twoCourses(), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return handler.state() == State::Formatting; }, TestSupport::waitBound()));
    // Same text as a real format failure but code 5, then a read code for a kept file: neither
    // ends the formatting step. Code 9 below does, so the code decides and not the message.
    view->fail(5, QString(), QStringLiteral("Error formatting device"));
    view->fail(4, QStringLiteral("0x00850000"));
    EXPECT_EQ(handler.state(), State::Formatting);
    view->fail(9, QString(), QStringLiteral("Error formatting device"));
    EXPECT_EQ(outcomes.results, QList<bool> { false });
    EXPECT_TRUE(log.linesOf(kCategoryError).contains("Error|FORMAT ERROR"));
    EXPECT_TRUE(view->requestsOf(Request::Write).isEmpty());
}

namespace {

// One session error, given in one state of a Quillet-style global update with every request
// held: does it end the set?
struct ErrorCase
{
    const char* name;
    int state;
    int code;
    // Empty stands for an error that names no file.
    QString file;
    bool ends;
    // The expected log line, or null in the cases that must leave the set running and log nothing.
    const char* line;
};

class GolfPayloadsError : public GolfPayloadsFake, public ::testing::WithParamInterface<ErrorCase>
{
protected:
    // Walks the handler forward and returns as soon as the wanted state is reached. With answers
    // switched off, it stays there until the test acts.
    void reach(int state)
    {
        view->setAnswering(FakeSessionView::Answering::Never);
        putQuilletFiles();
        start(kQuillet, twoCourses(), true);
        if (state == State::Reading)
            return;
        // Delivering the last of the six reads is what moves the handler on to Formatting.
        for (const QString& id : view->requestsOf(Request::Read))
            view->deliver(id, view->contents.value(id));
        if (state == State::Formatting)
            return;
        emit view->sessionFormatted();
        if (state == State::WritingSaves)
            return;
        // Confirms seven writes, the marker and six kept files. The handler then requests the
        // courses, which stay unconfirmed and keep it in WritingPayloads.
        for (const QString& id : view->requestsOf(Request::Write))
            view->confirmWrite(id);
    }
};

} // namespace

TEST_P(GolfPayloadsError, endsTheSetOnlyForAMatchingMajorError)
{
    const ErrorCase& c = GetParam();
    reach(c.state);
    // Guards the cases: an error raised in the wrong state would be ignored and look like a
    // passing "does not end" case.
    ASSERT_EQ(handler.state(), c.state);
    const QStringList before = view->requests;
    view->fail(c.code, c.file, QStringLiteral("scripted"));
    if (c.ends) {
        EXPECT_EQ(outcomes.results, QList<bool> { false });
        EXPECT_EQ(handler.state(), State::Idle);
        EXPECT_TRUE(log.linesOf(kCategoryError).contains(QString::fromLatin1(c.line))) << log.lines().join('\n').toStdString();
    } else {
        EXPECT_TRUE(outcomes.results.isEmpty());
        EXPECT_EQ(handler.state(), c.state);
        EXPECT_TRUE(log.linesOf(kCategoryError).isEmpty());
    }
    // Holds for both branches: an ignored error causes no retry, and a fatal one causes no further
    // write or deletion, not even that of the marker.
    EXPECT_EQ(view->requests, before);
}

// Two things must fit for an error to end the set: a major code and a file of the current step.
// For 0x00930000 while reading, code 4 ends it and code 20 doesn't; code 5 on 0x00b00001 is
// ignored while the kept files are still being written, since that course isn't due yet.
INSTANTIATE_TEST_SUITE_P(States, GolfPayloadsError,
    ::testing::Values(
        ErrorCase { "readError", State::Reading, 4, "0x00930000", true, "Error|READ ERROR 0x00930000 4 scripted" },
        ErrorCase { "readErrorUpperCase", State::Reading, 4, "0X00930000", true, "Error|READ ERROR 0X00930000 4 scripted" },
        ErrorCase { "readErrorOnPrefs", State::Reading, 12, "0X00F20000", true, "Error|READ ERROR 0X00F20000 12 scripted" },
        ErrorCase { "readMinor", State::Reading, 20, "0x00930000", false, nullptr },
        ErrorCase { "readOtherFile", State::Reading, 4, "0x00b00000", false, nullptr },
        ErrorCase { "readNoFile", State::Reading, 4, "", false, nullptr },
        ErrorCase { "writeSavedError", State::WritingSaves, 5, "0x00f21111", true, "Error|WRITE ERROR 0x00f21111 5 scripted" },
        ErrorCase { "writeSavedMinor", State::WritingSaves, 21, "0x00850000", false, nullptr },
        ErrorCase { "writeSavedPayloadId", State::WritingSaves, 5, "0x00b00001", false, nullptr },
        ErrorCase { "payloadError", State::WritingPayloads, 5, "0x00b00002", true, "Error|GOLF FILE ERROR 0x00b00002 5 scripted" },
        ErrorCase { "payloadMinor", State::WritingPayloads, 25, "0x00b00002", false, nullptr },
        ErrorCase { "payloadKeptFile", State::WritingPayloads, 5, "0x00850000", false, nullptr }),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(GolfPayloadsFake, aSecondSetWhileBusyIsDroppedAndTheFirstGoesOn)
{
    // Held writes keep the first set busy while two more are handed over.
    view->holdRequests(Request::Write);
    start(kSopwen, twoCourses(), false);
    start(kSopwen, { GolfMapFile(QStringLiteral("0x00b00009"), "other") }, false);
    // An empty global set would need no request at all, but it is refused while busy just the
    // same.
    start(kSopwen, {}, true);
    EXPECT_EQ(log.linesOf(kCategoryAccept).count("Error|ERROR still processing previous payloads"), 2);
    // Refused sets are logged and produce no outcome signal, so a caller can't wait for one.
    EXPECT_TRUE(outcomes.results.isEmpty());
    view->confirmWrite(kCourseA);
    view->confirmWrite(kCourseB);
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kCourseA, kCourseB }));
}

TEST_F(GolfPayloadsFake, answersAfterTheEndChangeNothing)
{
    putQuilletFiles();
    view->setAnswering(FakeSessionView::Answering::Never);
    start(kQuillet, twoCourses(), true);
    // Ends the set during reading; everything after this is an answer that comes too late.
    view->fail(4, QStringLiteral("0x00850000"));
    ASSERT_EQ(outcomes.results, QList<bool> { false });
    const QStringList before = view->requests;
    // All six reads are now answered, which in a running set would trigger the format.
    for (const QString& id : view->requestsOf(Request::Read))
        view->deliver(id, "late");
    emit view->sessionFormatted();
    view->confirmWrite(kMarker);
    view->confirmWrite(kCourseA);
    view->confirmWrite(kCourseB);
    view->fail(5, kCourseA);
    // Called directly with both results, as a deletion finishing late would do. Success must not
    // start writing the marker, and failure must not report a second outcome.
    handler.onGolbalUpdateFilesDeleted(true);
    handler.onGolbalUpdateFilesDeleted(false);
    EXPECT_EQ(handler.state(), State::Idle);
    EXPECT_EQ(outcomes.results, QList<bool> { false });
    EXPECT_EQ(view->requests, before);
}

TEST_F(GolfPayloadsFake, theNextSetMayBeHandedOverFromTheOutcome)
{
    bool again = true;
    // Runs inside the handler's own signal. The handler has to be idle before it emits, otherwise
    // the nested set would be dropped as arriving while busy and the second result would not come.
    QObject::connect(&handler, &GolfPayloadsHandler::golfPayloadsProcessed, [&](bool) {
        if (!again)
            return;
        // Cleared before the nested call, so that the second outcome does not start a third set.
        again = false;
        handler.onGolfPayloads(kSopwen, { GolfMapFile(kCourseB, "next") }, false, group);
    });
    start(kSopwen, { GolfMapFile(kCourseA, "first") }, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return outcomes.results.size() == 2; }, TestSupport::waitBound()));
    EXPECT_EQ(outcomes.results, (QList<bool> { true, true }));
    EXPECT_EQ(view->requestsOf(Request::Write), (QStringList { kCourseA, kCourseB }));
    EXPECT_EQ(view->contents.value(kCourseB), "next");
}

TEST_F(GolfPayloadsFake, writeCoursesFollowsTheWatchsWriteCounts)
{
    view->holdRequests(Request::Write);
    const GolfMapFiles payloads { GolfMapFile(kCourseA, QByteArray(1000, 'a')), GolfMapFile(kCourseB, QByteArray(3000, 'b')) };
    start(kSopwen, payloads, false);
    ASSERT_EQ(group->children().size(), 1);
    const QSharedPointer<IProgressMonitor> courses = group->children().first();
    // A plain update has one progress child, which takes the full weight.
    EXPECT_EQ(courses->weighting(), 100u);
    // Replaces the view's record of a file with one that has a single write request and the given
    // number of bytes done; the progress is computed from these records.
    auto transferred = [this](const QString& id, quint64 size, quint64 done) {
        FitnessFile file(id, size);
        file.mWriteRequests = 1;
        file.mWriteProgress = done;
        view->files.insert(id, file);
    };
    EXPECT_EQ(group->progressPercent(), 0u);
    // Each write has two passes (write, read back); the files weigh by their size.
    transferred(kCourseA, 1000, 1000);
    // The total is 2 × (1000 + 3000) = 8000 bytes, so 1000 done is 12.5 percent, cut to 12.
    EXPECT_EQ(courses->progressPercent(), 12u);
    transferred(kCourseB, 3000, 3000);
    // 1000 + 3000 of 8000 bytes.
    EXPECT_EQ(courses->progressPercent(), 50u);
    view->confirmWrite(kCourseA);
    // A confirmed write counts for both of its passes: 2000 + 3000 of 8000 is 62.5 percent, cut to
    // 62.
    EXPECT_EQ(courses->progressPercent(), 62u);
    // A write that starts over never makes the group fall.
    transferred(kCourseB, 3000, 0);
    // Taken anew, the counts would give 2000 of 8000, or 25 percent; the highest value reached is
    // kept instead.
    EXPECT_EQ(courses->progressPercent(), 62u);
    EXPECT_EQ(group->progressPercent(), 62u);
    view->confirmWrite(kCourseB);
    EXPECT_EQ(outcomes.results, QList<bool> { true });
    EXPECT_EQ(outcomes.percentAtEnd, QList<unsigned int> { 100 });
    EXPECT_EQ(group->progressPercent(), 100u);
}

TEST_F(GolfPayloadsFake, globalUpdatesWeighSavedFilesAgainstCourses)
{
    putQuilletFiles();
    view->setAnswering(FakeSessionView::Answering::Never);
    // With no answers the set stays at its first step, and both progress children must exist by
    // then.
    start(kQuillet, twoCourses(), true);
    // Named children come in the order of their names.
    const QList<QSharedPointer<IProgressMonitor>> quillet = group->children();
    ASSERT_EQ(quillet.size(), 2);
    EXPECT_EQ(quillet.at(0)->weighting(), 90u);
    EXPECT_EQ(quillet.at(1)->weighting(), 10u);

    // The first handler is still busy and would drop a second set, so the other style gets its own
    // view, group and handler.
    QSharedPointer<FakeSessionView> other(new FakeSessionView);
    QSharedPointer<NamedProgressGroup> otherGroup(new NamedProgressGroup(80));
    GolfPayloadsHandler newStyle(other);
    newStyle.onGolfPayloads(kVantor, twoCourses(), true, otherGroup);
    const QList<QSharedPointer<IProgressMonitor>> vantor = otherGroup->children();
    ASSERT_EQ(vantor.size(), 2);
    // The shares add up to 100 in either style: 90 + 10 above, 99 + 1 here.
    EXPECT_EQ(vantor.at(0)->weighting(), 99u);
    EXPECT_EQ(vantor.at(1)->weighting(), 1u);
}

namespace {

class GolfPayloadsMalformed : public GolfPayloadsFake, public ::testing::WithParamInterface<QString>
{
};

} // namespace

TEST_P(GolfPayloadsMalformed, payloadIdEndsTheSetWithTheWatchUntouched)
{
    putQuilletFiles();
    view->putFile(QStringLiteral("0x00b00003"), "old course");
    // The bad id comes after a good one, so all ids have to be checked before the first request
    // goes out.
    const GolfMapFiles payloads { GolfMapFile(kCourseA, "fine"), GolfMapFile(GetParam(), "bad") };
    for (const FitnessDeviceInfo& info : { kQuillet, kSopwen })
        start(info, payloads, true);
    start(kSopwen, payloads, false);
    settle();
    EXPECT_TRUE(view->requests.isEmpty());
    // One malformed id fails the entire set, unlike a reserved id, which is left out while the
    // rest is written.
    EXPECT_EQ(outcomes.results, (QList<bool> { false, false, false }));
    EXPECT_EQ(outcomes.percentAtEnd, (QList<unsigned int> { 100, 100, 100 }));
    EXPECT_EQ(log.linesOf(kCategoryAccept).filter("Error|Invalid golf file id").size(), 3);
}

// Each id breaks the form "0x" plus eight hex digits in its own way: empty, seven digits, nine
// digits, no prefix, a letter past f, a space, a sign, a non-ASCII digit and a path. The last four
// would slip past a check of the length or a lenient number parser in one way or another.
INSTANTIATE_TEST_SUITE_P(Ids, GolfPayloadsMalformed,
    ::testing::Values(QString(), QStringLiteral("0x00b0001"), QStringLiteral("0x00b000011"),
        QStringLiteral("000b000001"), QStringLiteral("0x00b0000g"), QStringLiteral("0x00b0 001"),
        QStringLiteral("0x-0b00001"), QStringLiteral("0x00b0000\u0661"), QStringLiteral("../0x00b0")));

namespace {

class GolfPayloadsReserved : public GolfPayloadsFake, public ::testing::WithParamInterface<QString>
{
};

} // namespace

// A course file named as the fix-maps marker would make every later update run stop for a
// global update; one named as another of the watch's own files would replace it.
TEST_P(GolfPayloadsReserved, courseFileIsRefusedAndTheRestWritten)
{
    const QString reserved = GetParam();
    putQuilletFiles();
    // Taken before the first run and used for all three, so a change made by an earlier run would
    // still be noticed later.
    const QMap<QString, QByteArray> before = view->contents;
    const GolfMapFiles payloads { GolfMapFile(kCourseA, "A"), GolfMapFile(reserved, "from the service"),
        GolfMapFile(kCourseB, "B") };
    const struct
    {
        const FitnessDeviceInfo& info;
        bool global;
    } runs[] = { { kSopwen, false }, { kSopwen, true }, { kQuillet, true } };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.global ? (run.info.isQuilletDevice() ? "Quillet global" : "new-style global") : "update");
        // Removes the courses of the previous run, so their presence afterwards proves that this
        // run wrote them.
        view->contents.remove(kCourseA);
        view->contents.remove(kCourseB);
        // The checks below count log lines per run and need a log that starts empty.
        log.clear();
        start(run.info, payloads, run.global);
        ASSERT_TRUE(outcomes.waitForEnd());
        settle();
        EXPECT_EQ(outcomes.results, QList<bool> { true });
        // waitForEnd() would otherwise return immediately in the next run, on the old result.
        outcomes.results.clear();
        EXPECT_EQ(view->contents.value(kCourseA), "A");
        EXPECT_EQ(view->contents.value(kCourseB), "B");
        EXPECT_FALSE(view->files.contains(kMarker));
        for (auto it = view->contents.constBegin(); it != view->contents.constEnd(); ++it) {
            // Compares without case because some reserved ids are given in upper case. If the
            // watch did not hold the file before, the expected value is an empty array, so a
            // written "from the service" fails as well.
            if (it.key().compare(reserved, Qt::CaseInsensitive) == 0) {
                EXPECT_EQ(it.value(), before.value(it.key())) << it.key().toStdString();
            }
        }
        EXPECT_EQ(log.linesOf(kCategoryAccept).filter("Error|Golf file " + reserved + " would replace a reserved watch file => not written").size(), 1);
        // The set still counts as OK; the refused id is listed in the form in which it was passed.
        EXPECT_EQ(log.linesOf("GolfPayloadsHandler::finished"),
            QStringList { "Information|Golf Payloads processed: OK (1 refused: " + reserved + ")" });
    }
}

// 0x000000f0 and 0x00020005 are not among the files put on the watch, so refusal depends on the id
// and not on whether a file is there to be replaced.
INSTANTIATE_TEST_SUITE_P(Ids, GolfPayloadsReserved,
    ::testing::Values(kMarker, QStringLiteral("0X00F21111"), kPrefs, QStringLiteral("0x00850000"),
        QStringLiteral("0x000000f0"), QStringLiteral("0x00020005")));

TEST_F(GolfPayloadsFake, setOfReservedFilesAloneTouchesNothing)
{
    // Once the marker is refused nothing is left to write, and the global update ends like an
    // empty one, without deleting anything.
    start(kSopwen, { GolfMapFile(kMarker, QByteArray(1, '\x01')) }, true);
    settle();
    EXPECT_TRUE(view->requests.isEmpty());
    EXPECT_EQ(outcomes.results, QList<bool> { true });
}

namespace {

// A watch folder behind the real session manager, listed once so that its file table is known.
class GolfPayloadsSimulated : public ::testing::Test
{
protected:
    bool plugIn(unsigned int productValue)
    {
        if (!watch.plugIn(QStringLiteral("{\"productId\": %1}").arg(productValue).toUtf8()))
            return false;
        bool listed = false;
        // Scopes the connection to this function: the lambda refers to the local flag, and
        // destroying the context on return disconnects it.
        QObject context;
        QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionFilesListed, &context, [&] { listed = true; });
        // The handler chooses what to read or delete from the session's file table, so the listing
        // has to finish before a set is started.
        watch.view->onReadFiles();
        if (!QTest::qWaitFor([&] { return listed; }, TestSupport::waitBound()))
            return false;
        // What the watch did, in order.
        QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionFileReady, &events,
            [this](const QString& id, const QByteArray&) { events.done << "read " + id; });
        // These recorders are connected after the listing, so the record starts with the set under
        // test.
        QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionFormatted, &events,
            [this] { events.done << "format"; });
        QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionWroteFile, &events,
            [this](const QString& id) { events.done << "write " + id; });
        QObject::connect(watch.view.data(), &IFilteredSessionManager::sessionDeletedFile, &events,
            [this](const QString& id) { events.done << "delete " + id; });
        return true;
    }

    // Runs one set to its end on the plugged watch.
    bool run(const FitnessDeviceInfo& info, const GolfMapFiles& payloads)
    {
        // Needs a successful plugIn() first. The new handler comes before the new Outcomes, which
        // connects to it in its constructor.
        handler.reset(new GolfPayloadsHandler(watch.view));
        outcomes.reset(new Outcomes(*handler, group));
        handler->onGolfPayloads(info, payloads, true, group);
        // True for exactly one outcome, a success, with the progress at 100 when it was announced.
        return outcomes->waitForEnd() && outcomes->results == QList<bool> { true }
            && outcomes->percentAtEnd == QList<unsigned int> { 100 };
    }

    // A QObject so that it can be the context of the recording connections, which end when it is
    // destroyed.
    struct Events : QObject
    {
        QStringList done;
    };

    TestSupport::LogCapture log;
    TestSupport::SimulatedWatch watch;
    Events events;
    QSharedPointer<NamedProgressGroup> group { new NamedProgressGroup(80) };
    std::unique_ptr<GolfPayloadsHandler> handler;
    std::unique_ptr<Outcomes> outcomes;
};

} // namespace

TEST_F(GolfPayloadsSimulated, quilletGlobalUpdateKeepsItsFilesAcrossTheFormat)
{
    // A QMap yields its keys in ascending order; the checks below rely on that when they compare
    // id lists.
    const QMap<QString, QByteArray> kept { { QStringLiteral("0x00850000"), "settings of the watch" },
        { QStringLiteral("0x00930000"), QByteArray(5000, 'h') }, { QStringLiteral("0x00940000"), "scorecard" },
        { QStringLiteral("0x00010101"), QByteArray(700, 'e') }, { QStringLiteral("0x00020001"), "software" },
        { kPrefs, "<prefs/>" } };
    // Files are put in place before plugging in, so that the listing contains them.
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
        watch.putFile(it.key(), it.value());
    // None of these three is kept, so the format has to remove them for good.
    watch.putFile(QStringLiteral("0x00b00000"), "summary");
    watch.putFile(QStringLiteral("0x00b00003"), "old course");
    watch.putFile(QStringLiteral("0x00910000"), "workout");
    ASSERT_TRUE(plugIn(1100));

    ASSERT_TRUE(run(kQuillet, { GolfMapFile(kCourseA, QByteArray(2000, 'A')), GolfMapFile(kCourseB, "course B") }));
    // The marker's deletion is asked for, not waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.done.contains("delete " + kMarker); }, TestSupport::waitBound()));

    const QStringList reads = events.done.filter(QRegularExpression("^read "));
    const int format = events.done.indexOf("format");
    ASSERT_EQ(reads.size(), kept.size());
    // Nothing but the six reads happened before the format.
    EXPECT_EQ(events.done.mid(0, format), reads);
    QStringList readIds = reads;
    readIds.replaceInStrings("read ", QString());
    // The session may finish reads in any order, so the ids are compared sorted.
    readIds.sort();
    EXPECT_EQ(readIds, QStringList(kept.keys()));
    // Asked for in the order the reads completed, the marker first; the session may reorder
    // writes by file priority, but the payloads follow only once every kept file is back.
    QStringList backLines { "Information|Write back saved file: " + kMarker + " (1 bytes)" };
    for (const QString& read : reads) {
        const QString id = QString(read).remove("read ");
        backLines << QStringLiteral("Information|Write back saved file: %1 (%2 bytes)").arg(id).arg(kept.value(id).size());
    }
    EXPECT_EQ(log.linesOf("GolfPayloadsHandler::startWritingSaves").filter("Write back"), backLines);
    // With the format at index 6, indices 7 to 13 hold the marker and the six kept files; sorting
    // makes their order irrelevant.
    QStringList keptWrites = events.done.mid(format + 1, kept.size() + 1);
    keptWrites.sort();
    QStringList expectedKeptWrites { "write " + kMarker };
    for (const QString& id : kept.keys())
        expectedKeptWrites << "write " + id;
    expectedKeptWrites.sort();
    EXPECT_EQ(keptWrites, expectedKeptWrites);
    // From index 14 on the order is fixed: both courses, then the marker's deletion.
    EXPECT_EQ(events.done.mid(format + kept.size() + 2),
        (QStringList { "write " + kCourseA, "write " + kCourseB, "delete " + kMarker }));

    QStringList expectedIds = kept.keys();
    expectedIds << kCourseA << kCourseB;
    expectedIds.sort();
    EXPECT_EQ(watch.fileIds(), expectedIds);
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
        EXPECT_EQ(watch.file(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(watch.file(kCourseA), QByteArray(2000, 'A'));
    EXPECT_EQ(watch.file(kCourseB), "course B");
    EXPECT_TRUE(log.linesOf("GolfPayloadsHandler::QuilletStyleGlobalUpdate").last() == "Information|Also save prefs file");
}

TEST_F(GolfPayloadsSimulated, newStyleGlobalUpdateLeavesOnlyRecentCoursesAndPayloads)
{
    watch.putFile(kRecentCourses, "recent");
    watch.putFile(QStringLiteral("0x00b00000"), "summary");
    watch.putFile(QStringLiteral("0x00b00003"), "old course");
    watch.putFile(QStringLiteral("0x00910000"), "workout");
    ASSERT_TRUE(plugIn(2023));

    // The first course has the id of an old course in upper case. The old file is deleted first,
    // and the new bytes end up under the lower-case id.
    ASSERT_TRUE(run(kVantor, { GolfMapFile(QStringLiteral("0x00B00003"), "new course"), GolfMapFile(kCourseA, "A") }));
    // Waits for the signal as well as for the folder, because the outcome is announced before the
    // marker is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.holds(kMarker) && events.done.contains("delete " + kMarker); }, TestSupport::waitBound()));
    EXPECT_EQ(watch.fileIds(),
        (QStringList { QStringLiteral("0x00910000"), kCourseA, QStringLiteral("0x00b00003"), kRecentCourses }));
    EXPECT_EQ(watch.file(QStringLiteral("0x00b00003")), "new course");
    EXPECT_EQ(watch.file(kRecentCourses), "recent");
    // Index 2 puts the marker right after the two deletions, 0x00b00000 and 0x00b00003.
    EXPECT_EQ(events.done.indexOf("write " + kMarker), 2);
}

TEST_F(GolfPayloadsSimulated, updateNamingTheMarkerLeavesNoMarkerOnTheWatch)
{
    watch.putFile(QStringLiteral("0x00910000"), "workout");
    ASSERT_TRUE(plugIn(2023));
    handler.reset(new GolfPayloadsHandler(watch.view));
    outcomes.reset(new Outcomes(*handler, group));
    // Calls the handler directly because run() starts global updates. A plain update doesn't
    // delete a marker at its end, so one written here would stay on the watch.
    handler->onGolfPayloads(kVantor, { GolfMapFile(kMarker, QByteArray()), GolfMapFile(kCourseA, "A") }, false, group);
    ASSERT_TRUE(outcomes->waitForEnd());
    EXPECT_EQ(outcomes->results, QList<bool> { true });
    EXPECT_EQ(watch.fileIds(), (QStringList { QStringLiteral("0x00910000"), kCourseA }));
    EXPECT_EQ(watch.file(kCourseA), "A");
    EXPECT_FALSE(events.done.contains("write " + kMarker));
}
