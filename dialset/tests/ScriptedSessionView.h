#pragma once

#include "IFilteredSessionManager.h"

#include <QStringList>

// A watch view that only records what it is asked; the test answers in its own time.
class ScriptedSessionView : public IFilteredSessionManager
{
    Q_OBJECT
public:
    ScriptedSessionView();
    ~ScriptedSessionView() override;

    QFitnessFileMap getFitnessFiles() const override { return QFitnessFileMap(); }
    int getEphemerisTimeout() const override { return 61; }

    void onDeviceAdded(const DeviceDetails &) override {}
    void onDeviceRemoved(const DeviceDetails &) override {}
    void onReadFile(const QString &aFileID) override { requests << "read " + aFileID; }
    void onWriteFile(const QString &aFileID, const QByteArray &aBytes) override;
    void onRestRequest(const QString &aUrl, const QByteArray &aRequestBytes) override;
    void onDeleteFile(const QString &aFileID) override { requests << "delete " + aFileID; }
    void onSetTime(int) override {}
    void onReboot() override {}
    void onUpdateEphemeris(bool) override {}
    void onReadFiles() override { requests << "list"; }
    void onFormat() override {}
    void onHardwareReset() override {}
    void onCheckEphemeris() override {}
    void onGetSettings(const SessionSettings &) override {}
    void onGetJobsProgress() override {}
    void onGetDeviceInfo() override {}

    // Emits a file list holding these ids.
    void list(const QStringList &ids);
    // Emits a tunnel answer to `url`: one response with `status` and, when given, a settings
    // document.
    void answerRest(const QString &url, int status, const QByteArray &settingsDocument = QByteArray());
    void fail(int code, const QString &file);

    QStringList requests;
    QByteArray lastWrite;
    QByteArray lastRestRequest;
};
