/*
 * Builds an upload name from facts about the device, the application and the file, posts the bytes
 * under it and turns the end of the POST into a done or a failed signal. The constructor fixes the
 * prefix, the versions and the batch id; upload() joins them with the file id, puts the name into
 * the configured address and connects the reply's signals. Failures pass through reportFailure.
 * dropReply gives up a running POST and silences the reply before aborting it. iReply marks a
 * running POST, and iTimer measures the silence since the last progress, not the total time.
 */
#include "AnonymousUploadRequest.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "ExportHelper.h"
#include "INetworkAccessManager.h"
#include "INetworkReply.h"
#include "INetworkRequest.h"
#include "Logger.h"
#include "RequestFailure.h"
#include "ServiceKeys.h"
#include "SystemConfig.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <random>

namespace {

// minstd_rand multiplies its state by 48271 modulo 2147483647 and takes 1 for a seed that is 0 in
// that modulus, so seeds 0 and 1 both draw 48271. A fresh generator for each call keeps equal
// seeds on equal numbers.
quint32 firstMinstdNumber(quint32 seed)
{
    std::minstd_rand generator(seed);
    return quint32(generator());
}

// Null stands for firstMinstdNumber. Atomic, so that a store and a load from different threads do
// not race.
std::atomic<AnonymousUploadRequest::BatchNumberGenerator> sBatchNumberGenerator { nullptr };

} // namespace

AnonymousUploadRequest::AnonymousUploadRequest(const QSharedPointer<ConfigService> &configService,
    const FitnessDeviceInfo &deviceInfo, const QString &fileId, const QByteArray &bytes, bool maskMuid,
    QObject *parent)
    : QObject(parent)
    , iConfigService(configService)
    , iDeviceInfo(deviceInfo)
    , iFileId(fileId)
    , iBytes(bytes)
    , iMaskMuid(maskMuid)
    , iTimer(new QTimer(this))
{
    // These helpers read members, so they run after the initialiser list. The name is fixed from
    // here on: a later change of configuration or generator does not alter it.
    iDevInfoPrefix = makeDevInfoPrefixString();
    iAppVersion = formatAppVersion(iConfigService ? iConfigService->getCurOrvaneVersion() : QString());
    QString productType;
    QString osVersion;
    QString extra;
    SystemConfig::GetSystemInfo(productType, osVersion, extra);
    iOSVersion = formatOSVersion(osVersion);
    iBatchId = makeBatchId();
    iTimer->setSingleShot(true);
    connect(iTimer, &QTimer::timeout, this, &AnonymousUploadRequest::onTimedOut);
}

AnonymousUploadRequest::~AnonymousUploadRequest()
{
    // dropReply cuts the connections before aborting, so nothing the reply emits reaches a request
    // that is half destroyed.
    if (iReply) {
        Logger::LogInformation("AnonymousUploadRequest::~AnonymousUploadRequest", QStringLiteral("Aborting request"));
        dropReply();
    }
}

void AnonymousUploadRequest::setBatchNumberGenerator(BatchNumberGenerator generator)
{
    sBatchNumberGenerator.store(generator);
}

QString AnonymousUploadRequest::muidText() const
{
    return QString::fromStdWString(iDeviceInfo.getMUID());
}

QString AnonymousUploadRequest::makeDevInfoPrefixString() const
{
    QString watchId = muidText();
    // All four conditions must hold; without a configuration service the real MUID stays in the
    // name.
    if (iMaskMuid && iConfigService && iConfigService->isEnvironment(QStringLiteral("prod"))
        && !iConfigService->isProgram(QStringLiteral("beta")))
        watchId = QStringLiteral("XXXXXXXXXXXX");
    return QStringList { QString::number(iDeviceInfo.inRecoveryMode() ? 1 : 0), getProductId(iDeviceInfo),
        getHardwareId(iDeviceInfo), watchId, getSoftwareVersion(iDeviceInfo) }
        .join(QLatin1Char('_'));
}

QString AnonymousUploadRequest::formatId(const QString &id)
{
    // Upper-casing first lets one test catch "0x" and "0X": "0x0b" becomes "0X0B", then "0B", then
    // "0000000B". An id longer than eight characters is kept whole.
    QString text = id.toUpper();
    if (text.startsWith(QLatin1String("0X")))
        text.remove(0, 2);
    return text.rightJustified(8, QLatin1Char('0'));
}

QString AnonymousUploadRequest::getProductId(const FitnessDeviceInfo &info)
{
    return formatId(QString::fromStdString(info.getProductId()));
}

QString AnonymousUploadRequest::getHardwareId(const FitnessDeviceInfo &info)
{
    return formatId(QString::fromStdString(info.getHwRevision()));
}

QString AnonymousUploadRequest::getSoftwareVersion(const FitnessDeviceInfo &info)
{
    if (info.inRecoveryMode())
        return QStringLiteral("XXXXXXX");
    // Empty parts are kept, so "1.8." has three parts and gives "0108000", while "1.8" has two and
    // gives only zeros.
    const QStringList parts = QString::fromStdString(info.getSwVersion()).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return QStringLiteral("0000000");
    // The first two parts get at most one "0"; the third is filled up to three characters.
    QStringList padded = parts.mid(0, 3);
    for (int i = 0; i < 2; ++i) {
        if (padded[i].size() < 2)
            padded[i].prepend(QLatin1Char('0'));
    }
    // right() keeps the end of a part that is too long: "1.8.42" gives "01", "08" and "042", and a
    // first part "123" would give "23".
    return padded[0].right(2) + padded[1].right(2) + padded[2].rightJustified(3, QLatin1Char('0')).right(3);
}

QString AnonymousUploadRequest::formatAppVersion(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return QStringLiteral("000000");
    QString joined;
    for (int i = 0; i < 3; ++i) {
        QString part = parts.at(i);
        if (part.size() < 2)
            part.prepend(QLatin1Char('0'));
        joined += part.right(2);
    }
    return joined;
}

QString AnonymousUploadRequest::formatOSVersion(const QString &version)
{
    return version.right(5);
}

QString AnonymousUploadRequest::makeBatchId() const
{
    // Seeded afresh from the connect time, so every request of one connection shares the id.
    const quint32 seed = quint32(quint64(iDeviceInfo.getConnectTime()) & 0xffffffffu);
    const BatchNumberGenerator generator = sBatchNumberGenerator.load();
    // The mask holds a replaced generator's number to 31 bits; the default's number already fits.
    const quint32 number = (generator ? generator : &firstMinstdNumber)(seed) & 0x7fffffffu;
    // leftJustified pads but does not cut: 4711 gives "4711--", while 123456789 keeps its nine
    // digits. A short MUID is filled at its end, so "7" gives "700".
    return QString::number(number).leftJustified(6, QLatin1Char('-'))
        + muidText().right(3).leftJustified(3, QLatin1Char('0'));
}

QString AnonymousUploadRequest::uploadName() const
{
    const QString fileId = formatId(iFileId);
    // The third and fourth characters, "A8" for "00A80000"; formatId returns at least eight
    // characters, so both exist.
    const QString extension = fileId.mid(2, 2);
    return QStringList { iDevInfoPrefix, fileId, iBatchId, QString::number(iDeviceInfo.getConnectTime()), iOSVersion,
               iAppVersion }
               .join(QLatin1Char('_'))
        + QLatin1Char('.') + extension;
}

void AnonymousUploadRequest::upload()
{
    const char category[] = "AnonymousUploadRequest::upload";
    // iUrl outlasts the reply, so it still blocks a second POST once iReply has been cleared.
    if (iReply || !iUrl.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("Already uploaded"));
        return;
    }
    const QString name = uploadName();
    // MUID and versions come from the watch: encoded, the name stays one path segment whatever
    // it holds, and cannot end the path or start a query.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(name));

    const QString base = iConfigService ? iConfigService->getServiceUrl(QLatin1String(CSKey::anon_upload)) : QString();
    if (base.isEmpty()) {
        // Reported on the next turn, as a network failure would be.
        QTimer::singleShot(0, this, [this] {
            // With this object as the timer's context, the call is dropped if the request is
            // deleted first. iUrl is still empty, and the failed signal carries it so.
            reportFailure("AnonymousUploadRequest::upload", 8,
                QStringLiteral("No anonymous upload URL configured"), RequestFailure::noAddress());
        });
        return;
    }
    const int query = base.indexOf(QLatin1Char('?'));
    // No separator is added, so the path of the base has to end in "/": "/anon/?key=a" becomes
    // "/anon/NAME?key=a".
    iUrl = query < 0 ? base + segment : base.left(query) + segment + base.mid(query);
    Logger::LogInformation(category, QStringLiteral("URL=%1").arg(iUrl));

    // A base that is not empty proves iConfigService is set.
    QNetworkRequest request = iConfigService->getRequest(iUrl, QString(), QString(), false);
    request.setRawHeader("Content-Type", "application/octet-stream");
    request.setRawHeader("Content-Length", QByteArray::number(iBytes.size()));
    iReply = iConfigService->getNetworkAccess()->post(request, iBytes);
    if (!iReply) {
        QTimer::singleShot(0, this, [this] {
            reportFailure("AnonymousUploadRequest::upload", 8, QStringLiteral("Upload could not be sent"),
                RequestFailure::notSent());
        });
        return;
    }
    INetworkReply *reply = iReply.data();
    connect(reply, &INetworkReply::finished, this, &AnonymousUploadRequest::onUploadDone);
    connect(reply, qOverload<QNetworkReply::NetworkError>(&INetworkReply::error), this,
        &AnonymousUploadRequest::onReplyError);
    connect(reply, &INetworkReply::sslErrors, this, &AnonymousUploadRequest::onSslErrors);
    connect(reply, &INetworkReply::progress, this, &AnonymousUploadRequest::onProgress);
    connect(reply, &INetworkReply::resending, this, &AnonymousUploadRequest::onResending);
    iTimeoutMs = INetworkRequest::getTimeoutSecsDefault() * 1000;
    iTimer->start(iTimeoutMs);
}

void AnonymousUploadRequest::onUploadDone()
{
    const char category[] = "AnonymousUploadRequest::onUploadDone";
    if (!iReply || sender() != iReply.data())
        return;
    // Read before the reply is let go; iReply is then cleared ahead of the signal, so a slot finds
    // no running POST.
    const QNetworkReply::NetworkError error = iReply->error();
    iTimer->stop();
    iReply->disconnect(this);
    iReply->deleteLater();
    iReply = nullptr;
    if (error == QNetworkReply::NoError) {
        Logger::LogInformation(category, QStringLiteral("OK"));
        emit anonymousUploadDone(iUrl);
    } else {
        // onReplyError has reported it.
        Logger::LogInformation(category, QStringLiteral("Error: %1").arg(int(error)));
    }
}

void AnonymousUploadRequest::onReplyError(QNetworkReply::NetworkError aError)
{
    // The handshake failure that follows TLS errors adds nothing to their report.
    if (aError == QNetworkReply::SslHandshakeFailedError && iSslErrorsReported)
        return;
    INetworkReply *reply = qobject_cast<INetworkReply *>(sender());
    if (!reply)
        reply = iReply.data();
    reportFailure("AnonymousUploadRequest::onReplyError", 8, ExportHelper::getErrorReport(reply),
        RequestFailure::ofReply(reply, iUrl));
}

void AnonymousUploadRequest::onSslErrors(QList<QSslError> aSslErrors)
{
    // Not ignored: the reply then fails its handshake, which onReplyError passes by.
    iSslErrorsReported = true;
    // getSslErrorReport takes a non-const reference, which the slot's own copy of the list
    // satisfies.
    reportFailure("AnonymousUploadRequest::onSslErrors", 19, ExportHelper::getSslErrorReport(aSslErrors),
        RequestFailure::secureConnectionFailed());
}

void AnonymousUploadRequest::onProgress()
{
    // Late progress must not arm a stopped timer again.
    if (iTimer->isActive())
        iTimer->start(iTimeoutMs);
}

void AnonymousUploadRequest::onResending(int aResendSecs)
{
    // The announced pause is added to the time-out: 5 s on top of 30 s arms 35000 ms, so the timer
    // cannot fire during the pause.
    iTimer->start(aResendSecs * 1000 + iTimeoutMs);
}

void AnonymousUploadRequest::onTimedOut()
{
    if (!iReply)
        return;
    // Dropped before the report, so the signals of the abort cannot report a second failure.
    dropReply();
    reportFailure("AnonymousUploadRequest::onTimedOut", 8,
        QStringLiteral("Error %1 (HTTP=0), No answer within %2 s")
            .arg(int(QNetworkReply::TimeoutError))
            .arg(iTimeoutMs / 1000),
        RequestFailure::timedOut());
}

void AnonymousUploadRequest::reportFailure(
    const char *category, int type, const QString &report, const RequestFailure &shown)
{
    Logger::LogError(0, category, report);
    // Stored before either signal, so a slot can already call failure().
    iFailure = shown;
    emit ErrorSignaller::instance().errorReport(muidText(), type, report, shown);
    emit anonymousUploadFailed(report, iUrl);
}

void AnonymousUploadRequest::dropReply()
{
    iTimer->stop();
    // iReply is cleared and the connections are cut before abort(), so whatever it emits finds
    // neither a slot here nor a current reply.
    INetworkReply *reply = iReply.data();
    iReply = nullptr;
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
