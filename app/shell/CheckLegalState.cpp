/*
 * Lets start-up pass at once when the flag file exists, and otherwise announces that it is waiting
 * until onAcceptLegal is called.
 */
#include "CheckLegalState.h"

#include "AutoStart.h"
#include "Logger.h"
#include "SystemConfig.h"

#include <QFile>
#include <QFileInfo>

CheckLegalState::CheckLegalState(QState *parent)
    : HandlerState(0, parent)
{ }

void CheckLegalState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    if (QFileInfo::exists(SystemConfig::GetLegalFlagFile())) {
        emit AcceptLegal();
        return;
    }
    Logger::LogInformation("CheckLegalState::onEntry", QStringLiteral("Waiting on accepting terms & conditions"));
    // Reached only while the flag file is missing, so once the terms are recorded as accepted
    // later starts leave the autostart setting alone.
    AutoStart::setLaunchAtStartup(true);
    emit Waiting();
}

void CheckLegalState::onAcceptLegal()
{
    QFile flag(SystemConfig::GetLegalFlagFile());
    // Opening for writing creates the file; nothing is written, as onEntry only tests that it
    // exists.
    const bool created = flag.open(QIODevice::WriteOnly);
    flag.close();
    // Accepted for this run either way; without the file the terms are asked again next start.
    Logger::LogInformation("CheckLegalState::onAcceptLegal",
        QStringLiteral("%1 %2").arg(flag.fileName(), created ? QStringLiteral("CREATE") : QStringLiteral("ERROR")));
    emit AcceptLegal();
}
