/*
 * Runs one fetch of the update description at a time and turns its outcome into one report.
 * checkOrvaneUpdate() notes the service and the running version, doCheck() clears the result and
 * sends the request, and onConfigReply() parses the body or reports the failed fetch. These paths
 * end in finished(), which sets the validity, frees the checker and emits; cancel() is the way out
 * without a report.
 */
#include "OrvaneUpdateChecker.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "ErrorSignaller.h"
#include "Logger.h"
#include "OrvaneUpdateDescription.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"

#include <QUrl>

int OrvaneUpdateChecker::sRetryCount = 3;
int OrvaneUpdateChecker::sTimeoutSecs = 20;

namespace {

// Error-report kinds of a failed fetch.
constexpr int kTimeoutReport = 35;
constexpr int kTlsReport = 26;
constexpr int kNetworkReport = 17;

} // namespace

OrvaneUpdateChecker::OrvaneUpdateChecker(QObject *parent) : QObject(parent) { }

OrvaneUpdateChecker::~OrvaneUpdateChecker() = default;

void OrvaneUpdateChecker::setNumNetworkRetries(int count)
{
    sRetryCount = count;
}

void OrvaneUpdateChecker::setTimeoutSeconds(int secs)
{
    sTimeoutSecs = secs;
}

int OrvaneUpdateChecker::getNumNetworkRetries()
{
    return sRetryCount;
}

int OrvaneUpdateChecker::getTimeoutSeconds()
{
    return sTimeoutSecs;
}

void OrvaneUpdateChecker::checkOrvaneUpdate(ConfigService *configService)
{
    const char *category = "OrvaneUpdateChecker::checkOrvaneUpdate";
    Logger::LogInformation(category,
        QStringLiteral("Current version %1").arg(configService ? configService->getCurOrvaneVersion() : QString()));
    // A refused call leaves the service and the version of the running check as they were.
    if (mChecking) {
        Logger::LogInformation(category, QStringLiteral("Update check already in progress"));
        return;
    }
    mChecking = true;
    mConfigService = configService;
    mCurrentVersion = configService ? configService->getCurOrvaneVersion() : QString();
    doCheck();
}

void OrvaneUpdateChecker::cancel()
{
    if (!mRequest.get())
        return;
    // Disconnected first, so that a reply signal set off by the abort cannot reach onConfigReply()
    // and end the check with a report.
    mRequest.get()->disconnect(this);
    mRequest.get()->abort();
    mRequest.finished();
    mChecking = false;
}

QString OrvaneUpdateChecker::serviceUrl() const
{
    return mConfigService ? mConfigService->getServiceUrl(CSKey::orvane_software) : QString();
}

void OrvaneUpdateChecker::doCheck()
{
    const char *category = "OrvaneUpdateChecker::doCheck";
    mInfo.clear();
    mInfo.currentVersion = mCurrentVersion;
    // On this path the report goes out before checkOrvaneUpdate() returns, so its receiver has to
    // be connected beforehand.
    if (!mConfigService) {
        Logger::LogError(0, category, QStringLiteral("No configuration service"));
        finished(false);
        return;
    }
    if (mConfigService->isChecking())
        Logger::LogInformation(category, QStringLiteral("WARNING! ConfigService is updating"));
    const QString url = QUrl(serviceUrl()).toString();
    Logger::LogInformation(category, QStringLiteral("Request update config: %1").arg(url));
    auto *request = new DownloadRequest(mConfigService, url, sRetryCount, sTimeoutSecs, QString(), QString(), false);
    mRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &OrvaneUpdateChecker::onConfigReply);
}

void OrvaneUpdateChecker::onConfigReply()
{
    const char *category = "OrvaneUpdateChecker::onConfigReply";
    Logger::LogInformation(category, QString());
    // Only the request now held may end the check; a late signal from an earlier one is dropped.
    if (!mRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        return;
    }
    const QString muid = mConfigService ? mConfigService->getMUID() : QString();
    const QPointer<INetworkReply> reply = mRequest.get()->getReply();
    // A missing reply object is treated as a timeout. mChecking stays set until finished(), so a
    // slot of uploadError that asks for a new check is refused.
    if (!reply) {
        Logger::LogInformation(category, QStringLiteral("Request timedout"));
        emit uploadError(QStringLiteral("Request timedout"));
        emit ErrorSignaller::instance().errorReport(
            muid, kTimeoutReport, QString(), RequestFailure::timedOut());
        mRequest.finished();
        finished(false);
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        // The report and the failure come from the request, so mRequest.finished() waits until
        // both have been passed on.
        const QString report = mRequest.get()->getErrorReport();
        Logger::LogInformation(category, report);
        emit ErrorSignaller::instance().errorReport(muid,
            ErrorSignaller::failureType(error, kTlsReport, kNetworkReport), report,
            mRequest.get()->getFailure());
        emit uploadError(QStringLiteral("Upload error = %1").arg(int(error)));
        mRequest.finished();
        finished(false);
        return;
    }
    const QByteArray body = reply->readAll();
    // Released before the report: a slot of it may start the next check.
    mRequest.finished();
    // The legacy format is tried only when the first parser found no installer for this system. A
    // parser that fails leaves mInfo as doCheck() set it, so the second starts from the same state
    // and a double failure reports just the current version.
    finished(parseConfig(body) || parseLegacyConfig(body));
}

// Judges against the version noted by the last accepted check, which is empty before the first
// one.
bool OrvaneUpdateChecker::parseConfig(const QByteArray &xml)
{
    return OrvaneUpdateDescription::parseConfig(xml, mCurrentVersion, serviceUrl(), mInfo);
}

bool OrvaneUpdateChecker::parseLegacyConfig(const QByteArray &xml)
{
    return OrvaneUpdateDescription::parseLegacyConfig(xml, mCurrentVersion, serviceUrl(), mInfo);
}

void OrvaneUpdateChecker::finished(bool ok)
{
    mInfo.valid = ok;
    // Cleared before the signal, so that a slot may start the next check at once. The signal takes
    // mInfo by value, so the clearing done by that check does not alter the report being
    // delivered.
    mChecking = false;
    emit orvaneUpdateCheck(mInfo);
}
