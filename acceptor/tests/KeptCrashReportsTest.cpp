// The program as users run it, crashed from outside (SIGSEGV) again and again: against the
// web-service stand-in whose crash-report address answers 500, where at every start the offer's
// Send is pressed (over the step port), and on a computer where the service cannot be reached
// at all, where no start gets to the offer. Either way the reports are kept, the newest few
// only, each with the log of the run that crashed, and a later start whose sending goes through
// sends each kept report once, in a batch of its own with its own log, and removes them.
// Eight crashes by default against the refusing service, enough to pass the bound and see the
// oldest go; KEPT_CRASHES=30 runs the long road by hand (each start of the sanitized program
// takes seconds).

#include "BuildPaths.h"
#include "ProgramRun.h"
#include "ProgramSteps.h"
#include "StandInProcess.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using TestSupport::waitBound;

namespace {

const int kCrashes = qEnvironmentVariableIsSet("KEPT_CRASHES") ? qEnvironmentVariableIntValue("KEPT_CRASHES") : 8;
// What the program keeps at most (CrashReportUploader::kKeptReports).
constexpr int kKept = 5;
constexpr int kStateSecs = 120;

QByteArray get(const QString &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(waitBound(), &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->abort();
    delete reply;
    return body;
}

// The steps of the crash report's offer.
class Steps : public ProgramSteps
{
public:
    using ProgramSteps::ProgramSteps;

    bool reachState(const std::string &state)
    {
        return run("application window reaches state '" + state + "' within " + std::to_string(kStateSecs) + " seconds",
            { state, std::to_string(kStateSecs) });
    }
    bool pressSend() { return run("click the item 'actionButton' for watch 'Application'", { "actionButton", "Application" }); }
};

class KeptCrashReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standIn.start(QStringLiteral(STANDIN_PROGRAM), root.filePath("record.jsonl"))) << standIn.failure.toStdString();
        ASSERT_TRUE(program.writeUserData(QByteArray()));
    }

    QString crashDir() const { return program.appData + "/crash-reports"; }
    QStringList dumps() const
    {
        QStringList names = QDir(crashDir()).entryList({ "*.dmp" }, QDir::Files, QDir::Name);
        return names;
    }
    QStringList crashFiles() const { return QDir(crashDir()).entryList(QDir::Files, QDir::Name); }
    QByteArray crashFile(const QString &name) const { return TestSupport::readFile(crashDir() + "/" + name); }
    static QString logOfDump(const QString &dump) { return dump.chopped(4) + ".Log.txt"; }
    // The dumps that lie beside a log copy of their own.
    QStringList reports() const
    {
        QStringList kept;
        for (const QString &dump : dumps()) {
            if (QFile::exists(crashDir() + "/" + logOfDump(dump)))
                kept.append(dump);
        }
        return kept;
    }

    // At the `run`th start, once it readied the crash folder: each crash up to the bound, each
    // dump beside the log of its own run. The start after a crash copied the log, which then
    // held every run up to that start's first lines. Returns the kept dumps and their copies.
    QMap<QString, QByteArray> expectKept(int run, const QMap<QString, int> &runOf) const
    {
        QMap<QString, QByteArray> files;
        const QStringList kept = dumps();
        EXPECT_EQ(kept.size(), qMin(run - 1, kKept)) << kept.join(' ').toStdString();
        EXPECT_EQ(reports().join(' ').toStdString(), kept.join(' ').toStdString());
        for (const QString &dump : kept) {
            SCOPED_TRACE(dump.toStdString());
            EXPECT_TRUE(runOf.contains(dump));
            EXPECT_GE(runOf.value(dump), run - kKept);
            const QByteArray log = crashFile(logOfDump(dump));
            EXPECT_EQ(log.count("|OrvaneMain::OrvaneMain|Orvane started"), runOf.value(dump) + 1);
            files.insert(dump, crashFile(dump));
            files.insert(logOfDump(dump), log);
        }
        return files;
    }

    // The uploads of one send that went through: each kept report once, in a batch of its own
    // with its own log, matched against the files `kept` held before the send.
    void expectEachSentOnce(const QList<QPair<QString, QByteArray>> &sent, const QMap<QString, QByteArray> &kept) const
    {
        const int reportCount = kept.size() / 2;
        ASSERT_EQ(sent.size(), 2 * reportCount);
        // name: recovery_product_hardware_muid_software_fileid_batch_connecttime_os_app.ext
        QMap<QString, QMap<QString, QByteArray>> batches;
        for (const auto &upload : sent) {
            const QStringList fields = upload.first.section('/', -1).split('_');
            ASSERT_GE(fields.size(), 8) << upload.first.toStdString();
            batches[fields.at(6) + '_' + fields.at(7)].insert(fields.at(5), qUncompress(upload.second));
        }
        ASSERT_EQ(batches.size(), reportCount);
        QSet<QString> reports;
        for (const auto &batch : qAsConst(batches)) {
            ASSERT_EQ(batch.keys(), QStringList({ "C0DEFEED", "DEADC0DE" }));
            const QString dump = kept.key(batch.value("DEADC0DE"));
            ASSERT_FALSE(dump.isEmpty()) << "a dump that was kept";
            EXPECT_EQ(batch.value("C0DEFEED"), kept.value(logOfDump(dump))) << dump.toStdString();
            reports.insert(dump);
        }
        EXPECT_EQ(reports.size(), reportCount);
    }

    // Presses Send and waits for the crash folder to empty.
    void sendAll(Steps &steps)
    {
        ASSERT_TRUE(steps.pressSend()) << program.unmet(QStringLiteral("the press of Send"));
        const QDeadlineTimer deadline(waitBound(60000));
        while (!crashFiles().isEmpty() && !deadline.hasExpired())
            ASSERT_TRUE(steps.runFor(200)) << program.unmet(QStringLiteral("a step's answer"));
        EXPECT_TRUE(crashFiles().isEmpty()) << program.unmet(QStringLiteral("an empty crash folder"));
    }

    // The anonymous uploads the stand-in took in, in arrival order: address and body.
    QList<QPair<QString, QByteArray>> uploads() const
    {
        QList<QPair<QString, QByteArray>> seen;
        for (const QByteArray &line : get(standIn.controlUrl("/requests?path=/anon_file_upload/&parts=1")).split('\n')) {
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            if (!request.isEmpty())
                seen.append({ request.value("path").toString(), QByteArray::fromHex(request.value("hex").toString().toLatin1()) });
        }
        return seen;
    }

    // Starts the program in its test mode, lets it reach its first page, and hands its steps.
    std::unique_ptr<Steps> start(const QString &configUrl)
    {
        program.start(QStringLiteral(ACCEPTOR_PROGRAM), { "--test", "--setEnv", configUrl });
        auto steps = std::make_unique<Steps>(program);
        EXPECT_TRUE(steps->connected()) << program.unmet(QStringLiteral("a connection to its step port"));
        EXPECT_TRUE(steps->begin()) << program.unmet(QStringLiteral("the answer to its first scenario's begin"));
        return steps;
    }

    // Crashes the `run`th run and notes the dump it wrote.
    void crash(int run, QMap<QString, int> &runOf)
    {
        const QStringList known = dumps();
        ASSERT_TRUE(program.signal(SIGSEGV)) << program.unmet(QStringLiteral("a run to crash"));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !program.running(); }, waitBound()))
            << program.unmet(QStringLiteral("its end by the SIGSEGV"));
        QStringList added = dumps();
        for (const QString &dump : known)
            added.removeAll(dump);
        ASSERT_EQ(added.size(), 1) << "the crash wrote its dump";
        runOf.insert(added.first(), run);
    }

    TestSupport::TempDir root;
    TestSupport::StandInProcess standIn;
    TestSupport::ProgramRun program { root.filePath("run") };
};

} // namespace

TEST_F(KeptCrashReports, staySoFewEachWithItsOwnRunsLogAndASuccessSendsEachOnce)
{
    ASSERT_EQ(get(standIn.controlUrl("/fault?path=/anon_file_upload/&mode=status&status=500")), "status");
    // Which run wrote each dump: the run counted from 1, by the dump's name.
    QMap<QString, int> runOf;
    int refused = 0;
    for (int run = 1; run <= kCrashes + 1; ++run) {
        SCOPED_TRACE(run);
        const bool last = run == kCrashes + 1;
        if (last) {
            ASSERT_EQ(get(standIn.controlUrl("/fault?path=/anon_file_upload/&mode=none")), "none");
        }
        const int uploadsBefore = uploads().size();
        std::unique_ptr<Steps> steps = start(standIn.configUrl);
        if (run == 1) {
            // Nothing to offer: on to the update check, where the program would go on.
            const QDeadlineTimer deadline(waitBound(60000));
            while (!program.waitFor("AppHandler::onStateEntered", QRegularExpression("^CHECKINGORVANE,"), 0).ms && !deadline.hasExpired())
                ASSERT_TRUE(steps->runFor(200)) << program.unmet(QStringLiteral("a step's answer"));
            ASSERT_FALSE(deadline.hasExpired()) << program.unmet(QStringLiteral("the state CHECKINGORVANE"));
        } else {
            ASSERT_TRUE(steps->reachState("CRASH_REPORT")) << program.unmet(QStringLiteral("the state CRASH_REPORT"));
            const QMap<QString, QByteArray> before = expectKept(run, runOf);
            if (!last) {
                const QStringList kept = dumps();
                ASSERT_TRUE(steps->pressSend()) << program.unmet(QStringLiteral("the press of Send"));
                ASSERT_TRUE(steps->reachState("ERROR_STATE")) << program.unmet(QStringLiteral("the state ERROR_STATE"));
                EXPECT_EQ(dumps(), kept);
                // Each report once in this offer: its dump and its one log copy.
                EXPECT_EQ(uploads().size() - uploadsBefore, 2 * kept.size());
                refused += uploads().size() - uploadsBefore;
            } else {
                sendAll(*steps);
                const QList<QPair<QString, QByteArray>> sent = uploads().mid(uploadsBefore);
                expectEachSentOnce(sent, before);
                std::printf("%d crashes: %d uploads refused over %d offers, then %d sent once (%d reports of at most %d)\n",
                    kCrashes, refused, kCrashes - 1, int(sent.size()), int(before.size() / 2), kKept);
            }
        }
        if (last)
            break;
        crash(run, runOf);
    }
}

// No way to the service at all (its configuration address a closed port): six crashes, each
// of a start that tried the configuration and never got to the offer, keep the newest five,
// each with its own run's log, made by the start that found the dump. The first start that
// reaches the service offers them and sends each once.
TEST_F(KeptCrashReports, withoutTheServiceEachStartKeepsItsOwnRunsLogAndALaterStartSendsEachOnce)
{
    const QString offline = [] {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        return QStringLiteral("http://127.0.0.1:%1/config.json").arg(closed.serverPort());
    }();
    const int crashes = kKept + 1;
    QMap<QString, int> runOf;
    for (int run = 1; run <= crashes + 1; ++run) {
        SCOPED_TRACE(run);
        const bool last = run == crashes + 1;
        std::unique_ptr<Steps> steps = start(last ? standIn.configUrl : offline);
        // The folder is ready once the program's start has run, before its first request.
        const QMap<QString, QByteArray> before = expectKept(run, runOf);
        if (last) {
            ASSERT_TRUE(steps->reachState("CRASH_REPORT")) << program.unmet(QStringLiteral("the state CRASH_REPORT"));
            EXPECT_EQ(before, expectKept(run, runOf)) << "the offer sends what the start kept";
            const int uploadsBefore = uploads().size();
            sendAll(*steps);
            const QList<QPair<QString, QByteArray>> sent = uploads().mid(uploadsBefore);
            expectEachSentOnce(sent, before);
            std::printf("%d crashes without the service: %d reports kept (at most %d), then %d uploads, each report once\n",
                crashes, int(before.size() / 2), kKept, int(sent.size()));
            break;
        }
        // Its configuration request failed: the service cannot be reached.
        const QDeadlineTimer deadline(waitBound(60000));
        while (!program.waitFor("ConfigService::onReplyError", QRegularExpression("."), 0).ms && !deadline.hasExpired())
            ASSERT_TRUE(steps->runFor(200)) << program.unmet(QStringLiteral("a step's answer"));
        ASSERT_FALSE(deadline.hasExpired()) << program.unmet(QStringLiteral("the failure of the configuration request"));
        EXPECT_EQ(uploads().size(), 0);
        crash(run, runOf);
        // The crash's dump waits for the next start to keep its log; the reports stay bounded.
        EXPECT_LE(reports().size(), kKept);
    }
}
