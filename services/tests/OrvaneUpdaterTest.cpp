/*
 * Drives an updater against a local HTTP server and checks what it leaves in the Downloads folder,
 * what it signals and what it logs. A test scripts the server's answer, attaches a recorder to the
 * updater's signals, starts the download and runs the event loop until the first end is recorded.
 * The recorder has to be attached before the download starts, or an early signal would be missed.
 * The last test needs no server: it hands results straight to the updater's result handler.
 */
#include "UpdateTestSupport.h"

#include "BuildPaths.h"

#include "OrvaneUpdater.h"
#include "ReadOnlyFolder.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>
#include <memory>

namespace {

using TestSupport::HttpServer;
using TestSupport::Reply;

// 25 bytes repeated 400 times, 10000 in all, so an answer cut at 100 is plainly incomplete.
const QByteArray kInstaller = QByteArray("#!/bin/sh\necho installer\n").repeated(400);

// The hex comes out in lower case, which matters to the digest test below.
QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The end of one download: "downloaded" or "failed(<text>)".
struct DownloadEnd
{
    // The lambdas hold this object's address and are tied to `context`, so they are disconnected
    // when the recorder goes, while the updater may live on. Several recorders can therefore
    // follow each other on one updater.
    explicit DownloadEnd(OrvaneUpdater &updater)
    {
        QObject::connect(&updater, &OrvaneUpdater::updateDownloaded, &context, [this] { events << "downloaded"; });
        QObject::connect(&updater, &OrvaneUpdater::updateDownloadFailed, &context,
            [this](const QString &error) { events << QStringLiteral("failed(%1)").arg(error); });
        QObject::connect(&updater, &OrvaneUpdater::progress, &context,
            [this](qlonglong current, qlonglong) { lastProgress = current; });
    }

    // Returns at the first end, or at once if one is already recorded. An end arriving after that
    // is not waited for.
    bool wait(int timeoutMs = TestSupport::waitBound())
    {
        return QTest::qWaitFor([this] { return !events.isEmpty(); }, timeoutMs);
    }

    QStringList events;
    // -1 tells "no progress reported" from a report of 0 bytes.
    qlonglong lastProgress = -1;
    // Declared last so that it is destroyed first: the connections are cut before the list they
    // write to goes away.
    QObject context;
};

class InstallerDownload : public UpdateTest
{
protected:
    QString downloads() const { return dir.filePath("Downloads"); }
    QString saved(const QString &name) const { return QDir(downloads()).filePath(name); }

    // The initialiser serves a document from the base class's server, which exists by then because
    // bases are constructed before members.
    QSharedPointer<ConfigService> cfg = service(QString());
    OrvaneUpdater updater;
};

// Saved ready to run by the user, but not run.
TEST_F(InstallerDownload, theVerifiedInstallerLandsInDownloadsAndIsShownNotRun)
{
    server.answer("/files/app-3.4.0.run", Reply(200, kInstaller).contentType("application/octet-stream"));
    DownloadEnd end(updater);
    // The query is part of the address but not of the saved name: "app-3.4.0.run?token=x" is
    // stored as "app-3.4.0.run".
    ASSERT_TRUE(updater.downloadUpdate(cfg, server.url("/files/app-3.4.0.run?token=x").toString(), sha256Of(kInstaller)));
    ASSERT_TRUE(end.wait());
    EXPECT_EQ(end.events, QStringList { "downloaded" });
    EXPECT_EQ(end.lastProgress, kInstaller.size());
    QFile file(saved("app-3.4.0.run"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kInstaller);
    EXPECT_TRUE(file.permissions() & QFileDevice::ExeOwner);
    EXPECT_TRUE(QFileInfo(saved("app-3.4.0.run")).isExecutable());
    // Run by no one: the installer would have written its line somewhere.
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files), QStringList { "app-3.4.0.run" });
    EXPECT_FALSE(server.requests("/files/app-3.4.0.run").first().hasHeader("Authorization"));

    // Must exist before the call below, since its timer is what closes the box; a modal box left
    // open would wait for a user.
    MessageBoxCloser closer;
    EXPECT_TRUE(updater.installUpdate());
    EXPECT_EQ(closer.shown,
        QStringList { "Marlek Strandel Update|The latest version of Marlek Strandel has been downloaded to\n\n"
            + QDir::toNativeSeparators(saved("app-3.4.0.run")) });
}

TEST_F(InstallerDownload, namesAreDecodedAndAnythingButAPlainFileNameIsRefused)
{
    server.answer("/files/my app.run", Reply(200, kInstaller));
    DownloadEnd end(updater);
    ASSERT_TRUE(updater.downloadUpdate(cfg, server.url("/files/my%20app.run").toString(), QString()));
    ASSERT_TRUE(end.wait());
    EXPECT_EQ(end.events, QStringList { "downloaded" });
    EXPECT_TRUE(QFile::exists(saved("my app.run")));

    // In each error text %1 stands for the address as it was passed in. The first five addresses
    // fail on the name, the last two on the scheme.
    const struct
    {
        QString url;
        QString error;
    } refused[] = {
        { server.url("/files/").toString(), "URL is missing a name: %1" },
        { server.url("/files/%2E%2E").toString(), "URL is missing a name: %1" },
        { server.url("/files/.").toString(), "URL is missing a name: %1" },
        { server.url("/files/app%00.run").toString(), "URL is missing a name: %1" },
        { server.url("/files/%00").toString(), "URL is missing a name: %1" },
        { "file:///etc/passwd", "Not an http or https URL: %1" },
        { "ftp://127.0.0.1/app.run", "Not an http or https URL: %1" },
    };
    for (const auto &each : refused) {
        SCOPED_TRACE(each.url.toStdString());
        // Emptied for each address so that the last line read below belongs to this refusal and
        // not to an earlier one.
        log.clear();
        // A refusal is reported by the return value at once, so there is no end to wait for.
        EXPECT_FALSE(updater.downloadUpdate(cfg, each.url, QString()));
        EXPECT_EQ(log.linesOf("OrvaneUpdater::downloadUpdate").last(), "Error|" + each.error.arg(each.url));
    }
    EXPECT_EQ(QDir(downloads()).entryList(QDir::Files), QStringList { "my app.run" });
}

TEST_F(InstallerDownload, aFileFailingItsDigestIsReportedAndRemoved)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    // The sentence compared below comes from the English catalogue, so it has to be installed
    // before the failure is worded.
    QCoreApplication::installTranslator(&english);
    server.answer("/app.run", Reply(200, kInstaller));
    // The right digest, but in upper case. The bytes arrive whole and the check still fails,
    // because the comparison is sensitive to case; the updater's own digest is in lower case.
    const QString upper = sha256Of(kInstaller).toUpper();
    DownloadEnd end(updater);
    ASSERT_TRUE(updater.downloadUpdate(cfg, server.url("/app.run").toString(), upper));
    ASSERT_TRUE(end.wait());
    EXPECT_EQ(end.events, QStringList { QStringLiteral("failed(sha256 mismatch. Expected: %1, recieved: %2)")
                                            .arg(upper, sha256Of(kInstaller)) });
    // The log's text is the updater's signal; the page's is this.
    EXPECT_EQ(updater.failureDetail(), "The update could not be downloaded: the file that arrived was damaged.");
    EXPECT_FALSE(QFile::exists(saved("app.run")));
}

// The page's sentence says what became of the update: a file that arrived and could not be
// written was downloaded, and the folder is what to look at.
TEST_F(InstallerDownload, eachFailureSaysWhatBecameOfTheUpdate)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    // Without retries the first refusal is final. The fixture's destructor puts the old count
    // back.
    DownloadAndSaverRequest::setRetryCount(0);
    const struct
    {
        const char *road;
        Reply reply;
        bool folderReadOnly;
        const char *detail;
    } cases[] = {
        { "the service refuses", Reply(500, "broken"), false,
            "The update could not be downloaded: the service met a problem of its own." },
        { "the folder refuses", Reply(200, kInstaller), true,
            "The update was downloaded but not saved: check your Downloads folder's room and permissions." },
    };
    // The folder has to exist before the second case can make it read-only.
    ASSERT_TRUE(QDir().mkpath(downloads()));
    for (const auto &each : cases) {
        SCOPED_TRACE(each.road);
        server.answer("/app.run", each.reply);
        // Lives for one pass of the loop, so the restriction does not outlast its case. It is
        // declared before the recorder and so is released after it.
        std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
        if (each.folderReadOnly) {
            readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(downloads());
            ASSERT_TRUE(readOnly->holds());
        }
        DownloadEnd end(updater);
        ASSERT_TRUE(updater.downloadUpdate(cfg, server.url("/app.run").toString(), sha256Of(kInstaller)));
        ASSERT_TRUE(end.wait());
        EXPECT_EQ(updater.failureDetail().toStdString(), each.detail);
    }
    QCoreApplication::removeTranslator(&english);
}

TEST_F(InstallerDownload, aSameNamedFileIsReplaced)
{
    // The old file is 43 bytes longer than the new one. Writing over it without shortening it
    // would leave a 43-byte tail, and the comparison at the end would fail.
    dir.write("Downloads/app.run", "an older installer, longer than the new one" + kInstaller);
    server.answer("/app.run", Reply(200, kInstaller));
    DownloadEnd end(updater);
    ASSERT_TRUE(updater.downloadUpdate(cfg, server.url("/app.run").toString(), sha256Of(kInstaller)));
    ASSERT_TRUE(end.wait());
    EXPECT_EQ(end.events, QStringList { "downloaded" });
    EXPECT_EQ(dir.read("Downloads/app.run"), kInstaller);
}

TEST_F(InstallerDownload, anAnswerCutOffIsSentAgainAndTheFileIsWhole)
{
    // Two steps for two requests: the fixture allows one retry, so the second answer is the last
    // chance. Bytes kept from the first attempt would show up in the comparison of the file.
    server.script("/app.run", { HttpServer::Step::truncateAndClose(Reply(200, kInstaller), 100),
                                  HttpServer::Step::answer(Reply(200, kInstaller)) });
    DownloadEnd end(updater);
    ASSERT_TRUE(updater.downloadUpdate(cfg, server.url("/app.run").toString(), sha256Of(kInstaller)));
    ASSERT_TRUE(end.wait());
    EXPECT_EQ(end.events, QStringList { "downloaded" });
    EXPECT_EQ(server.requestCount("/app.run"), 2);
    EXPECT_EQ(dir.read("Downloads/app.run"), kInstaller);
}

TEST_F(InstallerDownload, aStalledBodyTimesOutAndLeavesNoFile)
{
    // With the fixture's single retry a second request would follow, for which the script has no
    // step. Now one time-out of 1 s ends the download.
    DownloadAndSaverRequest::setRetryCount(0);
    server.script("/app.run", { HttpServer::Step::stall(Reply(200, kInstaller), 100).delayed(300) });
    DownloadEnd end(updater);
    ASSERT_TRUE(updater.downloadUpdate(cfg, server.url("/app.run").toString(), sha256Of(kInstaller)));
    ASSERT_TRUE(end.wait());
    server.releaseHolds();
    EXPECT_EQ(end.events, QStringList { "failed(Download failed. Error: TIMEOUT)" });
    EXPECT_FALSE(QFile::exists(saved("app.run")));
    EXPECT_TRUE(log.linesOf("OrvaneUpdater::onDownloadResult").contains("Error|Download failed. Error: TIMEOUT"));
}

// The handler is called directly and the signals arrive within the call, so nothing is waited for.
// Two results are refused even though both are ok, and an empty list is refused as well.
TEST_F(InstallerDownload, exactlyOneResultIsExpected)
{
    DownloadEnd end(updater);
    DownloadAndSaverRequest::Result result;
    result.ok = true;
    updater.onDownloadResult({ result, result });
    updater.onDownloadResult({});
    EXPECT_EQ(end.events, (QStringList { "failed(Expected 1 not 2 results)", "failed(Expected 1 not 0 results)" }));
}

} // namespace
