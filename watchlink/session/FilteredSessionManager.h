/*
 * Gives one watch's user a narrow door to a shared manager. Two groups of slots carry the traffic:
 * the overrides of the base interface take requests that name no session, and the onSession slots
 * take reports from the manager's side. The inherited signals, which carry no separate SessionID,
 * are the way out for those reports. The manager pointer and the session's id are both given at
 * construction.
 */
#pragma once

#include "tether_export.h"

#include "IFilteredSessionManager.h"
#include "SessionID.h"

#include <QSharedPointer>

class SessionManager;

// The view of one watch: forwards each request to the shared manager with the watch's
// SessionID and re-emits only the manager's signals about that watch.
class TETHER_EXPORT FilteredSessionManager : public IFilteredSessionManager
{
    Q_OBJECT
public:
    FilteredSessionManager(const QSharedPointer<SessionManager>& manager, const SessionID& id, QObject* parent);
    ~FilteredSessionManager() override;

    QFitnessFileMap getFitnessFiles() const override;
    int getEphemerisTimeout() const override;

public slots:
    void onDeviceAdded(const DeviceDetails& aDevice) override;
    void onDeviceRemoved(const DeviceDetails& aDevice) override;
    void onReadFile(const QString& aFileID) override;
    void onWriteFile(const QString& aFileID, const QByteArray& aBytes) override;
    void onRestRequest(const QString& aUrl, const QByteArray& aRequestBytes) override;
    void onDeleteFile(const QString& aFileID) override;
    void onSetTime(int aUtcSecs) override;
    void onReboot() override;
    void onUpdateEphemeris(bool waitForUpdate) override;
    void onReadFiles() override;
    void onFormat() override;
    void onHardwareReset() override;
    void onCheckEphemeris() override;
    void onGetSettings(const SessionSettings& get) override;
    void onGetJobsProgress() override;
    void onGetDeviceInfo() override;

    // From here on the slots take reports, not requests. Each has a signal of the same meaning in
    // the base class, so a changed parameter list has to be changed there too.
    void onSessionCreated(const SessionID& aID);
    void onSessionConnected(const SessionID& aID);
    void onSessionDeviceInfo(const SessionID& aID, const FitnessDeviceInfo& aInfo);
    void onSessionFilesListed(const SessionID& aID, const QFitnessFileMap& aFileList);
    void onSessionDisconnected(const SessionID& aID);
    void onSessionFileReady(const SessionID& aID, const QString& aFileID, const QByteArray& aBytes);
    void onSessionFilesRead(const SessionID& aID);
    void onSessionStartedJobs(const SessionID& aID, size_t total);
    void onSessionFinishedJobs(const SessionID& aID, size_t total);
    void onSessionJobsProgress(const SessionID& aID, size_t aBytesDone, size_t aTotalBytes);
    void onSessionWroteFile(const SessionID& aID, const QString& aFileID);
    void onSessionRestResponse(const SessionID& aID, const QString& aUrl, const QByteArray& aResponseBytes);
    void onSessionDeletedFile(const SessionID& aID, const QString& aFileID);
    void onSessionFormatted(const SessionID& aID);
    void onSessionHardwareReset(const SessionID& aID);
    void onSessionEphemerisUpdated(const SessionID& aID);
    void onSessionGotSettings(const SessionID& aID, const SessionSettings& aGot);
    // No separate id here: the SessionError names its session in mSessionId.
    void onSessionError(const SessionError& aError);

private:
    // Takes DeviceDetails because the two device slots receive no SessionID that could be
    // compared.
    bool isMine(const DeviceDetails& device) const;

    // Shared ownership: the manager stays alive at least as long as this view holds the pointer.
    QSharedPointer<SessionManager> mSessionManager;
    SessionID mSessionId;
};
