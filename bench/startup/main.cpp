// Start-up of the real program (acceptor under the offscreen platform, software Qt Quick) with
// one simulated watch against the web-service stand-in, beside a bare QGuiApplication showing
// one empty QML window (startup_reference), both started as processes, runs alternating.
// Times run from just before the process is started to:
//   log opened      the program's first log line ("Orvane started")
//   first window    the splash window created, visible, its texts set (the first
//                   "WatchWindow::onLanguageChanged"; the reference: its window created and
//                   visible); it then shows the logo for a fixed 3000 ms
//   splash ready    the splash window's set-up done, logo included ("Splash window created")
//   app ready       construction done, tray included ("Orvane setup complete")
//   crash offer     the crash-report state's entry done: with kept reports their offer
//                   shows, without it moves on
//   watch window    the splash turned into the watch's window
//   watch charged   the watch's CHARGED tag
// The runs share one per-user cache, filled by a first start that is not counted.
// Resident memory is read at idle: one second after the watch is charged (the reference: one
// second after its window shows). Medians of the runs.
// Then as many starts with 30 crash reports kept, as an earlier version left them when the
// service refused them (30 real dumps of the program and one set of log copies), each timed to
// its crash offer, against the starts without any.
// Goals: first window at most 1.5 x the reference's, idle memory at most 1.3 x, the crash offer
// with 30 kept reports at most 1.2 x the one without.
//
//   bench_startup [runs]      (default 10 of each)

#include "BenchStats.h"
#include "BuildPaths.h"
#include "ProgramBench.h"
#include "ProgramRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

constexpr double kStartGoal = 1.5;
constexpr double kMemoryGoal = 1.3;
constexpr double kOfferGoal = 1.2;
constexpr int kKeptReports = 30;
constexpr char kMuid[] = "SYSTEST1";
constexpr int kBoundMs = 120000;
constexpr int kIdleMs = 1000;

struct Marker
{
    const char *what;
    const char *category;
    const char *message;
};
const Marker kMarkers[] = {
    { "log opened", "OrvaneMain::OrvaneMain", "^Orvane started$" },
    { "first window", "WatchWindow::onLanguageChanged", "" },
    { "splash ready", "AppController::showSplashScreen", "^Splash window created$" },
    { "app ready", "OrvaneMain::OrvaneMain", "^Orvane setup complete$" },
    { "crash offer", "AppHandler::onStateEntered", "^CRASHREPORT," },
    { "watch window", "AppController::displayWindowForDevice", "^SYSTEST1: (Reuse ApplicationWindow|Create WatchWindow)$" },
    { "watch charged", "WatchHandler::onStateEntered", "^SYSTEST1 - CHARGED," },
};
constexpr int kFirstWindow = 1;
constexpr int kCrashOffer = 4;
// The splash shows the logo this long before its set-up goes on.
constexpr int kLogoMs = 3000;
constexpr int kMarkerCount = int(sizeof(kMarkers) / sizeof(kMarkers[0]));

struct ProgramSample
{
    double ms[kMarkerCount] = {};
    double residentKb = 0;
    bool ok = false;
};

// Kept reports as an earlier version left them: the dumps, and one set of log copies made at
// the first of them; the user-data folder's log holds the runs that crashed.
bool keepReports(const TestSupport::ProgramRun &program, const QByteArray &dump, const QByteArray &log)
{
    const QString crashDir = program.appData + QStringLiteral("/crash-reports");
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-1);
    for (int i = 0; i < kKeptReports; ++i) {
        const QString path = crashDir + QStringLiteral("/%1-0000-4000-8000-%2.dmp").arg(i + 1, 8, 10, QLatin1Char('0')).arg(i, 12, 10, QLatin1Char('0'));
        QFile file(path);
        if (!TestSupport::writeFile(path, dump) || !file.open(QIODevice::ReadWrite)
            || !file.setFileTime(first.addSecs(60 * i), QFileDevice::FileModificationTime))
            return false;
    }
    return TestSupport::writeFile(crashDir + QStringLiteral("/Log.txt"), log.left(log.size() / kKeptReports))
        && TestSupport::writeFile(program.appData + QStringLiteral("/Log.txt"), log);
}

// A dump of the program itself, made by crashing it from outside, and its log.
bool crashOnce(const QString &root, const QString &configUrl, const QString &cacheDir, QByteArray &dump, QByteArray &log)
{
    TestSupport::ProgramRun program(root);
    if (!program.writeUserData(QByteArray()))
        return false;
    program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), configUrl }, cacheDir);
    if (!program.waitFor(QStringLiteral("OrvaneMain::OrvaneMain"), QRegularExpression(QStringLiteral("^Orvane setup complete$")), kBoundMs).ms) {
        std::fprintf(stderr, "%s", program.unmet(QStringLiteral("the start of the run to crash")).c_str());
        return false;
    }
    program.signal(SIGSEGV);
    const QDeadlineTimer deadline(kBoundMs);
    while (program.running() && !deadline.hasExpired())
        QThread::msleep(20);
    const QFileInfoList dumps = QDir(program.appData + QStringLiteral("/crash-reports")).entryInfoList({ QStringLiteral("*.dmp") }, QDir::Files);
    if (dumps.size() != 1)
        return false;
    dump = TestSupport::readFile(dumps.first().filePath());
    log = TestSupport::readFile(program.appData + QStringLiteral("/Log.txt"));
    return !dump.isEmpty() && !log.isEmpty();
}

// With kept reports the program waits at their offer: that is waited for and the memory not read.
ProgramSample runProgram(const QString &root, const QString &configUrl, const QString &cacheDir,
    const QByteArray &keptDump = QByteArray(), const QByteArray &keptLog = QByteArray())
{
    ProgramSample sample;
    TestSupport::ProgramRun program(root);
    if (!program.writeUserData(QByteArray()) || !program.writeWatch(kMuid, {}))
        return sample;
    const bool kept = !keptDump.isEmpty();
    if (kept && !keepReports(program, keptDump, keptLog))
        return sample;
    program.start(QStringLiteral(ACCEPTOR_PROGRAM), { QStringLiteral("--setEnv"), configUrl }, cacheDir);
    // The last marker is waited for; the others are read from the log after it.
    const int last = kept ? kCrashOffer : kMarkerCount - 1;
    const TestSupport::LogLine reached = program.waitFor(QString::fromLatin1(kMarkers[last].category),
        QRegularExpression(QString::fromLatin1(kMarkers[last].message)), kBoundMs);
    if (!reached.ms) {
        std::fprintf(stderr, "%s", program.unmet(QStringLiteral("its marker \"%1\"").arg(QLatin1String(kMarkers[last].message))).c_str());
        return sample;
    }
    if (!kept) {
        QThread::msleep(kIdleMs);
        sample.residentKb = double(program.residentKb());
    }
    // Only this process's lines: the kept log holds the crashed runs' markers too.
    const QList<TestSupport::LogLine> log = program.log();
    const double readMs = double(TestSupport::nowMs() - program.startedMs);
    program.stop();
    int found = 0;
    for (int i = 0; i <= last; ++i) {
        const QRegularExpression message(QString::fromLatin1(kMarkers[i].message));
        for (const TestSupport::LogLine &line : log) {
            if (line.category == QLatin1String(kMarkers[i].category) && message.match(line.message).hasMatch()) {
                sample.ms[i] = double(line.ms - program.startedMs);
                // Before the start or after the log was read: not a time of this process.
                if (sample.ms[i] < 0 || sample.ms[i] > readMs) {
                    std::fprintf(stderr, "%s at %.0f ms after process start, outside the run's %.0f ms: refused\n",
                        kMarkers[i].what, sample.ms[i], readMs);
                    return sample;
                }
                ++found;
                break;
            }
        }
    }
    sample.ok = found == last + 1 && (kept || sample.residentKb > 0);
    return sample;
}

struct ReferenceSample
{
    double shownMs = 0;
    double residentKb = 0;
    bool ok = false;
};

ReferenceSample runReference(const QString &runtime)
{
    ReferenceSample sample;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    environment.insert("XDG_RUNTIME_DIR", runtime);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = TestSupport::nowMs();
    process.start(QStringLiteral(REFERENCE_PROGRAM), QStringList());
    QByteArray out;
    const QDeadlineTimer deadline(kBoundMs);
    while (!out.contains('\n') && !deadline.hasExpired() && process.waitForReadyRead(int(deadline.remainingTime())))
        out += process.readAllStandardOutput();
    if (out.startsWith("shown ")) {
        sample.shownMs = double(out.mid(6).trimmed().toLongLong() - started);
        QThread::msleep(kIdleMs);
        sample.residentKb = double(TestSupport::residentKb(process.processId()));
        sample.ok = sample.residentKb > 0;
    }
    process.kill();
    process.waitForFinished(10000);
    return sample;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    ProgramBench root;
    if (!root.start())
        return 1;
    const TestSupport::StandInProcess &standIn = root.standIn;

    const QString runtime = root.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    std::vector<double> programMs[kMarkerCount];
    std::vector<double> programKb;
    std::vector<double> referenceMs;
    std::vector<double> referenceKb;
    // A user's starts share the per-user cache, where Qt keeps the compiled QML; a first start
    // fills it and is not counted (nor is the reference's first).
    const QString cacheDir = root.filePath("cache");
    if (!runProgram(root.filePath("warm-up"), standIn.configUrl, cacheDir).ok || !runReference(runtime).ok) {
        std::fprintf(stderr, "the warm-up run failed\n");
        return 1;
    }
    QByteArray dump;
    QByteArray log;
    if (!crashOnce(root.filePath("crash"), standIn.configUrl, cacheDir, dump, log)) {
        std::fprintf(stderr, "no dump of the program\n");
        return 1;
    }
    std::vector<double> keptOfferMs;
    for (int run = 0; run < runs; ++run) {
        const ReferenceSample reference = runReference(runtime);
        const ProgramSample program = runProgram(root.filePath(QStringLiteral("run%1").arg(run)), standIn.configUrl, cacheDir);
        const ProgramSample withKept
            = runProgram(root.filePath(QStringLiteral("kept%1").arg(run)), standIn.configUrl, cacheDir, dump, log);
        if (!reference.ok || !program.ok || !withKept.ok) {
            std::fprintf(stderr, "run %d failed (%s)\n", run, !reference.ok ? "reference" : !program.ok ? "program" : "kept reports");
            return 1;
        }
        keptOfferMs.push_back(withKept.ms[kCrashOffer]);
        referenceMs.push_back(reference.shownMs);
        referenceKb.push_back(reference.residentKb);
        for (int i = 0; i < kMarkerCount; ++i)
            programMs[i].push_back(program.ms[i]);
        programKb.push_back(program.residentKb);
    }

    const double referenceStart = median(referenceMs);
    const double start = median(programMs[kFirstWindow]);
    const double startRatio = start / referenceStart;
    const double memoryRatio = median(programKb) / median(referenceKb);
    std::printf("startup: the program with one simulated watch against a bare QML window, %d runs each, medians\n", runs);
    for (int i = 0; i < kMarkerCount; ++i)
        std::printf("  program: %-14s %8.0f ms after process start\n", kMarkers[i].what, median(programMs[i]));
    std::printf("  (of which the splash's logo, a fixed wait: %d ms, from first window to splash ready)\n", kLogoMs);
    std::printf("  reference: window shown  %8.0f ms after process start\n", referenceStart);
    const bool startMet = printRatio("first window", startRatio, kStartGoal);
    std::printf("\n  idle resident memory: program %.1f MB, reference %.1f MB\n", median(programKb) / 1024, median(referenceKb) / 1024);
    const bool memoryMet = printRatio("memory", memoryRatio, kMemoryGoal);
    std::printf("\n");

    const double offer = median(keptOfferMs);
    const double noOffer = median(programMs[kCrashOffer]);
    std::printf("\n  crash offer with %d kept reports (%d dumps of %d KB): %8.0f ms after process start\n", kKeptReports,
        kKeptReports, int(dump.size() / 1024), offer);
    std::printf("  crash offer without any (reference):      %8.0f ms after process start\n", noOffer);
    const bool offerMet = printRatio("crash offer", offer / noOffer, kOfferGoal);
    std::printf("\n");
    return startMet && memoryMet && offerMet ? 0 : 1;
}
