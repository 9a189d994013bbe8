#pragma once

// The web-service stand-in program (testsupport/standin) as a process, started and read up to
// its ready line, stopped with the object.

#include "ProgramReport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace TestSupport {

class StandInProcess
{
public:
    StandInProcess() = default;
    ~StandInProcess();
    StandInProcess(const StandInProcess &) = delete;
    StandInProcess &operator=(const StandInProcess &) = delete;

    // `program` on the record file `record` with `extra` arguments; true once it printed its
    // ready line, within waitBound(); else `failure` says where it stood.
    bool start(const QString &program, const QString &record, const QStringList &extra = {});
    // As a watch's visit needs it: every upload finished at its first poll, and a replies
    // folder beside the record holding a firmware description with the watch's own version.
    bool startForVisits(const QString &program, const QString &record, const QStringList &extra = {});

    bool isReady() const { return port != 0; }
    QString url(const QString &path) const;
    QString controlUrl(const QString &pathAndQuery) const;

    quint16 port = 0;
    quint16 controlPort = 0;
    quint16 untrustedPort = 0;
    // 0 unless started with --proxy-credentials.
    quint16 proxyPort = 0;
    QString configUrl;
    QString failure;

private:
    QProcess m_process;
    ProgramReport m_report;
};

} // namespace TestSupport
