/*
 * Sends usage data once per entry and ends with done(), whether the data went out, failed or was
 * not sent at all. onEntry holds the sender and service until releaseSender lets them go.
 */
#include "UploadUsageDataState.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "Logger.h"
#include "Preferences.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "UsageDataSender.h"
#include "WatchData.h"

UploadUsageDataState::UploadUsageDataState(const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_watchData(watchData)
{ }

UploadUsageDataState::~UploadUsageDataState()
{
    releaseSender();
}

void UploadUsageDataState::onEntry(QEvent *event)
{
    const char category[] = "UploadUsageDataState::onEntry";
    HandlerState::onEntry(event);
    if (!Util::assertNotNull(category, m_watchData)) {
        // Called directly, as the result is ignored, so done() is emitted while onEntry is still
        // running.
        onUsageDataSent(0);
        return;
    }
    if (m_watchData->getDeclinedRegistration()) {
        onUsageDataSent(0);
        return;
    }
    setProgress(0, true);
    const QSharedPointer<ConfigService> service = m_watchData->getConfigService().toStrongRef();
    const QSharedPointer<Preferences> preferences = m_watchData->getPreferences().toStrongRef();
    const QSharedPointer<FitnessDeviceInfo> info = m_watchData->getFitnessDeviceInfo().toStrongRef();
    // Usage data never stops the road: without what it needs, the state moves on.
    if (!Util::assertNotNull(category, service) || !Util::assertNotNull(category, preferences)
        || !Util::assertNotNull(category, info)) {
        onUsageDataSent(0);
        return;
    }
    releaseSender();
    m_service = service;
    // deleteLater matters because done() may lead to onExit, and so to releaseSender, while the
    // sender is still emitting dataSent. Deleting it at once would destroy it inside its own
    // signal.
    m_sender.reset(new UsageDataSender(nullptr), &QObject::deleteLater);
    connect(m_sender.data(), &UsageDataSender::dataSent, this, &UploadUsageDataState::onUsageDataSent);
    m_sender->Send(service.data(), SystemConfig::ApplicationVersion(), *preferences, *info, false);
}

void UploadUsageDataState::onExit(QEvent *event)
{
    releaseSender();
    HandlerState::onExit(event);
}

void UploadUsageDataState::onUsageDataSent(int result)
{
    Q_UNUSED(result)
    setProgress(100);
    emit done();
}

void UploadUsageDataState::releaseSender()
{
    if (!m_sender)
        return;
    // Cut off first, so a late answer cannot emit done() for a state already left.
    m_sender->disconnect(this);
    m_sender.reset();
    m_service.reset();
}
