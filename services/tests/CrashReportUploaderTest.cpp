#include "CrashReportUploader.h"

#include "MinidumpUploader.h"
#include "SupportTestSupport.h"
#include "PostedEvents.h"
#include "TestWait.h"

#include <QDir>
#include <QFileInfo>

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

    // The identity every upload without a watch carries in this case (the clock is fixed).
    FitnessDeviceInfo madeUp() const { return MinidumpUploader({}, nullptr, QString(), QString()).identity(); }

    CrashReportUploader uploader;
    QSignalSpy finishedUploads { &uploader, &CrashReportUploader::FinishedUpload };
};

} // namespace

TEST_F(CrashReportUploaderTest, logCopiesAloneAreNoCrashDataAndCleanUpDeletesNothing)
{
    dir.write("Log.txt", "current log");
    putCrash("Log.txt", "older copy");
    putCrash("Log.prev.txt", "older previous copy");
    uploader.Init();
    EXPECT_FALSE(uploader.IsCrashDataAvailable());
    EXPECT_TRUE(uploader.collectedFiles().isEmpty());
    uploader.CleanUp();
    EXPECT_EQ(crashFolder(), QStringList({ "Log.prev.txt", "Log.txt" }));
    EXPECT_EQ(dir.read("crash-reports/Log.txt"), "older copy") << "not copied afresh without a dump";
    EXPECT_TRUE(log.linesOf("CrashReportUploader::CleanUp").isEmpty());
}

TEST_F(CrashReportUploaderTest, oneDumpIsSentWithTheLogCopiesAndEverythingGatheredIsDeleted)
{
    dir.write("Log.txt", "current log");
    dir.write("Log.prev.txt", "previous log");
    putCrash("crash.dmp", "MDMP not really");
    uploader.Init();
    ASSERT_TRUE(uploader.IsCrashDataAvailable());
    EXPECT_EQ(crashFolder(), QStringList({ "Log.prev.txt", "Log.txt", "crash.dmp", "crash.dmp.txt" }));
    EXPECT_EQ(uploader.collectedFiles(), QList<QString>({ crash("crash.dmp"), crash("Log.txt"), crash("Log.prev.txt") }));
    EXPECT_EQ(uploader.readableReports(), QList<QString> { crash("crash.dmp.txt") });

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
    EXPECT_EQ(log.linesOf("CrashReportUploader::CleanUp"),
        QStringList({ "Information|Remove: " + crash("crash.dmp"), "Information|Remove: " + crash("Log.txt"),
            "Information|Remove: " + crash("Log.prev.txt"), "Information|Remove: " + crash("crash.dmp.txt") }));
    EXPECT_EQ(log.linesOf("CrashReportUploader::Upload"), QStringList { "Information|" });
    EXPECT_EQ(log.linesOf("CrashReportUploader::onMinidumpUploadFinished"), QStringList { "Information|" });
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
    uploader.Init();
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
