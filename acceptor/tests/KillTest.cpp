// The program as users run it, SIGKILLed at seeded random moments of a watch's uploads and
// started again each time, the last run going to the end; then the stand-in's record, the
// pending-uploads store and the watch are compared with the fixture.
//
//   ORVANE_KILL_SEED=n     the seed (else a random one; it is printed either way)
//   ORVANE_KILL_ROUNDS=n   how many kills (default 5), for a longer soak outside CI

#include "BuildPaths.h"
#include "ProgramRun.h"
#include "StandInProcess.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <random>

using TestSupport::waitBound;

namespace {

constexpr char kMuid[] = "SYSTEST1";
// The watch holds three step files and three workouts at the first start and gets one more of
// each before every restart, so that each run has uploads of its own to be killed in.
constexpr int kFirstBatch = 3;
constexpr int kLaterBatch = 1;

struct WatchFile
{
    QString id;
    QByteArray bytes;
    QString sha256;
};

WatchFile watchFile(bool step, int number)
{
    WatchFile file;
    file.id = QStringLiteral("%1%2").arg(step ? "0x00b1" : "0x0091").arg(number, 4, 16, QLatin1Char('0'));
    const int index = number * 2 + (step ? 0 : 1);
    file.bytes = TestSupport::randomBytes((20 + (index * 13) % 41) * 1024, 7000u + unsigned(index));
    file.sha256 = QString::fromLatin1(QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256).toHex());
    return file;
}

// The files a run's start finds new on the watch, 20 to 60 KB, the same for every seed.
QList<WatchFile> batch(int run)
{
    const int count = run == 0 ? kFirstBatch : kLaterBatch;
    const int first = run == 0 ? 1 : kFirstBatch + (run - 1) * kLaterBatch + 1;
    QList<WatchFile> files;
    for (int number = first; number < first + count; ++number) {
        files.append(watchFile(true, number));
        files.append(watchFile(false, number));
    }
    return files;
}

struct Received
{
    QString fileId;
    QString sha256;
    QString activityId;
    qint64 answeredMs = 0;
};

QList<Received> readRecord(const QString &path)
{
    QList<Received> entries;
    for (const QByteArray &line : TestSupport::readFile(path).split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.isEmpty())
            continue;
        QDateTime at = QDateTime::fromString(entry.value("answeredAt").toString(), Qt::ISODateWithMs);
        entries.append({ entry.value("fileId").toString(), entry.value("sha256").toString(),
            entry.value("activityId").toString(), at.isValid() ? at.toMSecsSinceEpoch() : 0 });
    }
    return entries;
}

// What the program's log shows of the uploads: the lines the kills are placed among.
bool isUploadLine(const TestSupport::LogLine &line)
{
    static const QStringList categories { "UploadState::", "PendingUploadsStore::", "UploadFilesRequest::",
        "QueuedUploader::", "UploadResultParser::", "RetryUploader::", "Uploader::" };
    for (const QString &prefix : categories) {
        if (line.category.startsWith(prefix))
            return true;
    }
    return false;
}

struct Kill
{
    int run = 0;
    int kind = 0;
    qint64 ms = 0;
    // The last upload line the run logged before it.
    QString after;
    // The activities whose answer-to-record window the run had closed before the kill.
    QSet<QString> closed;
};

// The activities whose pending answer the run had taken in before `untilMs` and either noted
// (the record that keeps a restart from sending the file again) or left unnoted by going on
// to schedule its poll, as a program without the record does. Between the service's answer
// and that moment a kill may make a restart send the file again; after it, no kill may.
QSet<QString> windowsClosed(const QList<TestSupport::LogLine> &log, qint64 untilMs)
{
    static const QRegularExpression noted(QStringLiteral("as accepted activity (\\S+)$"));
    static const QRegularExpression pending(QStringLiteral("\"activityProcessingState\"\\s*:\\s*\"PENDING\""));
    static const QRegularExpression activity(QStringLiteral("\"activityId\"\\s*:\\s*\"([^\"]+)\""));
    QSet<QString> closed;
    QString answered;
    for (const TestSupport::LogLine &line : log) {
        if (line.ms > untilMs)
            continue;
        if (line.category == QLatin1String("PendingUploadsStore::noteAccepted")) {
            const QRegularExpressionMatch match = noted.match(line.message);
            if (match.hasMatch())
                closed.insert(match.captured(1));
        } else if (line.category == QLatin1String("UploadFilesRequest::processReply")) {
            const QRegularExpressionMatch match = activity.match(line.message);
            if (line.message.contains(QLatin1String(": Response=")) && pending.match(line.message).hasMatch() && match.hasMatch())
                answered = match.captured(1);
            else if (line.message.contains(QLatin1String(": State=")) && !answered.isEmpty())
                closed.insert(answered);
        }
    }
    return closed;
}

// Each file's uploads the stand-in took in, by id and digest, in the order answered.
QMap<QString, QList<Received>> acceptedByFile(const QString &path)
{
    QMap<QString, QList<Received>> byFile;
    for (const Received &entry : readRecord(path))
        byFile[entry.fileId + " " + entry.sha256].append(entry);
    return byFile;
}

// The program's log from `offset` on.
QList<TestSupport::LogLine> logSince(const TestSupport::ProgramRun &program, qint64 offset)
{
    QFile file(program.appData + "/Log.txt");
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return TestSupport::parseLog(file.readAll());
}

qint64 logSize(const TestSupport::ProgramRun &program)
{
    return QFileInfo(program.appData + "/Log.txt").size();
}

bool contains(const QList<TestSupport::LogLine> &log, const QString &category, const QString &text)
{
    for (const TestSupport::LogLine &line : log) {
        if (line.category == category && line.message.contains(text))
            return true;
    }
    return false;
}

// Files of the watch still in the pending-uploads store (below the export home).
QStringList storedFiles(const QString &home)
{
    QStringList found;
    QDirIterator it(home, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        if (name.contains(QLatin1String("0x00b1")) || name.contains(QLatin1String("0x0091")))
            found.append(path.mid(home.size() + 1));
    }
    return found;
}

QStringList watchActivityFiles(const QString &dir)
{
    return QDir(dir).entryList({ "0x00b1*", "0x0091*" }, QDir::Files);
}

// The end of a last run: the watch charged in the log from `logOffset` on, and its activity
// files gone from it and from the store. False when the program ended or the bound passed first.
bool waitUntilAllSent(const TestSupport::ProgramRun &program, qint64 logOffset, const QString &watchDir, const QString &home)
{
    const QDeadlineTimer deadline(waitBound(150000));
    const QString charged = QStringLiteral("%1 - CHARGED,").arg(kMuid);
    for (;;) {
        if (watchActivityFiles(watchDir).isEmpty() && storedFiles(home).isEmpty()
            && contains(logSince(program, logOffset), "WatchHandler::onStateEntered", charged))
            return true;
        if (deadline.hasExpired() || !program.running())
            return false;
        // Another process's files and log: nothing here is told when they change.
        QThread::msleep(200);
    }
}

// Entries of files the store does not hold, more than the record's cap: what kills between a
// removal and its line, or a damaged or edited record, leave behind.
QByteArray staleAcceptances()
{
    QByteArray lines;
    for (int i = 0; i < 16400; ++i) {
        const QByteArray number = QByteArray::number(i);
        lines += "0x" + QByteArray::number(0x00920000 + i, 16).rightJustified(8, '0') + ' ' + number.rightJustified(64, 'f')
            + " gone-" + number + '\n';
    }
    return lines;
}

int linesOf(const QList<TestSupport::LogLine> &log, const QString &category, const QString &text)
{
    int count = 0;
    for (const TestSupport::LogLine &line : log) {
        if (line.category == category && line.message.contains(text))
            ++count;
    }
    return count;
}

const char *const kKillKinds[] = { "after an upload line", "at an answer", "at a stored file", "at an acceptance",
    "at a retried answer", "at the end of the run" };
constexpr int kRetriedAnswer = 4;
constexpr int kAtEnd = 5;

const char *const kSanitizerReports[] = { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
    "WARNING: ThreadSanitizer", "SUMMARY: UndefinedBehaviorSanitizer" };

} // namespace

TEST(KillTest, killedAtRandomMomentsOfTheUploadsNothingIsLostAndNothingReceivedTwice)
{
    bool seedSet = false;
    const unsigned seed = qEnvironmentVariable("ORVANE_KILL_SEED").toUInt(&seedSet);
    const unsigned usedSeed = seedSet ? seed : std::random_device()();
    const int kills = qEnvironmentVariableIsSet("ORVANE_KILL_ROUNDS")
        ? qMax(1, qEnvironmentVariableIntValue("ORVANE_KILL_ROUNDS"))
        : 5;
    std::printf("kill test: seed %u (ORVANE_KILL_SEED), %d kills (ORVANE_KILL_ROUNDS)\n", usedSeed, kills);
    std::fflush(stdout);
    std::mt19937 random(usedSeed);

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    if (qEnvironmentVariableIntValue("ORVANE_KILL_KEEP")) {
        root.setAutoRemove(false);
        std::printf("run folder %s\n", qPrintable(root.path()));
    }
    TestSupport::StandInProcess standIn;
    const QString record = root.filePath("received.jsonl");
    const QString accepted = root.filePath("accepted.jsonl");
    ASSERT_TRUE(standIn.startForVisits(QStringLiteral(STANDIN_PROGRAM), record, { "--accepted", accepted }))
        << standIn.failure.toStdString();

    TestSupport::ProgramRun program(root.filePath("run"));
    program.errorFile = root.filePath("stderr.txt");
    // Poll gaps of a second and retries a minute apart, the shortest the keys allow.
    ASSERT_TRUE(program.writeUserData("FWSUploadPollGaps=1\nRetryUploadMinGaps=1,1,1,1,1,1\n"));
    ASSERT_TRUE(program.writeWatch(kMuid, {}));
    const QString watchDir = program.watches + "/" + kMuid;
    const QString home = program.home + "/Activities";

    QList<Kill> killed;
    QList<WatchFile> files;
    int runs = 0;
    qint64 offset = 0;
    for (int run = 0; run <= kills; ++run) {
        SCOPED_TRACE(run);
        for (const WatchFile &file : batch(run)) {
            ASSERT_TRUE(TestSupport::writeFile(watchDir + "/" + file.id, file.bytes));
            files.append(file);
        }
        offset = logSize(program);
        program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), standIn.configUrl });
        ++runs;
        ASSERT_TRUE(program.running());
        // After a SIGKILL the lock of the dead owner is taken over: the start is not refused.
        // Each run's log is its own (moved away below), so the whole log is the run's.
        ASSERT_TRUE(program.waitFor("OrvaneMain::OrvaneMain", QRegularExpression("Orvane setup complete")).ms)
            << "run " << run << ": " << program.unmet(QStringLiteral("\"Orvane setup complete\" in its log"));

        if (run == kills)
            break;
        // Kinds of moment, drawn from the seed: a few milliseconds after a random one of the
        // run's upload lines; as soon as the stand-in has answered one more upload's success
        // (the program has yet to take it out of its store); as soon as one more file is stored
        // (the watch has yet to delete it); as soon as the stand-in has taken one more upload
        // in (the program has yet to poll it). A soak adds a fifth: at an answer to a file the
        // retries sent, which come only a minute after the start.
        const int storedCount = storedFiles(home).size();
        int kind = std::uniform_int_distribution<int>(0, kills > 5 ? kRetriedAnswer : kRetriedAnswer - 1)(random);
        if (kind == kRetriedAnswer && storedCount == 0)
            kind = 1;
        const int lines = std::uniform_int_distribution<int>(1, 50)(random);
        const int jitterMs = std::uniform_int_distribution<int>(0, kind == 0 ? 40 : 3)(random);
        qint64 recordSize = QFileInfo(record).size();
        const qint64 acceptedSize = QFileInfo(accepted).size();
        bool atEnd = false;
        bool retrying = false;
        const QDeadlineTimer deadline(waitBound(kind == kRetriedAnswer ? 180000 : 60000));
        for (int look = 0;; ++look) {
            bool reached = false;
            if (kind == 1 || (kind == kRetriedAnswer && retrying))
                reached = QFileInfo(record).size() > recordSize;
            else if (kind == 2)
                reached = storedFiles(home).size() > storedCount;
            else if (kind == 3)
                reached = QFileInfo(accepted).size() > acceptedSize;
            // The log is read less often; it also tells when the run has nothing more to upload.
            if (!reached && (kind == 0 || look % 20 == 0)) {
                int seen = 0;
                bool uploading = false;
                bool charged = false;
                bool queued = false;
                for (const TestSupport::LogLine &line : logSince(program, offset)) {
                    // Counted from the watch's first upload state on.
                    uploading = uploading || line.category.startsWith(QLatin1String("UploadState::"));
                    if (uploading && isUploadLine(line))
                        ++seen;
                    charged = charged || (line.category == QLatin1String("WatchHandler::onStateEntered")
                                  && line.message.startsWith(QStringLiteral("%1 - CHARGED,").arg(kMuid)));
                    queued = queued || (line.category == QLatin1String("RetryUploader::onRetryUploads")
                                 && line.message.contains(QLatin1String("Queue retry for file")));
                }
                if (kind == kRetriedAnswer && queued && !retrying) {
                    retrying = true;
                    recordSize = QFileInfo(record).size();
                }
                atEnd = charged && (kind != kRetriedAnswer || storedFiles(home).isEmpty());
                reached = (kind == 0 && seen >= lines) || atEnd;
            }
            if (reached || deadline.hasExpired() || !program.running())
                break;
            QThread::msleep(kind == 0 ? 20 : 1);
        }
        ASSERT_TRUE(program.running()) << "run " << run << " ended before its kill: "
                                       << program.unmet(QStringLiteral("the moment of its kill"));
        QThread::msleep(jitterMs);
        Kill kill;
        kill.run = run;
        kill.kind = atEnd ? kAtEnd : kind;
        kill.ms = TestSupport::nowMs();
        program.stop();
        const QList<TestSupport::LogLine> log = logSince(program, offset);
        for (const TestSupport::LogLine &line : log) {
            if (line.ms <= kill.ms && isUploadLine(line))
                kill.after = line.category + "|" + line.message;
        }
        kill.closed = windowsClosed(log, kill.ms);
        killed.append(kill);
        // Each run gets a log of its own: the wrap size of prefs.ini applies only once the log
        // is open, so a log grown over the default size moves away as the next run opens it.
        ASSERT_TRUE(QFile::rename(program.appData + "/Log.txt", program.appData + QStringLiteral("/Log.run%1.txt").arg(run)));
    }

    // The last run: until the watch is charged, its files are gone from it and the store is empty.
    const bool done = waitUntilAllSent(program, offset, watchDir, home);
    const std::string unfinished = done ? std::string() : program.unmet(QStringLiteral("the end of the last run's uploads"));
    program.stop();

    // Every file received, and each taken in once: a second upload of the same bytes is an
    // activity the account holds twice, explained only by a kill inside the window between the
    // service's answer to the earlier upload and the program's record of it.
    const QMap<QString, QList<Received>> receivedByFile = acceptedByFile(record);
    const QMap<QString, QList<Received>> takenIn = acceptedByFile(accepted);
    int received = 0;
    int allowed = 0;
    QStringList faults;
    for (const WatchFile &file : files) {
        if (receivedByFile.value(file.id + " " + file.sha256).isEmpty())
            faults.append(file.id + " never received");
        else
            ++received;
        const QList<Received> got = takenIn.value(file.id + " " + file.sha256);
        for (int i = 1; i < got.size(); ++i) {
            const Kill *window = nullptr;
            for (const Kill &kill : killed) {
                if (got[i - 1].answeredMs <= kill.ms && kill.ms < got[i].answeredMs) {
                    if (!kill.closed.contains(got[i - 1].activityId))
                        window = &kill;
                    break;
                }
            }
            if (window) {
                ++allowed;
                std::printf("  allowed: %s taken in as %s at %lld, kill of run %d at %lld before its record, again at %lld\n",
                    qPrintable(file.id), qPrintable(got[i - 1].activityId), static_cast<long long>(got[i - 1].answeredMs),
                    window->run, static_cast<long long>(window->ms), static_cast<long long>(got[i].answeredMs));
            } else {
                faults.append(QStringLiteral("%1 taken in again as %2 after %3 was recorded, or without a kill between")
                                  .arg(file.id, got[i].activityId, got[i - 1].activityId));
            }
        }
    }

    std::printf("  %d runs, %d kills:\n", runs, int(killed.size()));
    for (const Kill &kill : killed)
        std::printf("    run %d killed (%s) at %lld after %s\n", kill.run, kKillKinds[kill.kind],
            static_cast<long long>(kill.ms),
            qPrintable(kill.after.isEmpty() ? QStringLiteral("(no upload line yet)") : kill.after));
    std::printf("  %d of %d files received, %d taken in again inside a kill's answer-to-record window, %d faults\n",
        received, int(files.size()), allowed, int(faults.size()));

    EXPECT_TRUE(done) << "the last run did not finish the uploads: " << unfinished;
    EXPECT_EQ(killed.size(), kills);
    EXPECT_EQ(received, files.size());
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    EXPECT_TRUE(watchActivityFiles(watchDir).isEmpty()) << watchActivityFiles(watchDir).join(" ").toStdString();
    EXPECT_TRUE(storedFiles(home).isEmpty()) << storedFiles(home).join(" ").toStdString();

    const QByteArray errors = TestSupport::readFile(program.errorFile);
    for (const char *report : kSanitizerReports)
        EXPECT_FALSE(errors.contains(report)) << errors.toStdString();
}

// The watch road posts a whole batch before it polls: the program killed right after the
// service's first pending answers of a batch, then started again, sends none of those files a
// second time, and every file reaches the service once. Only the last upload answered before
// the kill may be sent again, and only when the kill came before its record. The record of
// accepted uploads is full of entries of files long gone, before both runs: they neither keep
// new acceptances out nor the true entries behind them.
TEST(KillTest, killedRightAfterTheFirstPendingAnswersOfABatchEachFileReachesTheServiceOnce)
{
    constexpr int kAnsweredBeforeKill = 3;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    TestSupport::StandInProcess standIn;
    const QString record = root.filePath("received.jsonl");
    const QString accepted = root.filePath("accepted.jsonl");
    ASSERT_TRUE(standIn.startForVisits(QStringLiteral(STANDIN_PROGRAM), record, { "--accepted", accepted }))
        << standIn.failure.toStdString();

    TestSupport::ProgramRun program(root.filePath("run"));
    program.errorFile = root.filePath("stderr.txt");
    // Polls ten seconds after each upload, so the kill falls before any of them; retries a
    // minute apart.
    ASSERT_TRUE(program.writeUserData("FWSUploadPollGaps=10\nRetryUploadMinGaps=1,1,1,1,1,1\n"));
    QList<WatchFile> files;
    QList<QPair<QString, QByteArray>> onWatch;
    for (int number = 1; number <= 4; ++number)
        files.append(watchFile(true, number));
    for (int number = 1; number <= 2; ++number)
        files.append(watchFile(false, number));
    for (const WatchFile &file : files)
        onWatch.append({ file.id, file.bytes });
    ASSERT_TRUE(program.writeWatch(kMuid, onWatch));
    const QString watchDir = program.watches + "/" + kMuid;
    const QString home = program.home + "/Activities";
    const QString acceptedRecord = home + "/Marlek Sports/" + kMuid + "/.accepted";
    const QByteArray stale = staleAcceptances();
    ASSERT_TRUE(TestSupport::writeFile(acceptedRecord, stale));

    program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), standIn.configUrl });
    ASSERT_TRUE(program.waitFor("OrvaneMain::OrvaneMain", QRegularExpression("Orvane setup complete")).ms)
        << program.unmet(QStringLiteral("\"Orvane setup complete\" in its log"));
    // The stand-in's record, looked at every millisecond: the kill is to fall right after the
    // answers, before the program polls any of them.
    const QDeadlineTimer answered(waitBound(60000));
    while (readRecord(accepted).size() < kAnsweredBeforeKill && !answered.hasExpired() && program.running())
        QThread::msleep(1);
    ASSERT_GE(readRecord(accepted).size(), kAnsweredBeforeKill)
        << "the service took too few uploads in: " << program.unmet(QStringLiteral("the uploads before the kill"));
    const qint64 killMs = TestSupport::nowMs();
    program.stop();
    const QList<Received> beforeKill = readRecord(accepted);
    const QList<TestSupport::LogLine> firstLog = program.log();
    const QSet<QString> closed = windowsClosed(firstLog, killMs);
    ASSERT_TRUE(QFile::rename(program.appData + "/Log.txt", program.appData + "/Log.run0.txt"));
    // Each upload after the first was sent only once the one before had been answered, and
    // noted by then.
    for (int i = 0; i + 1 < beforeKill.size(); ++i)
        EXPECT_TRUE(closed.contains(beforeKill.at(i).activityId)) << qPrintable(beforeKill.at(i).activityId);
    const QString noted = QStringLiteral("Noted ");
    EXPECT_GE(linesOf(firstLog, "PendingUploadsStore::noteAccepted", noted), int(beforeKill.size()) - 1);
    // The true entries now stand behind the stale ones.
    ASSERT_TRUE(TestSupport::writeFile(acceptedRecord, stale + TestSupport::readFile(acceptedRecord)));

    program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), standIn.configUrl });
    const bool done = waitUntilAllSent(program, 0, watchDir, home);
    const std::string unfinished = done ? std::string() : program.unmet(QStringLiteral("the end of the second run's uploads"));
    program.stop();
    const QList<TestSupport::LogLine> secondLog = program.log();
    // The files the first run had not sent were accepted in the second, and noted.
    EXPECT_GE(linesOf(secondLog, "PendingUploadsStore::noteAccepted", noted), int(files.size() - beforeKill.size()));
    for (const auto *log : { &firstLog, &secondLog })
        EXPECT_EQ(linesOf(*log, "PendingUploadsStore::acceptedRecord", "Not noted"), 0);

    const QMap<QString, QList<Received>> takenIn = acceptedByFile(accepted);
    const QMap<QString, QList<Received>> receivedByFile = acceptedByFile(record);
    int twice = 0;
    QStringList faults;
    for (const WatchFile &file : files) {
        const QList<Received> got = takenIn.value(file.id + " " + file.sha256);
        if (receivedByFile.value(file.id + " " + file.sha256).isEmpty())
            faults.append(file.id + " never received");
        if (got.size() == 2 && !closed.contains(got.first().activityId) && got.first().answeredMs <= killMs) {
            ++twice;
            continue;
        }
        if (got.size() != 1)
            faults.append(QStringLiteral("%1 taken in %2 times").arg(file.id).arg(got.size()));
    }
    std::printf("  %d uploads taken in before the kill, %d of them recorded; %d of %d files sent again inside the "
                "answer-to-record window, %d faults\n",
        int(beforeKill.size()), int(closed.size()), twice, int(files.size()), int(faults.size()));
    EXPECT_TRUE(done) << "the second run did not finish the uploads: " << unfinished;
    EXPECT_LE(twice, 1);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    EXPECT_TRUE(watchActivityFiles(watchDir).isEmpty()) << watchActivityFiles(watchDir).join(" ").toStdString();
    EXPECT_TRUE(storedFiles(home).isEmpty()) << storedFiles(home).join(" ").toStdString();
    const QByteArray errors = TestSupport::readFile(program.errorFile);
    for (const char *report : kSanitizerReports)
        EXPECT_FALSE(errors.contains(report)) << errors.toStdString();
}
