#pragma once

#include "dialset_export.h"

#include "FitnessFile.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class ISettings;
class SessionError;

// Reads and writes one watch's settings through the watch's session view: the settings file
// 0x00850000, or "/api/1/settings" of the REST tunnel for a watch with a REST interface.
// Each ReadFromWatch() and WriteToWatch() ends with exactly one signal, always after the call
// has returned; a call made while another runs ends with WatchError().
class DIALSET_EXPORT SettingsHandler : public QObject
{
    Q_OBJECT
public:
    SettingsHandler(QSharedPointer<ISettings> settings, const QSharedPointer<IFilteredSessionManager> &session,
        QObject *parent = nullptr);
    ~SettingsHandler() override;

    static QString settingsUrl();

    // The settings stream that the service's settings sync takes: the REST watch's document
    // once it has been read; empty for any other watch.
    QByteArray GetSettingsSync() const;
    // After WatchError() from a read: the watch answered it, with a status other than OK.
    bool readRefused() const { return mReadRefused; }

public slots:
    // Read(), NoSettings() or WatchError().
    void ReadFromWatch();
    // Written(), WatchResponseError() or WatchError(). Unchanged settings are not written.
    void WriteToWatch();

signals:
    void Read();
    void NoSettings();
    void Written();
    void WatchResponseError();
    void WatchError();

private:
    enum class Step { Idle, Listing, ReadingFile, WritingFile, RestRead, RestWrite };

    void onFilesListed(const QFitnessFileMap &files);
    void onFileReady(const QString &fileId, const QByteArray &bytes);
    void onFileWritten(const QString &fileId);
    void onRestResponse(const QString &url, const QByteArray &bytes);
    void onSessionError(const SessionError &error);
    void onDisconnected();

    bool start(Step step, const char *category);
    bool isRestStep() const { return mStep == Step::RestRead || mStep == Step::RestWrite; }
    void sendRest(bool put);
    // Ends the running call; the signal follows from the event loop.
    void finish(void (SettingsHandler::*signal)());

    QSharedPointer<ISettings> mSettings;
    QSharedPointer<IFilteredSessionManager> mSession;
    Step mStep = Step::Idle;
    // The REST document has been read from the watch.
    bool mRestRead = false;
    bool mReadRefused = false;
};
