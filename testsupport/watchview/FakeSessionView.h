#pragma once

#include "IFilteredSessionManager.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// A watch view for tests. It records every request in order ("list", "read 0x00910003",
// "write 0x00850000", "delete 0x00f20000", "rest /api/1/settings", "format", "deviceinfo",
// "settings", "settime <secs>", "reboot", "ephemeris wait", "ephemeris no wait", "hwreset")
// and answers as the test scripts it:
//  - Answering::Never (the default): nothing comes back; the test answers with deliver(),
//    confirmWrite(), fail(), list(), unplug() ... or by emitting the signals itself.
//  - Answering::Queued: it answers like a watch holding `files` and `contents`, with
//    `deviceInfo`, and `battery` and `watchTime` for what a settings request asks, each answer
//    on a later event-loop turn, as the real view's queued delivery does. A read of a file
//    it does not hold fails with code 4, a delete with code 6.
//  - Answering::AtOnce: the same answers, emitted inside the request call.
// Per request kind and file id (an empty id means every id), failRequests() turns the answer
// into a session error, holdRequests() keeps it back for the test to give, and
// repeatAnswers() delivers it more than once.
class FakeSessionView : public IFilteredSessionManager
{
    Q_OBJECT
public:
    enum class Answering { Never, Queued, AtOnce };
    enum class Request { List, Read, Write, Delete, Rest, Format, DeviceInfo, Settings, SetTime, Reboot, HardwareReset };

    explicit FakeSessionView(QObject* parent = nullptr);
    ~FakeSessionView() override;

    QFitnessFileMap getFitnessFiles() const override { return files; }
    int getEphemerisTimeout() const override { return ephemerisTimeout; }

    void onDeviceAdded(const DeviceDetails&) override {}
    void onDeviceRemoved(const DeviceDetails&) override {}
    void onReadFile(const QString& aFileID) override;
    void onWriteFile(const QString& aFileID, const QByteArray& aBytes) override;
    void onRestRequest(const QString& aUrl, const QByteArray& aRequestBytes) override;
    void onDeleteFile(const QString& aFileID) override;
    // Recorded; the watch's clock and a reboot bring no answer.
    void onSetTime(int aUtcSecs) override;
    void onReboot() override;
    // Recorded; the test answers with ephemerisUpdated() or fail().
    void onUpdateEphemeris(bool waitForUpdate) override;
    void onReadFiles() override;
    void onFormat() override;
    // Answered, when answering, with sessionHardwareReset().
    void onHardwareReset() override;
    void onCheckEphemeris() override {}
    void onGetSettings(const SessionSettings& get) override;
    void onGetJobsProgress() override {}
    void onGetDeviceInfo() override;

    // The watch's contents.
    // Replaces the file table with these ids, each of `size` bytes, without contents.
    void setFiles(const QStringList& ids, quint64 size = 100);
    // Adds a file with its bytes to the table and the contents.
    void putFile(const QString& id, const QByteArray& bytes);

    // Scripting, for one kind of request and one file id (or URL); an empty id means all.
    void setAnswering(Answering answering) { mAnswering = answering; }
    void failRequests(Request kind, int code, const QString& id = QString());
    void holdRequests(Request kind, const QString& id = QString());
    void repeatAnswers(Request kind, const QString& id, int times);
    // The answer a tunnel request to `url` gets while answering.
    void answerRestWith(const QString& url, const QByteArray& response) { mRestAnswers.insert(url, response); }

    // Answers given by the test itself, at once.
    // Replaces the file table with these ids (10 bytes each) and announces it.
    void list(const QStringList& ids);
    void announceFiles() { emit sessionFilesListed(files); }
    void deliver(const QString& id, const QByteArray& bytes) { emit sessionFileReady(id, bytes); }
    void confirmWrite(const QString& id) { emit sessionWroteFile(id); }
    void confirmDelete(const QString& id) { emit sessionDeletedFile(id); }
    void ephemerisUpdated() { emit sessionEphemerisUpdated(); }
    void answerRest(const QString& url, const QByteArray& response) { emit sessionRestResponse(url, response); }
    void answerDeviceInfo() { emit sessionDeviceInfo(deviceInfo); }
    void answerDeviceInfo(const FitnessDeviceInfo& info) { emit sessionDeviceInfo(info); }
    // The settings request filled in as the watch would: battery and time where asked for.
    void answerSettings(const SessionSettings& asked) { emit sessionGotSettings(filled(asked)); }
    void fail(int code, const QString& file, const QString& info = QStringLiteral("scripted"));
    void unplug() { emit sessionDisconnected(); }
    void confirmHardwareReset() { emit sessionHardwareReset(); }

    // How many connections a session signal has, e.g. SIGNAL(sessionFileReady(QString,QByteArray)).
    int receiversOf(const char* signal) const { return receivers(signal); }

    // The ids (or URLs) of the requests of one kind, in order.
    QStringList requestsOf(Request kind) const;
    SessionError errorFor(int code, const QString& file, const QString& info) const;

    QFitnessFileMap files;
    QMap<QString, QByteArray> contents;
    FitnessDeviceInfo deviceInfo { L"SYSTEST-1" };
    struct Battery
    {
        int percent = 100;
        bool charging = false;
        bool error = false;
    } battery;
    // Seconds since 1970 (UTC).
    int watchTime = 0;
    // Seconds, as the session layer answers unless a test shortens it.
    int ephemerisTimeout = 61;
    QStringList requests;
    QByteArray lastWrite;
    QByteArray lastRestRequest;
    SessionSettings lastSettingsRequest;

private:
    struct Script
    {
        int failCode = 0;
        bool hold = false;
        int times = 1;
    };

    Script scriptFor(Request kind, const QString& id) const;
    SessionSettings filled(const SessionSettings& asked) const;
    void request(Request kind, const QString& id, const QByteArray& bytes = QByteArray(),
        const SessionSettings& asked = SessionSettings());
    void answer(Request kind, const QString& id, const QByteArray& bytes, const SessionSettings& asked,
        const Script& script);

    Answering mAnswering = Answering::Never;
    QHash<QPair<int, QString>, Script> mScripts;
    QMap<QString, QByteArray> mRestAnswers;
};
