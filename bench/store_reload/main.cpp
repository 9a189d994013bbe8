// Start-up reload of the pending-uploads store: 10,000 stored files of 1 KiB in one watch
// folder with both description files, every file read, registered with the tracker and
// entered, against a plain scan of the same folder (QDir::entryInfoList, each size read), in
// the same run on a warm cache. Five alternating runs of each, medians; first with no log
// file, then with Log.txt open at the application's level. Goal: reload at most 3x the scan,
// without and with the log.
#include "DirListTracker.h"
#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "PendingUploadsStore.h"
#include "Preferences.h"
#include "RetryUtils.h"
#include "BenchStats.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFiles = 10000;
constexpr int kFileBytes = 1024;
constexpr int kRuns = 5;
constexpr double kGoal = 3.0;
const QString kMuid = QStringLiteral("W1");

double reloadMs(const QString &root, int *entered)
{
    DirListTracker::remove(kMuid.toStdWString());
    QElapsedTimer timer;
    timer.start();
    PendingUploadsStore store(root);
    store.reload(QString());
    const double ms = timer.nsecsElapsed() / 1e6;
    *entered = store.getKeys().size();
    return ms;
}

double scanMs(const QString &folder, qint64 *bytes)
{
    QElapsedTimer timer;
    timer.start();
    qint64 total = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files, QDir::Unsorted))
        total += info.size();
    const double ms = timer.nsecsElapsed() / 1e6;
    *bytes = total;
    return ms;
}

// Alternating runs; false when a run saw other than every file.
bool measure(const QString &root, const char *label, double *reload, double *scan)
{
    std::vector<double> reloads;
    std::vector<double> scans;
    for (int run = 0; run < kRuns; ++run) {
        int entered = 0;
        qint64 bytes = 0;
        reloads.push_back(reloadMs(root, &entered));
        scans.push_back(scanMs(root + QLatin1Char('/') + kMuid, &bytes));
        if (entered != kFiles || bytes < qint64(kFiles) * kFileBytes) {
            std::printf("%s: run %d entered %d files, scanned %lld bytes\n", label, run, entered, bytes);
            return false;
        }
    }
    *reload = median(reloads);
    *scan = median(scans);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString root = dir.filePath(QStringLiteral("Marlek Sports"));
    const QString folder = root + QLatin1Char('/') + kMuid;

    FitnessDeviceInfo info(kMuid.toStdWString());
    info.setProductId("0x00000bb9");
    Preferences preferences(kMuid);
    preferences.SetWatchName(QStringLiteral("Run Watch"));
    if (!RetryUtils::saveFitnessDeviceInfo(folder + QStringLiteral("/deviceinfo.dat"), info)
        || !RetryUtils::savePreferences(folder + QStringLiteral("/preferences.dat"), preferences))
        return 1;
    for (int i = 0; i < kFiles; ++i) {
        QByteArray bytes(kFileBytes, char(i));
        bytes.replace(0, 8, QByteArray::number(i).leftJustified(8));
        QFile file(folder + QLatin1Char('/')
            + PendingUploadsStore::makeFileName(
                QStringLiteral("0x0091%1").arg(i, 4, 16, QLatin1Char('0')), 1456817112 + i, i % 3));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != kFileBytes)
            return 1;
    }
    // Warm the cache: every name, every inode and every file's contents.
    int entered = 0;
    reloadMs(root, &entered);

    double reload = 0, scan = 0;
    if (!measure(root, "no log file", &reload, &scan))
        return 1;
    std::printf(
        "store_reload: %d files of %d bytes, %d alternating runs, medians\n", kFiles, kFileBytes, kRuns);
    std::printf("reload (no log file):  %8.2f ms\n", reload);
    std::printf("plain scan (reference): %8.2f ms\n", scan);
    const double ratio = reload / scan;
    std::printf(
        "ratio reload/scan: %.2f (goal <= %.1f) %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "NOT MET");

    Logger::SetLoggerFileName(dir.filePath(QStringLiteral("Log.txt")));
    Logger::GetInstance()->SetWrapSize(0xFFFFFFFFu);
    double loggedReload = 0, loggedScan = 0;
    if (!measure(root, "Log.txt open", &loggedReload, &loggedScan))
        return 1;
    const double loggedRatio = loggedReload / loggedScan;
    std::printf("reload (Log.txt open): %8.2f ms\n", loggedReload);
    std::printf("plain scan (reference): %8.2f ms\n", loggedScan);
    std::printf("ratio reload/scan with the log: %.2f (goal <= %.1f) %s\n", loggedRatio, kGoal,
        loggedRatio <= kGoal ? "met" : "NOT MET");
    return ratio <= kGoal && loggedRatio <= kGoal ? 0 : 1;
}
