#include "WatchHandlerConnector.h"

#include "FitnessDeviceInfo.h"
#include "IDeviceHandler.h"
#include "MusicManager.h"
#include "Preferences.h"
#include "SettingsController.h"
#include "WatchStatus.h"

WatchHandlerConnector::WatchHandlerConnector(
    IDeviceHandler *handler, const QString &id, const QSharedPointer<SettingsController> &settingsController)
    : m_status(new WatchStatus)
    , m_settingsController(settingsController)
    , m_handler(handler)
{
    m_status->setMuID(id);
    connect(this, &WatchHandlerConnector::showMusicPage, m_status.data(), &WatchStatus::showMusicPage);
}

WatchHandlerConnector::~WatchHandlerConnector() = default;

QSharedPointer<WatchStatus> WatchHandlerConnector::getStatus() const
{
    return m_status;
}

void WatchHandlerConnector::setState(int, int) { }

void WatchHandlerConnector::setProgress(int, int) { }

void WatchHandlerConnector::setError(HandlerErrors::Type type, const QString &detail)
{
    m_status->setError(type, detail);
}

void WatchHandlerConnector::setErrorInfoURL(const QString &url)
{
    m_status->setErrorInfoURL(url);
}

void WatchHandlerConnector::setServerFlags(const QString &, const QString &, const QString &) { }

void WatchHandlerConnector::setWatchDeviceInfo(const FitnessDeviceInfo &) { }

void WatchHandlerConnector::setWatchPrefsInfo(const Preferences &) { }

void WatchHandlerConnector::setWatchConfigInfo(
    const QMap<QString, QString> &supportLinks, const QString &homePageUrl)
{
    m_status->setSupportLinks(supportLinks);
    m_status->setUserHomePageURL(homePageUrl);
}

void WatchHandlerConnector::setFirmwareUpdateAvailable(bool available)
{
    m_status->setFirmwareUpdateAvailable(available);
}

void WatchHandlerConnector::setMusic(
    const QSharedPointer<MusicManager> &, QSharedPointer<FitnessDeviceInfo const>)
{ }
