#pragma once

#include "DownloadAndSaverRequest.h"
#include "errands_export.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class ConfigService;

// Downloads the installer into the user's downloads folder, checks its SHA-256 and tells the
// user where it is. Nothing downloaded is ever run.
class ERRANDS_EXPORT OrvaneUpdater : public QObject
{
    Q_OBJECT

public:
    explicit OrvaneUpdater(QObject *parent = nullptr);

    // False when the URL names no file or is no http(s) URL; an empty SHA-256 checks nothing.
    bool downloadUpdate(const QSharedPointer<ConfigService> &configService, QString url, QString sha256);
    // Shows where the installer was saved, in a modal box; true once the user closed it.
    bool installUpdate();
    // The last failure in words for the user's page (what updateDownloadFailed's log text
    // says for Log.txt); empty after a download that arrived.
    QString failureDetail() const { return mFailureDetail; }

signals:
    void updateDownloaded();
    void updateDownloadFailed(QString errorStr);
    void progress(qlonglong curBytes, qlonglong totalBytes);

public slots:
    void onDownloadResult(DownloadAndSaverRequest::Results aResults);

private:
    void fail(const QString &error, const QString &detail);
    static void makeExecutable(const QString &path);

    QString mFilePath;
    QString mSha256;
    QString mFailureDetail;
};
