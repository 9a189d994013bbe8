/*
 * Sorts a configuration service's reply into one signal, testing the cases in order: success,
 * service unavailable with or without a retry time, then plain failure. The last is split by
 * whether the URL in use is the default one. Everything beyond the success flag is read back from
 * the sending service.
 */
#include "ProcessConfigServiceReply.h"

#include "ConfigService.h"
#include "Logger.h"
#include "RequestFailure.h"
#include "SystemConfig.h"

#include <algorithm>

namespace {

const char category[] = "ProcessConfigServiceReply::onConfigServiceReply";

QString retryTimeText(int retrySecs)
{
    // A requested wait of 120 seconds becomes 300; one of 900 stays 900.
    return RequestFailure::timeAfter(std::max(retrySecs, ProcessConfigServiceReply::kMinRetrySecs));
}

} // namespace

ProcessConfigServiceReply::ProcessConfigServiceReply(QObject *parent)
    : QObject(parent)
{ }

void ProcessConfigServiceReply::onConfigServiceReply(bool ok)
{
    // sender() is null when the slot is called directly, and the cast also gives null for another
    // class; either way no outcome is emitted.
    const ConfigService *service = qobject_cast<const ConfigService *>(sender());
    if (!service) {
        Logger::LogError(0, category, QStringLiteral("Reply not sent by a ConfigService; ignored"));
        return;
    }
    const QString url = service->getConfigUrl();

    if (ok) {
        Logger::LogInformation(category, QStringLiteral("Got ConfigService. URL: %1").arg(url));
        emit ConfigOK();
        return;
    }

    if (service->configServiceUnavailable()) {
        const int retrySecs = service->configServiceRetryTime();
        // Only a negative value means that no time was given. Zero counts as a time and is raised
        // to the minimum wait.
        if (retrySecs < 0) {
            Logger::LogInformation(category, QStringLiteral("ConfigService unavailable, no retry time. URL: %1").arg(url));
            emit ConfigUnavailable();
            return;
        }
        const QString retryAt = retryTimeText(retrySecs);
        Logger::LogInformation(
            category, QStringLiteral("ConfigService unavailable, retry at %1. URL: %2").arg(retryAt, url));
        emit ConfigUnavailableTime(retryAt);
        return;
    }

    if (url == SystemConfig::GetDefaultConfigUrl()) {
        Logger::LogInformation(category, QStringLiteral("ConfigService failed. URL: %1").arg(url));
        emit ConfigFail();
    } else {
        Logger::LogInformation(category, QStringLiteral("Non default ConfigService failed. URL: %1").arg(url));
        emit ConfigTryReset();
    }
}
