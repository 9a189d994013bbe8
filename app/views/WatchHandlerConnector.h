#pragma once

#include "HandlerErrors.h"
#include "hearth_export.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class FitnessDeviceInfo;
class IDeviceHandler;
class MusicManager;
class Preferences;
class SettingsController;
class WatchStatus;

// Ties one watch handler to its WatchStatus. Stand-in until the connector itself lands: it
// owns the status with the handler's id and the error and configuration details the handler
// passes; the tag table that maps states to pages and progress is the connector's own.
class HEARTH_EXPORT WatchHandlerConnector : public QObject
{
    Q_OBJECT

public:
    WatchHandlerConnector(IDeviceHandler *handler, const QString &id,
        const QSharedPointer<SettingsController> &settingsController);
    ~WatchHandlerConnector() override;

    QSharedPointer<WatchStatus> getStatus() const;

    void setState(int tag, int percent);
    void setProgress(int tag, int percent);
    void setError(HandlerErrors::Type type, const QString &detail);
    void setErrorInfoURL(const QString &url);
    void setServerFlags(const QString &environment, const QString &program, const QString &envValue);

    void setWatchDeviceInfo(const FitnessDeviceInfo &info);
    void setWatchPrefsInfo(const Preferences &prefs);
    void setWatchConfigInfo(const QMap<QString, QString> &supportLinks, const QString &homePageUrl);
    void setFirmwareUpdateAvailable(bool available);
    void setMusic(const QSharedPointer<MusicManager> &manager, QSharedPointer<FitnessDeviceInfo const> info);

signals:
    void showMusicPage();

private:
    QSharedPointer<WatchStatus> m_status;
    QSharedPointer<SettingsController> m_settingsController;
    IDeviceHandler *m_handler;
};
