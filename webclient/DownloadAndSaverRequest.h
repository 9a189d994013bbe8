#pragma once

#include "RequestFailure.h"
#include "wharf_export.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>

class ConfigService;
class DownloadRequest;

// Downloads several URLs at once, each into its own file, and reports all outcomes together in
// one saveDone(Results), one result per job in the order the downloads ended. Starts itself like
// a request: the caller connects right after construction. The paths are written as given:
// callers check names that come from outside.
class WHARF_EXPORT DownloadAndSaverRequest : public QObject
{
    Q_OBJECT

public:
    struct Req
    {
        QString url;
        // Its folder must exist.
        QString filePath;
    };

    struct Result
    {
        bool ok = false;
        // The file path once a body arrived (written or not), else the URL.
        QString location;
        // Empty, "TIMEOUT", "FileSave error: %1" or the reply's error report.
        QString errorText;
        // A failed download (its kind and its words); null when it arrived, and when it arrived
        // but could not be saved.
        RequestFailure failure;
        // Lower-case hex SHA-256 of the written bytes when asked for.
        QString sha256;
    };
    using Results = QList<Result>;

    DownloadAndSaverRequest(const QSharedPointer<ConfigService> &cfg, QString token, QString secret,
        const QList<DownloadAndSaverRequest::Req> &jobs, bool withDigest);
    ~DownloadAndSaverRequest() override;

    // Writes a body to its path: true once the file holds it whole; `error` a QFileDevice error.
    // Called on the network thread.
    using Saver = std::function<bool(const QString &path, const QByteArray &bytes, int *error)>;

    // Only before the event loop runs begin(), i.e. right after construction.
    void setDisableCompression(bool disable) { m_disableCompression = disable; }
    // Also only then; without one, a body goes through a temporary file renamed over the path.
    void setSaver(Saver saver) { m_saver = std::move(saver); }

    static void setTimeoutSecs(int secs);
    static void setRetryCount(int count);
    static int timeoutSecs();
    static int retryCount();

signals:
    void saveDone(DownloadAndSaverRequest::Results aResults);
    void progress(qlonglong curBytes, qlonglong totalBytes);

public slots:
    void begin();
    void onDownloadReply();

private:
    Result save(DownloadRequest *request, const QString &filePath);
    void checkComplete();

    static int sTimeoutSecs;
    static int sRetryCount;

    QSharedPointer<ConfigService> m_cfg;
    QString m_token;
    QString m_secret;
    QList<Req> m_jobs;
    Results m_results;
    QMap<DownloadRequest *, QString> m_active;
    bool m_disableCompression = false;
    Saver m_saver;
    bool m_withDigest;
    bool m_done = false;
};

Q_DECLARE_METATYPE(DownloadAndSaverRequest::Result)
