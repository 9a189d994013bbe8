/*
 * Runs OrvaneUpdateManager against a test HTTP server and checks which signals each situation ends
 * in. A test registers ids, starts a check for each with a service configuration that names a
 * description URL, and waits on a Verdicts recorder, because the replies arrive through the event
 * loop. The order matters: an id has to be registered before its check starts, and a download can
 * start only after a verdict. The download tests therefore bring the manager to its verdict first,
 * clear the recorded events and go on with the same manager.
 */
#include "UpdateTestSupport.h"

#include "BuildPaths.h"

#include "OrvaneUpdateManager.h"
#include "TestWait.h"

#include <QTranslator>
#include <limits>

namespace {

using TestSupport::HttpServer;
using TestSupport::Reply;

// Every signal of the manager, in order.
struct Verdicts
{
    // Only signals sent after construction are recorded, so the recorder has to exist before the
    // first check starts. The slots hold a pointer to this object, which therefore must stay where
    // it is.
    explicit Verdicts(OrvaneUpdateManager &manager)
    {
        // Makes a slot for each event name. The name is captured by value because the slot runs
        // long after the reference passed to record has ended.
        auto record = [this](const QString &event) { return [this, event] { events << event; }; };
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneCompatible, &context, record("compatible"));
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneUpdateRequired, &context, record("required"));
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneUnsupportedOS, &context, record("unsupportedOS"));
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneNotCompatible, &context,
            [this](const QString &minimum) { events << QStringLiteral("notCompatible(%1)").arg(minimum); });
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneUpdateDownloading, &context, record("downloading"));
        // Percentages go into their own list: how many arrive depends on how the data comes in,
        // and they would upset the event counts that waitFor relies on.
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneUpdateDownloadProgress, &context,
            [this](int percent) { progress << percent; });
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneUpdateDownloaded, &context, record("downloaded"));
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneUpdateDownloadFailed, &context,
            [this](const QString &error) { events << QStringLiteral("downloadFailed(%1)").arg(error); });
        QObject::connect(&manager, &OrvaneUpdateManager::orvaneInstallerLaunched, &context, record("installerLaunched"));
    }

    // Counts all events since the start or the last clear, not just new ones, so a second wait on
    // the same recorder needs a higher number. It runs the event loop meanwhile and returns false
    // on timeout. More events than asked for also satisfy it, which is why tests compare the list
    // afterwards.
    bool waitFor(int count, int timeoutMs = TestSupport::waitBound())
    {
        return QTest::qWaitFor([this, count] { return events.size() >= count; }, timeoutMs);
    }

    QStringList events;
    QList<int> progress;
    // Receiver of the connections, which end when it is destroyed. As the last member it goes
    // first, before the lists that the slots write to.
    QObject context;
};

class UpdateVerdict : public UpdateTest
{
protected:
    // A description served at its own path, and a service that names it.
    QSharedPointer<ConfigService> offering(const QList<QByteArray> &installers, const QString &minimum = QString())
    {
        // The counter gives each description a new path, /update/1.xml and so on, so several
        // offers in one test do not replace one another. Relative installer URLs resolve to the
        // /update/ folder.
        const QString path = QStringLiteral("/update/%1.xml").arg(++m_descriptions);
        server.answer(path, Reply(200, description(installers)));
        return service(server.url(path).toString(), minimum);
    }
    // No test sets up an answer for this path, so the check ends without a description and
    // contributes only its minimum.
    QSharedPointer<ConfigService> unreachable(const QString &minimum = QString())
    {
        return service(server.url("/missing.xml").toString(), minimum);
    }

    OrvaneUpdateManager manager;
    // Has to follow manager, since members are built in the order of their declaration and this
    // one connects to it.
    Verdicts verdicts { manager };

private:
    int m_descriptions = 0;
};

// These are only the attributes of an installer; offering hands them to description(), which makes
// the XML to be served. The running version is 3.3.9, so kNewer is an update and kCurrent is not.
// Tests that use them end before any installer is fetched.
const QByteArray kNewer("version=\"3.4.0\" url=\"http://127.0.0.1:1/app.run\" fileSize=\"10\"");
const QByteArray kCurrent("version=\"3.3.9\" url=\"http://127.0.0.1:1/app.run\"");
const QByteArray kNewerForNewerSystems("version=\"3.4.0\" url=\"http://127.0.0.1:1/app.run\" minOSVersion=\"NEWER\"");

TEST_F(UpdateVerdict, noVerdictUntilEveryRegisteredIdReportedOrLeft)
{
    for (const bool watchReports : { true, false }) {
        SCOPED_TRACE(watchReports ? "watch reports" : "watch removed");
        OrvaneUpdateManager manager;
        Verdicts verdicts(manager);
        manager.registerId("Application");
        manager.registerId("WATCH-1");
        ASSERT_TRUE(manager.checkForUpdate("Application", offering({ kNewer })));
        // While WATCH-1 is outstanding no signal tells that the application's reply has come, so
        // the stored result is watched instead. Without this wait the empty event list below would
        // prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.latestCheckInfo().info.valid; }, TestSupport::waitBound()));
        EXPECT_FALSE(manager.allUpdateChecksCompleted());
        EXPECT_TRUE(verdicts.events.isEmpty());
        // Before the verdict a download is refused without a signal. After one, a refused download
        // does send an event, as noUpdateMeansNoDownload shows.
        EXPECT_FALSE(manager.startOrvaneDownload());
        EXPECT_TRUE(verdicts.events.isEmpty());

        if (watchReports)
            ASSERT_TRUE(manager.checkForUpdate("WATCH-1", offering({ kCurrent })));
        else
            manager.unregisterId("WATCH-1");
        ASSERT_TRUE(verdicts.waitFor(1)) << verdicts.events.join(", ").toStdString();
        // Both ways end alike: the watch's 3.3.9 does not outweigh the application's 3.4.0, and an
        // id that has left no longer holds the verdict back.
        EXPECT_EQ(verdicts.events, QStringList { "required" });
    }
}

// "Application" and a watch, each with its own service: the newest valid description decides,
// and without one the highest configured minimum.
TEST_F(UpdateVerdict, theVerdictOfEveryRegisteredCheck)
{
    const struct
    {
        const char *name;
        // The application's description; none: its fetch fails.
        QList<QByteArray> installers;
        QString appMinimum;
        QString watchMinimum;
        QString verdict;
        QString minOS;
        // Whatever the verdict: the running 3.3.9 may not be used.
        bool belowMinimum;
    } cases[] = {
        { "a newer version runs here", { kNewer, kCurrent }, "", "", "required", "", false },
        { "a newer version, the minimum above this one", { kNewer, kCurrent }, "3.4", "", "required", "", true },
        { "the running version is the newest", { kCurrent }, "", "", "compatible", "", false },
        { "the newer version needs a newer system", { kNewerForNewerSystems, kCurrent }, "", "", "unsupportedOS", "NEWER",
            false },
        { "a valid description outweighs the minimum", { kCurrent }, "", "3.4", "compatible", "", true },
        { "no description, minima 3.2 and 3.4", {}, "3.2", "3.4", "notCompatible(3.4)", "", true },
        { "no description, minimum met", {}, "3.3.9", "", "compatible", "", false },
        { "no description, no minimum anywhere", {}, "", "", "compatible", "", false },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        OrvaneUpdateManager manager;
        Verdicts verdicts(manager);
        manager.registerId("Application");
        manager.registerId("WATCH-1");
        // The watch's fetch fails in each case, so it brings nothing but its minimum. When the
        // application's fetch fails as well, minima of 3.2 and 3.4 leave 3.4 to decide, which is
        // above 3.3.9 and gives notCompatible(3.4).
        ASSERT_TRUE(manager.checkForUpdate("WATCH-1", unreachable(each.watchMinimum)));
        ASSERT_TRUE(manager.checkForUpdate("Application",
            each.installers.isEmpty() ? unreachable(each.appMinimum) : offering(each.installers, each.appMinimum)));
        ASSERT_TRUE(verdicts.waitFor(1)) << verdicts.events.join(", ").toStdString();
        EXPECT_EQ(verdicts.events, QStringList { each.verdict });
        EXPECT_EQ(manager.getMinSupportedOS(), each.minOS);
        // Asked separately because the verdict does not reveal it: with kCurrent and a minimum of
        // 3.4 the verdict is compatible, yet 3.3.9 is below the minimum.
        EXPECT_EQ(manager.runningVersionBelowMinimum(), each.belowMinimum);
    }
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::checksComplete")
                    .contains("Information|Orvane Compatible, but later update is available"));
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::ensureOrvaneCompatible").contains("Information|Check against minimum 3.4"));
}

// Once the user goes on with this version, the rest of the run (a watch's check, say) is not
// offered the same update again; a newer one, or a minimum above this version, still is.
TEST_F(UpdateVerdict, anUpdateTheUserPassedIsNotOfferedAgainInTheRun)
{
    const struct
    {
        const char *name;
        QByteArray later;
        QString minimum;
        QString verdict;
    } cases[] = {
        { "the same version", kNewer, "", "compatible" },
        { "a newer one", "version=\"3.5.0\" url=\"http://127.0.0.1:1/app.run\"", "", "required" },
        { "the same, this version below the minimum", kNewer, "3.4", "required" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        OrvaneUpdateManager passing;
        Verdicts seen(passing);
        passing.registerId("Application");
        ASSERT_TRUE(passing.checkForUpdate("Application", offering({ kNewer })));
        ASSERT_TRUE(seen.waitFor(1));
        ASSERT_EQ(seen.events, QStringList { "required" });
        // Comes after the required verdict, so 3.4.0 is the version being passed over. Offered
        // again it gives compatible, 3.5.0 gives required, and so does 3.4.0 once a minimum of 3.4
        // lies above the running 3.3.9.
        passing.goOnWithoutUpdate();

        // A second id on the same manager opens another round. The events are not cleared, so its
        // verdict is the one at index 1.
        passing.registerId("WATCH-1");
        ASSERT_TRUE(passing.checkForUpdate("WATCH-1", offering({ each.later }, each.minimum)));
        ASSERT_TRUE(seen.waitFor(2)) << seen.events.join(", ").toStdString();
        EXPECT_EQ(seen.events.value(1), each.verdict);
    }
}

// Removing an id can complete the round just as a reply does, but with no id left there is nothing
// to judge: no signal is sent and the comparison with the minimum is not reached.
TEST_F(UpdateVerdict, anEmptyMapGivesNoVerdict)
{
    manager.registerId("WATCH-1");
    manager.unregisterId("WATCH-1");
    EXPECT_TRUE(verdicts.events.isEmpty());
    // A consequence of the last check going, not an error of its own.
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::ensureOrvaneCompatible").isEmpty());
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::checksComplete")
                    .contains("Information|No update check left to give a verdict to"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("|Error|")) << line.toStdString();
}

TEST_F(UpdateVerdict, idsAreRegisteredOnceAndPendingUntilTheirCheckStarts)
{
    // The reply is held back, so the check stays between start and result while the test looks at
    // it.
    server.script("/slow.xml", { HttpServer::Step::hang() });
    EXPECT_FALSE(manager.isCheckPending("Application"));
    manager.registerId("Application");
    manager.registerId("Application");
    EXPECT_TRUE(manager.isCheckPending("Application"));
    ASSERT_TRUE(manager.checkForUpdate("Application", service(server.url("/slow.xml").toString())));
    // Pending means registered but not yet started, so it is false as soon as the check runs,
    // although the reply is still outstanding. An id that was never registered is not pending
    // either.
    EXPECT_FALSE(manager.isCheckPending("Application"));
    EXPECT_FALSE(manager.checkForUpdate("WATCH-9", QSharedPointer<ConfigService>()));
    manager.unregisterId("WATCH-9");
    // Waits until the request has reached the server, so that the id is removed in the middle of a
    // running check and not before it. That removal must not bring a verdict.
    ASSERT_TRUE(server.waitForRequests("/slow.xml", 1));
    manager.unregisterId("Application");
    server.releaseHolds();
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::registerId").contains("Error|Id Application already registered"));
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::checkForUpdate").contains("Error|Id WATCH-9 not registered"));
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::unregisterId").contains("Error|Id WATCH-9 not registered"));
    EXPECT_TRUE(verdicts.events.isEmpty());
}

TEST_F(UpdateVerdict, aCheckRestartedFromItsOwnVerdictRunsAgain)
{
    manager.registerId("Application");
    const auto cfg = offering({ kNewer });
    int restarts = 0;
    // Connected after the recorder, so the first verdict is already noted when this slot starts
    // the check again from within the signal. The id stays registered after its verdict and needs
    // no second registerId. The counter limits this to one restart; otherwise each required
    // verdict would start another check.
    QObject::connect(&manager, &OrvaneUpdateManager::orvaneUpdateRequired, &verdicts.context, [&] {
        if (restarts++ == 0)
            manager.checkForUpdate("Application", cfg);
    });
    ASSERT_TRUE(manager.checkForUpdate("Application", cfg));
    ASSERT_TRUE(verdicts.waitFor(2)) << verdicts.events.join(", ").toStdString();
    EXPECT_EQ(verdicts.events, (QStringList { "required", "required" }));
    // Objects handed to deleteLater during the two checks are destroyed here, while the manager
    // and the recorder still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class UpdateDownload : public UpdateVerdict
{
protected:
    // Clears the verdict at the end, so the tests count events from the download on. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void checkOffering(const QByteArray &attributes)
    {
        manager.registerId("Application");
        ASSERT_TRUE(manager.checkForUpdate("Application", offering({ attributes })));
        ASSERT_TRUE(verdicts.waitFor(1)) << verdicts.events.join(", ").toStdString();
        verdicts.events.clear();
    }

    const QByteArray installer = QByteArray("installer bytes ").repeated(1000);
};

TEST_F(UpdateDownload, thePatchIsFetchedWithItsSizeAsTheProgressBase)
{
    server.answer("/update/patch.run", Reply(200, installer));
    // The patch is announced at twice the size that is served, so 16000 bytes of 32000 must end at
    // 50 percent. Measured against the full installer's 999999 it would end at 1. The patch is
    // used because the running 3.3.9 is above patchMinVer 3.0.
    checkOffering("version=\"3.4.0\" url=\"full.run\" fileSize=\"999999\" url_patch=\"patch.run\" fileSize_patch=\""
        + QByteArray::number(installer.size() * 2) + "\" patchMinVer=\"3.0\"");
    // Has to exist before the download starts, because a message box appears on the way to the
    // launch; shown records it.
    MessageBoxCloser closer;
    ASSERT_TRUE(manager.startOrvaneDownload());
    ASSERT_TRUE(verdicts.waitFor(3)) << verdicts.events.join(", ").toStdString();
    EXPECT_EQ(verdicts.events, (QStringList { "downloading", "downloaded", "installerLaunched" }));
    ASSERT_FALSE(verdicts.progress.isEmpty());
    EXPECT_EQ(verdicts.progress.last(), 50);
    EXPECT_EQ(server.requestCount("/update/full.run"), 0);
    EXPECT_EQ(closer.shown.size(), 1);
    EXPECT_EQ(dir.read("Downloads/patch.run"), installer);
    EXPECT_EQ(server.requestCount("/update/patch.run"), 1);
}

// A failed download is no verdict on this version: it says why, in words for the user's page,
// and whether this version may still be used is the minimum's to say.
TEST_F(UpdateDownload, aFailedDownloadSaysWhyAndLeavesTheVerdictToTheMinimum)
{
    const struct
    {
        const char *name;
        HttpServer::Step answer;
        QString minimum;
        QString says;
    } cases[] = {
        { "the installer's address answers 500", HttpServer::Step::answer(Reply(500, "broken")), "",
            "the service met a problem of its own." },
        { "it never answers", HttpServer::Step::hang(), "", "the service did not answer in time." },
        { "below the minimum, 500", HttpServer::Step::answer(Reply(500, "broken")), "3.4",
            "the service met a problem of its own." },
    };
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    // The expected sentences come from the English catalogue, so it must be installed before the
    // first failure is put into words. It is removed at the end so that later tests run without
    // it.
    QCoreApplication::installTranslator(&english);
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The loop variable refers into the array, so the pointer difference is the index of the
        // case and the paths are /update/0.run to /update/2.run.
        const QString path = QStringLiteral("/update/%1.run").arg(&each - cases);
        server.script(path, { each.answer });
        OrvaneUpdateManager failing;
        Verdicts seen(failing);
        failing.registerId("Application");
        // Cutting the eight characters of /update/ leaves 0.run, for example, a relative URL that
        // resolves back to path because the description is served from the same folder.
        const QByteArray installer = "version=\"3.4.0\" url=\"" + path.mid(8).toUtf8() + "\"";
        ASSERT_TRUE(failing.checkForUpdate("Application", offering({ installer }, each.minimum)));
        ASSERT_TRUE(seen.waitFor(1));
        ASSERT_TRUE(failing.startOrvaneDownload());
        // The events are not cleared here, so the three are the required verdict, downloading and
        // the failure, at index 0, 1 and 2.
        ASSERT_TRUE(seen.waitFor(3)) << seen.events.join(", ").toStdString();
        // Lets go of the reply that the hanging case still holds, after the manager has given up
        // on it and before the next case begins.
        server.releaseHolds();
        ASSERT_EQ(seen.events.mid(1, 1), QStringList { "downloading" });
        const QString failed = seen.events.value(2);
        EXPECT_TRUE(failed.startsWith("downloadFailed(") && failed.contains(each.says)) << failed.toStdString();
        // Status codes, raw error text and the server's address stay out of the message for the
        // user, and no notCompatible may take its place. The technical reason goes to the log line
        // checked below.
        for (const char *never : { "HTTP=", "Error ", "127.0.0.1", "notCompatible" })
            EXPECT_FALSE(failed.contains(QLatin1String(never))) << failed.toStdString();
        EXPECT_EQ(failing.runningVersionBelowMinimum(), !each.minimum.isEmpty());
        EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::onOrvaneUpdateDownloadFailed").value(0).startsWith(
            "Information|Failed to download update: Download failed. Error: "));
        log.clear();
    }
    QCoreApplication::removeTranslator(&english);
}

TEST_F(UpdateDownload, aDownloadThatCannotStartFallsBackToTheMinimum)
{
    // This URL ends in a slash and so names no file. The start itself fails: there is no
    // downloading event, and since no minimum is configured the fallback gives compatible.
    checkOffering("version=\"3.4.0\" url=\"installers/\"");
    EXPECT_FALSE(manager.startOrvaneDownload());
    EXPECT_EQ(verdicts.events, QStringList { "compatible" });
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::startOrvaneDownload")
                    .contains("Information|Failed to start download of version 3.4.0. From: "
                        + server.url("/update/installers/").toString()));
}

// With the running version already the newest there is nothing to fetch, yet the refused call
// still sends compatible, so whoever waits for a signal gets an answer.
TEST_F(UpdateDownload, noUpdateMeansNoDownload)
{
    checkOffering(kCurrent);
    EXPECT_FALSE(manager.startOrvaneDownload());
    EXPECT_EQ(verdicts.events, QStringList { "compatible" });
    EXPECT_TRUE(log.linesOf("OrvaneUpdateManager::startOrvaneDownload").contains("Information|No update available"));
}

TEST_F(UpdateDownload, progressStaysAPlainPercentageWhateverTheAnnouncedSize)
{
    // Before any download the base is 1 byte.
    manager.onOrvaneUpdateDownloadProgress(std::numeric_limits<qlonglong>::max(), 0);
    manager.onOrvaneUpdateDownloadProgress(3, 0);
    // Three bytes over a base of one are 300 percent, so values above 100 are passed on. The
    // largest qlonglong is held at the largest int and neither overflows nor turns negative on the
    // way to the signal's int.
    EXPECT_EQ(verdicts.progress, (QList<int> { std::numeric_limits<int>::max(), 300 }));

    server.answer("/update/app.run", Reply(200, installer));
    // Without a fileSize the announced size is 0 and no share of it can be worked out, so each
    // percentage during this download has to be 0.
    checkOffering("version=\"3.4.0\" url=\"app.run\"");
    // Drops the two values sent by the direct calls above, which would fail the check for zeros.
    verdicts.progress.clear();
    MessageBoxCloser closer;
    ASSERT_TRUE(manager.startOrvaneDownload());
    ASSERT_TRUE(verdicts.waitFor(3)) << verdicts.events.join(", ").toStdString();
    ASSERT_FALSE(verdicts.progress.isEmpty());
    for (int percent : qAsConst(verdicts.progress))
        EXPECT_EQ(percent, 0);
}

} // namespace
