/*
 * Sets out the slots through which a user asks something of one watch and the signals that answer.
 * The slots return nothing and outcomes come as signals, so a user should connect to these before
 * sending a request. The two getters differ: they hand back their value directly.
 */
#pragma once

#include "tether_export.h"

#include "DeviceDetails.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFile.h"
#include "SessionError.h"
#include "SessionSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>

// One watch's view of the session manager: its requests and results without the SessionID.
// Every watch operation of the application goes through such a view.
class TETHER_EXPORT IFilteredSessionManager : public QObject
{
    Q_OBJECT
public:
    // Qt's usual ownership applies: a non-null parent deletes this object along with itself.
    explicit IFilteredSessionManager(QObject* parent);
    ~IFilteredSessionManager() override;

    // Returned by value, so the caller's map does not follow later changes of the file list.
    virtual QFitnessFileMap getFitnessFiles() const = 0;
    // Expected duration of an ephemeris update, in seconds.
    virtual int getEphemerisTimeout() const = 0;

public slots:
    virtual void onDeviceAdded(const DeviceDetails& aDevice) = 0;
    virtual void onDeviceRemoved(const DeviceDetails& aDevice) = 0;
    virtual void onReadFile(const QString& aFileID) = 0;
    virtual void onWriteFile(const QString& aFileID, const QByteArray& aBytes) = 0;
    virtual void onRestRequest(const QString& aUrl, const QByteArray& aRequestBytes) = 0;
    virtual void onDeleteFile(const QString& aFileID) = 0;
    virtual void onSetTime(int aUtcSecs) = 0;
    virtual void onReboot() = 0;
    virtual void onUpdateEphemeris(bool waitForUpdate) = 0;
    virtual void onReadFiles() = 0;
    virtual void onFormat() = 0;
    virtual void onHardwareReset() = 0;
    virtual void onCheckEphemeris() = 0;
    virtual void onGetSettings(const SessionSettings& get) = 0;
    virtual void onGetJobsProgress() = 0;
    virtual void onGetDeviceInfo() = 0;

signals:
    void sessionCreated();
    void sessionConnected();
    void sessionDeviceInfo(const FitnessDeviceInfo& aInfo);
    void sessionFilesListed(const QFitnessFileMap& aFileList);
    void sessionDisconnected();
    void sessionFileReady(const QString& aFileID, const QByteArray& aBytes);
    void sessionFilesRead();
    void sessionStartedJobs(size_t total);
    void sessionFinishedJobs(size_t total);
    // Both figures are bytes with the same type, so swapping done and total would compile
    // unnoticed.
    void sessionJobsProgress(size_t aBytesDone, size_t aTotalBytes);
    void sessionWroteFile(const QString& aFileID);
    void sessionRestResponse(const QString& aUrl, const QByteArray& aResponseBytes);
    void sessionDeletedFile(const QString& aFileID);
    void sessionFormatted();
    void sessionHardwareReset();
    void sessionEphemerisUpdated();
    void sessionGotSettings(const SessionSettings& aGot);
    // The error still names its session, in mSessionId, and its isMinor tells the minor codes from
    // the others.
    void sessionError(const SessionError& aError);
};
