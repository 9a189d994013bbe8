#pragma once

#include "HandlerConnector.h"
#include "hearth_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QSharedPointer>
#include <QString>

class FitnessDeviceInfo;
class IDeviceHandler;
class MusicController;
class MusicManager;
class Preferences;

// The connector of one watch handler: the watch's whole sync road on one progress bar,
// narrowed by watch family; the watch's identity, preferences and configuration on its
// status; the window's commands as the handler's signals; and, for a music watch, the music
// page's model and controller wired to the watch's music manager.
class HEARTH_EXPORT WatchHandlerConnector : public HandlerConnector
{
    Q_OBJECT

public:
    using Signal = void (IDeviceHandler::*)();

    WatchHandlerConnector(IDeviceHandler *handler, const QString &id,
        const QSharedPointer<SettingsController> &settingsController);
    ~WatchHandlerConnector() override;

    void setWatchDeviceInfo(const FitnessDeviceInfo &info);
    void setWatchPrefsInfo(const Preferences &prefs);
    void setWatchConfigInfo(const QMap<QString, QString> &supportLinks, const QString &homePageUrl);
    void setFirmwareUpdateAvailable(bool available);
    // What the resting pages tell besides charging: files of the watch waiting to be sent, and
    // what the visit left undone or changed (RestingText).
    void setWaitingUploads(int count);
    void noteOutcome(WatchStatus::Outcome outcome, const QString &detail = QString(), int count = 0);
    void clearOutcome(WatchStatus::Outcome outcome);
    void clearOutcomes();
    // When the retry whose pages follow began; invalid when none runs.
    void setRetriedAt(const QDateTime &when);
    // The model and controller are made at the first call and kept; each call wires the
    // given manager to that controller afresh.
    void setMusic(const QSharedPointer<MusicManager> &manager, QSharedPointer<FitnessDeviceInfo const> info);

    const QMap<WatchStatus::Command, Signal> &getCommands() const { return m_commands; }
    QSharedPointer<MusicController> getMusicController() const { return m_musicController; }

public slots:
    void onUIAction(WatchStatus::Command command);
    void onSetWatchName(QString name);
    void onSetRegistrationURL(QString url);
    void onInformationResponse(QJsonObject response);

signals:
    // Emitted by the watch handler when its music page may be shown.
    void showMusicPage();

private:
    void updateProgressStages(const FitnessDeviceInfo &info);

    IDeviceHandler *m_handler;
    QMap<WatchStatus::Command, Signal> m_commands;
    QSharedPointer<MusicController> m_musicController;
};
