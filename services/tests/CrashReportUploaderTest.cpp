#include "CrashReportUploader.h"

#include "MinidumpUploader.h"
#include "SupportTestSupport.h"
#include "PostedEvents.h"
#include "TestWait.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// The user-data folder is the case's own; the crash folder lies in it.
class CrashReportUploaderTest : public SupportTest
{
protected:
    QString crashDir() const { return SystemConfig::GetMinidumpPath(); }
    QString crash(const QString &name) const { return crashDir() + QLatin1Char('/') + name; }
    void putCrash(const QString &name, const QByteArray &bytes) const { dir.write("crash-reports/" + name, bytes); }
    QStringList crashFolder() const { return QDir(crashDir()).entryList(QDir::Files, QDir::Name); }

    // A dump written by a crash `minutesAgo` before now.
    QString putCrashAt(const QString &name, int minutesAgo, const QByteArray &bytes = "MDMP") const
    {
        putCrash(name, bytes);
        QFile file(crash(name));
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime);
        return crash(name);
    }

    // The identity every upload without a watch carries in this case (the clock is fixed);
    // each report of an offer is a batch of its own, `older` seconds before the newest one's.
    FitnessDeviceInfo madeUp(long older = 0) const
    {
        FitnessDeviceInfo identity = MinidumpUploader({}, nullptr, QString(), QString()).identity();
        identity.setConnectTime(identity.getConnectTime() - older);
        return identity;
    }

    // Init(), and the readable texts it starts waited for.
    void initAndRead()
    {
        QSignalSpy made(&uploader, &CrashReportUploader::ReadableReportsMade);
        uploader.Init();
        if (uploader.IsCrashDataAvailable()) {
            ASSERT_TRUE(made.wait(TestSupport::waitBound()));
        }
    }

    CrashReportUploader uploader;
    QSignalSpy finishedUploads { &uploader, &CrashReportUploader::FinishedUpload };
};

} // namespace

// Copies without a dump are no crash data, and no report can take them: they go with a line, and
// CleanUp has nothing of its own to delete.
TEST_F(CrashReportUploaderTest, logCopiesAloneAreNoCrashDataAndGoAsCopiesOfNoReport)
{
    dir.write("Log.txt", "current log");
    putCrash("Log.txt", "older copy");
    putCrash("Log.prev.txt", "older previous copy");
    uploader.Init();
    EXPECT_FALSE(uploader.IsCrashDataAvailable());
    EXPECT_TRUE(uploader.collectedFiles().isEmpty());
    EXPECT_TRUE(crashFolder().isEmpty()) << "not copied afresh without a dump";
    EXPECT_EQ(log.linesOf("CrashReportUploader::Init"),
        QStringList({ "Information|Remove: " + crash("Log.txt") + " (of no report)",
            "Information|Remove: " + crash("Log.prev.txt") + " (of no report)" }));
    uploader.CleanUp();
    EXPECT_EQ(dir.read("Log.txt"), "current log");
    EXPECT_TRUE(log.linesOf("CrashReportUploader::CleanUp").isEmpty());
}

TEST_F(CrashReportUploaderTest, oneDumpIsSentWithItsLogCopiesAndEverythingGatheredIsDeleted)
{
    dir.write("Log.txt", "current log");
    dir.write("Log.prev.txt", "previous log");
    putCrash("crash.dmp", "MDMP not really");
    uploader.Init();
    ASSERT_TRUE(uploader.IsCrashDataAvailable());
    EXPECT_EQ(uploader.collectedFiles(),
        QList<QString>({ crash("crash.dmp"), crash("crash.Log.txt"), crash("crash.Log.prev.txt") }));
    EXPECT_EQ(uploader.readableReports(), QList<QString> { crash("crash.dmp.txt") });
    // The text comes in the background, after Init() returned.
    EXPECT_TRUE(uploader.IsReading());
    QSignalSpy made(&uploader, &CrashReportUploader::ReadableReportsMade);
    ASSERT_TRUE(made.wait(TestSupport::waitBound()));
    EXPECT_FALSE(uploader.IsReading());
    EXPECT_EQ(crashFolder(), QStringList({ "crash.Log.prev.txt", "crash.Log.txt", "crash.dmp", "crash.dmp.txt" }));

    const auto configuration = service();
    for (const char *id : { "0xDEADC0DE", "0xC0DEFEED", "0xC1DEFEED" })
        server.answer(uploadPath(configuration, madeUp(), id), Reply(200, "stored"));
    QObject::connect(&uploader, &CrashReportUploader::FinishedUpload, [this] { uploader.CleanUp(); });
    uploader.Upload(configuration);
    ASSERT_TRUE(finishedUploads.wait(TestSupport::waitBound()));
    EXPECT_TRUE(finishedUploads.first().first().toBool());

    QStringList ids = uploadedIds();
    ids.sort();
    EXPECT_EQ(ids, QStringList({ "C0DEFEED", "C1DEFEED", "DEADC0DE" }));
    for (const auto &recorded : server.requests()) {
        if (recorded.path.startsWith("/anon/")) {
            EXPECT_EQ(recorded.path.mid(6).split('_').value(3), QString::fromStdWString(madeUp().getMUID()));
        }
    }
    EXPECT_EQ(qUncompress(server.requests(uploadPath(configuration, madeUp(), "0xC0DEFEED")).value(0).body), "current log");
    EXPECT_TRUE(crashFolder().isEmpty());
    EXPECT_EQ(dir.read("Log.txt"), "current log");
    EXPECT_EQ(dir.read("Log.prev.txt"), "previous log");
    // What went is removed as soon as it went, its text with it.
    EXPECT_EQ(log.linesOf("CrashReportUploader::onMinidumpUploadFinished"),
        QStringList({ "Information|", "Information|Remove: " + crash("crash.dmp"),
            "Information|Remove: " + crash("crash.Log.txt"), "Information|Remove: " + crash("crash.Log.prev.txt"),
            "Information|Remove: " + crash("crash.dmp.txt") }));
    EXPECT_TRUE(log.linesOf("CrashReportUploader::CleanUp").isEmpty());
    EXPECT_EQ(log.linesOf("CrashReportUploader::Upload"), QStringList { "Information|" });
}

TEST_F(CrashReportUploaderTest, aFailedUploadStillFinishesAndEmptyDumpsStayCollected)
{
    putCrash("empty.dmp", {});
    putCrash("crash.dmp", "dump");
    uploader.Init();
    EXPECT_EQ(uploader.collectedFiles().size(), 2);
    uploader.Upload(service());
    ASSERT_TRUE(finishedUploads.wait(TestSupport::waitBound()));
    EXPECT_FALSE(finishedUploads.first().first().toBool());
    EXPECT_EQ(uploadedIds(), QStringList { "DEADC0DE" });
    uploader.CleanUp();
    EXPECT_TRUE(crashFolder().isEmpty());
}

TEST_F(CrashReportUploaderTest, anOlderTextVersionIsNeitherRemadeNorDeleted)
{
    putCrash("crash.dmp", "dump");
    putCrash("crash.dmp.txt", "read earlier");
    initAndRead();
    EXPECT_TRUE(uploader.readableReports().isEmpty());
    uploader.CleanUp();
    EXPECT_EQ(crashFolder(), QStringList { "crash.dmp.txt" });
    EXPECT_EQ(dir.read("crash-reports/crash.dmp.txt"), "read earlier");
}

TEST_F(CrashReportUploaderTest, withoutDumpsAnUploadStillFinishes)
{
    uploader.Init();
    EXPECT_FALSE(uploader.IsCrashDataAvailable());
    uploader.Upload(service());
    EXPECT_TRUE(finishedUploads.wait(TestSupport::waitBound()));
}

TEST_F(CrashReportUploaderTest, cleanUpDuringTheUploadEndsItWithoutFinishedUpload)
{
    putCrash("crash.dmp", "dump");
    dir.write("Log.txt", "log");
    uploader.Init();
    const auto configuration = service();
    for (const char *id : { "0xDEADC0DE", "0xC0DEFEED" })
        server.script(uploadPath(configuration, madeUp(), id), { HttpServer::Step::hang() });
    uploader.Upload(configuration);
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploadedIds().size() == 2; }, TestSupport::waitBound()));
    uploader.CleanUp();
    EXPECT_TRUE(crashFolder().isEmpty());
    // The released uploader goes on the next turn, aborting both requests.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.linesOf("AnonymousUploadRequest::~AnonymousUploadRequest").size() == 2; }, TestSupport::waitBound()));
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(finishedUploads.count(), 0);
    EXPECT_TRUE(log.linesOf("MinidumpUploader::checkFinished").isEmpty());
}

// Thirty crashes' dumps, the older ones kept with copies of their own logs: only the newest
// reports stay, the others go with a line; a new dump gets copies of the logs this start found.
TEST_F(CrashReportUploaderTest, onlyTheNewestReportsAreKeptEachWithTheLogsOfItsOwnRun)
{
    const int crashes = 30;
    for (int i = 1; i < crashes; ++i) {
        const QString dump = putCrashAt(QStringLiteral("crash%1.dmp").arg(i), 100 - i);
        putCrash(QStringLiteral("crash%1.Log.txt").arg(i), QStringLiteral("run %1").arg(i).toUtf8());
        // Texts left by an earlier reading go with their report.
        if (i % 2 && i <= crashes - CrashReportUploader::kKeptReports)
            putCrash(QStringLiteral("crash%1.dmp.txt").arg(i), "read earlier");
        Q_UNUSED(dump);
    }
    putCrashAt("crash30.dmp", 1);
    dir.write("Log.txt", "run 30");
    dir.write("Log.prev.txt", "before run 30");

    initAndRead();
    const int kept = CrashReportUploader::kKeptReports;
    QList<QStringList> expected;
    for (int i = crashes - kept + 1; i < crashes; ++i)
        expected.append({ crash(QStringLiteral("crash%1.dmp").arg(i)), crash(QStringLiteral("crash%1.Log.txt").arg(i)) });
    expected.append({ crash("crash30.dmp"), crash("crash30.Log.txt"), crash("crash30.Log.prev.txt") });
    EXPECT_EQ(uploader.reports(), expected);
    for (int i = crashes - kept + 1; i <= crashes; ++i)
        EXPECT_EQ(dir.read(QStringLiteral("crash-reports/crash%1.Log.txt").arg(i)), QStringLiteral("run %1").arg(i).toUtf8());
    EXPECT_EQ(dir.read("crash-reports/crash30.Log.prev.txt"), "before run 30");

    // Each older report's files, its text included, went with one line.
    const QStringList removed = log.linesOf("CrashReportUploader::Init").filter("Only the newest");
    ASSERT_EQ(removed.size(), crashes - kept);
    EXPECT_EQ(removed.first(),
        QStringLiteral("Information|Only the newest %1 reports are kept; removed an older one: %2, %3, %4")
            .arg(kept)
            .arg(crash("crash1.dmp"), crash("crash1.Log.txt"), crash("crash1.dmp.txt")));
    const QStringList left = crashFolder();
    EXPECT_EQ(left.filter(QRegularExpression("\\.dmp$")).size(), kept);
    EXPECT_EQ(left.size(), 3 * kept + 1) << left.join(' ').toStdString();
    uploader.CleanUp();
    EXPECT_TRUE(crashFolder().isEmpty());
}

// A copy in the crash folder without a dump of its own (one an earlier version kept under the
// logs' own names for all reports, one whose dump was lost, a text of a lost dump) goes with no
// report: a new crash's dump is sent with its own run's log, and the strays go with a line.
TEST_F(CrashReportUploaderTest, aCopyOfNoDumpNeverGoesWithANewCrash)
{
    const QStringList strays { "Log.txt", "Log.prev.txt", "lost.Log.prev.txt", "lost.Log.txt", "lost.dmp.txt" };
    for (const QString &name : strays)
        putCrash(name, "copy from long ago");
    putCrash("notes", "not ours");
    dir.write("Log.txt", "the crashed run's log");
    putCrash("new.dmp", "dump");
    initAndRead();
    EXPECT_EQ(uploader.reports(), QList<QStringList>({ { crash("new.dmp"), crash("new.Log.txt") } }));
    QStringList removed;
    for (const QString &name : strays)
        removed.append("Information|Remove: " + crash(name) + " (of no report)");
    EXPECT_EQ(log.linesOf("CrashReportUploader::Init").mid(0, strays.size()), removed);

    const auto configuration = service();
    for (const char *id : { "0xDEADC0DE", "0xC0DEFEED" })
        server.answer(uploadPath(configuration, madeUp(), id), Reply(200, "stored"));
    uploader.Upload(configuration);
    ASSERT_TRUE(finishedUploads.wait(TestSupport::waitBound()));
    EXPECT_TRUE(finishedUploads.first().first().toBool());
    QStringList ids = uploadedIds();
    ids.sort();
    EXPECT_EQ(ids, QStringList({ "C0DEFEED", "DEADC0DE" }));
    EXPECT_EQ(qUncompress(server.requests(uploadPath(configuration, madeUp(), "0xC0DEFEED")).value(0).body),
        "the crashed run's log");
    EXPECT_EQ(uploader.SentCount(), 1);
    EXPECT_EQ(uploader.NotSentCount(), 0);
    uploader.CleanUp();
    EXPECT_EQ(crashFolder(), QStringList { "notes" });
}

// A start killed while it copied a new dump's logs leaves the copy's temporary; the next start
// that readies the folder removes it, whatever its dump, makes the copies the dump lacks, and
// leaves the names someone chose beside them.
TEST_F(CrashReportUploaderTest, theTemporaryOfAKilledLogCopyGoesWhenTheFolderIsReadied)
{
    dir.write("Log.txt", "the crashed run's log");
    dir.write("Log.prev.txt", "the run before it");
    putCrashAt("new.dmp", 2);
    putCrash("new.Log.txt.Hq3xZ0", QByteArray(64 * 1024, 'c'));
    putCrashAt("copied.dmp", 30);
    putCrash("copied.Log.txt", "its own run's log");
    putCrash("copied.Log.prev.txt.P0aaaa", "cut short");
    putCrash("lost.Log.prev.txt.Xy9Ab1", "its dump is gone");
    const QStringList chosen { "new.Log.txt.backup", "notes" };
    for (const QString &name : chosen)
        putCrash(name, "not ours");

    CrashReportUploader::PrepareFolder();

    EXPECT_EQ(crashFolder(),
        QStringList({ "copied.Log.txt", "copied.dmp", "new.Log.prev.txt", "new.Log.txt", "new.Log.txt.backup",
            "new.dmp", "notes" }));
    EXPECT_EQ(dir.read("crash-reports/new.Log.txt"), "the crashed run's log");
    EXPECT_EQ(dir.read("crash-reports/copied.Log.txt"), "its own run's log");
    const QStringList removed = log.linesOf("CrashReportUploader::PrepareFolder").filter("(of no report)");
    EXPECT_EQ(removed,
        QStringList({ "Information|Remove: " + crash("copied.Log.prev.txt.P0aaaa") + " (of no report)",
            "Information|Remove: " + crash("lost.Log.prev.txt.Xy9Ab1") + " (of no report)",
            "Information|Remove: " + crash("new.Log.txt.Hq3xZ0") + " (of no report)" }));
}

// A start readies the folder before it reaches the service: crashes that each end a start that
// never got to the offer keep the newest reports only, each with the log its own run left.
TEST_F(CrashReportUploaderTest, eachStartKeepsTheNewDumpsOwnRunsLogWithoutTheService)
{
    const int crashes = CrashReportUploader::kKeptReports + 1;
    QByteArray written;
    for (int run = 1; run <= crashes; ++run) {
        SCOPED_TRACE(run);
        written += QStringLiteral("run %1\n").arg(run).toUtf8();
        dir.write("Log.txt", written);
        putCrashAt(QStringLiteral("crash%1.dmp").arg(run), 60 - run);
        CrashReportUploader::PrepareFolder();
        const QStringList dumps = crashFolder().filter(QRegularExpression("\\.dmp$"));
        ASSERT_EQ(dumps.size(), qMin(run, CrashReportUploader::kKeptReports));
        for (int kept = run - dumps.size() + 1; kept <= run; ++kept) {
            QByteArray own;
            for (int i = 1; i <= kept; ++i)
                own += QStringLiteral("run %1\n").arg(i).toUtf8();
            EXPECT_EQ(dir.read(QStringLiteral("crash-reports/crash%1.Log.txt").arg(kept)), own) << kept;
        }
    }
    EXPECT_EQ(log.linesOf("CrashReportUploader::PrepareFolder").filter("Only the newest").size(), 1);
}

// Each report goes in a batch of its own with its own logs; one the service took is removed at
// once, one it refused stays, and the next offer sends only that one.
TEST_F(CrashReportUploaderTest, eachReportIsSentOnceInItsOwnBatchWithItsOwnLogs)
{
    for (int i = 1; i <= 3; ++i) {
        putCrashAt(QStringLiteral("crash%1.dmp").arg(i), 10 - i, QStringLiteral("dump %1").arg(i).toUtf8());
        putCrash(QStringLiteral("crash%1.Log.txt").arg(i), QStringLiteral("log of run %1").arg(i).toUtf8());
    }
    initAndRead();
    ASSERT_EQ(uploader.reports().size(), 3);
    const auto configuration = service();
    // The second report's batch is refused.
    for (const char *id : { "0xDEADC0DE", "0xC0DEFEED" }) {
        server.answer(uploadPath(configuration, madeUp(2), id), Reply(200, "stored"));
        server.answer(uploadPath(configuration, madeUp(1), id), Reply(500, "broken"));
        server.answer(uploadPath(configuration, madeUp(0), id), Reply(200, "stored"));
    }
    uploader.Upload(configuration);
    ASSERT_TRUE(finishedUploads.wait(TestSupport::waitBound()));
    EXPECT_FALSE(finishedUploads.first().first().toBool());
    EXPECT_EQ(finishedUploads.count(), 1);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const FitnessDeviceInfo batch = madeUp(3 - i);
        EXPECT_EQ(qUncompress(server.requests(uploadPath(configuration, batch, "0xDEADC0DE")).value(0).body),
            QStringLiteral("dump %1").arg(i).toUtf8());
        EXPECT_EQ(qUncompress(server.requests(uploadPath(configuration, batch, "0xC0DEFEED")).value(0).body),
            QStringLiteral("log of run %1").arg(i).toUtf8());
    }
    EXPECT_EQ(uploader.reports(), QList<QStringList>({ { crash("crash2.dmp"), crash("crash2.Log.txt") } }));
    EXPECT_EQ(uploader.SentCount(), 2);
    EXPECT_EQ(uploader.NotSentCount(), 1);
    EXPECT_EQ(crashFolder(), QStringList({ "crash2.Log.txt", "crash2.dmp", "crash2.dmp.txt" }));
    uploader.KeepForLater();
    EXPECT_EQ(crashFolder(), QStringList({ "crash2.Log.txt", "crash2.dmp" }));

    // The next offer: one report, one batch, sent once, and gone.
    server.clearRequests();
    CrashReportUploader next;
    QSignalSpy nextFinished(&next, &CrashReportUploader::FinishedUpload);
    next.Init();
    for (const char *id : { "0xDEADC0DE", "0xC0DEFEED" })
        server.answer(uploadPath(configuration, madeUp(), id), Reply(200, "stored"));
    next.Upload(configuration);
    ASSERT_TRUE(nextFinished.wait(TestSupport::waitBound()));
    EXPECT_TRUE(nextFinished.first().first().toBool());
    QStringList ids = uploadedIds();
    ids.sort();
    EXPECT_EQ(ids, QStringList({ "C0DEFEED", "DEADC0DE" }));
    EXPECT_EQ(qUncompress(server.requests(uploadPath(configuration, madeUp(), "0xC0DEFEED")).value(0).body), "log of run 2");
    next.CleanUp();
    EXPECT_TRUE(crashFolder().isEmpty());
}
