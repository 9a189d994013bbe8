// Lines per second written by Logger (one write() per line on a descriptor kept open) against
// the same text written with fprintf and fflush per line to a file of the same folder: the
// plain way to the same durability, as every line reaches the kernel before the call returns.
// Buffered fprintf, which loses its buffer in a crash, is shown for information.
#include "Logger.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const char kMessage[] = "Sent file 0x00120000 (4096 bytes) to the watch";

void stamp(FILE *file)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc {};
    gmtime_r(&now.tv_sec, &utc);
    std::fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d.%03ld UTC|10|Information|Bench::fprintf|%s\n",
        utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
        now.tv_nsec / 1000000, kMessage);
}

double fprintfRate(const QString &path, int lines, bool flushEach)
{
    FILE *file = std::fopen(qPrintable(path), "a");
    if (!file)
        return 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i) {
        stamp(file);
        if (flushEach)
            std::fflush(file);
    }
    std::fclose(file);
    return lines / (timer.nsecsElapsed() / 1e9);
}

double loggerRate(const QString &path, int lines)
{
    Logger logger;
    logger.SetFileName(path);
    logger.SetWrapSize(0xFFFFFFFFu);
    const QString message = QString::fromLatin1(kMessage);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i)
        logger.Log(Information, 10, "Bench::logger", message);
    return lines / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    if (!dir.isValid() || lines <= 0)
        return 1;

    // Interleaved rounds, the best of each, so that a busy moment of the machine hits all alike.
    double logger = 0, flushed = 0, buffered = 0;
    for (int round = 0; round < 5; ++round) {
        const QString suffix = QString::number(round);
        logger = std::max(logger, loggerRate(dir.filePath("Log" + suffix + ".txt"), lines));
        flushed = std::max(flushed, fprintfRate(dir.filePath("flushed" + suffix + ".txt"), lines, true));
        buffered = std::max(buffered, fprintfRate(dir.filePath("buffered" + suffix + ".txt"), lines, false));
    }

    const double goal = 0.8;
    const double ratio = logger / flushed;
    std::printf("Logger:                              %9.0f lines/s (%.2f us a line)\n", logger, 1e6 / logger);
    std::printf("reference, fprintf + fflush a line:  %9.0f lines/s (%.2f us a line)\n", flushed, 1e6 / flushed);
    std::printf("buffered fprintf (no durability):    %9.0f lines/s (%.2f us a line)\n", buffered, 1e6 / buffered);
    std::printf("ratio Logger/reference: %.2f (goal >= %.2f): %s\n", ratio, goal, ratio >= goal ? "met" : "MISSED");
    return ratio >= goal ? 0 : 1;
}
