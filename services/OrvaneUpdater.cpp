#include "OrvaneUpdater.h"

#include "Logger.h"
#include "SystemConfig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

namespace {

// What became of the update, in a sentence for the user's page; Log.txt keeps the transport's
// own report.
QString notDownloaded(const QString &failure)
{
    return failure.isEmpty() ? qtTrId("ORVANE_FAILURE_UPDATE_NOT_DOWNLOADED")
                             : qtTrId("ORVANE_FAILURE_UPDATE_NOT_DOWNLOADED_DETAIL").replace(QLatin1String("%1"), failure);
}

QString downloadFailure(const DownloadAndSaverRequest::Result &result)
{
    // A result without a failure of the transport arrived and could not be written.
    return result.failure.isNull() ? qtTrId("ORVANE_FAILURE_UPDATE_NOT_SAVED") : notDownloaded(result.failure.text());
}

} // namespace

OrvaneUpdater::OrvaneUpdater(QObject *parent) : QObject(parent) { }

bool OrvaneUpdater::downloadUpdate(const QSharedPointer<ConfigService> &configService, QString url, QString sha256)
{
    const char *category = "OrvaneUpdater::downloadUpdate";
    mFilePath.clear();
    mFailureDetail.clear();
    mSha256 = sha256;
    Logger::LogInformation(category, QStringLiteral("Update available. Url: %1").arg(url));

    const QUrl source(url);
    // The name comes from outside: it must stay a plain file name in the downloads folder, and
    // one that the file system can hold.
    const QString name = source.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0))) {
        Logger::LogError(0, category, QStringLiteral("URL is missing a name: %1").arg(url));
        return false;
    }
    const QString scheme = source.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        Logger::LogError(0, category, QStringLiteral("Not an http or https URL: %1").arg(url));
        return false;
    }
    if (!configService) {
        Logger::LogError(0, category, QStringLiteral("No configuration service"));
        return false;
    }

    const QString destination = QDir::toNativeSeparators(SystemConfig::GetUsersDownloadsPath() + QDir::separator() + name);
    DownloadAndSaverRequest::Req job;
    job.url = url;
    job.filePath = destination;
    auto *request = new DownloadAndSaverRequest(configService, QString(), QString(), { job }, true);
    // The request reports once and then goes; nothing here holds on to it.
    connect(request, &DownloadAndSaverRequest::saveDone, this, &OrvaneUpdater::onDownloadResult);
    connect(request, &DownloadAndSaverRequest::saveDone, request, &QObject::deleteLater);
    connect(request, &DownloadAndSaverRequest::progress, this, &OrvaneUpdater::progress);
    return true;
}

void OrvaneUpdater::fail(const QString &error, const QString &detail)
{
    Logger::LogError(0, "OrvaneUpdater::onDownloadResult", error);
    mFailureDetail = detail;
    emit updateDownloadFailed(error);
}

void OrvaneUpdater::onDownloadResult(DownloadAndSaverRequest::Results aResults)
{
    if (aResults.size() != 1) {
        fail(QStringLiteral("Expected 1 not %1 results").arg(aResults.size()), notDownloaded(QString()));
        return;
    }
    const DownloadAndSaverRequest::Result &result = aResults.first();
    if (!result.ok) {
        fail(QStringLiteral("Download failed. Error: %1").arg(result.errorText), downloadFailure(result));
        return;
    }
    if (!mSha256.isEmpty() && mSha256 != result.sha256) {
        fail(QStringLiteral("sha256 mismatch. Expected: %1, recieved: %2").arg(mSha256, result.sha256),
            notDownloaded(qtTrId("ORVANE_FAILURE_DAMAGED")));
        // No unverified installer stays where the user would look for it.
        if (!QFile::remove(result.location))
            Logger::LogError(0, "OrvaneUpdater::onDownloadResult",
                QStringLiteral("Could not remove %1").arg(result.location));
        return;
    }
    mFilePath = result.location;
    Logger::LogInformation("OrvaneUpdater::onDownloadResult", QStringLiteral("Downloaded: %1").arg(mFilePath));
    makeExecutable(mFilePath);
    emit updateDownloaded();
}

void OrvaneUpdater::makeExecutable(const QString &path)
{
    // The user runs the installer from the downloads folder; whoever may read it may run it.
    QFile file(path);
    QFileDevice::Permissions permissions = file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (permissions & QFileDevice::ReadGroup)
        permissions |= QFileDevice::ExeGroup;
    if (permissions & QFileDevice::ReadOther)
        permissions |= QFileDevice::ExeOther;
    if (!file.setPermissions(permissions))
        Logger::LogError(0, "OrvaneUpdater::onDownloadResult", QStringLiteral("Could not make %1 executable").arg(path));
}

bool OrvaneUpdater::installUpdate()
{
    QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Marlek Strandel Update"),
        QStringLiteral("The latest version of Marlek Strandel has been downloaded to\n\n%1").arg(mFilePath));
    return true;
}
