/*
 * Checks how a settings page sends its logs to support. The test emits the model's signal as the
 * page would, the controller gathers the files in its send-logs folder and has them uploaded to a
 * local server, and the model then shows a state, a reference or a failure. Upload names depend on
 * the sender's identity and the clock, so a test that expects uploads to succeed first calls
 * accept() for the right identity. recordStates() has to be connected before the send, or early
 * states are lost. The last test calls the controller's end handler directly to see which files it
 * deletes.
 */
#include "AnonymousUploadRequest.h"
#include "BuildPaths.h"
#include "ConfigService.h"
#include "HttpServer.h"
#include "MinidumpUploader.h"
#include "PostedEvents.h"
#include "ServedConfigService.h"
#include "SettingsController.h"
#include "SettingsPage.h"
#include "SettingsViewModel.h"
#include "TestWait.h"
#include "Time.h"
#include "WorkflowTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTranslator>

using Page = SettingsPage;
using TestSupport::HttpServer;
using TestSupport::Reply;
using SendState = SettingsViewModel::SendLogsState;

namespace {

// accept() prepares an answer for each of these, whether or not the test sends that kind of file.
// In the names that reach the server they stand without the 0x, so uploadedIds() returns DEADC0DE
// for the first.
const QStringList kUploadIds = { "0xDEADC0DE", "0xC0DEFEED", "0xC1DEFEED", "0xC011EC70" };

// A settings page with the logs of its user-data folder, sending to the local server; the
// clock is fixed, so the names the uploads go under are known beforehand.
class SupportSubmissionTest : public WorkflowTest
{
protected:
    static constexpr long kNow = 1600000000;

    SupportSubmissionTest()
    {
        // Set before anything asks for a name, as the uploads of the page and the names built in
        // accept() must come from the same time.
        Util::Time::setTestTimeNow(Util::Time(kNow));
        dir.write("Log.txt", "current log\n");
        dir.write("Log.prev.txt", "previous log\n");
        // The served configuration gives the local server's /anon/ as the place for uploads, so
        // nothing leaves the machine.
        service = TestSupport::servedConfigService(server, "/config.json",
            QStringLiteral("{\"service:anon_file_upload\": \"%1\"}").arg(server.url("/anon/").toString()).toUtf8());
    }
    ~SupportSubmissionTest() override { Util::Time::clearTestTime(); }

    // Every upload of this identity is answered with `status`.
    void accept(const FitnessDeviceInfo &identity, int status = 200)
    {
        for (const QString &id : kUploadIds) {
            // The request is made only to ask it for its name and is not sent. Building the name
            // by the program's own code keeps the prepared paths in step with it.
            const QString name = AnonymousUploadRequest(service, identity, id, {}, false).uploadName();
            // The name is percent-encoded to stay a single path segment. A later accept() for the
            // same identity changes the answer, which the failure test uses to switch between 500
            // and 200.
            server.answer("/anon/" + QString::fromLatin1(QUrl::toPercentEncoding(name)), Reply(status, "stored"));
        }
    }
    // The identity under which the process sends without a watch.
    FitnessDeviceInfo processIdentity() const
    {
        // The empty file list is enough here, as the uploader is only asked who it would send as.
        return MinidumpUploader({}, service, QString(), QString()).identity();
    }

    // The page's send-logs states from now on, in order.
    void recordStates(SettingsViewModel &model)
    {
        // The model is also the context object, so the connection ends with it.
        QObject::connect(&model, &SettingsViewModel::sendLogsStateChanged, &model,
            [this, &model] { states << model.sendLogsState(); });
    }
    // The application's page sends its logs; true once it shows the end.
    bool sendFromApplicationPage(Page &page)
    {
        // The service must be set before the signal: without one the controller refuses to send.
        page.controller.setConfigService(service);
        recordStates(*page.model);
        emit page.model->sendLogFiles();
        return ended();
    }
    bool ended() const
    {
        // Ready ends a failed send and Sent a good one, so true says only that it is over. Only
        // the last recorded state counts, so states must be cleared before a second send, or the
        // old end would be taken for the new one.
        return QTest::qWaitFor([this] { return !states.isEmpty() && (states.last() == SettingsViewModel::Sent || states.last() == SettingsViewModel::Ready); },
            TestSupport::waitBound());
    }

    // File ids of the uploads that reached the server, sorted.
    QStringList uploadedIds() const
    {
        QStringList ids;
        for (const auto &request : server.requests()) {
            // Cuts the six characters of "/anon/" and takes the sixth part between underscores.
            // With fewer parts value(5) gives an empty text, which then fails the comparison
            // instead of crashing.
            if (request.path.startsWith("/anon/"))
                ids << request.path.mid(6).split('_').value(5);
        }
        // Sorted because the order in which uploads arrive is not what the tests check.
        ids.sort();
        return ids;
    }

    QStringList sendLogsFiles(const SettingsController &controller) const
    {
        // Hidden files and dangling links are listed as well, so an empty result means that no
        // leftover of these kinds is overlooked.
        return QDir(controller.sendLogsFolder()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    HttpServer server;
    QSharedPointer<ConfigService> service;
    QList<SendState> states;
};

TEST_F(SupportSubmissionTest, theFolderIsMadeWithTheControllerAndNothingGoesWithoutAService)
{
    Page page;
    EXPECT_EQ(page.controller.sendLogsFolder(), dir.filePath("send-logs"));
    EXPECT_TRUE(QFileInfo(dir.filePath("send-logs")).isDir());
    recordStates(*page.model);
    emit page.model->sendLogFiles();
    // Ready is the only state: without a configuration the send is turned down before Sending is
    // ever shown.
    EXPECT_EQ(states, QList<SendState> { SettingsViewModel::Ready });
    EXPECT_TRUE(page.model->sendLogsFailed());
    // The page says it was not sent; so does the log.
    EXPECT_EQ(log.linesOf("SettingsController::doSendLogFiles"),
        QStringList { "Error|Not sent: the service's configuration has not arrived" });
    EXPECT_TRUE(sendLogsFiles(page.controller).isEmpty());
    // An upload that was merely queued gets its chance to start before the server is asked.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(uploadedIds().isEmpty());
}

TEST_F(SupportSubmissionTest, theApplicationsPageShowsTheProcessReference)
{
    const FitnessDeviceInfo identity = processIdentity();
    accept(identity);
    Page page;
    page.controller.setConfigService(service);
    emit page.model->loadSettings();
    // The dump already lies in the folder when the send begins and goes along as DEADC0DE beside
    // the two logs. It does not count as an extra file, so the log still says 0.
    dir.write("send-logs/crash.dmp", "a dump");
    recordStates(*page.model);

    // Ctrl and Shift without a watch: the logs alone.
    emit page.model->sendWatchAndLogFiles();
    ASSERT_TRUE(ended());
    // TransferringFiles is absent, since there is no watch to collect from.
    EXPECT_EQ(states, QList<SendState>({ SettingsViewModel::Sending, SettingsViewModel::Sent }));
    EXPECT_FALSE(page.model->sendLogsFailed());
    EXPECT_TRUE(QRegularExpression("^XX\\d{10}$").match(page.model->sendLogsRefId()).hasMatch())
        << page.model->sendLogsRefId().toStdString();
    EXPECT_EQ(page.model->sendLogsRefId(), QString::fromStdWString(identity.getMUID()));
    EXPECT_EQ(uploadedIds(), QStringList({ "C0DEFEED", "C1DEFEED", "DEADC0DE" }));
    EXPECT_TRUE(sendLogsFiles(page.controller).isEmpty());
    // The log in the user-data folder stays; only its copy in send-logs is removed.
    EXPECT_EQ(dir.read("Log.txt"), "current log\n");
    EXPECT_EQ(log.linesOf("SettingsController::doSendLogFiles"), QStringList { "Information|Number of extra files: 0" });
    EXPECT_TRUE(log.linesOf("SettingsController::onFinishedSendLogFiles").contains(
        QStringLiteral("Information|Remove: %1").arg(page.controller.sendLogsFolder() + "/Log.txt")));

    // A load makes the button usable again.
    emit page.model->loadSettings();
    EXPECT_EQ(page.model->sendLogsState(), SettingsViewModel::Ready);
    EXPECT_TRUE(page.model->sendLogsRefId().isEmpty());
}

// The page says what failed: the service's answer, not the internet connection.
TEST_F(SupportSubmissionTest, aFailedUploadEndsReadyWithoutAReferenceAndTheCopiesGone)
{
    // The failure is compared with its English wording, so the catalogue must be installed while
    // the text is made. It is taken out again because translators serve the whole application.
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    accept(processIdentity(), 500);
    Page page;
    ASSERT_TRUE(sendFromApplicationPage(page));
    // A failed send returns to Ready instead of a state of its own; sendLogsFailed() is what tells
    // it from a page that has not sent yet.
    EXPECT_EQ(states, QList<SendState>({ SettingsViewModel::Sending, SettingsViewModel::Ready }));
    EXPECT_TRUE(page.model->sendLogsFailed());
    EXPECT_EQ(page.model->sendLogsFailure(), "the service met a problem of its own.");
    QCoreApplication::removeTranslator(&english);
    // A reference only for what was sent.
    EXPECT_TRUE(page.model->sendLogsRefId().isEmpty());
    EXPECT_TRUE(sendLogsFiles(page.controller).isEmpty());
    EXPECT_TRUE(log.linesOf("SettingsController::onFinishedSendLogFiles").value(0).endsWith(" - error"));
    // The failure's report beside what the page says.
    const QStringList notSent = log.linesOf("SettingsController::onFinishedSendLogFiles").filter("Error|Not sent: ");
    ASSERT_EQ(notSent.size(), 1);
    EXPECT_TRUE(notSent[0].contains("500")) << notSent[0].toStdString();
    EXPECT_TRUE(notSent[0].contains(server.url("/anon/").toString())) << notSent[0].toStdString();

    // The failure shows until the next submission starts, or the page is loaded again.
    accept(processIdentity());
    // Notes the failure flag at each change of state. Two false values, for Sending and Sent, show
    // that the old failure is gone as soon as the new send starts and not only when it succeeds.
    QList<bool> failedWhileSending;
    QObject::connect(page.model.data(), &SettingsViewModel::sendLogsStateChanged, page.model.data(),
        [&] { failedWhileSending << page.model->sendLogsFailed(); });
    states.clear();
    emit page.model->sendLogFiles();
    ASSERT_TRUE(ended());
    EXPECT_EQ(failedWhileSending, QList<bool>({ false, false }));
    EXPECT_EQ(page.model->sendLogsFailure(), "");
    accept(processIdentity(), 500);
    states.clear();
    emit page.model->sendLogFiles();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(page.model->sendLogsFailed());
    // Loading the page clears the failure without another send.
    emit page.model->loadSettings();
    EXPECT_FALSE(page.model->sendLogsFailed());
}

TEST_F(SupportSubmissionTest, aListWithNothingToSendEndsReady)
{
    // The constructor wrote both logs, so they have to go before the page sends.
    QFile::remove(dir.filePath("Log.txt"));
    QFile::remove(dir.filePath("Log.prev.txt"));
    Page page;
    ASSERT_TRUE(sendFromApplicationPage(page));
    // Sending is shown even so: the empty list is noticed only after the send has begun.
    EXPECT_EQ(states, QList<SendState>({ SettingsViewModel::Sending, SettingsViewModel::Ready }));
    EXPECT_TRUE(page.model->sendLogsFailed());
    // Nothing could be read to send: no word of the internet connection.
    EXPECT_EQ(page.model->sendLogsFailure(), qtTrId("ORVANE_FAILURE_FILES_UNREADABLE"));
    EXPECT_TRUE(uploadedIds().isEmpty());
}

TEST_F(SupportSubmissionTest, aWatchPageSendsTheWatchArchiveWithTheLogsAndShowsNoReference)
{
    const FitnessDeviceInfo watch = device();
    watchData->seedFitnessDeviceInfo(watch);
    watchData->seedPreferences(preferences("Trail"));
    // The uploads go under the watch's identity here, not that of the process, so the answers must
    // be prepared for the watch.
    accept(watch);
    view->setAnswering(FakeSessionView::Answering::Queued);
    view->putFile("0x00910000", "a workout");
    Page page(view, true);
    page.controller.setWatchSettings({}, watchData);
    page.controller.setConfigService(service);
    emit page.model->loadSettings();
    recordStates(*page.model);

    emit page.model->sendWatchAndLogFiles();
    ASSERT_TRUE(ended());
    // The files come off the watch before anything is sent, hence the state ahead of Sending.
    EXPECT_EQ(states,
        QList<SendState>({ SettingsViewModel::TransferringFiles, SettingsViewModel::Sending, SettingsViewModel::Sent }));
    EXPECT_TRUE(page.model->sendLogsRefId().isEmpty());
    // C011EC70 is the archive made of the watch's files. It is the one extra file that the log
    // counts below.
    EXPECT_EQ(uploadedIds(), QStringList({ "C011EC70", "C0DEFEED", "C1DEFEED" }));
    EXPECT_TRUE(sendLogsFiles(page.controller).isEmpty());
    EXPECT_EQ(log.linesOf("SettingsController::onSendWatchAndLogFiles"), QStringList { "Information|Vacuum files off watch" });
    EXPECT_EQ(log.linesOf("SettingsController::doSendLogFiles"), QStringList { "Information|Number of extra files: 1" });
    EXPECT_EQ(log.linesOf("SettingsController::onFinishedSendLogFiles").value(0), "Information|SYSTEST-1 - ok");
    // The collector and the uploader went once they had reported.
    TestSupport::deliverPostedEvents();
    // findChildren() looks through all levels, so nothing the controller created for the send may
    // be left under it once the deferred deletions have run.
    EXPECT_TRUE(page.controller.findChildren<QObject *>().isEmpty());
}

TEST_F(SupportSubmissionTest, aFailedWatchCollectionStillSendsTheLogs)
{
    watchData->seedFitnessDeviceInfo(device());
    accept(device());
    view->setAnswering(FakeSessionView::Answering::Queued);
    view->putFile("0x00910000", "a workout");
    // With these reads failing no archive comes about. The states are the same as in a good run,
    // so only the missing C011EC70 among the uploads shows the difference.
    view->failRequests(FakeSessionView::Request::Read, 4);
    Page page(view, true);
    page.controller.setWatchSettings({}, watchData);
    page.controller.setConfigService(service);
    recordStates(*page.model);

    emit page.model->sendWatchAndLogFiles();
    ASSERT_TRUE(ended());
    EXPECT_EQ(states,
        QList<SendState>({ SettingsViewModel::TransferringFiles, SettingsViewModel::Sending, SettingsViewModel::Sent }));
    EXPECT_EQ(uploadedIds(), QStringList({ "C0DEFEED", "C1DEFEED" }));
}

// The list comes from other components: only plain files of the send-logs folder go.
TEST_F(SupportSubmissionTest, onlyFilesInsideTheFolderAreDeleted)
{
    // Each path tries another way round the folder check. The sibling folder begins with the same
    // characters as send-logs, the link lies inside but points outside, the climbing path starts
    // in the folder and leaves it through "..", and the last is a directory.
    Page page;
    const QString folder = page.controller.sendLogsFolder();
    const QString inside = dir.write("send-logs/Log.txt", "copy");
    const QString nested = dir.write("send-logs/deeper/WATCH_FILES.zip", "zip");
    const QString outside = dir.write("elsewhere/keep.txt", "keep");
    const QString sibling = dir.write("send-logs-other/keep.txt", "keep");
    const QString link = folder + "/link.txt";
    ASSERT_TRUE(QFile::link(outside, link));
    const QString climbing = folder + "/../elsewhere/keep.txt";
    const QString folderItself = folder + "/deeper";

    // Called directly with a finished, successful upload, so the list can hold paths that the
    // controller itself would not gather.
    page.controller.onFinishedSendLogFiles("XX0000000001", true,
        { inside, nested, outside, sibling, link, climbing, folderItself, folder + "/missing.dmp" });
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_FALSE(QFileInfo::exists(nested));
    // The climbing path is left out, as it leads to the same file as outside. exists() follows a
    // link to its target, so the second question covers a link whose target is gone.
    for (const QString &kept : { outside, sibling, link, folderItself })
        EXPECT_TRUE(QFileInfo::exists(kept) || QFileInfo(kept).isSymLink()) << kept.toStdString();
    const QStringList lines = log.linesOf("SettingsController::onFinishedSendLogFiles");
    for (const QString &kept : { outside, sibling, link, climbing, folderItself })
        EXPECT_TRUE(lines.contains("Warning|Not a file of the send-logs folder, left: " + kept)) << kept.toStdString();
    // Paths that were refused do not turn a good upload into a failure: the state and the
    // reference are those of a finished send.
    EXPECT_EQ(page.model->sendLogsState(), SettingsViewModel::Sent);
    EXPECT_EQ(page.model->sendLogsRefId(), "XX0000000001");
}

} // namespace
