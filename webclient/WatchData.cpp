/*
 * Keeps one watch's seeded data and creates its ConfigService lazily from it. Seeding stores a
 * copy, logs a MUID that differs from the bundle's and drops the service, since that was built
 * from the earlier data; the next getConfigService() builds a new one once both seeds exist.
 * holdService() and dropService() keep the signal connection in step with the pointer, so
 * configured() follows the service now held.
 */
#include "WatchData.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "Locales.h"
#include "Logger.h"
#include "NetworkProxyFactoryOrvane.h"
#include "Preferences.h"
#include "SystemConfig.h"

WatchData::WatchData(const QString &muid, QObject *parent)
    : QObject(parent)
    , mMUID(muid)
{
}

// The QObject base is built fresh, without the other's parent or connections.
WatchData::WatchData(const WatchData &other)
    : QObject()
{
    copyFrom(other);
}

WatchData &WatchData::operator=(const WatchData &other)
{
    // copyFrom() empties this object before it reads the other, so a self-assignment would lose
    // the data.
    if (this != &other)
        copyFrom(other);
    return *this;
}

WatchData::~WatchData() = default;

void WatchData::copyFrom(const WatchData &other)
{
    mFitnessDeviceInfo.reset();
    mPreferences.reset();
    dropService();
    mUploadRequests.clear();

    mMUID = other.mMUID;
    mSendAnonymousData = other.mSendAnonymousData;
    if (other.mFitnessDeviceInfo)
        mFitnessDeviceInfo.reset(new FitnessDeviceInfo(*other.mFitnessDeviceInfo));
    if (other.mPreferences)
        mPreferences = QSharedPointer<Preferences>(new Preferences(*other.mPreferences), &QObject::deleteLater);
    // holdService() connects the clone to this object; the other's connection stays with its own
    // service.
    if (other.mConfigService)
        holdService(new ConfigService(*other.mConfigService, nullptr));
}

bool WatchData::getDeclinedRegistration() const
{
    return mPreferences && mPreferences->GetDeclinedRegistration();
}

QWeakPointer<ConfigService> WatchData::getConfigService()
{
    if (!mFitnessDeviceInfo || !mPreferences) {
        Logger::LogError(0, "WatchData::getConfigService()",
            QStringLiteral("The device info and preferences have not been seeded yet."));
        return {};
    }
    if (!mConfigService) {
        const ConfigService::Params params(SystemConfig::ApplicationVersion(), *mFitnessDeviceInfo,
            Locales::instance().getLocale(), ConfigService::getEphemerisDays());
        holdService(new ConfigService(params, new NetworkProxyFactoryOrvane()));
    }
    return mConfigService;
}

bool WatchData::isConfigured() const
{
    return mConfigService && mConfigService->isConfigured();
}

bool WatchData::assertConfigured(const QString &caller, const QSharedPointer<WatchData> &data)
{
    if (data && data->isConfigured())
        return true;
    Logger::LogError(0, caller.toUtf8().constData(), QStringLiteral("Watch data object null or not configured."));
    return false;
}

void WatchData::seedFitnessDeviceInfo(const FitnessDeviceInfo &info)
{
    mFitnessDeviceInfo.reset(new FitnessDeviceInfo(info));
    // A mismatch is only logged: the new information is already stored by then, and mMUID stays as
    // it is.
    checkMUID(QString::fromStdWString(info.getMUID()), "WatchData::seedFitnessDeviceInfo");
    dropService();
}

void WatchData::seedPreferences(const Preferences &prefs)
{
    mPreferences = QSharedPointer<Preferences>(new Preferences(prefs), &QObject::deleteLater);
    checkMUID(prefs.getMUID(), "WatchData::seedPreferences");
    dropService();
}

void WatchData::addUploadRequest(QString fileId, bool deleteAfterUpload)
{
    Logger::LogInformation("WatchData::addUploadRequest",
        QStringLiteral("File: %1 (%2)").arg(fileId, deleteAfterUpload ? QStringLiteral("DELETE") : QStringLiteral("KEEP")));
    mUploadRequests.append(UploadRequest(fileId, deleteAfterUpload));
}

QString WatchData::shortSummaryString() const
{
    return QStringLiteral("MUID : %1, Config URL %2")
        .arg(mMUID, isConfigured() ? mConfigService->getConfigUrl() : QStringLiteral("Not Configured"));
}

void WatchData::onConfigServiceReply()
{
    // The reply signal alone does not mean success, so the service's state is asked before
    // configured() goes out.
    if (isConfigured())
        emit configured();
}

void WatchData::holdService(ConfigService *service)
{
    // deleteLater leaves the deletion to the event loop, so a service released from within a
    // handler of its own signal is not destroyed while it is still emitting.
    mConfigService = QSharedPointer<ConfigService>(service, &QObject::deleteLater);
    connect(service, &ConfigService::configServiceReply, this, &WatchData::onConfigServiceReply);
}

void WatchData::dropService()
{
    // A caller may still hold the old service and finish its fetch: that reply is no longer
    // this bundle's.
    if (mConfigService)
        disconnect(mConfigService.data(), nullptr, this, nullptr);
    mConfigService.reset();
}

void WatchData::checkMUID(const QString &seeded, const char *origin) const
{
    if (seeded != mMUID)
        Logger::LogError(0, origin, QStringLiteral("Unexpected uid: %1!=%2").arg(seeded, mMUID));
}
