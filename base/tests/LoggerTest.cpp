/*
 * Checks the log file that Logger writes: the form of a line, the level mask, the change to a
 * second file when the first grows too large, and recovery when the file is moved, deleted or
 * cannot be written. Most tests own a logger with a file in a temporary folder, whose name has to
 * be set before the first line. HeldLogger opens up the lock, the descriptor and the time
 * formatting for tests that interfere with them. The last tests use the process-wide logger
 * through its static operations.
 */
#include "Logger.h"

#include "LogCapture.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <memory>
#include <vector>

using TestSupport::LogCapture;
using TestSupport::TempDir;

namespace {

// A logger of the test's own, writing to Log.txt in a fresh folder.
class LoggerFile : public ::testing::Test
{
protected:
    // Setting the name does not yet create the file; that happens with the first line that passes
    // the level mask.
    LoggerFile() { logger.SetFileName(dir.filePath("Log.txt")); }

    // Splits a log file at its line feeds. A file that ends in a line feed leaves an empty piece
    // at the end, which is dropped so that the size equals the number of lines.
    QList<QByteArray> lines(const char *name = "Log.txt") const
    {
        QList<QByteArray> all = dir.read(name).split('\n');
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }

    // Declared before the logger because the constructor takes the path from it. Destruction runs
    // the other way, so the logger is gone before its folder.
    TempDir dir;
    Logger logger;
};

// Lets a test hold the logger's lock as a slow writer would, and reach its descriptor.
class HeldLogger : public Logger
{
public:
    using Logger::FileDescriptor;
    using Logger::FormatTime;
    using Logger::Mutex;
};

// The logger looks at its file's path once a millisecond; a change made from outside is seen
// by the first line of a later millisecond.
void awaitNextMillisecond()
{
    // Waits by spinning, since the goal is merely the next tick of the wall clock. The elapsed
    // timer ends the loop after a second should that clock stand still.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer bound;
    bound.start();
    while (QDateTime::currentMSecsSinceEpoch() == start && bound.elapsed() < 1000) {
    }
}

TEST_F(LoggerFile, writesTimeCodeLevelCategoryMessageAndBareLineFeed)
{
    // One millisecond of slack on either side, because the stamp and these two readings come from
    // separate looks at the clock.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    logger.Log(Information, 10, "Cat::method", "hello world");
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);

    const QByteArray bytes = dir.read("Log.txt");
    const QRegularExpression form(
        R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d) UTC\|10\|Information\|Cat::method\|hello world\n$)");
    const auto match = form.match(QString::fromUtf8(bytes));
    ASSERT_TRUE(match.hasMatch()) << bytes.constData();
    // The parsed time counts as local time at first. setTimeSpec() relabels it as UTC without
    // converting; left out, the comparison would be off by the zone's offset.
    QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyy-MM-dd hh:mm:ss.zzz");
    stamp.setTimeSpec(Qt::UTC);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(LoggerTime, textIsQtsFormOfTheSameInstant)
{
    // Picks the last millisecond before and the first after a change: second, minute, year, and
    // the days around 29 February 2000. The year 2100 is in because it has no leap day, so
    // 4107542399999 is 28 February and the next millisecond 1 March. The list ends with the last
    // instant of the year 9999.
    std::vector<qint64> instants { 0, 999, 1000, 59999, 951782399999, 951782400000, 951868799999,
        946684799999, 946684800000, 1078012800000, 4107542399999, 4107542400000, 2147483647999,
        2147483648000, 253402300799999 };
    // The fixed seed gives the same instants on each run, so a failure can be repeated.
    std::mt19937_64 random(12345);
    for (int i = 0; i < 20000; ++i)
        instants.push_back(qint64(random() % 4102444800000ull));
    for (qint64 ms : instants) {
        // 23 characters of date and time plus the four of " UTC". No terminating NUL is counted,
        // which is why the length is passed on when the text is compared.
        char text[27];
        HeldLogger::FormatTime(ms, text);
        const QString expected = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss.zzz")
            + QStringLiteral(" UTC");
        ASSERT_EQ(QString::fromLatin1(text, 27), expected) << ms;
    }
}

// Breaks are removed, not replaced by blanks, so that one call gives one line and readers may
// split the file at line feeds.
TEST_F(LoggerFile, lineBreaksInMessageAndCategoryAreRemoved)
{
    logger.Log(Error, 5, "Cat\n::m", "one\r\ntwo\nthree\r");
    const auto all = lines();
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all[0].endsWith(" UTC|5|Error|Cat::m|onetwothree")) << all[0].constData();
}

// The default mask leaves Trace out; the bit 0x8000 added to the default 15 lets it through. A
// line that is masked out does not even create the file.
TEST_F(LoggerFile, levelsOutsideTheMaskWriteNothing)
{
    logger.Log(Trace, 20, "C", "hidden by the default mask");
    logger.SetLevel(Error);
    logger.Log(Information, 10, "C", "hidden");
    EXPECT_FALSE(dir.exists("Log.txt"));

    logger.SetLevel(15 | 0x8000);
    logger.Log(Trace, 20, "C", "shown");
    const auto all = lines();
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all[0].endsWith("|20|Trace|C|shown"));
}

TEST_F(LoggerFile, unknownLevelsAreSilentWhateverTheMask)
{
    // Sets all bits of the mask, so the silence below comes from the level being unknown and not
    // from the mask.
    logger.SetLevel(-1);
    // 0x8001 joins two bits: a level has to be one of the named values, not a combination.
    for (int level : { 0, 3, 16, 0x4000, 0x8001 })
        logger.Log(static_cast<LogValues>(level), 1, "C", "x");
    EXPECT_FALSE(dir.exists("Log.txt"));
}

TEST_F(LoggerFile, eachLevelWritesItsName)
{
    logger.SetLevel(-1);
    for (LogValues level : { Information, Error, Warning, Exception, Trace })
        logger.Log(level, 7, "C", "m");
    const auto all = lines();
    ASSERT_EQ(all.size(), 5);
    const char *names[] = { "Information", "Error", "Warning", "Exception", "Trace" };
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(all[i].endsWith(QByteArray("|7|") + names[i] + "|C|m")) << all[i].constData();
}

// Nothing is buffered for later, so the file name has to be set before the first line that
// matters.
TEST(Logger, linesBeforeTheFileNameAreLost)
{
    TempDir dir;
    Logger logger;
    logger.Log(Information, 10, "C", "early");
    logger.SetFileName(dir.filePath("Log.txt"));
    logger.Log(Information, 10, "C", "late");
    const QByteArray bytes = dir.read("Log.txt");
    EXPECT_FALSE(bytes.contains("early"));
    EXPECT_TRUE(bytes.contains("late"));
}

// The first name stays for the life of the logger, and the second call changes neither the getter
// nor the place where lines go.
TEST_F(LoggerFile, aSecondFileNameIsIgnored)
{
    logger.SetFileName(dir.filePath("Other.txt"));
    EXPECT_EQ(logger.FileName(), dir.filePath("Log.txt"));
    logger.Log(Information, 10, "C", "m");
    EXPECT_TRUE(dir.exists("Log.txt"));
    EXPECT_FALSE(dir.exists("Other.txt"));
}

TEST_F(LoggerFile, previousFileLiesBesideTheCurrentOne)
{
    EXPECT_EQ(logger.PrevFileName(), dir.filePath("Log.prev.txt"));
}

struct WrapCase
{
    // The size of the current file before the next line is written. This is what the logger
    // compares with the wrap size, not the size the line would bring it to.
    int existingBytes;
    bool rotates;
};

class LoggerWrap : public LoggerFile, public ::testing::WithParamInterface<WrapCase>
{
};

TEST_P(LoggerWrap, rotatesOnlyWhenStrictlyOverTheWrapSize)
{
    const WrapCase c = GetParam();
    // An older generation has to be there, to show that a wrap replaces it and that a plain append
    // leaves it alone.
    dir.write("Log.prev.txt", "older generation\n");
    dir.write("Log.txt", QByteArray(c.existingBytes, 'x'));
    logger.Log(Information, 10, "C", "next");

    if (c.rotates) {
        EXPECT_EQ(dir.read("Log.prev.txt").size(), c.existingBytes);
        const auto all = lines();
        ASSERT_EQ(all.size(), 1);
        EXPECT_TRUE(all[0].endsWith("|C|next"));
    } else {
        EXPECT_EQ(dir.read("Log.prev.txt"), QByteArray("older generation\n"));
        const QByteArray bytes = dir.read("Log.txt");
        EXPECT_GT(bytes.size(), c.existingBytes);
        EXPECT_TRUE(bytes.endsWith("|C|next\n"));
    }
}

// The default wrap size is 0x100000, that is 1048576 bytes. A file of exactly that size still
// takes the next line; one byte more and it is moved aside first.
INSTANTIATE_TEST_SUITE_P(
    DefaultWrapSize, LoggerWrap, ::testing::Values(WrapCase { 1048576, false }, WrapCase { 1048577, true }));

// With zero, a file that has content is already over the limit. "second" moves "first" to the
// previous file, then "third" moves "second" there and "first" is lost.
TEST_F(LoggerFile, wrapSizeZeroKeepsOnlyTheNewestTwoLines)
{
    logger.SetWrapSize(0);
    logger.Log(Information, 10, "C", "first");
    logger.Log(Information, 10, "C", "second");
    logger.Log(Information, 10, "C", "third");
    const auto current = lines("Log.txt");
    const auto previous = lines("Log.prev.txt");
    ASSERT_EQ(current.size(), 1);
    ASSERT_EQ(previous.size(), 1);
    EXPECT_TRUE(current[0].endsWith("|third"));
    EXPECT_TRUE(previous[0].endsWith("|second"));
}

TEST_F(LoggerFile, threadsNeverSplitALine)
{
    const int threads = 8;
    const int perThread = 100;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value, because the loop variable changes while the
        // workers run.
        workers.emplace_back(QThread::create([this, t] {
            for (int i = 0; i < perThread; ++i)
                logger.Log(Information, 10, "Worker::run",
                    QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, 'z')));
        }));
        workers.back()->start();
    }
    // The workers have to be finished before the file is read, or lines would be missing from the
    // count.
    for (auto &worker : workers)
        ASSERT_TRUE(worker->wait(TestSupport::waitBound()));

    const QRegularExpression form(R"(^\S+ \S+ UTC\|10\|Information\|Worker::run\|thread \d line \d+ z{40}$)");
    const auto all = lines();
    // 8 times 100 gives 800 lines: a lost line shows in the count, a torn or mixed one in the
    // pattern.
    ASSERT_EQ(all.size(), threads * perThread);
    for (const QByteArray &line : all)
        ASSERT_TRUE(form.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
}

TEST_F(LoggerFile, threadsNeverSplitALineAcrossWraps)
{
    // Small enough for many wraps: 1200 lines of about 130 bytes make some 150 KB. Just the last
    // two generations survive, so the test checks the form of what is left and not the number of
    // lines.
    logger.SetWrapSize(4096);
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back(QThread::create([this, t] {
            for (int i = 0; i < 300; ++i)
                logger.Log(Warning, 30, "Worker::run", QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(60, 'w')));
        }));
        workers.back()->start();
    }
    for (auto &worker : workers)
        ASSERT_TRUE(worker->wait(TestSupport::waitBound()));

    const QRegularExpression form(R"(^\S+ \S+ UTC\|30\|Warning\|Worker::run\|thread \d line \d+ w{60}$)");
    for (const char *name : { "Log.txt", "Log.prev.txt" }) {
        const auto all = lines(name);
        ASSERT_FALSE(all.isEmpty()) << name;
        for (const QByteArray &line : all)
            ASSERT_TRUE(form.match(QString::fromUtf8(line)).hasMatch()) << name << ": " << line.constData();
    }
    // Each generation stops at the first line past the wrap size.
    EXPECT_LE(dir.read("Log.prev.txt").size(), 4096 + 160);
}

// Something done to the log file behind the logger's back, with the place where the earlier line
// must then be found.
struct OutsideChange
{
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture and get the folder as
    // an argument. An ASSERT inside one leaves that lambda, not the test.
    void (*apply)(TempDir &dir);
    // Null when the change destroys the old content and there is nothing left to check.
    const char *oldLinesGoTo;
    friend void PrintTo(const OutsideChange &change, std::ostream *out) { *out << change.name; }
};

class LoggerOutside : public LoggerFile, public ::testing::WithParamInterface<OutsideChange>
{
};

// The logger keeps its file open, and an open file can still be written after it was renamed or
// deleted. The next line has to land in a new file at the old path, not follow the old one.
TEST_P(LoggerOutside, nextLineRecreatesTheFile)
{
    logger.Log(Information, 10, "C", "before");
    GetParam().apply(dir);
    // A line within the same millisecond could still go to the file already open.
    awaitNextMillisecond();
    logger.Log(Information, 10, "C", "after");

    const auto current = lines();
    ASSERT_EQ(current.size(), 1);
    EXPECT_TRUE(current[0].endsWith("|C|after"));
    if (GetParam().oldLinesGoTo) {
        EXPECT_TRUE(dir.read(GetParam().oldLinesGoTo).endsWith("|C|before\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, LoggerOutside,
    ::testing::Values(OutsideChange { "deleted", [](TempDir &dir) { ASSERT_TRUE(QFile::remove(dir.filePath("Log.txt"))); }, nullptr },
        OutsideChange { "renamed",
            [](TempDir &dir) { ASSERT_TRUE(QFile::rename(dir.filePath("Log.txt"), dir.filePath("Log.old.txt"))); },
            "Log.old.txt" },
        OutsideChange { "replaced",
            [](TempDir &dir) {
                // The path exists again afterwards but is another file, so checking that something
                // is there would not be enough to notice the change.
                ASSERT_TRUE(QFile::remove(dir.filePath("Log.txt")));
                dir.write("Log.txt", "");
            },
            nullptr }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Logger, failedWriteIsRetriedOnceOnAReopenedFile)
{
    TempDir dir;
    HeldLogger logger;
    logger.SetFileName(dir.filePath("Log.txt"));
    logger.Log(Information, 10, "C", "first");
    // The descriptor has to stay open between lines, as the next step redirects it by its number.
    ASSERT_GE(logger.FileDescriptor(), 0);

    // The descriptor now refuses every write, as on a full disk; the file at the path is fine.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // The number stays the same and now leads to the full device, so the logger learns of it when
    // its write fails.
    ASSERT_GE(::dup2(full, logger.FileDescriptor()), 0);
    ::close(full);
    logger.Log(Information, 10, "C", "second");

    const QList<QByteArray> all = dir.read("Log.txt").split('\n');
    // Two lines and the empty piece after the last line feed. The failed attempt must leave
    // neither a gap nor a doubled line.
    ASSERT_EQ(all.size(), 3);
    EXPECT_TRUE(all[0].endsWith("|C|first"));
    EXPECT_TRUE(all[1].endsWith("|C|second"));
}

TEST(Logger, aFileThatCannotBeWrittenLosesItsLinesUntilItCanBe)
{
    TempDir dir;
    Logger logger;
    const QString path = dir.filePath("Log.txt");
    // Opening through this link works but writing fails, and a reopened file fares no better. That
    // makes it the case where the single retry does not help.
    ASSERT_TRUE(QFile::link("/dev/full", path));
    logger.SetFileName(path);
    for (int i = 0; i < 3; ++i)
        logger.Log(Error, 1, "C", "lost");

    // Removes the link and not the device it points to, so the path is free for a regular file.
    ASSERT_TRUE(QFile::remove(path));
    awaitNextMillisecond();
    logger.Log(Error, 2, "C", "kept");
    const QByteArray bytes = dir.read("Log.txt");
    EXPECT_TRUE(bytes.endsWith("|2|Error|C|kept\n"));
    EXPECT_FALSE(bytes.contains("lost"));
}

// A thread waits about a second for the lock and then gives up its line, so that a stuck writer
// cannot block the rest of the program for good.
TEST(Logger, aLockHeldOverOneSecondDropsOtherThreadsLines)
{
    TempDir dir;
    HeldLogger logger;
    logger.SetFileName(dir.filePath("Log.txt"));

    logger.Mutex().lock();
    // The holder itself may still log: the lock is recursive.
    logger.Log(Information, 10, "Holder", "own line");
    QElapsedTimer waited;
    waited.start();
    std::unique_ptr<QThread> other(
        QThread::create([&logger] { logger.Log(Information, 10, "Other", "dropped"); }));
    other->start();
    // Waited for while the lock is still held, which is the point of the test: the other thread
    // has to come back by itself.
    const bool finishedWhileHeld = other->wait(TestSupport::waitBound());
    const qint64 elapsed = waited.elapsed();
    // Released before the assertions, because a failing ASSERT returns at once and would leave the
    // lock held.
    logger.Mutex().unlock();

    ASSERT_TRUE(finishedWhileHeld);
    // A little under the full second, to allow for inexact timers.
    EXPECT_GE(elapsed, 900);
    const QByteArray bytes = dir.read("Log.txt");
    EXPECT_TRUE(bytes.contains("|Holder|own line"));
    EXPECT_FALSE(bytes.contains("dropped"));
}

// Information, warnings and traces carry the fixed codes 10, 30 and 20, while errors and
// exceptions pass on the caller's. A null category becomes an empty field, so the number of
// separators in a line stays the same.
TEST(LoggerInstance, staticOperationsWriteTheirCodesThroughTheProcessLogger)
{
    LogCapture log;
    Logger::LogInformation("A::info", "i");
    Logger::LogWarning("A::warn", "w");
    Logger::LogTrace("A::trace", "t");
    Logger::LogError(5, "A::error", "e");
    Logger::LogException(6, "A::exception", "x");
    Logger::LogUnknownException(9, "A::unknown");
    Logger::LogInformation(nullptr, "no category");

    EXPECT_EQ(log.lines(),
        QStringList({
            "|10|Information|A::info|i",
            "|30|Warning|A::warn|w",
            "|20|Trace|A::trace|t",
            "|5|Error|A::error|e",
            "|6|Exception|A::exception|x",
            "|9|Exception|A::unknown|Unknown exception has been caught.",
            "|10|Information||no category",
        }));
}

TEST(LoggerInstance, processLoggerIsOneObjectWithDefaults)
{
    Logger *logger = Logger::GetInstance();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(Logger::GetInstance(), logger);

    // The defaults are read from a new object, since the process logger's settings may have been
    // changed by earlier tests.
    Logger fresh;
    EXPECT_EQ(fresh.GetLevel(), 15);
    EXPECT_EQ(fresh.GetWrapSize(), 0x100000u);
    EXPECT_TRUE(fresh.FileName().isEmpty());
}

TEST(LoggerInstance, previousFileNameFollowsTheProcessLog)
{
    LogCapture log;
    const QString current = Logger::GetLoggerFileName();
    ASSERT_FALSE(current.isEmpty());
    EXPECT_EQ(Logger::GetPrevLoggerFileName(), QFileInfo(current).absolutePath() + "/Log.prev.txt");
}

} // namespace
