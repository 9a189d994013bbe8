// The web-service stand-in as a program, for tests that run the application from outside.
//   webservice-standin --record FILE [--replies DIR] [--pending-polls N] [--cert PEM --key PEM]
//                      [--keep-alive] [--start-time MS] [--proxy-credentials USER:PASSWORD]
// Prints one line once it listens:
//   ready port=<https> control=<control> untrusted=<https> config=<configuration URL>
// followed by " proxy=<port>" with a proxy.
// and runs until terminated.

#include "BuildPaths.h"
#include "WebServiceStandIn.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Shared by the signal handler, which writes to end 1, and the event loop, which watches end 0. It
// is global because a handler gets no context of its own.
int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    // Only async-signal-safe calls may run in a handler: write() is one, QCoreApplication::quit()
    // is not. The byte's value carries nothing, its arrival does.
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption record("record", "File the received activities are appended to.", "file");
    const QCommandLineOption accepted("accepted", "File each upload taken in is appended to.", "file");
    const QCommandLineOption replies("replies", "Folder of reply bodies, one file per service path.", "dir");
    const QCommandLineOption polls("pending-polls", "Polls answered PENDING before an upload finishes.", "n", "1");
    const QCommandLineOption cert("cert", "PEM certificate of the HTTPS port.", "file", QStringLiteral(STANDIN_DEV_CERT));
    const QCommandLineOption key("key", "PEM key of that certificate.", "file", QStringLiteral(STANDIN_DEV_KEY));
    const QCommandLineOption keepAlive("keep-alive", "Keep the HTTPS port's connections open between requests.");
    const QCommandLineOption startTime("start-time", "Start of every activity reported, ms since 1970 UTC.", "ms", "-1");
    const QCommandLineOption proxy("proxy-credentials",
        "A proxy in front of the service that asks for this user name and password.", "user:password");
    parser.addOptions({ record, accepted, replies, polls, cert, key, keepAlive, startTime, proxy });
    parser.process(app);
    if (!parser.isSet(record)) {
        std::fprintf(stderr, "--record is required\n");
        return 2;
    }

    WebServiceStandIn::Options options;
    options.certificate = TestSupport::TestCertificate::fromPemFiles(parser.value(cert), parser.value(key));
    if (options.certificate.isNull()) {
        std::fprintf(stderr, "certificate or key does not read\n");
        return 2;
    }
    options.recordPath = parser.value(record);
    options.acceptedPath = parser.value(accepted);
    options.repliesDir = parser.value(replies);
    // Text that is no number reads as 0 and a negative count is raised to 0, so both mean that the
    // first poll finishes the upload.
    options.pendingPolls = qMax(0, parser.value(polls).toInt());
    options.keepAlive = parser.isSet(keepAlive);
    options.startMs = parser.value(startTime).toLongLong();
    if (parser.isSet(proxy)) {
        const QByteArray credentials = parser.value(proxy).toUtf8();
        const int colon = credentials.indexOf(':');
        // The split is at the first colon, so a password may hold colons itself: "kepler:a:b"
        // gives "kepler" and "a:b". No colon (-1) and an empty user name (0) are both refused, as
        // an empty proxyUser would mean no proxy.
        if (colon <= 0) {
            std::fprintf(stderr, "--proxy-credentials takes user:password\n");
            return 2;
        }
        options.proxyUser = credentials.left(colon);
        options.proxyPassword = credentials.mid(colon + 1);
    }

    // SIGTERM and SIGINT end the event loop, so the servers stop and the record is closed.
    if (::pipe(signalPipe) != 0)
        return 2;
    // A signal that comes before exec() leaves its byte in the pipe, so the loop quits as soon as
    // it runs. The handlers are installed only once the pipe exists, as they write to it.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    // Declared after app and the notifier, so it is destroyed before them when main returns.
    WebServiceStandIn standIn(options);
    if (!standIn.isReady())
        return 2;
    const QByteArray proxyPart = standIn.proxyPort() ? " proxy=" + QByteArray::number(standIn.proxyPort()) : QByteArray();
    std::printf("ready port=%u control=%u untrusted=%u config=%s%s\n", standIn.port(), standIn.controlPort(),
        standIn.untrustedPort(), qPrintable(standIn.configUrl()), proxyPart.constData());
    // Output to a pipe is fully buffered: without the flush, a parent that waits for this line
    // would not get it while the program runs.
    std::fflush(stdout);
    return app.exec();
}
