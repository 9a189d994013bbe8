#pragma once

#include "ConfigService.h"
#include "ExportHelper.h"
#include "HttpServer.h"
#include "PendingUploadsStore.h"
#include "QNetworkReplyWrapper.h"
#include "TestWait.h"
#include "UploadFilesRequest.h"
#include "Uploader.h"
#include "WorkflowTest.h"

#include <QSharedPointer>
#include <QSignalSpy>
#include <QString>

// An upload state's surroundings: a real pending-uploads store in the test's export home, the
// real uploader on it, and the local server as the activity service of the watch's
// configuration. Network retries and resend delays are off while the test runs.
class UploadStoreTest : public WorkflowTest
{
protected:
    UploadStoreTest()
    {
        ExportHelper::setHomePath(dir.path());
        store.reset(new PendingUploadsStore(ExportHelper::getBaseDir()));
        uploader.reset(new Uploader(store));
        ConfigService::setNumNetworkRetries(1);
        QNetworkReplyWrapper::setResendDelaySecs(0);
        UploadFilesRequest::setRetryCount(0);
        UploadFilesRequest::setNumRecoverRetries(0);
    }
    ~UploadStoreTest() override
    {
        UploadFilesRequest::setRetryCount(3);
        UploadFilesRequest::setNumRecoverRetries(3);
        QNetworkReplyWrapper::setResendDelaySecs(10);
        ConfigService::setNumNetworkRetries(5);
        ExportHelper::setHomePath(QString());
    }

    // The watch "Runner" of the default product, configured from the server.
    void configure()
    {
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(preferences("Runner"));
        const QByteArray document
            = "{\"service:activity_upload\": \"" + server.url("/upload").toString().toUtf8() + "\"}";
        server.answer("/config.json", TestSupport::Reply(200, document).contentType("application/json"));
        QSignalSpy configured(watchData.data(), &WatchData::configured);
        watchData->getConfigService().toStrongRef()->getConfiguration(server.url("/config.json").toString());
        ASSERT_TRUE(configured.wait(TestSupport::waitBound()));
    }

    // The watch file id of an upload request ("file-00910002" is "0x00910002").
    static QString uploadedId(const TestSupport::RecordedRequest &request)
    {
        for (const auto &part : request.parts) {
            if (part.name.startsWith("file-"))
                return "0x" + QString::fromLatin1(part.name.mid(5));
        }
        return QString();
    }

    TestSupport::HttpServer server;
    QSharedPointer<PendingUploadsStore> store;
    QSharedPointer<Uploader> uploader;
};
