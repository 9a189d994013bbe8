/*
 * Brings the process-wide upload settings to a fast, known state around each test and builds what
 * the tests feed on: server answers, configured watch data, stored files and a log of one
 * request's signals. The constructor writes the settings before a test body runs and the
 * destructor writes fixed values again for whatever runs next, so a setting added to one needs its
 * partner in the other. Watch data is configured by fetching a document from the local server,
 * which needs a running event loop.
 */
#include "UploadTestSupport.h"

#include "BuildPaths.h"
#include "ConfigService.h"
#include "ExportHelper.h"
#include "FitnessDeviceInfo.h"
#include "Preferences.h"
#include "QNetworkReplyWrapper.h"
#include "ServiceBusy.h"
#include "SystemConfig.h"
#include "TestWait.h"
#include "WatchData.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using TestSupport::Reply;

namespace UploadReplies {

QByteArray finished(const QByteArray &status)
{
    return R"({"activityProcessingState": "FINISHED", "activityProcessingStatus": ")" + status + R"("})";
}

// The id ends up in the poll's path: after pending("act-1") the tests script the answers to polls
// under "/upload/act-1".
QByteArray pending(const QByteArray &activityId)
{
    return R"({"activityProcessingState": "PENDING", "activityId": ")" + activityId + R"("})";
}

} // namespace UploadReplies

// The slots capture this, so they hang on m_context, which dies with this object and cuts the
// connections; the request may therefore outlive the recorder. Signals emitted before construction
// are not seen.
UploadEvents::UploadEvents(UploadFilesRequest *request)
    : m_context(new QObject)
{
    QObject::connect(request, &UploadFilesRequest::uploadRequestStarted, m_context.get(),
        [this](const UploadFilesRequest::Files &files) {
            events.append("started");
            startedFiles = files;
        });
    QObject::connect(request, &UploadFilesRequest::uploadRequestPolling, m_context.get(),
        [this](const UploadFilesRequest::Files &, int count) { events.append(QStringLiteral("polling(%1)").arg(count)); });
    QObject::connect(request, &UploadFilesRequest::uploadRequestResult, m_context.get(),
        [this](const UploadFilesRequest::Files &files, int code, const QString &text) {
            events.append(QStringLiteral("result(%1)").arg(code));
            // A code from 0 up ends waitResult, since hasResult tells it from the initial -1.
            resultCode = code;
            resultText = text;
            resultFiles = files;
        });
}

bool UploadEvents::waitResult(int timeoutMs)
{
    // The event loop runs while waiting; a result that is already in gives true at once, and false
    // means the time ran out.
    return QTest::qWaitFor([this] { return hasResult(); }, timeoutMs);
}

const QString UploadTest::kMuid = QStringLiteral("MUID-1");
const QString UploadTest::kWorkoutId = QStringLiteral("0x00910001");
const QString UploadTest::kStepId = QStringLiteral("0x00b10001");

UploadTest::UploadTest()
    : uploads(new PendingUploadsStore(root))
{
    SystemConfig::SetTestPath(QString());
    SystemConfig::SetDesktopFolders(dir.path(), dir.path());
    SystemConfig::SetUserAgentFormat(QStringLiteral("Orvane/%1-%2"));
    ExportHelper::setHomePath(dir.path());
    // QFile::copy refuses to overwrite, so an existing prefs.ini has to go first.
    QFile::remove(dir.filePath("prefs.ini"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(TEST_BIN_DIR "/Resources/application.ini"), dir.filePath("prefs.ini")));
    ConfigService::setTimeoutSeconds(5);
    ConfigService::setNumNetworkRetries(1);
    QNetworkReplyWrapper::setResendDelaySecs(0);
    // Generous, so that no reply a test holds and then lets go races it; a test of the
    // time-out itself shortens it.
    UploadFilesRequest::setTimeoutSeconds(60);
    UploadFilesRequest::setRetryCount(3);
    UploadFilesRequest::setNumRecoverRetries(3);
    UploadFilesRequest::setPollGaps({ 1 });
    UploadFilesRequest::releaseServiceHolds();
}

UploadTest::~UploadTest()
{
    UploadFilesRequest::setTimeoutSeconds(60);
    UploadFilesRequest::setRetryCount(3);
    UploadFilesRequest::setNumRecoverRetries(3);
    UploadFilesRequest::setPollGaps({});
    UploadFilesRequest::releaseServiceHolds();
    ServiceBusy::forgetAll();
    QNetworkReplyWrapper::setResendDelaySecs(10);
    ConfigService::setTimeoutSeconds(10);
    ConfigService::setNumNetworkRetries(5);
    ExportHelper::setHomePath(QString());
    SystemConfig::SetDesktopFolders(QString(), QString());
}

QString UploadTest::serveConfig(const QByteArray &members, const QString &uploadUrl)
{
    // The counter gives each document a path of its own, so a second watch's document does not
    // replace the first one's.
    const QString path = QStringLiteral("/config-%1.json").arg(++m_configs);
    const QString upload = uploadUrl.isEmpty() ? server.url("/upload").toString() : uploadUrl;
    QByteArray document = "{\"service:activity_upload\": \"" + upload.toUtf8() + "\"";
    if (!members.isEmpty())
        document += ", " + members;
    document += "}";
    server.answer(path, Reply(200, document).contentType("application/json"));
    return server.url(path).toString();
}

QSharedPointer<WatchData> UploadTest::configuredWatch(const QString &muid, const QByteArray &members, const QString &uploadUrl)
{
    // deleteLater puts the deletion off to the event loop, so dropping the last reference does not
    // destroy the object on the spot.
    QSharedPointer<WatchData> data(new WatchData(muid), &QObject::deleteLater);
    data->seedFitnessDeviceInfo(deviceInfo(muid));
    data->seedPreferences(preferences(muid));
    // The spy's wait counts signals that arrive while it waits, so the configured signal has to
    // come out of the event loop and not from within getConfiguration.
    QSignalSpy configured(data.data(), &WatchData::configured);
    data->getConfigService().toStrongRef()->getConfiguration(serveConfig(members, uploadUrl));
    EXPECT_TRUE(configured.wait(TestSupport::waitBound()));
    EXPECT_TRUE(data->isConfigured());
    return data;
}

FitnessDeviceInfo UploadTest::deviceInfo(const QString &muid)
{
    FitnessDeviceInfo info(muid.toStdWString());
    info.setProductId("0x00000bb9");
    info.setHwRevision("HW-2");
    info.setSwVersion("1.8.42");
    return info;
}

Preferences UploadTest::preferences(const QString &muid)
{
    Preferences prefs(muid);
    prefs.SetWatchName(QStringLiteral("Runner"));
    return prefs;
}

PendingUploadsStore::Key UploadTest::store(const QString &fileId, const QByteArray &bytes, const QString &muid)
{
    // Key 0 means the file was not stored. EXPECT is used because ASSERT cannot leave a function
    // that returns a value.
    const PendingUploadsStore::Key key = uploads->addFile(PendingUploadsStore::File(muid, fileId, bytes));
    EXPECT_NE(key, 0u);
    return key;
}

QStringList UploadTest::partNames(const TestSupport::RecordedRequest &request)
{
    QStringList names;
    for (const TestSupport::RecordedPart &part : request.parts)
        names.append(QString::fromLatin1(part.name));
    return names;
}
