/*
 * Drives a chain of asynchronous steps: the preserver reads the chosen files, the session formats,
 * the preserver writes the files back, and the firmware signal ends the chain. Each step is
 * started by the signal that closes the one before. Failures from the preserver or the session
 * meet in sendResetError, which reports once per entry. Two flags decide what a failure costs:
 * m_formatting says the kept files exist only in memory, and m_errorSent says the failure was
 * already dealt with.
 */
#include "ResetDeviceState.h"

#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "PendingUploadsStore.h"
#include "WatchData.h"
#include "WatchFilePreserver.h"

ResetDeviceState::ResetDeviceState(const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData,
    bool user, QState *parent)
    : HandlerState(0, parent)
    , m_watchData(watchData)
    , m_store(store)
    , m_session(session)
    , m_user(user)
{ }

ResetDeviceState::~ResetDeviceState()
{
    // The deleter only schedules deletion, so the preserver can outlive this object for a while
    // and must not call it.
    if (m_preserver)
        m_preserver->disconnect(this);
}

void ResetDeviceState::onEntry(QEvent *event)
{
    Logger::LogInformation("ResetDeviceState::onEntry",
        QStringLiteral("%1: %2").arg(muid(), m_user ? QStringLiteral("User RESET") : QStringLiteral("System RESET")));
    setProgress(-1, false);
    HandlerState::onEntry(event);

    if (m_preserver)
        m_preserver->disconnect(this);
    // Deferred deletion lets the preserver finish a signal it is still emitting when this state
    // drops it.
    m_preserver.reset(new WatchFilePreserver(m_session), &QObject::deleteLater);
    connect(m_preserver.data(), &WatchFilePreserver::Preserved, this, &ResetDeviceState::onFilesPreserved);
    connect(m_preserver.data(), &WatchFilePreserver::Error, this, &ResetDeviceState::onPreserverError);
    // Both flags start afresh because the state can be entered more than once.
    m_errorSent = false;
    m_formatting = false;

    // A user reset registers nothing here but still goes through the preserver, so both kinds
    // follow the same path to the format.
    if (!m_user) {
        m_preserver->addFileToPreserve(FitnessFileInfo::workoutFileType());
        m_preserver->addFileToPreserve(FitnessFileInfo::stepFileType());
    }
    const QSharedPointer<FitnessDeviceInfo> info =
        m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    // Nothing was formatted yet, so this error stores no files.
    if (!info || !m_session) {
        sendResetError();
        return;
    }
    if (!m_user && info->isGolfDevice()) {
        m_preserver->addFileToPreserve(FitnessFileInfo::getGolfHistoryName());
        m_preserver->addFileToPreserve(FitnessFileInfo::getGolfScorecardPrefix());
    }
    m_preserver->startPreserve();
}

void ResetDeviceState::onExit(QEvent *event)
{
    // Left with the watch formatted and the kept files not all back, for instance by a
    // restart on unplug before the disconnect arrived: what can be uploaded later is kept.
    if (m_formatting && !m_errorSent) {
        // Set before saving, so the same files are not stored a second time through
        // sendResetError.
        m_errorSent = true;
        savePreservedFiles();
    }
    m_formatting = false;
    if (m_session)
        m_session->disconnect(this);
    if (m_preserver) {
        m_preserver->disconnect(this);
        m_preserver.reset();
    }
    HandlerState::onExit(event);
}

void ResetDeviceState::onFilesPreserved()
{
    Logger::LogInformation("ResetDeviceState::onFilesPreserved", QStringLiteral("%1: => FORMAT").arg(muid()));
    // Raised before the request, so a failure signalled from within onFormat already saves the
    // files.
    m_formatting = true;
    IFilteredSessionManager *session = m_session.data();
    // The session is listened to only while it formats; before and after that, failures come from
    // the preserver.
    connect(session, &IFilteredSessionManager::sessionFormatted, this, &ResetDeviceState::onFormatComplete);
    connect(session, &IFilteredSessionManager::sessionDisconnected, this, &ResetDeviceState::sendResetError);
    connect(session, &IFilteredSessionManager::sessionError, this, &ResetDeviceState::onSessionError);
    session->onFormat();
}

void ResetDeviceState::onFormatComplete()
{
    Logger::LogInformation("ResetDeviceState::onFormatComplete", muid());
    m_session->disconnect(this);
    // The marker is a file made here, one byte of value 1, not one read from the watch. It has to
    // be added before the restore starts, or it would not be written with the others.
    if (isGolfWatch())
        m_preserver->addFileToPreserve(FitnessFileInfo::getGolfFixMapsName(), QByteArray(1, '\x01'));
    connect(m_preserver.data(), &WatchFilePreserver::Restored, this, &ResetDeviceState::onFilesRestored);
    m_preserver->startRestore();
}

void ResetDeviceState::onFilesRestored()
{
    Logger::LogInformation("ResetDeviceState::onFilesRestored", muid());
    // Cleared before the signal, so leaving the state because of it does not store files that are
    // back on the watch.
    m_formatting = false;
    emit updateFirmware();
}

void ResetDeviceState::onPreserverError()
{
    Logger::LogInformation("ResetDeviceState::onPreserverError", muid());
    sendResetError();
}

void ResetDeviceState::onSessionError(SessionError error)
{
    const char category[] = "ResetDeviceState::onSessionError";
    // A minor error leaves the format running; the state keeps waiting for its end.
    if (error.isMinor()) {
        Logger::LogError(0, category, QStringLiteral("Ignore error: %1").arg(error.toString()));
        return;
    }
    Logger::LogError(0, category, QStringLiteral("Session Error: %1").arg(error.toString()));
    sendResetError();
}

void ResetDeviceState::sendResetError()
{
    // One failure can arrive by several signals, such as a session error followed by a disconnect;
    // only the first one counts.
    if (m_errorSent)
        return;
    Logger::LogInformation("ResetDeviceState::sendResetError", QString());
    m_errorSent = true;
    // The files are taken out before the preserver is reset below.
    if (m_formatting)
        savePreservedFiles();
    if (m_preserver)
        m_preserver->reset();
    emit resetError();
}

void ResetDeviceState::savePreservedFiles()
{
    const char category[] = "ResetDeviceState::savePreservedFiles";
    const QMap<QString, QByteArray> files = m_preserver ? m_preserver->getFiles() : QMap<QString, QByteArray>();
    Logger::LogInformation(category, QStringLiteral("%1 preserved files").arg(files.size()));
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        const QString &fileId = it.key();
        // Only workouts and steps go to the store. With a workout, a step file and a golf
        // scorecard kept, two are stored and the scorecard is logged and skipped.
        if (!FitnessFileInfo::isWorkoutFile(fileId) && !FitnessFileInfo::isStepFile(fileId)) {
            Logger::LogInformation(category, QStringLiteral("%1: Ignore file %2").arg(muid(), fileId));
            continue;
        }
        Logger::LogInformation(category, QStringLiteral("%1: Save %2 to pending uploads").arg(muid(), fileId));
        // A return of 0 counts as a failure, as does a null store; the loop goes on to save the
        // remaining files.
        if (!m_store || m_store->addFile(PendingUploadsStore::File(muid(), fileId, it.value())) == 0)
            Logger::LogError(0, category, QStringLiteral("Failed to store file %1").arg(fileId));
    }
}

bool ResetDeviceState::isGolfWatch() const
{
    // The device information is held weakly and asked for anew, so if it is gone the watch counts
    // as no golf watch.
    const QSharedPointer<FitnessDeviceInfo> info =
        m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    return info && info->isGolfDevice();
}

QString ResetDeviceState::muid() const
{
    return m_watchData ? m_watchData->getMUID() : QString();
}
