#include "StandInProcess.h"

#include "ProgramFiles.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>

namespace TestSupport {

StandInProcess::~StandInProcess()
{
    if (!m_report.signal(SIGTERM))
        return;
    // SIGKILL is sent only if SIGTERM did not end the process within the bound.
    if (!m_report.waitForEnd(waitBound(10000)) && m_report.signal(SIGKILL))
        m_report.waitForEnd(waitBound(10000));
}

bool StandInProcess::start(const QString &program, const QString &record, const QStringList &extra)
{
    m_report.start(m_process, program, QStringList { "--record", record } + extra);
    const QDeadlineTimer deadline(waitBound());
    // One read may bring half a line, so the wait repeats until a line break is there. It gives up
    // when the time is over or a wait fails, as when the process ended; the floor of 1 ms keeps
    // the timeout positive.
    while (!m_process.canReadLine() && !deadline.hasExpired()
        && m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) { }
    const QByteArray line = m_process.readLine();
    const QRegularExpressionMatch ready
        = QRegularExpression(QStringLiteral(R"(^ready port=(\d+) control=(\d+) untrusted=(\d+) config=(\S+)(?: proxy=(\d+))?$)"))
              .match(QString::fromUtf8(line).trimmed());
    if (!ready.hasMatch()) {
        failure = m_report.unmet(QStringLiteral("the stand-in's ready line (its first line: \"%1\")")
                                     .arg(QString::fromUtf8(line.trimmed().left(200))));
        return false;
    }
    port = ready.captured(1).toUShort();
    controlPort = ready.captured(2).toUShort();
    untrustedPort = ready.captured(3).toUShort();
    configUrl = ready.captured(4);
    // Without the proxy part the fifth group is empty and converts to 0.
    proxyPort = ready.captured(5).toUShort();
    return true;
}

bool StandInProcess::startForVisits(const QString &program, const QString &record, const QStringList &extra)
{
    const QString replies = QFileInfo(record).absolutePath() + "/replies";
    if (!writeFile(replies + "/firmware",
            "<?xml version=\"1.0\"?>\n<FirmwareInfo><Major>1</Major><Minor>2</Minor><Build>3</Build>"
            "<URL>0x000000f0</URL></FirmwareInfo>\n"))
        return false;
    return start(program, record, QStringList { "--replies", replies, "--pending-polls", "0" } + extra);
}

QString StandInProcess::url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path);
}

QString StandInProcess::controlUrl(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(controlPort).arg(pathAndQuery);
}

} // namespace TestSupport
