/*
 * Refreshes the ephemeris through a chain of signals. Entry starts the download, and a good reply
 * is handed to the session as a file write. The session's report of that write starts the watch's
 * update, and its update signal emits Done(). The repeating timer only moves the progress figure
 * and never decides the outcome. Session connections, request and service belong to one visit:
 * cleanUp() drops them on entry, on exit and in the destructor.
 */
#include "UpdateQuickFixState.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "INetworkReply.h"
#include "Logger.h"
#include "ServiceKeys.h"
#include "StateHelpers.h"
#include "TimedProgressMonitor.h"
#include "WatchData.h"

#include <QTimer>

namespace {

const int kProgressIntervalMs = 2000;

} // namespace

// The timer is connected once here, so cleanUp() only has to stop it and a new entry adds no
// second connection. The monitor's time span is read from the session now; a null session gives 0
// and is reported on entry.
UpdateQuickFixState::UpdateQuickFixState(QState *parent,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData)
    : HandlerState(0, parent)
    , m_sessionManager(session)
    , m_watchData(watchData)
    , m_ephemerisFile(FitnessFileInfo::getEncodedEphemerisName())
    , m_timer(new QTimer)
    , m_monitor(new TimedProgressMonitor(session ? session->getEphemerisTimeout() : 0))
{
    m_timer->setSingleShot(false);
    connect(m_timer.data(), &QTimer::timeout, this, &UpdateQuickFixState::onProgress);
}

UpdateQuickFixState::~UpdateQuickFixState()
{
    cleanUp();
    m_timer->disconnect(this);
}

void UpdateQuickFixState::onEntry(QEvent *event)
{
    const char category[] = "UpdateQuickFixState::onEntry";
    HandlerState::onEntry(event);
    setProgress(0, true);
    // Clearing first keeps a second entry from doubling the session connections, which would run
    // each slot twice. It comes before the null checks because cleanUp() copes with a null session
    // itself.
    cleanUp();
    if (!Util::assertNotNull(category, m_sessionManager) || !Util::assertNotNull(category, m_watchData)) {
        emit Error(QString());
        return;
    }
    IFilteredSessionManager *view = m_sessionManager.data();
    connect(view, &IFilteredSessionManager::sessionWroteFile, this, &UpdateQuickFixState::onSessionWroteFile);
    connect(
        view, &IFilteredSessionManager::sessionDisconnected, this, &UpdateQuickFixState::SessionDisconnected);
    connect(view, &IFilteredSessionManager::sessionError, this, &UpdateQuickFixState::onSessionError);
    connect(view, &IFilteredSessionManager::sessionEphemerisUpdated, this,
        &UpdateQuickFixState::onSessionEphemerisUpdated);

    const QSharedPointer<FitnessDeviceInfo> info = m_watchData->getFitnessDeviceInfo().toStrongRef();
    if (!Util::assertNotNull(category, info)) {
        emit Error(QString());
        return;
    }
    // The session is already connected at this point; those connections stay until the state is
    // left.
    if (!info->isGPSDevice()) {
        Logger::LogInformation(category, QStringLiteral("No GPS"));
        setProgress(100);
        emit Done();
        return;
    }
    const QSharedPointer<ConfigService> service = m_watchData->getConfigService().toStrongRef();
    if (!Util::assertNotNull(category, service)) {
        emit Error(QString());
        return;
    }
    // The watch data gives only a weak reference and the request gets a raw pointer, so this
    // member holds the service beyond the end of this function.
    m_service = service;
    m_request = new DownloadRequest(service.data(), service->getServiceUrl(QLatin1String(CSKey::ephemeris)),
        INetworkRequest::getRetryCountDefault(), INetworkRequest::getTimeoutSecsDefault(), QString(),
        QString(), false);
    connect(m_request, &INetworkRequest::reply, this, &UpdateQuickFixState::onDownloadReply);
    m_monitor->Start();
    m_timer->start(kProgressIntervalMs);
}

void UpdateQuickFixState::onExit(QEvent *event)
{
    cleanUp();
    HandlerState::onExit(event);
}

void UpdateQuickFixState::cleanUp()
{
    if (m_sessionManager)
        m_sessionManager->disconnect(this);
    if (m_request) {
        // The request lives on until the event loop deletes it, so it is disconnected first: a
        // late reply must not reach a state that was left.
        m_request->disconnect(this);
        m_request->deleteLater();
        m_request = nullptr;
    }
    m_service.reset();
    m_timer->stop();
}

void UpdateQuickFixState::onDownloadReply()
{
    const char category[] = "UpdateQuickFixState::onDownloadReply";
    // Only the current request counts. A reply from one already dropped, or a call that comes from
    // no signal, ends here.
    if (!m_request || sender() != m_request)
        return;
    DownloadRequest *request = m_request;
    Logger::LogInformation(category, QStringLiteral("Download of %1").arg(request->getUrl()));
    const QPointer<INetworkReply> reply = request->getReply();
    bool failed = true;
    const QString failure = request->getFailure().text();
    // No reply object at all is logged as a time-out, apart from a reply that carries a network
    // error.
    if (!reply) {
        Logger::LogError(0, category, QStringLiteral("TIMEOUT download"));
    } else if (reply->error() != QNetworkReply::NoError) {
        Logger::LogInformation(category, reply->errorReport());
    } else {
        const QByteArray bytes = reply->readAll();
        Logger::LogInformation(
            category, QStringLiteral("Write ephemeris %1 (%2 bytes)").arg(m_ephemerisFile).arg(bytes.size()));
        m_sessionManager->onWriteFile(m_ephemerisFile, bytes);
        failed = false;
    }
    // Forgotten before Error() is emitted: if that signal leads to cleanUp(), the request is not
    // handled a second time. It is deleted later because this slot runs inside its own signal.
    // After a successful hand-over nothing is emitted, and the state waits for
    // onSessionWroteFile().
    m_request = nullptr;
    request->disconnect(this);
    request->deleteLater();
    if (failed)
        emit Error(failure);
}

void UpdateQuickFixState::onSessionWroteFile(QString aFileID)
{
    // The session also reports other files' writes; only the ephemeris starts the update, whatever
    // the case of its id.
    if (aFileID.compare(m_ephemerisFile, Qt::CaseInsensitive) != 0)
        return;
    const QSharedPointer<FitnessDeviceInfo> info = m_watchData->getFitnessDeviceInfo().toStrongRef();
    // If the device info has gone meanwhile, the update is asked for with waiting. With either
    // value, Done() comes only from onSessionEphemerisUpdated().
    const bool wait = info ? info->waitForEphemerisUpdated() : true;
    Logger::LogInformation("UpdateQuickFixState::onSessionWroteFile",
        QStringLiteral("Wrote ephemeris. Start update (%1)")
            .arg(wait ? QStringLiteral("wait") : QStringLiteral("no wait")));
    m_sessionManager->onUpdateEphemeris(wait);
}

void UpdateQuickFixState::onSessionEphemerisUpdated()
{
    Logger::LogInformation("UpdateQuickFixState::onSessionEphemerisUpdated", QString());
    m_timer->stop();
    emit Done();
}

void UpdateQuickFixState::onSessionError(SessionError aError)
{
    const char category[] = "UpdateQuickFixState::onSessionError";
    const QString text = aError.toString();
    // Type 5 fails the state only when it names the ephemeris file, while 7 and 8 fail it whatever
    // the file. Type 25 has its own signal, so it can be told from a failure. The rest is decided
    // by logOtherSessionError().
    switch (aError.mType) {
    case 5:
        if (aError.mFile.compare(m_ephemerisFile, Qt::CaseInsensitive) == 0) {
            Logger::LogError(0, category, QStringLiteral("Error writing ephemeris: %1").arg(text));
            emit Error(QString());
        } else {
            Logger::LogInformation(category, QStringLiteral("Error not for ephemeris: %1").arg(text));
        }
        return;
    case 7:
    case 8:
        Logger::LogError(0, category, QStringLiteral("Error: %1").arg(text));
        emit Error(QString());
        return;
    case 25:
        Logger::LogError(0, category, QStringLiteral("Ephemeris timeout: %1").arg(text));
        emit EphemerisTimeout();
        return;
    default:
        break;
    }
    if (StateHelpers::logOtherSessionError(category, aError))
        emit Error(QString());
}

void UpdateQuickFixState::onProgress()
{
    // The conversion cuts off any fraction: 41.9 is shown as 41.
    const int percent = int(m_monitor->progressPercent());
    Logger::LogTrace("UpdateQuickFixState::onProgress", QStringLiteral("Progress %1").arg(percent));
    setProgress(percent);
}
