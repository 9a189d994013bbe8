#include "BuildPaths.h"
#include "HttpServer.h"
#include "IniFile.h"
#include "ProgramProcesses.h"
#include "ProgramRun.h"
#include "StandInProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>

using TestSupport::TempDir;
using TestSupport::waitBound;

namespace {

// The real program as separate processes on one simulated watch folder.
class ProgramTest : public ProgramProcesses
{
protected:
    ~ProgramTest() override { killAll(); }

    QProcess &start(const QString &appData, QStringList extra = {})
    {
        if (!appData.isEmpty())
            extra << "--appData" << appData;
        extra << "--watches" << watches.path();
        return run(extra);
    }

    TempDir watches;
};

} // namespace

TEST_F(ProgramTest, aSecondStartWakesTheFirstAndEndsWithoutALog)
{
    const TempDir &first = folder();
    const TempDir &second = folder();
    QProcess &owner = start(first.path());
    ASSERT_TRUE(waitForLog(owner, "|Orvane setup complete"));

    // It ends by itself (its hand-over has a bound of its own, whose waiting out the
    // single-instance test catches) and the first is woken by what it handed over.
    QProcess &later = start(second.path());
    ASSERT_TRUE(waitForEnd(later));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(second.path() + "/Log.txt"));

    EXPECT_TRUE(waitForLog(owner, "|AppController::onOpenClient|No connected devices => Open splash window"));
}

TEST_F(ProgramTest, allowMultipleStartsFullyAndAKilledOwnerIsReplaced)
{
    const TempDir &first = folder();
    const TempDir &multiple = folder();
    const TempDir &next = folder();
    QProcess &owner = start(first.path());
    ASSERT_TRUE(waitForLog(owner, "|Orvane setup complete"));

    QProcess &beside = start(multiple.path(), { "--allowMultiple" });
    EXPECT_TRUE(waitForLog(beside, "|Orvane setup complete"));

    ASSERT_TRUE(send(owner, SIGKILL));
    ASSERT_TRUE(waitForEnd(owner));
    QProcess &replacing = start(next.path());
    EXPECT_TRUE(waitForLog(replacing, "|Orvane setup complete"));
}

TEST_F(ProgramTest, startUpPutsItsFilesInTheUserDataFolder)
{
    const TempDir &data = folder();
    QProcess &process = start(data.path());
    ASSERT_TRUE(waitForLog(process, "|Orvane setup complete"));
    EXPECT_TRUE(QFile::exists(data.path() + "/prefs.ini"));
    EXPECT_TRUE(QFile::exists(data.path() + "/crash-reports"));
    const QByteArray log = logOf(data.path());
    EXPECT_LT(log.indexOf("|Orvane started"), log.indexOf("|Local Time: "));
    EXPECT_LT(log.indexOf("|Local Time: "), log.indexOf("|AppController::showSplashScreen|Splash window created"));

    // The terms wait past the contacting-server time (it counts from the start): their state
    // was entered once and stays so.
    ASSERT_TRUE(waitForLog(process, "|AppHandler::onConnectionTimer|"));
    const QByteArray later = logOf(data.path());
    EXPECT_EQ(later.count("|AppHandler::onStateEntered|CHECKLEGAL,"), 1) << later.toStdString();
}

TEST_F(ProgramTest, withoutAnAppDataFolderTheFilesLieInThePlatformsPerUserFolder)
{
    const QString folder = platformFolder();
    QProcess &process = start(QString());
    ASSERT_TRUE(waitForLog(process, "|Orvane setup complete"));
    EXPECT_TRUE(QFile::exists(folder + "/prefs.ini"));
    EXPECT_TRUE(QFile::exists(folder + "/crash-reports"));
}

// With the system's "C" locale (no language) the first window stores English, and a second
// start keeps it rather than writing the system locale again.
TEST_F(ProgramTest, theCLocaleIsStoredAsEnglishOnceAndKept)
{
    const TempDir &data = folder();
    QProcessEnvironment c;
    c.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    c.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    for (int round = 0; round < 2; ++round) {
        QFile::remove(data.path() + "/Log.txt");
        QProcess &process = run({ "--appData", data.path(), "--watches", watches.path() }, c);
        ASSERT_TRUE(waitForLog(process, "|AppController::showSplashScreen|Splash window created"));
        const QByteArray log = logOf(data.path());
        EXPECT_FALSE(log.contains("|Key Locale => \n") || log.contains("|Key Locale => \r")) << log.toStdString();
        EXPECT_EQ(log.contains("|Key Locale => C"), round == 0) << log.toStdString();
        IniFile prefs;
        ASSERT_TRUE(prefs.ReadFile(data.path() + "/prefs.ini"));
        QString stored;
        EXPECT_TRUE(prefs.GetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), stored));
        EXPECT_EQ(stored, "en_GB");
        ASSERT_TRUE(send(process, SIGKILL));
        ASSERT_TRUE(waitForEnd(process));
    }
}

TEST_F(ProgramTest, theFirstStartMergesTheTokenKeyBeforeAnythingReadsAWatchsTokens)
{
    // The configuration service over HTTPS with the certificate the program trusts.
    TestSupport::HttpServer service(
        TestSupport::TestCertificate::fromPemFiles(QStringLiteral(DEV_CERT_PEM), QStringLiteral(DEV_KEY_PEM)));
    const QString configUrl = service.url("/config.json").toString();
    QJsonObject document;
    for (const char *key : { "user_prefs", "orvane_software", "firmware" })
        document.insert(QStringLiteral("service:") + key, service.url(QStringLiteral("/") + key).toString());
    service.answer("/config.json",
        TestSupport::Reply(200, QJsonDocument(document).toJson(QJsonDocument::Compact)).contentType("application/json"));
    service.answer("/user_prefs", TestSupport::Reply(200, "{}").contentType("application/json"));

    // A registered watch in use, plugged in at start, with its settings file.
    const QByteArray preferences = TestSupport::watchPreferences("SYSTEST1", "account-token", "account-secret", configUrl);
    ASSERT_FALSE(preferences.isEmpty());
    ASSERT_TRUE(TestSupport::writeWatch(watches.path(), "SYSTEST1",
        R"({"hwRev":1,"swVer":"1.2.3","productId":2012,"recoveryMode":0})",
        { { "0x00f20000", preferences }, { "0x00850000", "{}" } }));

    // A user-data folder whose prefs.ini lacks the key: it comes from application.ini alone.
    // The terms are accepted; the system's roots, slow to read under the sanitizers, left out.
    const TempDir &data = folder();
    const TempDir &home = folder();
    ASSERT_TRUE(TestSupport::writeUserData(data.path(), "[Environment]\nClearDefaultCaCertificates=1\n"));
    QProcessEnvironment environment;
    environment.insert("HOME", home.path());
    QProcess &process = run({ "--appData", data.path(), "--watches", watches.path(), "--setEnv", configUrl }, environment);

    ASSERT_TRUE(service.waitForRequests("/user_prefs", 1, waitBound(180000)))
        << unmet(process, QStringLiteral("its request of /user_prefs"));
    const TestSupport::RecordedRequest profile = service.requests("/user_prefs").first();
    QByteArray authorization;
    for (const auto &header : profile.headers) {
        if (header.first.toLower() == "authorization")
            authorization = header.second;
    }
    EXPECT_EQ(authorization, R"(MMF access_token="account-token", access_token_secret="account-secret")");

    IniFile prefs;
    ASSERT_TRUE(prefs.ReadFile(data.filePath("prefs.ini")));
    QString key;
    prefs.GetKeyValue("App", "PreferencesTokenKey", key);
    EXPECT_EQ(key, TestSupport::kShippedTokenKey);

    // Nothing that reads tokens logs before the start-up object is complete.
    const QByteArray log = logOf(data.path());
    EXPECT_FALSE(log.contains("No valid PreferencesTokenKey"));
    const int complete = log.indexOf("|OrvaneMain::OrvaneMain|Orvane setup complete");
    ASSERT_GT(complete, 0);
    for (const QByteArray reader : { "|Preferences::", "|PreferencesHandler::", "|WatchHandler::", "|DeviceHandlers::" }) {
        const int first = log.indexOf(reader);
        EXPECT_GT(first, complete) << reader.toStdString();
    }
}

namespace {

// The processes whose program is `path`: those the test started from a copy of its own.
QList<pid_t> runningFrom(const QString &path)
{
    QList<pid_t> found;
    for (const QFileInfo &entry : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.fileName().toInt(&number));
        if (number && QFileInfo(entry.filePath() + "/exe").symLinkTarget() == path)
            found << pid;
    }
    return found;
}

} // namespace

// A first start, its terms not yet accepted, writes the entry that launches it at log-in: the
// program that runs, in a folder whose name has spaces, with no window at the start. Started
// as the desktop starts the entry, that program hands over to the one running.
TEST_F(ProgramTest, theFirstStartsEntryLaunchesThisProgramAsTheDesktopStartsIt)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "no gio to start a desktop entry with (libglib2.0-bin)";
    // The program copied into a folder with spaces, its libraries and resources beside it.
    const TempDir &install = folder();
    const QString programs = install.path() + "/Marlek Strandel's programs";
    ASSERT_TRUE(QDir().mkpath(programs));
    const QString program = programs + "/acceptor";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_BIN_DIR "/acceptor"), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(QStringLiteral(TEST_BIN_DIR "/acceptor"))));
    for (const QFileInfo &beside : QDir(QStringLiteral(TEST_BIN_DIR)).entryInfoList({ "*.so", "Resources" }))
        ASSERT_TRUE(QFile::link(beside.filePath(), programs + "/" + beside.fileName())) << beside.fileName().toStdString();

    const TempDir &data = folder();
    QProcess &first = runProgram(program, { "--appData", data.path(), "--watches", watches.path() });
    ASSERT_TRUE(waitForLog(first, "|Orvane setup complete", 60000, data.path()));
    ASSERT_TRUE(waitForLog(first, "|Launch at startup: on (", 60000, data.path()));
    const QString entry = configHome.path() + "/autostart/com.marlek.KivaloConnect.desktop";
    QFile written(entry);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = written.readAll().split('\n');
    EXPECT_TRUE(lines.contains("Exec=\"" + QFile::encodeName(program) + "\" --hideSplashScreen"))
        << QFile::encodeName(entry).toStdString();
    EXPECT_TRUE(lines.contains("Type=Application"));

    // The desktop's own reader of entries starts it.
    QProcess &launch = runProgram(gio, { QStringLiteral("launch"), entry });
    ASSERT_TRUE(waitForEnd(launch));
    EXPECT_EQ(launch.exitCode(), 0) << errorOutput(launch).toStdString();
    EXPECT_TRUE(waitForLog(first, "|AppController::onOpenClient|", 60000, data.path()));
    // The program it started ends by itself; only the first runs from the copy then.
    const pid_t firstPid = pid_t(first.processId());
    const ::testing::AssertionResult alone = waitUntil(
        first, QStringLiteral("the second start's end"), [&] { return runningFrom(program) == QList<pid_t> { firstPid }; });
    // A start that stayed runs from the test's own copy, which names it as the test's.
    for (const pid_t pid : runningFrom(program)) {
        if (pid != firstPid)
            TestSupport::sendSignal(pid, SIGKILL);
    }
    EXPECT_TRUE(alone);
    EXPECT_TRUE(QFileInfo::exists(entry));
}

// The configuration service over HTTPS with the certificate the program trusts, naming the
// update description by the locale.
class LocaleOfTheService : public ProgramTest, public ::testing::WithParamInterface<const char *>
{
protected:
    LocaleOfTheService()
        : service(TestSupport::TestCertificate::fromPemFiles(QStringLiteral(DEV_CERT_PEM), QStringLiteral(DEV_KEY_PEM)))
    {
        QJsonObject document;
        document.insert("service:orvane_software", service.url("/software/").toString() + "{LOCALE}/update.xml");
        service.answer("/config.json",
            TestSupport::Reply(200, QJsonDocument(document).toJson(QJsonDocument::Compact)).contentType("application/json"));
    }

    TestSupport::HttpServer service;
};

// Whether or not prefs.ini names a language, with none from the system the program asks in
// English (a locale it ships) and stores it.
TEST_P(LocaleOfTheService, withoutALanguageOfTheSystemTheProgramAsksInEnglish)
{
    unsetLocale = true;
    const TempDir &data = folder();
    // The system's roots, slow to read under the sanitizers, left out.
    ASSERT_TRUE(TestSupport::writeUserData(data.path(), QByteArray("[Environment]\nClearDefaultCaCertificates=1\n") + GetParam()));
    QProcess &process = run({ "--appData", data.path(), "--watches", watches.path(), "--setEnv", service.url("/config.json").toString() });

    ASSERT_TRUE(service.waitForRequests("/config.json", 1, waitBound(180000)))
        << unmet(process, QStringLiteral("its request of /config.json"));
    EXPECT_EQ(service.requests("/config.json").first().query.queryItemValue("Locale"), "en_gb");
    EXPECT_TRUE(service.waitForRequests("/software/en_gb/update.xml", 1, waitBound(180000)))
        << unmet(process, QStringLiteral("its request of /software/en_gb/update.xml"));
    ASSERT_TRUE(waitForLog(process, "|WatchWindow::onLanguageChanged|New: en_GB"));
    IniFile prefs;
    ASSERT_TRUE(prefs.ReadFile(data.filePath("prefs.ini")));
    QString stored;
    EXPECT_TRUE(prefs.GetKeyValue("Environment", "Locale", stored));
    EXPECT_EQ(stored, "en_GB");
}

INSTANTIATE_TEST_SUITE_P(StoredOrNot, LocaleOfTheService, ::testing::Values("", "Locale=en_GB\n"));

// Offscreen there is no OpenGL: with no renderer chosen by the environment (the runs' own has
// none) the program draws in software, and a watch goes all the way to charging.
TEST(ProgramGraphics, withoutOpenGlTheProgramDrawsInSoftwareAndSyncsAWatch)
{
    TempDir root;
    TestSupport::StandInProcess standIn;
    ASSERT_TRUE(standIn.startForVisits(QStringLiteral(STANDIN_PROGRAM), root.filePath("received")))
        << standIn.failure.toStdString();
    TestSupport::ProgramRun program(root.filePath("run"));
    program.errorFile = root.filePath("stderr");
    ASSERT_TRUE(program.writeUserData(QByteArray()));
    ASSERT_TRUE(program.writeWatch("SYSTEST1", {}));
    program.start(QStringLiteral(TEST_BIN_DIR "/acceptor"), { "--setEnv", standIn.configUrl });

    const TestSupport::LogLine charged = program.waitFor(QStringLiteral("WatchHandler::onStateEntered"),
        QRegularExpression(QStringLiteral("^SYSTEST1 - CHARGED,")), waitBound(180000));
    EXPECT_TRUE(charged.ms) << program.unmet(QStringLiteral("the watch's CHARGED state"));
    EXPECT_TRUE(program.running());
    bool software = false;
    for (const TestSupport::LogLine &line : program.log())
        software = software || (line.category == "OrvaneMain::OrvaneMain" && line.message == "Graphics: software");
    EXPECT_TRUE(software);
}

// What a start finds is logged at the level it deserves: a configuration that fails leaves the
// update check nobody waits for without an error of its own, and a dump kept from an earlier
// crash is found, which is no failure.
TEST(ProgramLogLevels, aStartLogsWhatItFindsAtTheLevelItDeserves)
{
    TempDir root;
    {
        TestSupport::ProgramRun program(root.filePath("offline"));
        program.errorFile = root.filePath("offline-stderr");
        ASSERT_TRUE(program.writeUserData(QByteArray()));
        program.start(QStringLiteral(ACCEPTOR_PROGRAM), { "--setEnv", "https://config.marlek.invalid/config.json" });
        const TestSupport::LogLine gone = program.waitFor(QStringLiteral("OrvaneUpdateManager::checksComplete"),
            QRegularExpression(QStringLiteral("^No update check left to give a verdict to$")), waitBound(180000));
        ASSERT_TRUE(gone.ms) << program.unmet(QStringLiteral("the end of the update checks"));
        const QByteArray log = TestSupport::logOf(program.appData);
        program.stop();
        EXPECT_TRUE(log.contains("|10|Information|OrvaneUpdateManager::checksComplete|No update check left"));
        EXPECT_FALSE(log.contains("|OrvaneUpdateManager::ensureOrvaneCompatible|No Update checkers")) << log.toStdString();
    }
    {
        TestSupport::StandInProcess standIn;
        ASSERT_TRUE(standIn.start(QStringLiteral(STANDIN_PROGRAM), root.filePath("received"))) << standIn.failure.toStdString();
        TestSupport::ProgramRun program(root.filePath("kept"));
        program.errorFile = root.filePath("kept-stderr");
        ASSERT_TRUE(program.writeUserData(QByteArray()));
        ASSERT_TRUE(TestSupport::writeFile(program.appData + "/crash-reports/kept.dmp", "MDMP a dump of an earlier run"));
        program.start(QStringLiteral(ACCEPTOR_PROGRAM), { "--setEnv", standIn.configUrl });
        const TestSupport::LogLine found = program.waitFor(QStringLiteral("CrashLogBundler::CheckForEmptyDumpFiles"),
            QRegularExpression(QStringLiteral("^Found dump file: kept.dmp$")), waitBound(180000));
        ASSERT_TRUE(found.ms) << program.unmet(QStringLiteral("the kept dump's line"));
        const QByteArray log = TestSupport::logOf(program.appData);
        program.stop();
        EXPECT_TRUE(log.contains("|10|Information|CrashLogBundler::CheckForEmptyDumpFiles|Found dump file: kept.dmp"))
            << log.toStdString();
    }
}
