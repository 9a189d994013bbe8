/*
 * Support for network tests: it sends requests through the resend wrapper, records the reply's
 * signals as strings, and supplies a refusing address, a translator and a rerun of one test in a
 * child process. A test takes the reply from wrappedSend, hands it to ReplyEvents before returning
 * to the event loop, then waits on the recorded list. Signals emitted before the recorder is
 * attached are lost.
 */
#include "WharfTestSupport.h"

#include "BuildPaths.h"
#include "ProgramReport.h"
#include "QNetworkReplyWrapper.h"
#include "QResendableRequest.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

ReplyEvents::ReplyEvents(INetworkReply *reply)
{
    m_clock.start();
    QObject::connect(reply, &INetworkReply::started, &m_context, [this] { events.append("started"); });
    QObject::connect(reply, &INetworkReply::resending, &m_context,
        [this](int secs) {
            events.append(QStringLiteral("resending(%1)").arg(secs));
            resendingAt.append(m_clock.elapsed());
        });
    // Only neighbouring repeats collapse: progress, progress, resending(1), progress is stored as
    // three entries.
    QObject::connect(reply, &INetworkReply::progress, &m_context, [this](qint64, qint64) {
        if (events.isEmpty() || events.last() != "progress")
            events.append("progress");
    });
    QObject::connect(reply, qOverload<QNetworkReply::NetworkError>(&INetworkReply::error), &m_context,
        [this](QNetworkReply::NetworkError code) { events.append(QStringLiteral("error(%1)").arg(int(code))); });
    QObject::connect(reply, &INetworkReply::sslErrors, &m_context, [this](const QList<QSslError> &errors) {
        sslErrors.append(errors);
        events.append(QStringLiteral("sslErrors(%1)").arg(errors.size()));
    });
    QObject::connect(reply, &INetworkReply::finished, &m_context, [this] { events.append("finished"); });
}

bool ReplyEvents::waitFinished(int timeoutMs)
{
    return waitFor("finished", timeoutMs);
}

bool ReplyEvents::waitFor(const QString &event, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The match is on the whole string, so "error(2)" is found but "error" is not. The list is
    // checked before the deadline, so an event already recorded succeeds even with a timeout of 0.
    while (!events.contains(event)) {
        if (deadline.hasExpired())
            return false;
        // Runs the event loop, without which no queued network signal would arrive.
        QTest::qWait(5);
    }
    return true;
}

namespace {

INetworkReply *wrap(QResendableRequest *request)
{
    QPointer<QNetworkReply> reply = request->send();
    // A reply left as the manager's child would be deleted along with it.
    if (reply)
        reply->setParent(nullptr);
    return new QNetworkReplyWrapper(request, reply);
}

} // namespace

INetworkReply *wrappedSend(QNetworkAccessManager &manager, const QNetworkRequest &request, int verb,
    const QByteArray &body)
{
    return wrap(new QResendableRequest(request, verb, body, &manager));
}

INetworkReply *wrappedSend(QNetworkAccessManager &manager, const QNetworkRequest &request, int verb,
    QHttpMultiPartCreator *creator)
{
    return wrap(new QResendableRequest(request, verb, creator, &manager));
}

QUrl refusedUrl()
{
    QTcpServer closedPort;
    closedPort.listen(QHostAddress::LocalHost);
    // The system picked this free port; it must be read before close(), after which serverPort()
    // returns 0.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort.serverPort()));
    closedPort.close();
    return url;
}

// The load relies on m_catalogue being declared before m_loaded, since members are built in that
// order.
EnglishTexts::EnglishTexts()
    : m_loaded(m_catalogue.load(QStringLiteral(ENGLISH_CATALOGUE)))
{
    QCoreApplication::installTranslator(&m_catalogue);
}

EnglishTexts::~EnglishTexts()
{
    QCoreApplication::removeTranslator(&m_catalogue);
}

bool isChild()
{
    return qEnvironmentVariable("WHARF_CHILD") == QLatin1String("1");
}

bool passesInChild(const char *testName, const QStringList &environment)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WHARF_CHILD", "1");
    for (const QString &entry : environment) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c".
        const int equals = entry.indexOf('=');
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    child.setProcessEnvironment(env);
    TestSupport::ProgramReport report;
    report.start(child, QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=%1").arg(testName) });
    const bool finished = report.waitForEnd(TestSupport::waitBound());
    const QByteArray output = child.readAllStandardOutput();
    // Exit code 0 is not enough: a filter that matches no test also exits with 0, but reports 0
    // tests passed.
    const bool passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
        && output.contains("[  PASSED  ] 1 test");
    if (!passed)
        ADD_FAILURE() << output.toStdString() << "\n" << report.unmet(QStringLiteral("the pass of %1").arg(QLatin1String(testName))).toStdString();
    return passed;
}
