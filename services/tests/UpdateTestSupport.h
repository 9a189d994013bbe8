#pragma once

#include "ErrandsTestSupport.h"

#include "ConfigService.h"
#include "DownloadAndSaverRequest.h"
#include "FitnessDeviceInfo.h"
#include "HttpServer.h"
#include "OrvaneUpdateChecker.h"
#include "QNetworkReplyWrapper.h"
#include "ServedConfigService.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QStringList>
#include <QTimer>

// The update classes against a local server: statics scaled down (1 s time-outs, one retry,
// re-sends at once) and restored afterwards; configuration services whose documents name
// the server's paths.
class UpdateTest : public ErrandsTest
{
protected:
    UpdateTest()
    {
        OrvaneUpdateChecker::setNumNetworkRetries(1);
        OrvaneUpdateChecker::setTimeoutSeconds(1);
        DownloadAndSaverRequest::setRetryCount(1);
        DownloadAndSaverRequest::setTimeoutSecs(1);
        QNetworkReplyWrapper::setResendDelaySecs(0);
    }
    ~UpdateTest() override
    {
        OrvaneUpdateChecker::setNumNetworkRetries(m_checkerRetries);
        OrvaneUpdateChecker::setTimeoutSeconds(m_checkerTimeout);
        DownloadAndSaverRequest::setRetryCount(m_saverRetries);
        DownloadAndSaverRequest::setTimeoutSecs(m_saverTimeout);
        QNetworkReplyWrapper::setResendDelaySecs(m_resendDelay);
    }

    // A configuration service of the application (empty MUID) or of a watch, configured
    // from a document served here: the description at `descriptionUrl`, and the minimum.
    QSharedPointer<ConfigService> service(const QString &descriptionUrl, const QString &minimum = QString(),
        const std::wstring &muid = std::wstring())
    {
        const QString path = QStringLiteral("/config/%1.json").arg(++m_configs);
        QString document = QStringLiteral("{\"service:orvane_software\": \"%1\"").arg(descriptionUrl);
        if (!minimum.isEmpty())
            document += QStringLiteral(", \"orvane_minimum\": \"%1\"").arg(minimum);
        document += QLatin1Char('}');
        return TestSupport::servedConfigService(server, path, document.toUtf8(),
            muid.empty() ? ConfigService::Params("3.3.9", "en_GB")
                         : ConfigService::Params("3.3.9", FitnessDeviceInfo(muid), "en_GB", 3));
    }

    // An installer description of the current form with one installer per entry.
    static QByteArray description(const QList<QByteArray> &installers)
    {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<KivaloAppSWVersion>";
        for (const QByteArray &attributes : installers)
            xml += "<installerInfo platform=\"linux\" " + attributes + "/>";
        return xml + "</KivaloAppSWVersion>";
    }

    TestSupport::HttpServer server;

private:
    int m_configs = 0;
    int m_checkerRetries = OrvaneUpdateChecker::getNumNetworkRetries();
    int m_checkerTimeout = OrvaneUpdateChecker::getTimeoutSeconds();
    int m_saverRetries = DownloadAndSaverRequest::retryCount();
    int m_saverTimeout = DownloadAndSaverRequest::timeoutSecs();
    int m_resendDelay = QNetworkReplyWrapper::resendDelaySecs();
};

// Closes every modal message box as soon as it shows, keeping its title and text.
class MessageBoxCloser : public QObject
{
public:
    MessageBoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown << box->windowTitle() + QLatin1Char('|') + box->text();
                box->close();
            }
        });
        m_timer.start(10);
    }

    QStringList shown;

private:
    QTimer m_timer;
};
