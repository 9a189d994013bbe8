/*
 * Reads each file into memory, compresses it and starts one anonymous upload request for it
 * without waiting for the one before. mActiveUploads counts the started requests; an end signal,
 * good or bad, takes one off, and the last one emits finished. One failed upload makes the whole
 * result false, and the first failure's text is the one kept. Files that cannot be opened or are
 * empty are skipped and start no request.
 */
#include "MinidumpUploader.h"

#include "AnonymousUploadRequest.h"
#include "ConfigService.h"
#include "Logger.h"
#include "Time.h"

#include <QFile>
#include <QTimer>

namespace {

// Made at the first upload without a watch and kept, so the service can tell one run of the
// application from another.
QString madeUpMuid()
{
    // Padded with zeros to ten digits: 123456789 seconds give XX0123456789.
    static const QString muid
        = QStringLiteral("XX%1").arg(qlonglong(Util::Time::now().getSecs()), 10, 10, QLatin1Char('0'));
    return muid;
}

// An empty product id or MUID is replaced by a made-up one, and the connect time is the moment of
// the call.
FitnessDeviceInfo madeUpIdentity(const QString &productId, const QString &muid)
{
    FitnessDeviceInfo info((muid.isEmpty() ? madeUpMuid() : muid).toStdWString());
    info.setHwRevision("00000000");
    info.setProductId(productId.isEmpty() ? std::string("00000000") : productId.toUtf8().toStdString());
    info.setSwVersion("000000");
    info.setIsFirstUse(false);
    info.setInRecoveryMode(false);
    info.setConnectTime(Util::Time::now().getSecs());
    return info;
}

} // namespace

// info is dereferenced here, so it must not be null. The identity is copied, and the caller's
// object may go afterwards.
MinidumpUploader::MinidumpUploader(QList<QString> files, const QSharedPointer<ConfigService> &configuration,
    const FitnessDeviceInfo *info, QObject *parent)
    : QObject(parent)
    , mFiles(std::move(files))
    , mConfiguration(configuration)
    , mIdentity(*info)
{
}

MinidumpUploader::MinidumpUploader(QList<QString> files, const QSharedPointer<ConfigService> &configuration,
    QString productId, QString muid, QObject *parent)
    : QObject(parent)
    , mFiles(std::move(files))
    , mConfiguration(configuration)
    , mIdentity(madeUpIdentity(productId, muid))
{
}

MinidumpUploader::~MinidumpUploader() = default;

QString MinidumpUploader::muidText() const
{
    return QString::fromStdWString(mIdentity.getMUID());
}

void MinidumpUploader::StartUpload()
{
    const char category[] = "MinidumpUploader::StartUpload";
    Logger::LogInformation(category, QStringLiteral("Uploading %1 files").arg(mFiles.size()));
    int dumps = 0;
    int others = 0;
    for (const QString &path : qAsConst(mFiles)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Logger::LogInformation(category, QStringLiteral("File %1 can't be opened").arg(path));
            continue;
        }
        const QByteArray contents = file.readAll();
        file.close();
        if (contents.isEmpty()) {
            Logger::LogInformation(category, QStringLiteral("File %1 empty").arg(path));
            continue;
        }
        Logger::LogInformation(category, QStringLiteral("Upload %1: %2").arg(QString::number(mActiveUploads), path));

        // The counters move only for files that were read, so skipped ones leave no gaps: two
        // dumps become 0xDEADC0DE and 0xDEADC1DE, and the first other file 0xC0DEFEED. The endings
        // are matched with case, so a name ending in .DMP falls among the others.
        QString name;
        if (path.endsWith(QLatin1String(".dmp"), Qt::CaseSensitive))
            name = QStringLiteral("0xDEADC%1DE").arg(dumps++);
        else if (path.endsWith(QLatin1String(".zip"), Qt::CaseSensitive))
            name = QStringLiteral("0xC011EC70");
        else
            name = QStringLiteral("0xC%1DEFEED").arg(others++);

        auto *request = new AnonymousUploadRequest(mConfiguration, mIdentity, name, qCompress(contents), false, this);
        // Counted and connected before upload(), so that an end signal finds its slot and a count
        // to take down.
        ++mActiveUploads;
        connect(request, &AnonymousUploadRequest::anonymousUploadDone, this, &MinidumpUploader::onDoneUpload);
        connect(request, &AnonymousUploadRequest::anonymousUploadFailed, this, &MinidumpUploader::onFailedUpload);
        request->upload();
    }
    // The timer is bound to this object, so an uploader deleted before the next turn reports
    // nothing.
    if (mActiveUploads == 0) {
        // Nothing to wait for, yet both owners wait for finished: report on the next turn, as
        // a run that sent something would.
        QTimer::singleShot(0, this, [this] {
            Logger::LogInformation("MinidumpUploader::StartUpload", QStringLiteral("Nothing uploaded"));
            mFailure = qtTrId("ORVANE_FAILURE_FILES_UNREADABLE");
            mFailureReport = QStringLiteral("Nothing uploaded");
            emit finished(muidText(), false, mFiles);
        });
    }
}

// Has to run inside a slot called by the request, since sender() names it only there. The
// disconnect keeps a further signal from lowering the count again, and deleteLater() leaves the
// object alive while it is still emitting.
void MinidumpUploader::releaseEndedRequest()
{
    QObject *request = sender();
    request->disconnect(this);
    request->deleteLater();
}

void MinidumpUploader::onDoneUpload(const QString &aText)
{
    releaseEndedRequest();
    Logger::LogInformation("MinidumpUploader::onDoneUpload", aText);
    checkFinished();
}

void MinidumpUploader::onFailedUpload(const QString &aError, const QString &aUrl)
{
    // Read before releaseEndedRequest(), because after its disconnect sender() no longer gives the
    // request.
    if (const auto *request = qobject_cast<const AnonymousUploadRequest *>(sender());
        request && mFailure.isEmpty())
        mFailure = request->failure().text();
    if (mFailureReport.isEmpty())
        mFailureReport = QStringLiteral("%1 (%2)").arg(aError, aUrl);
    releaseEndedRequest();
    Logger::LogInformation("MinidumpUploader::onFailedUpload", QStringLiteral("Error=%1 url=%2").arg(aError, aUrl));
    mOk = false;
    checkFinished();
}

void MinidumpUploader::checkFinished()
{
    const char category[] = "MinidumpUploader::checkFinished";
    // Three started uploads count down to 2, 1 and 0, and only the step to 0 emits finished. The
    // list sent along is the one given at construction, skipped files included.
    --mActiveUploads;
    if (mActiveUploads > 0) {
        Logger::LogInformation(category, QStringLiteral("%1 Uploads still active").arg(mActiveUploads));
        return;
    }
    Logger::LogInformation(category, QStringLiteral("FINISHED uploads (%1)").arg(mOk ? "ok" : "error"));
    emit finished(muidText(), mOk, mFiles);
}
