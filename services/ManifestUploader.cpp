/*
 * Checks a watch's manifest, hands a good one to the base class's exchange and answers a damaged
 * one by asking the session manager to read the file again. The count of re-reads left lives in
 * the object, so a fresh copy has to come to the same uploader for the limit to hold. While the
 * exchange runs, the base class calls back for downloaded files and deletes, and both are passed
 * on to that session manager.
 */
#include "ManifestUploader.h"

#include "ConfigService.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "ServiceKeys.h"

#include <QtEndian>

int ManifestUploader::sReReadCount = 3;

namespace {
// The shown value of a manifest whose length is no whole number of words.
constexpr quint32 kBadLength = 0x12345678;
} // namespace

ManifestUploader::ManifestUploader(SessionID, IFilteredSessionManager* sessionManager, QObject* parent)
    : ManifestServiceManager(QLatin1String(CSKey::manifest_upload), nullptr, parent)
    , iSessionManager(sessionManager)
    , iReReadsLeft(sReReadCount)
{
}

void ManifestUploader::setNumReadRetries(int count)
{
    sReReadCount = count;
}

int ManifestUploader::getNumReadRetries()
{
    return sReReadCount;
}

// Adds the bytes up as big-endian 32-bit words and folds the carries back in; a sum of 0 or of all
// ones is good. FF FF FF FE and 00 00 00 01 add up to FFFFFFFF and pass, and so does an empty
// array, whose sum is 0. shownValue is written only on failure.
bool ManifestUploader::checkManifest(const QByteArray& bytes, quint32& shownValue)
{
    if (bytes.size() % 4 != 0) {
        shownValue = kBadLength;
        return false;
    }
    // 64 bits hold the sum of the longest array's words, so the carries can wait until the loop is
    // over.
    quint64 sum = 0;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (int i = 0; i < bytes.size(); i += 4)
        sum += (quint32(data[i]) << 24) | (quint32(data[i + 1]) << 16) | (quint32(data[i + 2]) << 8) | data[i + 3];
    // End-around carry.
    while (sum > 0xFFFFFFFFu)
        sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    const auto folded = quint32(sum);
    if (folded == 0 || folded == 0xFFFFFFFFu)
        return true;
    // The words FFFFFFFF and 00000001 fold to 00000001, which fails and is shown as FEFFFFFF:
    // swapped to 01000000, then inverted.
    shownValue = ~qbswap(folded);
    return false;
}

bool ManifestUploader::isOnWatch(const QFitnessFileMap& files, const QString& fileId)
{
    // The keys are walked because a keyed lookup would heed case: ab12 has to find AB12.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key().compare(fileId, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void ManifestUploader::onUploadManifest(
    const QSharedPointer<ConfigService>& aConfigService, const Preferences* aPrefs, const QByteArray& aFileContents)
{
    const char category[] = "ManifestUploader::onUploadManifest";
    if (isUploadActive()) {
        Logger::LogInformation(category, QStringLiteral("Manifest processing already in progress"));
        return;
    }
    iUploadActive = true;
    iConfigService = aConfigService;
    Logger::LogInformation(category, QStringLiteral("Uploading %1 bytes").arg(aFileContents.size()));

    quint32 shown = 0;
    if (!checkManifest(aFileContents, shown)) {
        // Set back before the read is asked for: while the flag stands, the next copy would be
        // turned away as a second exchange.
        iUploadActive = false;
        // A good copy does not refill the count. With 3 set, three damaged copies each lead to a
        // re-read and the fourth ends in the error.
        if (iReReadsLeft > 0) {
            --iReReadsLeft;
            Logger::LogInformation(category, QStringLiteral("Checksum error %1 => RELOAD").arg(shown));
            iSessionManager->onReadFile(FitnessFileInfo::getManifestName());
            return;
        }
        Logger::LogInformation(category, QStringLiteral("Checksum error %1").arg(shown));
        emit uploadError(QStringLiteral("Checksum invalid"));
        emit manifestProcessed(false, iUploadRequests);
        return;
    }

    QString token;
    QString secret;
    if (aPrefs && aPrefs->isExporterEnabled(Preferences::KivaloExporter))
        aPrefs->GetKivaloTokens(token, secret);
    else
        Logger::LogInformation(category, QStringLiteral("No Kivalo => Get default paceling's"));
    startExchange(aConfigService, token, secret, aFileContents, false, QSharedPointer<ProgressGroup>(),
        QSharedPointer<const FitnessDeviceInfo>());
}

void ManifestUploader::onDownloadedFile(QString fileId, QByteArray data)
{
    Logger::LogInformation("ManifestUploader::onDownloadedFile",
        QStringLiteral("Write downloaded file %1 (%2 bytes)").arg(fileId).arg(data.size()));
    iSessionManager->onWriteFile(fileId, data);
}

void ManifestUploader::onDeleteFile(QString fileId, bool ignoreMissing)
{
    const char category[] = "ManifestUploader::onDeleteFile";
    // The file list is consulted only when a missing file is no error; otherwise the delete is
    // passed on unchecked.
    if (ignoreMissing && !isOnWatch(iSessionManager->getFitnessFiles(), fileId)) {
        Logger::LogInformation(category, QStringLiteral("File not on device: %1").arg(fileId));
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Delete file %1").arg(fileId));
    iSessionManager->onDeleteFile(fileId);
}
