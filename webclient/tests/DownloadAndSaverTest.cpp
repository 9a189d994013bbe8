/*
 * Checks DownloadAndSaverRequest end to end: jobs pair a URL with a target file, a local server
 * supplies the bodies, and the saved files, results, log lines and request counts are compared.
 * Most tests go through run, which builds a batch, waits for its saveDone signal and hands back
 * the results. FolderPermissionsApply wraps a run that must be refused by a write-protected folder
 * even under root. The last test builds its batch directly, to watch when the signal is emitted
 * and how it is delivered.
 */
#include "RequestTestSupport.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileDevice>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using TestSupport::HttpServer;
using TestSupport::Reply;
using Step = TestSupport::HttpServer::Step;
using Job = DownloadAndSaverRequest::Req;
using Results = DownloadAndSaverRequest::Results;

namespace {

// Root ignores folder permissions: for as long as this lives the calling thread (which does
// the file work here) runs without that override, as any user's would.
class FolderPermissionsApply
{
public:
    // For an ordinary user, or when the capabilities can't be read, nothing is changed and
    // m_dropped stays false, so the destructor has nothing to restore.
    FolderPermissionsApply()
    {
        if (geteuid() != 0 || syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        // Only the effective set is cleared. The permitted set keeps the three bits, which is what
        // lets the destructor raise them again. All three capabilities are numbered below 32, so
        // they sit in the first of the two structures.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FolderPermissionsApply()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    // Version 3 of the interface passes 64 capability bits in two structures, hence the arrays of
    // two. The pid of 0 means the calling thread.
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};

// The progress spy is a member so that its recorded signals can still be read after run has
// destroyed the batch.
class DownloadAndSave : public RequestTest
{
protected:
    // Runs one batch to its saveDone; the results, or none when it did not come in time.
    Results run(const QList<Job> &jobs, bool withDigest = false, bool disableCompression = false)
    {
        auto cfg = service();
        std::unique_ptr<DownloadAndSaverRequest> batch(
            new DownloadAndSaverRequest(cfg, QStringLiteral(""), QStringLiteral(""), jobs, withDigest));
        batch->setDisableCompression(disableCompression);
        // Connecting after construction loses nothing, because the batch emits saveDone later,
        // from the event loop, even when it has no jobs.
        QSignalSpy done(batch.get(), &DownloadAndSaverRequest::saveDone);
        progress = std::make_unique<QSignalSpy>(batch.get(), &DownloadAndSaverRequest::progress);
        EXPECT_TRUE(done.count() > 0 || done.wait(TestSupport::waitBound()));
        // Queued, so a late second saveDone would be seen too.
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), 1);
        // After a time-out the list is empty, so callers check the size before they index into it.
        return done.isEmpty() ? Results() : done.first().first().value<Results>();
    }

    QString url(const QString &path) const { return server.url(path).toString(); }
    std::unique_ptr<QSignalSpy> progress;
};

TEST_F(DownloadAndSave, resultsComeOnePerJobInTheOrderTheDownloadsEnded)
{
    // The timer looks for the saved file every 10 ms and then lets the held 404 go, so the 60 s
    // delay is only an upper limit. The job listed first therefore ends last, which tells order of
    // completion from order of listing.
    const EnglishTexts english;
    // The 404 waits until the other file has been saved.
    server.script("/missing", { Step::answer(Reply(404, "not here")).delayed(60000) });
    server.answer("/export.fit", 200, "workout bytes");
    const QString target = dir.filePath("export.fit");
    QTimer release;
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (QFile::exists(target))
            server.releaseHolds();
    });
    release.start(10);

    // The flags ask for no digest and no compression: sha256 stays empty, and both requests carry
    // an Accept-Encoding of identity.
    const Results results = run({ { url("/missing"), dir.filePath("missing.fit") }, { url("/export.fit"), target } }, false, true);
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].location, target);
    EXPECT_EQ(results[0].errorText, "");
    EXPECT_EQ(results[0].sha256, "");
    EXPECT_EQ(dir.read("export.fit"), "workout bytes");
    EXPECT_FALSE(results[1].ok);
    // A failed download is identified by its URL, whereas a saved file is identified by its path.
    EXPECT_EQ(results[1].location, url("/missing"));
    EXPECT_TRUE(results[1].errorText.startsWith("Error 203 (HTTP=404), ")) << results[1].errorText.toStdString();
    // Beside the log's report, the failure as a person reads it.
    EXPECT_EQ(results[1].failure.text(), "the service did not find what was requested.");
    EXPECT_EQ(results[0].failure.text(), "");
    EXPECT_FALSE(dir.exists("missing.fit"));
    EXPECT_FALSE(progress->isEmpty());

    EXPECT_EQ(log.linesOf("DownloadAndSaverRequest::DownloadAndSaverRequest"), QStringList { "Information|2 download requests" });
    EXPECT_TRUE(log.linesOf("DownloadAndSaverRequest::onDownloadReply")
                    .contains(QStringLiteral("Information|Save downloaded file %1 (13 bytes)").arg(target)));
    EXPECT_EQ(log.linesOf("DownloadAndSaverRequest::checkComplete"),
        QStringList { "Information|All downloads complete => saveDone (2 results)" });
    for (const char *path : { "/missing", "/export.fit" }) {
        // One request shows that a 404 is taken as final and not tried again.
        ASSERT_EQ(server.requestCount(path), 1);
        EXPECT_EQ(server.requests(path).first().header("Accept-Encoding"), "identity");
    }
}

TEST_F(DownloadAndSave, failuresToSaveAndSilentServersBecomeResults)
{
    const EnglishTexts english;
    DownloadAndSaverRequest::setRetryCount(1);
    server.answer("/file", 200, "new content");
    server.script("/silent", { Step::hang() });
    const QString readOnly = dir.write("locked/old.fit", "old content");
    // Without write permission on the folder no new file can be created in it, although the old
    // file can still be read.
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString missingFolder = dir.filePath("absent/file.fit");

    Results results;
    {
        // The scope ends straight after the run, so the capabilities are back before the folder is
        // unlocked and the results are examined.
        FolderPermissionsApply permissions;
        results = run({ { url("/file"), missingFolder }, { url("/file"), readOnly }, { url("/silent"), dir.filePath("s.fit") } });
    }
    QFile::setPermissions(dir.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ASSERT_EQ(results.size(), 3);
    // The three jobs may end in any order, so results are looked up by location: the path where
    // saving failed, the URL where the download failed.
    QMap<QString, DownloadAndSaverRequest::Result> byLocation;
    for (const auto &result : results)
        byLocation.insert(result.location, result);
    const QString openError = QStringLiteral("FileSave error: %1").arg(int(QFileDevice::OpenError));
    for (const QString &path : { missingFolder, readOnly }) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(byLocation.contains(path));
        EXPECT_FALSE(byLocation[path].ok);
        EXPECT_EQ(byLocation[path].errorText, openError);
        // Nothing failed on the way: what to say of a file not saved is the caller's.
        EXPECT_EQ(byLocation[path].failure.text(), "");
        EXPECT_TRUE(log.linesOf("DownloadAndSaverRequest::onDownloadReply")
                        .contains(QStringLiteral("Error|Failed to save file %1. Error %2").arg(path).arg(int(QFileDevice::OpenError))));
    }
    // A failed save leaves the previous content whole and no partial file beside it.
    EXPECT_EQ(dir.read("locked/old.fit"), "old content");
    EXPECT_EQ(QDir(dir.filePath("locked")).entryList(QDir::Files), QStringList { "old.fit" });

    ASSERT_TRUE(byLocation.contains(url("/silent")));
    EXPECT_FALSE(byLocation[url("/silent")].ok);
    EXPECT_EQ(byLocation[url("/silent")].errorText, "TIMEOUT");
    EXPECT_EQ(byLocation[url("/silent")].failure.text(), "the service did not answer in time.");
    // A retry count of 1 means one attempt plus one repeat, so the silent server sees two requests
    // before TIMEOUT is reported.
    EXPECT_EQ(server.requestCount("/silent"), 2);
    EXPECT_TRUE(log.linesOf("DownloadAndSaverRequest::onDownloadReply").contains("Error|TIMEOUT download"));
    EXPECT_FALSE(dir.exists("s.fit"));
}

TEST_F(DownloadAndSave, theDigestIsTheLowerCaseSha256OfTheBytesWritten)
{
    server.answer("/empty", 200);
    const QByteArray installer(100 * 1024, '\x7f');
    server.answer("/installer", 200, installer);
    const Results results = run({ { url("/empty"), dir.filePath("empty.bin") }, { url("/installer"), dir.filePath("setup.bin") } }, true);
    ASSERT_EQ(results.size(), 2);
    QMap<QString, QString> digests;
    for (const auto &result : results) {
        EXPECT_TRUE(result.ok);
        digests.insert(result.location, result.sha256);
    }
    // A body of no bytes still counts as a success: it gets a digest and leaves an empty file.
    EXPECT_EQ(digests[dir.filePath("empty.bin")], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digests[dir.filePath("setup.bin")],
        QString::fromLatin1(QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(dir.read("setup.bin"), installer);
    EXPECT_TRUE(dir.exists("empty.bin"));
}

TEST_F(DownloadAndSave, anEmptyListIsDoneAtOnceAndResultsCrossQueuedConnections)
{
    auto cfg = service();
    DownloadAndSaverRequest batch(cfg, QString(), QString(), {}, false);
    // A queued connection copies its arguments through the meta-type system, so the type must be
    // registered by the time the batch exists; otherwise Qt refuses the connection.
    EXPECT_NE(QMetaType::type("DownloadAndSaverRequest::Results"), QMetaType::UnknownType);
    QSignalSpy direct(&batch, &DownloadAndSaverRequest::saveDone);
    // Starts with one element, so finding it empty later proves that the slot received the empty
    // list.
    Results queued { DownloadAndSaverRequest::Result() };
    bool arrived = false;
    QObject receiver;
    QObject::connect(&batch, &DownloadAndSaverRequest::saveDone, &receiver,
        [&](const Results &results) {
            queued = results;
            arrived = true;
        },
        Qt::QueuedConnection);
    // Nothing may be emitted during construction, since no caller could have connected by then.
    // The signal comes once the event loop runs.
    EXPECT_TRUE(direct.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(arrived); }, TestSupport::waitBound()));
    EXPECT_EQ(direct.count(), 1);
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(log.linesOf("DownloadAndSaverRequest::DownloadAndSaverRequest"), QStringList { "Information|0 download requests" });
}

} // namespace
