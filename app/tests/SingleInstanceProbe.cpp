// A process for the single-instance tests: reports whether it was first, and then either
// passes its message on (a later start) or prints every message it receives (the first).
#include "SingleInstanceApplication.h"

#include <cstdio>

int main(int argc, char **argv)
{
    SingleInstanceApplication app(argc, argv, QStringLiteral("OrvaneProbe"));
    const QString message = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
    if (app.isRunning()) {
        // The test gives a bound longer than its own wait for this process, so that a send
        // which waits its bound out shows as a process that did not end.
        bool given = false;
        const int boundMs = qEnvironmentVariableIntValue("ORVANE_PROBE_SEND_MS", &given);
        std::printf("running\n%s\n", app.sendMessage(message, given ? boundMs : 5000) ? "sent" : "unsent");
        return 0;
    }
    QObject::connect(&app, &SingleInstanceApplication::messageReceived, [](const QString &text) {
        std::printf("message:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
        if (text == QLatin1String("quit"))
            QCoreApplication::quit();
    });
    std::printf("first\n");
    std::fflush(stdout);
    return app.exec();
}
