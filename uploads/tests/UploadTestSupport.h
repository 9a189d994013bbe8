#pragma once

#include "HttpServer.h"
#include "PendingUploadsStore.h"
#include "StoreTestSupport.h"
#include "TestWait.h"
#include "UploadFilesRequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>

class ConfigService;
class FitnessDeviceInfo;
class Preferences;
class WatchData;

namespace UploadReplies {
QByteArray finished(const QByteArray &status);
QByteArray pending(const QByteArray &activityId);
} // namespace UploadReplies

// Everything one upload request emitted, in order: "started", "polling(<n>)", "result(<code>)";
// the result's files and text apart.
class UploadEvents
{
public:
    explicit UploadEvents(UploadFilesRequest *request);

    bool waitResult(int timeoutMs = TestSupport::waitBound());
    bool hasResult() const { return resultCode >= 0; }

    QStringList events;
    int resultCode = -1;
    QString resultText;
    UploadFilesRequest::Files resultFiles;
    UploadFilesRequest::Files startedFiles;

private:
    std::unique_ptr<QObject> m_context;
};

// A store in a fresh folder (which is also the export home), prefs.ini with the shipped token
// key, the upload statics scaled down (1 s time-out, 3 retries, no re-send delay) and a local
// server that plays the activity service and serves the configuration documents.
class UploadTest : public StoreTest
{
protected:
    static const QString kMuid;
    static const QString kWorkoutId;
    static const QString kStepId;

    UploadTest();
    ~UploadTest() override;

    // A configuration document at a path of its own: "service:activity_upload" is `uploadUrl`
    // (the server's "/upload" when empty), and `members` (a JSON text of members, without braces)
    // is added; returns its URL.
    QString serveConfig(const QByteArray &members = {}, const QString &uploadUrl = {});
    // Seeded watch data whose service has fetched that document.
    QSharedPointer<WatchData> configuredWatch(
        const QString &muid = kMuid, const QByteArray &members = {}, const QString &uploadUrl = {});
    static FitnessDeviceInfo deviceInfo(const QString &muid);
    static Preferences preferences(const QString &muid);

    PendingUploadsStore::Key store(const QString &fileId, const QByteArray &bytes, const QString &muid = kMuid);
    // The part names of one recorded multipart request, in order.
    static QStringList partNames(const TestSupport::RecordedRequest &request);

    TestSupport::HttpServer server;
    QSharedPointer<PendingUploadsStore> uploads;

private:
    int m_configs = 0;
};
