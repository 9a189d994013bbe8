/*
 * Fetches the firmware description from the web service, compares its version with the watch's and
 * emits the outcome. checkFirmwareConfig() stores the service and the device, doCheck() sends the
 * request, onFirmwareConfigReply() separates time-outs and network errors from a usable body, and
 * parseFirmwareConfig() fills mInfo from that body. Success and failure alike end in finished(),
 * which frees the checker for the next check.
 */
#include "FirmwareChecker.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "ErrorSignaller.h"
#include "FirmwareDescription.h"
#include "Logger.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "Time.h"
#include "VersionChecker.h"

#include <QNetworkReply>

// Shared by all checkers and read when a request is built, so a change leaves a running request as
// it is.
int FirmwareChecker::sRetryCount = 3;
int FirmwareChecker::sTimeoutSecs = 300;

namespace {

// Error-report kinds of a check.
constexpr int kBadDescription = 4;
constexpr int kNetworkError = 11;
constexpr int kTlsError = 21;
constexpr int kNoReply = 29;

} // namespace

FirmwareChecker::FirmwareChecker(QObject* parent)
    : QObject(parent)
{
}

FirmwareChecker::~FirmwareChecker() = default;

void FirmwareChecker::setTimeoutSeconds(int secs)
{
    sTimeoutSecs = secs;
}

void FirmwareChecker::setNumNetworkRetries(int count)
{
    sRetryCount = count;
}

void FirmwareChecker::checkFirmwareConfig(const QSharedPointer<ConfigService>& service, const FitnessDeviceInfo& info)
{
    // A second call is dropped, not queued. Replacing mDeviceInfo during a check would compare the
    // pending answer with another watch.
    if (mChecking) {
        Logger::LogInformation("FirmwareChecker::checkFirmwareConfig", QStringLiteral("Firmware check already in progress"));
        return;
    }
    mChecking = true;
    mConfigService = service;
    mDeviceInfo = info;
    doCheck();
}

void FirmwareChecker::doCheck()
{
    const char category[] = "FirmwareChecker::doCheck";
    // Wipes the previous check's answer, its busy time included, so a failure cannot carry old
    // values along.
    mInfo.clear();
    if (!mConfigService) {
        Logger::LogError(0, category, QStringLiteral("No ConfigService"));
        // This path emits firmwareCheck before checkFirmwareConfig() has returned, so a directly
        // connected receiver runs inside that call.
        finished(false);
        return;
    }
    const QString url = mConfigService->getServiceUrl(QLatin1String(CSKey::firmware));
    Logger::LogInformation(category, QStringLiteral("Request firmware config: %1").arg(url));
    auto* request = new DownloadRequest(mConfigService.data(), url, sRetryCount, sTimeoutSecs, QString(), QString(), true);
    mRequest.init(request);
    connect(request, &INetworkRequest::reply, this, &FirmwareChecker::onFirmwareConfigReply);
}

void FirmwareChecker::onFirmwareConfigReply()
{
    const char category[] = "FirmwareChecker::onFirmwareConfigReply";
    // A signal from any other sender is logged and dropped without ending the check, which goes on
    // waiting for its own request.
    if (!mRequest.isRequest(sender())) {
        Logger::LogError(0, category, QStringLiteral("Unknown response received"));
        return;
    }
    // The request is released before the result goes out: a receiver may start the next check,
    // whose request must not be the one released here.
    const QPointer<INetworkReply> reply = mRequest.get()->getReply();
    // No reply object means there is neither an error code nor a body to read, so this case is
    // handled first and treated as a time-out.
    if (!reply) {
        mRequest.finished();
        Logger::LogInformation(category, QStringLiteral("Request timedout"));
        emit uploadError(QStringLiteral("Request timedout"));
        report(kNoReply, QString(), RequestFailure::timedOut());
        finished(false);
        return;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        // The report text and the failure are copied out while the request is still held, because
        // both are needed after its release.
        const QString errorReport = mRequest.get()->getErrorReport();
        const RequestFailure failure = mRequest.get()->getFailure();
        // A busy service's time comes with the answer (or held the request back): the next
        // check waits for it.
        if (failure.busyUntilSecs() > 0)
            mInfo.busyUntilSecs = failure.busyUntilSecs();
        mRequest.finished();
        Logger::LogInformation(category, errorReport);
        report(ErrorSignaller::failureType(error, kTlsError, kNetworkError), errorReport, failure);
        emit uploadError(QStringLiteral("Upload error = %1").arg(int(error)));
        finished(false);
        return;
    }
    // The body is taken before the release, and parsing comes after it because parsing ends by
    // emitting firmwareCheck.
    const QByteArray body = reply->readAll();
    mRequest.finished();
    parseFirmwareConfig(body);
}

void FirmwareChecker::parseFirmwareConfig(const QByteArray& body)
{
    const char category[] = "FirmwareChecker::parseFirmwareConfig";
    const QString contents = QString::fromUtf8(body);
    // A watch in recovery mode is compared as "0.0.0", which lies below a published version such
    // as 1.4.2, whatever version the watch itself reports.
    const QString currentVersion = mDeviceInfo.inRecoveryMode()
        ? QStringLiteral("0.0.0")
        : QString::fromStdString(mDeviceInfo.getSwVersion());

    FirmwareDescription description;
    QString parseError;
    if (!FirmwareDescription::read(body, &description, &parseError)) {
        Logger::LogError(0, category, QStringLiteral("Error: %1 Contents: %2").arg(parseError, contents));
        report(kBadDescription, contents, RequestFailure::unreadableAnswer());
        finished(false);
        return;
    }

    const QString latest = description.latestVersion();
    Logger::LogInformation(category, QStringLiteral("Watch FW: %1 Latest FW: %2").arg(currentVersion, latest));
    // A missing part shows up here: without a Minor, 5 and 12 join to "5..12", which is refused
    // before the version comparison sees it.
    if (!FirmwareDescription::isWellFormedVersion(latest)) {
        Logger::LogError(0, category, QStringLiteral("FW Version incorrect format: %1").arg(latest));
        report(kBadDescription, contents, RequestFailure::unreadableAnswer());
        finished(false);
        return;
    }
    // The fields are filled step by step from here on. If the URL list later proves empty they
    // stay set, but valid is false and they must not be used.
    mInfo.currentVersion = currentVersion;
    mInfo.latestVersion = latest;
    // Only the exact text "yes" counts; "Yes" or a value with spaces around it reads as not
    // critical.
    mInfo.critical = description.hasCritical && description.critical == QLatin1String("yes");
    mInfo.updateAvailable = VersionChecker::isOlder(currentVersion, latest);
    Logger::LogInformation(category,
        mInfo.updateAvailable ? QStringLiteral("Firmware update available") : QStringLiteral("No firmware update available"));

    const QString base = FirmwareDescription::folderOf(mConfigService->getServiceUrl(QLatin1String(CSKey::firmware)));
    if (description.hasBle) {
        bool isNumber = false;
        // A missing, negative or non-decimal version becomes 0, which then asks for a BLE update
        // unless the watch reports 0 too.
        unsigned int version = description.bleVersion.toUInt(&isNumber, 10);
        if (!isNumber)
            version = 0;
        mInfo.bleUpdateRequired = isBLEUpdateRequired(version);
        mInfo.bleUrl = base + description.bleUrl;
        Logger::LogInformation(category, QStringLiteral("BLE url: %1 (%2)")
                                             .arg(mInfo.bleUrl,
                                                 mInfo.bleUpdateRequired ? QStringLiteral("NEED") : QStringLiteral("UP TO DATE")));
    } else {
        Logger::LogInformation(category, QStringLiteral("BLE field not in config file"));
    }

    Logger::LogInformation(category, QStringLiteral("%1 firmware urls").arg(description.urls.size()));
    // A description without any URL element fails the whole check, even when its version is well
    // formed and a BLE URL was found.
    if (description.urls.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("No firmware URLs in config: %1").arg(contents));
        report(kBadDescription, contents, RequestFailure::unreadableAnswer());
        finished(false);
        return;
    }
    // Paths are joined to the folder by plain concatenation, which works because folderOf()
    // returns text ending in "/".
    for (const QString& path : qAsConst(description.urls))
        mInfo.urls.append(base + path);
    finished(true);
}

bool FirmwareChecker::isBLEUpdateRequired(unsigned int latestBle) const
{
    const char category[] = "FirmwareChecker::isBLEUpdateRequired";
    Logger::LogInformation(category, QStringLiteral("Current BLE ver = %1").arg(mDeviceInfo.getBLEVersion()));
    Logger::LogInformation(category, QStringLiteral("Latest BLE ver = %1").arg(latestBle));
    // Any difference counts: the service may also take a watch back to an older BLE firmware.
    return latestBle != mDeviceInfo.getBLEVersion();
}

void FirmwareChecker::finished(bool ok)
{
    // The state is settled before the signal goes out, so a receiver can start the next check from
    // its slot without being refused.
    mInfo.valid = ok;
    mChecking = false;
    emit firmwareCheck(mInfo);
}

void FirmwareChecker::report(int type, const QString &details, const RequestFailure &shown) const
{
    // Without a service the report still goes out, with an empty id.
    const QString muid = mConfigService ? mConfigService->getMUID() : QString();
    emit ErrorSignaller::instance().errorReport(muid, type, details, shown);
}
