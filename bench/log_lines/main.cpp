// Lines per second written by Logger, which opens, sizes, appends and closes the file for every
// line, against fprintf to one file kept open, in the same folder and run.
#include "Logger.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int lines = argc > 1 ? std::atoi(argv[1]) : 20000;
    QTemporaryDir dir;
    if (!dir.isValid() || lines <= 0)
        return 1;
    const QString message = QStringLiteral("Sent file 0x00120000 (4096 bytes) to the watch");

    Logger logger;
    logger.SetFileName(dir.filePath(QStringLiteral("Log.txt")));
    logger.SetWrapSize(0xFFFFFFFFu);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < lines; ++i)
        logger.Log(Information, 10, "Bench::logger", message);
    const double loggerSeconds = timer.nsecsElapsed() / 1e9;

    FILE *file = std::fopen(qPrintable(dir.filePath(QStringLiteral("plain.txt"))), "a");
    if (!file)
        return 1;
    timer.restart();
    for (int i = 0; i < lines; ++i) {
        const QByteArray time
            = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toUtf8();
        std::fprintf(
            file, "%s UTC|10|Information|Bench::fprintf|%s\n", time.constData(), qPrintable(message));
    }
    std::fclose(file);
    const double plainSeconds = timer.nsecsElapsed() / 1e9;

    const double loggerRate = lines / loggerSeconds;
    const double plainRate = lines / plainSeconds;
    std::printf("Logger (open-append-close per line): %.0f lines/s\n", loggerRate);
    std::printf("fprintf to one open file (reference): %.0f lines/s\n", plainRate);
    std::printf("ratio Logger/reference: %.3f (each Logger line costs %.1fx)\n", loggerRate / plainRate,
        plainRate / loggerRate);
    return 0;
}
