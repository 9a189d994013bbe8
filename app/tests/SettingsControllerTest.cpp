/*
 * Runs the settings page's view model together with its controller and checks what they leave
 * behind: the model's properties, prefs.ini, the secret store, the requests that reached a local
 * server, and the log. The tests act as the page does, emitting the model's signals (loadSettings,
 * storeSettings, verifyProxyConnection) or calling its setters, and read the controller's answer
 * from the model. Preferences are written before loadSettings, and edits follow the load, because
 * an edit is judged against what was stored. A proxy test ends in the event loop, so its result
 * has to be waited for. The secret store, the test timeout, Qt's system proxy switch and the
 * installed translators belong to the whole process and are put back after use.
 */
#include "SettingsController.h"

#include "SettingsPage.h"

#include "AutoStart.h"

#include "BuildPaths.h"
#include "HttpServer.h"
#include "LogCapture.h"
#include "MemorySecrets.h"
#include "ServedConfigService.h"
#include "OrvaneProxy.h"
#include "PostedEvents.h"
#include "PreferencesHandler.h"
#include "ProxySecretStore.h"
#include "ReadOnlyFolder.h"
#include "SettingsViewModel.h"
#include "StateHelpers.h"
#include "TestWait.h"
#include "WorkflowTest.h"

#include <QMetaMethod>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <functional>
#include <memory>

using Page = SettingsPage;
using TestSupport::HttpServer;
using TestSupport::Reply;
using TestSupport::TestProxy;
using Validity = SettingsViewModel::ProxyValidity;

namespace {

// The two settings texts with their link placeholder, as the catalogues give them.
class LinkCatalogue : public QTranslator
{
public:
    // A QTranslator with no catalogue loaded reports itself empty, and installTranslator then
    // returns false and sends no LanguageChange event. The texts here come from code, so the
    // answer has to be overridden.
    bool isEmpty() const override { return false; }
    // The id arrives as the source text; context, disambiguation and plural count play no part.
    // The null QString at the end means "not known here", so Qt goes on to the next installed
    // translator.
    QString translate(const char *, const char *id, const char *, int) const override
    {
        if (qstrcmp(id, "ORVANE_SETTINGS_RELEASENOTES_LINK") == 0)
            return QStringLiteral("Release notes: %1");
        if (qstrcmp(id, "ORVANE_SETTINGS_UPDATEMAPS_DESCRIPTION") == 0)
            return QStringLiteral("Find courses at %1");
        return QString();
    }
};

// GoogleTest builds a new fixture for each test, so the constructor gives every test an empty
// secret store and the system proxy switch off. The destructor runs even when an ASSERT leaves the
// test body early, which makes it the place to restore process-wide state.
class SettingsControllerTest : public WorkflowTest
{
protected:
    SettingsControllerTest()
    {
        auto owned = std::make_unique<MemorySecrets>();
        // The pointer is taken before the move, because owned is null afterwards. It lets a test
        // set or read the password behind the controller's back.
        secrets = owned.get();
        ProxySecretStore::install(std::move(owned));
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }
    ~SettingsControllerTest() override
    {
        // One test lowers the timeout to 1 second. Without this reset, later tests in the same
        // process would give up on slow answers far too early.
        SettingsController::setProxyTestTimeoutSecs(30);
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        ProxySecretStore::install(std::make_unique<MemorySecrets>());
    }

    // Section Proxy of prefs.ini, key by key.
    static QString proxySection()
    {
        // Builds one line such as "Hostname=pac.example Method=Direct Port=8080", with the keys in
        // the order getKeys gives them. A key with an empty value shows as "Password=", while a
        // missing key does not show at all, so the two cases can be told apart.
        QStringList entries;
        for (const QString &key : SystemConfig::getKeys("Proxy")) {
            QString value;
            SystemConfig::getKeyValue("Proxy", key, value);
            entries << key + '=' + value;
        }
        return entries.join(' ');
    }

    // Call this after verifyProxyConnection was emitted: any state but Checking ends the wait, so
    // a call made too early returns true at once. qWaitFor runs the event loop, which the network
    // reply needs to arrive. False means the bound ran out with the test still going.
    static bool waitForResult(const SettingsViewModel &model)
    {
        return QTest::qWaitFor([&] { return model.proxyValidity() != SettingsViewModel::Checking; },
            TestSupport::waitBound());
    }

    // Not owned: it points into the installed store, so a test that installs another store must
    // not use it afterwards.
    MemorySecrets *secrets;
};

// Gives the signatures as moc recorded them, in its order, for one kind of method. Signals pass
// the access check too, since Qt declares them public; private slots are left out.
QStringList methodNames(const QMetaObject &meta, QMetaMethod::MethodType type)
{
    QStringList names;
    // Starting at methodOffset skips what QObject and other base classes declare, so a change in
    // Qt itself does not alter the list.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == type && meta.method(i).access() == QMetaMethod::Public)
            names << QString::fromLatin1(meta.method(i).methodSignature());
    }
    return names;
}

TEST_F(SettingsControllerTest, slotsAndSignalsKeepTheirOrder)
{
    // The lists are compared whole, so a public slot or signal that is added, removed, renamed,
    // moved or given other parameters fails here and has to be entered on purpose.
    const QMetaObject &meta = SettingsController::staticMetaObject;
    EXPECT_EQ(methodNames(meta, QMetaMethod::Slot),
        QStringList({ "onStoreSettings()", "onLoadSettings()", "onWatchNameChanged()", "onLaunchAtStartup()",
            "onReportGolfIssue()", "onProxySettings()", "onVerifyProxyConnection()", "onProxyTestDone()",
            "onSendLogFiles()", "onSendWatchAndLogFiles()", "onFinishedSendLogFiles(QString,bool,QList<QString>)",
            "onGotWatchFiles(bool)" }));
    EXPECT_EQ(methodNames(meta, QMetaMethod::Signal),
        QStringList({ "retryUploads()", "addMKBinsToRetry(QList<QUrl>)", "factoryReset()", "hardwareReset()",
            "firmwareUpdate()", "updateGolfMaps()", "specialWatchName()", "changeWatchName(QString)" }));
}

TEST_F(SettingsControllerTest, thePagesRequestsReachTheHandlerAsTheControllersSignals)
{
    Page page;
    QStringList seen;
    const std::pair<void (SettingsController::*)(), const char *> forwarded[] = {
        { &SettingsController::retryUploads, "retryUploads" },
        { &SettingsController::factoryReset, "factoryReset" },
        { &SettingsController::hardwareReset, "hardwareReset" },
        { &SettingsController::firmwareUpdate, "firmwareUpdate" },
        { &SettingsController::updateGolfMaps, "updateGolfMaps" },
    };
    // The lambda keeps a reference to the array's element, not to a copy made for this pass, so
    // signal.second can still be read when the signals are emitted after the loop.
    for (const auto &signal : forwarded)
        QObject::connect(&page.controller, signal.first, [&seen, &signal] { seen << signal.second; });
    QList<QUrl> dropped;
    QObject::connect(&page.controller, &SettingsController::addMKBinsToRetry, [&](QList<QUrl> files) { dropped = files; });

    emit page.model->retryUploads();
    emit page.model->factoryReset();
    emit page.model->hardwareReset();
    emit page.model->firmwareUpdate();
    emit page.model->updateGolfMaps();
    emit page.model->droppedFiles({ QUrl::fromLocalFile("/tmp/a.bin") });
    EXPECT_EQ(seen, QStringList({ "retryUploads", "factoryReset", "hardwareReset", "firmwareUpdate", "updateGolfMaps" }));
    EXPECT_EQ(dropped, QList<QUrl> { QUrl::fromLocalFile("/tmp/a.bin") });

    // A count of 3 puts the page in Transferring. The finish alone brings it back to Pending,
    // without a new count being set.
    page.controller.setPendingUploadCount(3);
    EXPECT_EQ(page.model->pendingUploads(), 3);
    EXPECT_EQ(page.model->pendingUploadState(), SettingsViewModel::Transferring);
    page.controller.setFinishedRetryUploads();
    EXPECT_EQ(page.model->pendingUploadState(), SettingsViewModel::Pending);
}

// A retry that sent nothing says so where the user pressed: when it ran and what failed; the
// next retry, and nothing left waiting, take the words away.
TEST_F(SettingsControllerTest, aRetryThatFailedSaysWhenAndWhatFailed)
{
    // The real English catalogue is loaded because the expected values are whole sentences;
    // without it the model would give ids instead of texts.
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(ENGLISH_CATALOGUE)));
    QCoreApplication::installTranslator(&english);
    const QRegularExpression at(QStringLiteral("^Tried again at \\d\\d:\\d\\d:\\d\\d\\. "));
    const struct
    {
        // How many uploads failed. It chooses the wording: 2 gives "They could not be sent", 1
        // gives "It could not be sent". A failure to send goes before a failure to keep: the last
        // row has 1 error and a notKept text, and just the first is told.
        int errors;
        // Why sending failed, added after a colon. When empty, the sentence ends at "sent." with
        // no colon.
        const char *failure;
        // Why a workout sent was not kept.
        const char *notKept;
        // After the time; empty: nothing shown.
        const char *shown;
    } cases[] = {
        { 2, "the service met a problem of its own.", "",
            "They could not be sent: the service met a problem of its own." },
        { 1, "", "", "It could not be sent." },
        { 0, "", "", "" },
        { 0, "", "the disk that holds /x is full",
            "It was sent to Marlek Sports but could not be kept on this computer: the disk that holds /x is full." },
        { 1, "", "the disk that holds /x is full", "It could not be sent." },
    };
    Page page;
    // Two uploads wait, and one copy that was sent but not kept. The second number matters at the
    // end of the test, where it alone keeps the message standing.
    page.controller.setPendingUploadCount(2, 1);
    for (const auto &each : cases) {
        SCOPED_TRACE(each.shown);
        // From the second row on, this also shows that a new retry clears the words of the one
        // before, as the outcome is read before the finish is reported.
        emit page.model->retryUploads();
        EXPECT_EQ(page.model->retryOutcome(), QString());
        page.controller.setFinishedRetryUploads(each.errors, QString::fromUtf8(each.failure), QString::fromUtf8(each.notKept));
        const QString outcome = page.model->retryOutcome();
        // An empty expected text means no message at all, not even the time, so the checks of the
        // prefix below do not apply.
        if (!*each.shown) {
            EXPECT_EQ(outcome, QString());
            continue;
        }
        EXPECT_TRUE(at.match(outcome).hasMatch()) << outcome.toStdString();
        // The time prefix is 25 characters long: "Tried again at " has 15, the clock 8 and ". " 2.
        // The regular expression above has checked that shape, so the rest is the sentence itself.
        EXPECT_EQ(outcome.mid(25).toStdString(), each.shown);
        EXPECT_EQ(page.model->pendingUploadState(), SettingsViewModel::Pending);
    }
    page.controller.setFinishedRetryUploads(1, QString());
    ASSERT_FALSE(page.model->retryOutcome().isEmpty());
    // The message goes when both counts are zero. With (0, 1) it stays, with (0, 0) it is removed.
    page.controller.setPendingUploadCount(0, 1);
    EXPECT_FALSE(page.model->retryOutcome().isEmpty()) << "a copy not kept still waits";
    page.controller.setPendingUploadCount(0, 0);
    EXPECT_EQ(page.model->retryOutcome(), QString());
    QCoreApplication::removeTranslator(&english);
}

// A controller joins mAllSettingsControllers when its page is loaded, not when it is built. A
// store walks to the other members of that set, so the page that was not loaded keeps its
// defaults, and the page that stores is not loaded again over its own values.
TEST_F(SettingsControllerTest, aStoreReloadsTheOtherLoadedPagesOnly)
{
    Page first;
    Page second;
    Page never;
    emit first.model->loadSettings();
    emit second.model->loadSettings();
    EXPECT_TRUE(SettingsController::mAllSettingsControllers.contains(&first.controller));
    EXPECT_TRUE(SettingsController::mAllSettingsControllers.contains(&second.controller));
    EXPECT_FALSE(SettingsController::mAllSettingsControllers.contains(&never.controller));

    // musicFolderPathChanged serves as the mark of a reload: the store below carries a new folder,
    // so a page that reads the settings again has to emit it.
    QSignalSpy firstReloaded(first.model.data(), &SettingsViewModel::musicFolderPathChanged);
    QSignalSpy secondReloaded(second.model.data(), &SettingsViewModel::musicFolderPathChanged);
    QSignalSpy neverReloaded(never.model.data(), &SettingsViewModel::musicFolderPathChanged);
    first.model->setShowNewActivities(true);
    first.model->setMusicFolderUrl(QUrl::fromLocalFile(dir.filePath("music")));
    first.model->setProxySettings(SettingsViewModel::ProxySystem, QString(), 0);
    // The proxy edit leaves the page's other edits as they are.
    EXPECT_TRUE(first.model->showNewActivities());
    EXPECT_EQ(first.model->musicFolderPath(), dir.filePath("music"));
    // Drops the signal that first's own setMusicFolderUrl caused, so the count of 0 below speaks
    // for the store alone.
    firstReloaded.clear();
    emit first.model->storeSettings();

    EXPECT_EQ(firstReloaded.count(), 0);
    EXPECT_EQ(secondReloaded.count(), 1);
    EXPECT_EQ(neverReloaded.count(), 0);
    EXPECT_TRUE(second.model->showNewActivities());
    EXPECT_EQ(second.model->musicFolderPath(), dir.filePath("music"));
    EXPECT_EQ(second.model->proxyMethod(), SettingsViewModel::ProxySystem);
    EXPECT_FALSE(never.model->showNewActivities());
    // Storing the system method also puts it into force for the process, as the constructor had
    // switched it off.
    EXPECT_TRUE(QNetworkProxyFactory::usesSystemConfiguration());

    {
        // A controller that is destroyed must leave the set, or the next store would call into a
        // dead object. The size of 2 counts first and second: never was not loaded, and gone is
        // gone.
        Page gone;
        emit gone.model->loadSettings();
        EXPECT_TRUE(SettingsController::mAllSettingsControllers.contains(&gone.controller));
    }
    EXPECT_EQ(SettingsController::mAllSettingsControllers.size(), 2);
}

// A store that the folder of prefs.ini refuses: a change of the user's not saved is said, with
// why and what saves it, and the page shows what is in force; a store with nothing changed (a
// proxy section not there yet reads as direct) writes nothing, so nothing fails. A load clears it.
TEST_F(SettingsControllerTest, aChangeTheFolderRefusesIsToldAndThePageShowsTheSettingsInForce)
{
    writePrefs("[App]\nAutoOpenFileExportFolder=false\n");
    Page page;
    Page other;
    emit page.model->loadSettings();
    emit other.model->loadSettings();
    // This capture hides the fixture's member of the same name, so log.lines() in this test reads
    // the local one.
    TestSupport::LogCapture log;
    {
        TestSupport::ReadOnlyFolder readOnly(dir.path());
        ASSERT_TRUE(readOnly.holds());
        emit page.model->storeSettings();
        EXPECT_EQ(page.model->notSaved(), QString()) << "nothing of the user's was lost";
        EXPECT_EQ(log.lines().filter(QRegularExpression("\\|Error\\|")), QStringList());

        // Two changes are made from different parts of the settings, one of the application's and
        // one of the proxy's, so both have to fall back after the refused store.
        page.model->setShowNewActivities(true);
        page.model->setProxySettings(SettingsViewModel::ProxySystem, QString(), 0);
        emit page.model->storeSettings();
        EXPECT_EQ(StateHelpers::unmarked(page.model->notSaved()).toStdString(),
            QStringLiteral("the folder %1 cannot be written to; once it can be, change the settings again")
                .arg(dir.path())
                .toStdString());
        // The page returns to what was in force: false from the [App] section, and direct because
        // the file has no proxy section. The process-wide switch stays off as well, and the other
        // page gets neither the refused values nor the message.
        EXPECT_FALSE(page.model->showNewActivities());
        EXPECT_EQ(page.model->proxyMethod(), SettingsViewModel::ProxyDirect);
        EXPECT_FALSE(QNetworkProxyFactory::usesSystemConfiguration());
        EXPECT_FALSE(other.model->showNewActivities());
        EXPECT_EQ(other.model->notSaved(), QString());
    }
    // Read from SystemConfig and not from the page: a refused write must not leave the new value
    // in memory, where the rest of the program would take it as saved.
    EXPECT_FALSE(SystemConfig::GetAutoOpenFileExportFolder());
    emit page.model->loadSettings();
    EXPECT_EQ(page.model->notSaved(), QString());

    // With the folder writable again the change is saved and nothing is said.
    page.model->setShowNewActivities(true);
    emit page.model->storeSettings();
    EXPECT_EQ(page.model->notSaved(), QString());
    EXPECT_TRUE(SystemConfig::GetAutoOpenFileExportFolder());
}

TEST_F(SettingsControllerTest, proxyMethodsMapBothWays)
{
    // The mapping is not one to one. The page has no choice for Automatic, so it shows as
    // ProxyDirect, and storing that gives Direct: Automatic does not survive the round trip, while
    // the other three do.
    const std::pair<OrvaneProxy::kProxyMethod, SettingsViewModel::ProxyMethod> storedToPage[] = {
        { OrvaneProxy::Direct, SettingsViewModel::ProxyDirect },
        { OrvaneProxy::AutoDetect, SettingsViewModel::ProxySystem },
        { OrvaneProxy::Manual, SettingsViewModel::ProxyManual },
        { OrvaneProxy::Automatic, SettingsViewModel::ProxyDirect },
    };
    for (const auto &row : storedToPage)
        EXPECT_EQ(SettingsController::pageMethod(row.first), row.second) << row.first;
    const std::pair<SettingsViewModel::ProxyMethod, OrvaneProxy::kProxyMethod> pageToStored[] = {
        { SettingsViewModel::ProxySystem, OrvaneProxy::AutoDetect },
        { SettingsViewModel::ProxyManual, OrvaneProxy::Manual },
        { SettingsViewModel::ProxyDirect, OrvaneProxy::Direct },
    };
    for (const auto &row : pageToStored)
        EXPECT_EQ(SettingsController::storedMethod(row.first), row.second) << row.first;
}

TEST_F(SettingsControllerTest, aStoredAutomaticProxyShowsAndIsStoredAsDirect)
{
    writePrefs("[Proxy]\nHostname=pac.example\nPort=8080\nMethod=Automatic\nPAC=http://pac.example/p.pac\n");
    Page page;
    emit page.model->loadSettings();
    EXPECT_EQ(page.model->proxyMethod(), SettingsViewModel::ProxyDirect);
    EXPECT_EQ(page.model->proxyHost(), "pac.example");
    EXPECT_EQ(page.model->proxyPort(), 8080);
    EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Unchecked);
    // What the page shows is what was stored, though written as direct next time.
    EXPECT_FALSE(page.model->proxyEdited());
    // No edit was made, yet the store writes, because the stored Automatic differs from the Direct
    // that the page stands for. Only Method changes; host, port and the PAC address stay in the
    // section.
    emit page.model->storeSettings();
    EXPECT_EQ(proxySection().toStdString(), "Hostname=pac.example Method=Direct PAC=http://pac.example/p.pac Port=8080");
}

TEST_F(SettingsControllerTest, aChangedManualProxyWaitsForATestWhileOtherChangesAreStored)
{
    writePrefs("[Proxy]\nHostname=localhost\nPort=3128\nMethod=Manual\n");
    Page page;
    emit page.model->loadSettings();
    EXPECT_EQ(page.model->proxyMethod(), SettingsViewModel::ProxyManual);
    EXPECT_EQ(page.model->proxyHost(), "localhost");
    EXPECT_EQ(page.controller.getProxySettingsFromUI().Hostname(), "127.0.0.1");
    const QString stored = proxySection();

    // Port 3129 differs from the stored 3128, so a manual proxy needs a passed test first. The
    // store then leaves the proxy section untouched.
    page.model->setProxyPort(3129);
    EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::ShouldCheck);
    emit page.model->storeSettings();
    EXPECT_EQ(proxySection(), stored);
    // Typing the stored port again withdraws the demand for a test: an edit is found by comparing
    // with the stored values, not by remembering that something was typed.
    page.model->setProxyPort(3128);
    EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Unchecked);

    // A direct connection needs no test, so this edit can be stored at once. The port typed before
    // it goes along, which is why 3130 appears in the section though it was not tested.
    page.model->setProxyPort(3130);
    page.model->setProxyMethod(SettingsViewModel::ProxyDirect);
    EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Unchecked);
    emit page.model->storeSettings();
    EXPECT_TRUE(proxySection().contains("Method=Direct")) << proxySection().toStdString();
    EXPECT_TRUE(proxySection().contains("Port=3130")) << proxySection().toStdString();
    EXPECT_FALSE(QNetworkProxyFactory::usesSystemConfiguration());
}

// Without a network the stored direct connection fails its test; that failure is the stored
// settings' own, so the page may be left, while a failed edit holds it until it changes.
TEST_F(SettingsControllerTest, aFailedTestOfTheStoredProxyIsNoEditAndSaysWhy)
{
    QString unreachable;
    {
        // The server lives just long enough to give an address. Once it is destroyed nothing
        // listens on its port, so the connection is refused without leaving this machine.
        HttpServer gone;
        unreachable = gone.url("/").toString();
    }
    writePrefs(QStringLiteral("[Environment]\nProxyTestUrl=%1\n[Proxy]\nMethod=Direct\n").arg(unreachable).toUtf8());
    Page page;
    emit page.model->loadSettings();
    EXPECT_FALSE(page.model->proxyEdited());
    emit page.model->verifyProxyConnection();
    // While a test runs there is no failure to show; the reason appears with the result.
    EXPECT_TRUE(page.model->proxyFailureId().isEmpty());
    ASSERT_TRUE(waitForResult(*page.model));
    EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Failed);
    EXPECT_EQ(page.model->proxyFailureId(), "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_UNREACHABLE");
    EXPECT_FALSE(page.model->proxyEdited());

    // Manual with no host and port 0 cannot be tried. The controller says so before the emit
    // returns, so no wait is needed below. Here the failure belongs to an edit, and proxyEdited
    // stays true.
    page.model->setProxySettings(SettingsViewModel::ProxyManual, QString(), 0);
    EXPECT_TRUE(page.model->proxyFailureId().isEmpty());
    emit page.model->verifyProxyConnection();
    EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Failed);
    EXPECT_EQ(page.model->proxyFailureId(), "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_INCOMPLETE");
    EXPECT_TRUE(page.model->proxyEdited());

    // Back at the stored method, the failure of the edit no longer applies: state, reason and
    // edited mark are all taken back together.
    page.model->setProxyMethod(SettingsViewModel::ProxyDirect);
    EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Unchecked);
    EXPECT_TRUE(page.model->proxyFailureId().isEmpty());
    EXPECT_FALSE(page.model->proxyEdited());
}

TEST_F(SettingsControllerTest, anIncompleteManualProxyFailsWithoutARequest)
{
    TestProxy proxy;
    // Each half is missing once: a host without a port, then a port without a host. The second
    // uses the running proxy's port, so a request sent in spite of the missing host could be
    // counted.
    for (const auto &entry : { std::make_pair(QString("127.0.0.1"), 0), std::make_pair(QString(), int(proxy.port())) }) {
        Page page;
        emit page.model->loadSettings();
        page.model->setProxySettings(SettingsViewModel::ProxyManual, entry.first, entry.second);
        emit page.model->verifyProxyConnection();
        EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Failed);
        EXPECT_TRUE(log.linesOf("SettingsController::onVerifyProxyConnection").contains("Information|Proxy invalid"));
        // The next edit asks for a test again.
        page.model->setProxyPort(entry.second + 1);
        EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::ShouldCheck);
    }
    // Lets work queued by the checks above run before the count is read, so a request that was
    // merely put off would not go unseen.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(proxy.requestCount(), 0);
}

// Each test goes through the recording proxy to the local server, with the page's proxy
// under edit and the stored one a system proxy.
TEST_F(SettingsControllerTest, aProxyTestAsksForTheRootPageThroughTheEditedProxy)
{
    struct Case
    {
        // More than a label: the loop compares it with "silent server" to choose the 1 second
        // timeout and to expect the line about the missing answer.
        const char *name;
        std::function<void(HttpServer &, TestProxy &)> script;
        // Stops the proxy after its port has been read, so the page is given a port where nothing
        // listens any more.
        bool closedProxy;
        Validity expected;
        // Requests that reached the server behind the proxy. It is 0 when the proxy refuses the
        // credentials or is not there, since nothing is passed on.
        int heads;
        int status; // in the reply's log line; 0 without an answer
        const char *reason; // the failure's id without its common prefix
    };
    // A redirect counts as a pass and is not followed: the 302 row expects one request, and one
    // for "/moved" would make two. In the 407 row the proxy wants alice with "other", while the
    // stored password is "s3cret", so the refusal comes from the proxy and the server sees
    // nothing. The silent server does receive the request, so it has one head but status 0.
    const Case cases[] = {
        { "200", [](HttpServer &s, TestProxy &) { s.answer("/", 200, "home"); }, false, SettingsViewModel::Succeeded, 1, 200,
            "" },
        { "302",
            [](HttpServer &s, TestProxy &) { s.answer("/", Reply(302).header("Location", s.url("/moved").toEncoded())); },
            false, SettingsViewModel::Succeeded, 1, 302, "" },
        { "407", [](HttpServer &s, TestProxy &p) { s.answer("/", 200); p.requireCredentials("alice", "other"); }, false,
            SettingsViewModel::Failed, 0, 407, "PROXY_AUTH" },
        { "500", [](HttpServer &s, TestProxy &) { s.answer("/", 500); }, false, SettingsViewModel::Failed, 1, 500, "ANSWER" },
        { "closed port", [](HttpServer &, TestProxy &) { }, true, SettingsViewModel::Failed, 0, 0, "PROXY" },
        { "silent server", [](HttpServer &s, TestProxy &) { s.script("/", { HttpServer::Step::hang() }); }, false,
            SettingsViewModel::Failed, 1, 0, "TIMEOUT" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server;
        TestProxy proxy;
        c.script(server, proxy);
        const quint16 port = proxy.port();
        if (c.closedProxy)
            proxy.stop();
        SettingsController::setProxyTestTimeoutSecs(QByteArray(c.name) == "silent server" ? 1 : 30);
        // The stored proxy is a system one with a user name, and the password lies in the secret
        // store. The page edits method, host and port; the credentials come along from what was
        // stored.
        writePrefs(QStringLiteral("[Environment]\nProxyTestUrl=%1\n[Proxy]\nMethod=AutoDetect\nUsername=alice\n")
                       .arg(server.url("/").toString())
                       .toUtf8());
        secrets->stored = "s3cret";
        const QString stored = proxySection();
        // The log runs on through the cases, and value(0) below has to be the first line of this
        // one.
        log.clear();

        Page page;
        emit page.model->loadSettings();
        page.model->setProxySettings(SettingsViewModel::ProxyManual, "127.0.0.1", port);
        EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::ShouldCheck);
        // Stands for the stored system proxy being in force. The controller has to switch it off
        // while the edited proxy is tested and back on when the result is in, whether the test
        // passed or failed.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        emit page.model->verifyProxyConnection();
        EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Checking);
        EXPECT_FALSE(QNetworkProxyFactory::usesSystemConfiguration());
        ASSERT_TRUE(waitForResult(*page.model));
        // Lets go of the answer that the silent server holds back; this comes after the result, so
        // the answer cannot turn the timeout into a pass.
        server.releaseHolds();

        EXPECT_EQ(page.model->proxyValidity(), c.expected);
        EXPECT_EQ(page.model->proxyFailureId(),
            *c.reason ? QStringLiteral("ORVANE_SETTINGS_PROXYSETTINGS_FAILED_") + c.reason : QString());
        // Even a passed test leaves the proxy an edit. Passing allows it to be stored but does not
        // store it.
        EXPECT_TRUE(page.model->proxyEdited());
        EXPECT_TRUE(QNetworkProxyFactory::usesSystemConfiguration());
        const QList<TestSupport::RecordedRequest> seen = server.requests();
        ASSERT_EQ(seen.size(), c.heads);
        for (const auto &request : seen) {
            EXPECT_EQ(request.method, "HEAD");
            EXPECT_EQ(request.path, "/");
        }
        const QStringList lines = log.linesOf("SettingsController::onVerifyProxyConnection");
        EXPECT_EQ(lines.value(0), QStringLiteral("Information|Method:2 Host:127.0.0.1 Port:%1").arg(port));
        EXPECT_EQ(lines.contains("Information|No answer after 1 s"), QByteArray(c.name) == "silent server");
        // value(0) gives an empty string when there is no such line, so the checks below fail with
        // a message instead of reading past the end.
        const QString reply = log.linesOf("SettingsController::onProxyTestDone").value(0);
        EXPECT_TRUE(reply.startsWith("Information|Reply: Error ")) << reply.toStdString();
        EXPECT_TRUE(reply.contains(QStringLiteral(" (HTTP=%1), ").arg(c.status))) << reply.toStdString();
        // The space after the 0 ends the number. Error 0 goes with the passed cases, 200 and 302,
        // and with no others.
        EXPECT_EQ(reply.startsWith("Information|Reply: Error 0 "), c.expected == SettingsViewModel::Succeeded)
            << reply.toStdString();
        // The user name and password were in use during the test, so the controller's own lines
        // are searched for both. Lines logged by other classes are not looked at here.
        for (const QString &line : log.lines()) {
            if (line.contains("SettingsController::")) {
                EXPECT_FALSE(line.contains("alice") || line.contains("s3cret")) << line.toStdString();
            }
        }

        // Only a passed test lets the manual proxy be stored.
        emit page.model->storeSettings();
        if (c.expected == SettingsViewModel::Succeeded) {
            EXPECT_TRUE(proxySection().contains(QStringLiteral("Port=%1").arg(port))) << proxySection().toStdString();
        } else {
            EXPECT_EQ(proxySection(), stored);
        }
        // Each case starts with the switch off, as the first one does, whatever the store above
        // did to it.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }
}

// A user name and a clear password in prefs.ini, as an older version stored them: the page
// shows both; changed, they are a proxy edit like any other, stored once a test passed, the
// password in the secret store only; cleared, neither is kept.
TEST_F(SettingsControllerTest, theProxysUserNameAndPasswordAreShownChangedAndClearedOnThePage)
{
    HttpServer server;
    server.answer("/", 200, "home");
    TestProxy proxy;
    proxy.requireCredentials("ann", "right");
    writePrefs(QStringLiteral("[Environment]\nProxyTestUrl=%1\n[Proxy]\nHostname=127.0.0.1\nPort=%2\nMethod=Manual\n"
                              "Username=ann\nPassword=wrong\n")
                   .arg(server.url("/").toString())
                   .arg(proxy.port())
                   .toUtf8());
    // Starts a test and waits for its end. The return value tells that a result came, not that it
    // was good; the callers look at validity or reason themselves.
    const auto verify = [&](Page &page) {
        emit page.model->verifyProxyConnection();
        return waitForResult(*page.model);
    };

    {
        Page page;
        emit page.model->loadSettings();
        EXPECT_EQ(page.model->proxyUser(), "ann");
        EXPECT_EQ(page.model->proxyPassword(), "wrong");
        EXPECT_FALSE(page.model->proxyEdited());
        // The stored settings are tested as they are, with no edit. They fail because the proxy
        // expects "right" and prefs.ini holds "wrong".
        ASSERT_TRUE(verify(page));
        EXPECT_EQ(page.model->proxyFailureId(), "ORVANE_SETTINGS_PROXYSETTINGS_FAILED_PROXY_AUTH");

        page.model->setProxyPassword("right");
        EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::ShouldCheck);
        EXPECT_TRUE(page.model->proxyEdited());
        ASSERT_TRUE(verify(page));
        EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Succeeded);
        emit page.model->storeSettings();
    }
    // The clear password is gone from prefs.ini, but its key stays with an empty value.
    EXPECT_EQ(proxySection().toStdString(),
        QStringLiteral("Hostname=127.0.0.1 Method=Manual Password= Port=%1 Username=ann").arg(proxy.port()).toStdString());
    EXPECT_EQ(secrets->stored, "right");
    {
        // A new page, so the password shown can only come from what was stored. The key in
        // prefs.ini is empty by now, so it is read from the secret store.
        Page page;
        emit page.model->loadSettings();
        EXPECT_EQ(page.model->proxyPassword(), "right");

        // A second proxy that asks for no credentials. The first would refuse the cleared ones,
        // and a manual proxy whose test failed is not stored.
        TestProxy open;
        page.model->setProxySettings(SettingsViewModel::ProxyManual, "127.0.0.1", open.port(), QString(), QString());
        ASSERT_TRUE(verify(page));
        EXPECT_EQ(page.model->proxyValidity(), SettingsViewModel::Succeeded);
        emit page.model->storeSettings();
        // The space is part of the check: it is the separator before the next key, so "Password="
        // must be followed by nothing. Username is the last key, hence endsWith.
        EXPECT_TRUE(proxySection().contains("Password= ")) << proxySection().toStdString();
        EXPECT_TRUE(proxySection().endsWith(" Username=")) << proxySection().toStdString();
        EXPECT_EQ(secrets->stored, QString());
    }
    // Goes through every captured line, from any class. The two passwords are plain words, so a
    // log text that happens to contain "wrong" or "right" would fail here too.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("wrong") || line.contains("right")) << line.toStdString();
}

TEST_F(SettingsControllerTest, aControllerGoneDuringATestPutsTheSwitchBack)
{
    HttpServer server;
    server.script("/", { HttpServer::Step::hang() });
    TestProxy proxy;
    writePrefs(QStringLiteral("[Environment]\nProxyTestUrl=%1\n[Proxy]\nMethod=AutoDetect\n").arg(server.url("/").toString()).toUtf8());
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    {
        Page page;
        emit page.model->loadSettings();
        page.model->setProxySettings(SettingsViewModel::ProxyManual, "127.0.0.1", proxy.port());
        emit page.model->verifyProxyConnection();
        // Waits until the request has come through to the server, so the test is certainly under
        // way when the page is destroyed at the end of the block.
        ASSERT_TRUE(server.waitForRequests("/", 1, TestSupport::waitBound()));
        EXPECT_FALSE(QNetworkProxyFactory::usesSystemConfiguration());
    }
    EXPECT_TRUE(QNetworkProxyFactory::usesSystemConfiguration());
    // The answer is let go after the controller is gone, and the queued events are delivered
    // inside the test, so that a late reply reaching a destroyed object would show here and not in
    // a later test.
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
}

// The page's name field after an edit, the writes of the preferences file and the names the
// window was told, for each kind of typed name.
TEST_F(SettingsControllerTest, aTypedNameIsWrittenOnceOnlyWhenItChanges)
{
    const struct
    {
        const char *typed;
        // What the name field shows in the end: the trimmed name, or the old one when the typed
        // text was blank.
        const char *field;
        int writes;
        QStringList shown;
    } cases[] = {
        { "  Hill  ", "Hill", 1, { "Hill" } },
        { "", "Trail", 0, {} },
        { "   ", "Trail", 0, {} },
        { "Trail", "Trail", 0, {} },
    };
    watchData->seedFitnessDeviceInfo(device());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Seeded again for each row, as the first one leaves "Hill" stored and the others start
        // from "Trail".
        watchData->seedPreferences(preferences("Trail"));
        view->requests.clear();
        QSharedPointer<PreferencesHandler> handler(new PreferencesHandler(view, watchData));
        Page page(view, true);
        page.controller.setWatchSettings(handler, watchData);
        emit page.model->loadSettings();
        ASSERT_EQ(page.model->watchName(), "Trail");
        QStringList shown;
        QObject::connect(&page.controller, &SettingsController::changeWatchName, [&](QString name) { shown << name; });
        QSignalSpy special(&page.controller, &SettingsController::specialWatchName);

        page.model->setWatchName(c.typed);
        // Setting the text the field already has is no change, so the row "Trail" has to emit the
        // signal by hand. In the other rows the controller has replaced the typed text by now, and
        // the condition is false.
        if (page.model->watchName() == c.typed)
            emit page.model->watchNameUIChanged(); // the same text typed again
        EXPECT_EQ(page.model->watchName(), c.field);
        // For "  Hill  " the controller puts the trimmed text back in the field. That must not
        // count as a second edit, so one write is expected, not two.
        EXPECT_EQ(view->requestsOf(FakeSessionView::Request::Write).count("0x00f20000"), c.writes);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(special.count(), 0);
        EXPECT_EQ(storedPreferences()->GetWatchName(), c.writes ? c.field : "Trail");
        if (c.writes) {
            EXPECT_EQ(parsed(view->lastWrite).GetWatchName(), c.field);
        }
    }
    // The log was not cleared between the rows, so these three lines come from different ones: the
    // first two from "  Hill  ", the last from the blank names.
    EXPECT_TRUE(log.linesOf("SettingsController::onWatchNameChanged").contains("Information|Set UI to trimmed name: Hill"));
    EXPECT_TRUE(log.linesOf("SettingsController::onWatchNameChanged").contains("Information|Request update of watch name to: Hill"));
    EXPECT_TRUE(log.linesOf("SettingsController::onWatchNameChanged").contains("Information|Reset blank UI name back: Trail"));
}

TEST_F(SettingsControllerTest, aSpecialNameLeavesThePageForTheWorkflowEvenWithoutPreferences)
{
    const QString name = QString::fromLatin1(PreferencesHandler::kSPECIAL_DEREGISTER);
    for (const bool withPreferences : { true, false }) {
        SCOPED_TRACE(withPreferences);
        // The data is made for this pass and not taken from the fixture, so without seeding it
        // really has no preferences.
        QSharedPointer<WatchData> data(new WatchData(QString::fromLatin1(kMuid)));
        if (withPreferences)
            data->seedPreferences(preferences("Trail"));
        Page page(view, true);
        page.controller.setWatchSettings(withPreferences ? QSharedPointer<PreferencesHandler>(new PreferencesHandler(view, data))
                                                         : QSharedPointer<PreferencesHandler>(),
            data);
        emit page.model->loadSettings();
        QStringList events;
        QObject::connect(&page.controller, &SettingsController::changeWatchName, [&](QString shown) { events << "name " + shown; });
        QObject::connect(page.model.data(), &SettingsViewModel::leaveSettingsPage, [&] { events << "leave"; });
        QObject::connect(&page.controller, &SettingsController::specialWatchName, [&] { events << "special"; });
        view->requests.clear();

        // The spaces show that the name is trimmed before it is compared with the special one.
        page.model->setWatchName(" " + name + " ");
        // The order is part of the contract: the window is told the name, the page is left, and
        // then the workflow starts. No request goes to the watch, as the text is a command here
        // and not a name to keep.
        EXPECT_EQ(events, QStringList({ "name " + name, "leave", "special" }));
        EXPECT_TRUE(view->requests.isEmpty());
    }
    // The special name must not turn up in the log, though ordinary names are logged when they are
    // changed.
    EXPECT_FALSE(log.lines().join('\n').contains(name));
}

TEST_F(SettingsControllerTest, theApplicationsPageShowsNoWatch)
{
    writePrefs("[App]\nAutoOpenFileExportFolder=true\nPlaylistFolderRoot=/music\n");
    // Without the entry file, launch at startup is off. The page is set to true below, so the load
    // has to bring the real state back.
    QFile::remove(AutoStart::entryPath());
    Page page;
    // Set to true on purpose: a load for the application itself has to clear what belongs to a
    // watch, which a page left at its defaults would not show.
    page.model->setIsMusicWatch(true);
    page.model->setIsGolfWatch(true);
    page.model->setLaunchAtStartup(true);
    emit page.model->loadSettings();
    EXPECT_FALSE(page.model->showWatchSettings());
    EXPECT_FALSE(page.model->isMusicWatch());
    EXPECT_FALSE(page.model->isGolfWatch());
    EXPECT_FALSE(page.model->launchAtStartup());
    EXPECT_TRUE(page.model->showNewActivities());
    EXPECT_EQ(page.model->musicFolderUrl(), QUrl::fromLocalFile("/music"));
    EXPECT_TRUE(page.model->watchName().isEmpty());
    EXPECT_TRUE(page.model->watchId().isEmpty());

    // Without a configuration service the golf issue page is not opened.
    emit page.model->reportGolfIssue();
    EXPECT_TRUE(log.linesOf("SettingsController::onReportGolfIssue").isEmpty());
}

TEST_F(SettingsControllerTest, aWatchPageShowsTheWatchAndItsService)
{
    HttpServer server;
    const QSharedPointer<ConfigService> service = TestSupport::servedConfigService(server, "/config.json",
        "{\"service:user_update\": \"https://kivalo.example/profile\","
        " \"service:golf_course_finder\": \"https://kivalo.example/finder\","
        " \"service:golf_course_issue\": \"https://kivalo.example/issue\","
        " \"info:support_links\": {\"RELEASENOTES\": \"https://kivalo.example/notes\"}}");
    LinkCatalogue catalogue;
    QCoreApplication::installTranslator(&catalogue);
    watchData->seedFitnessDeviceInfo(device());
    watchData->seedPreferences(preferences("Trail"));
    Page page(view, true);
    // The data holds the name "Trail" but there is no handler to write it, so the first load
    // leaves the name field empty.
    page.controller.setWatchSettings({}, watchData);
    page.controller.setConfigService(service);
    page.controller.setFirmwareUpdateAvailable(true);
    emit page.model->loadSettings();

    EXPECT_TRUE(page.model->showWatchSettings());
    EXPECT_EQ(page.model->watchId(), "SYSTEST-1");
    EXPECT_EQ(page.model->watchSoftwareVersion(), "1.2.3");
    EXPECT_TRUE(page.model->firmwareUpdateAvailable());
    // Without a preferences handler the name cannot be written, so it is not offered.
    EXPECT_FALSE(page.model->watchPrefsAvailable());
    EXPECT_TRUE(page.model->watchName().isEmpty());
    EXPECT_EQ(page.model->profileSettingsUrl(), "https://kivalo.example/profile");
    // The link from the served configuration takes the place of %1 in the catalogue's text.
    EXPECT_EQ(page.model->releaseNotesText(), "Release notes: https://kivalo.example/notes");
    EXPECT_EQ(page.model->newGolfMapsText(), "Find courses at https://kivalo.example/finder");
    EXPECT_EQ(page.model->applicationSoftwareVersion(), SystemConfig::ApplicationVersion());

    // The new handler takes effect with the next load, which is why loadSettings is emitted again.
    page.controller.setWatchSettings(QSharedPointer<PreferencesHandler>(new PreferencesHandler(view, watchData)), watchData);
    emit page.model->loadSettings();
    EXPECT_TRUE(page.model->watchPrefsAvailable());
    EXPECT_EQ(page.model->watchName(), "Trail");

    emit page.model->reportGolfIssue();
    EXPECT_EQ(log.linesOf("SettingsController::onReportGolfIssue"), QStringList { "Information|Open https://kivalo.example/issue" });
    QCoreApplication::removeTranslator(&catalogue);
}

// A page built without arguments is the application's. Handing it a watch is logged as an error,
// but the data is still taken, and the watch's id shows after the load.
TEST_F(SettingsControllerTest, watchSettingsOnTheApplicationsControllerAreTakenWithAnError)
{
    Page page;
    page.controller.setWatchSettings({}, watchData);
    EXPECT_EQ(log.linesOf("SettingsController::setWatchSettings"), QStringList { "Error|Incorrect mShowWatchSettings" });
    emit page.model->loadSettings();
    EXPECT_EQ(page.model->watchId(), "SYSTEST-1");
}

} // namespace
