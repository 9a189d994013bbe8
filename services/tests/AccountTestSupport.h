#pragma once

#include "ErrandsTestSupport.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "FitnessDeviceInfo.h"
#include "GetUserRequestKivalo.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "Locales.h"
#include "QNetworkReplyWrapper.h"
#include "ServedConfigService.h"

#include <QSharedPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

// The account requests against a local HTTPS server (account tokens travel only encrypted):
// a watch's configuration service whose keys name the server's paths, the test CA trusted,
// re-sends at once, the locales of the tests loaded, and every tunable put back afterwards.
class AccountTest : public ErrandsTest
{
protected:
    static constexpr const char *kMuid = "00A1B2C3D4E5";

    AccountTest()
    {
        ConfigService::setDefaultCaCertificates();
        m_trust = std::make_unique<TestSupport::ScopedTestCaTrust>();
        QNetworkReplyWrapper::setResendDelaySecs(0);
        loadLocales();
        Locales::instance().setLocale(QStringLiteral("en_GB"));
    }
    ~AccountTest() override
    {
        QNetworkReplyWrapper::setResendDelaySecs(m_resendDelay);
        INetworkRequest::setRetryCountDefault(m_retryDefault);
        INetworkRequest::setTimeoutSecsDefault(m_timeoutDefault);
        GetUserRequestKivalo::SetRetryAttempts(m_userRetries);
        GetUserRequestKivalo::SetTimeoutSecs(m_userTimeout);
        GetUserRequestKivalo::SetRetryGapSeconds(m_userGap);
        Locales::instance().setLocale(QStringLiteral("en_GB"));
    }

    // Configured from a document served here; "/register" already carries a query item. The
    // profile URL can point elsewhere.
    QSharedPointer<ConfigService> service(QString prefsUrl = QString())
    {
        if (prefsUrl.isEmpty())
            prefsUrl = server.url("/prefs").toString();
        const QString document = QStringLiteral("{\"service:user_prefs\": \"%1\", \"service:setting_sync\": \"%2\","
                                                " \"service:device_token\": \"%3\", \"service:user_register\": \"%4\"}")
                                     .arg(prefsUrl, server.url("/sync").toString() + "?rtc={DEVICE_RTC}&x=1",
                                         server.url("/token").toString(), server.url("/register?from=app").toString());
        return TestSupport::servedConfigService(
            server, "/config.json", document.toUtf8(), ConfigService::Params("3.3.9", device(), "en_GB", 3));
    }

    static FitnessDeviceInfo device(const std::string &productId = "0xd4070000")
    {
        FitnessDeviceInfo info(QString::fromLatin1(kMuid).toStdWString());
        info.setProductId(productId);
        return info;
    }

    // The failures raised on the process-wide signaller, as "muid|type|details".
    QStringList reports() const
    {
        QStringList texts;
        for (const QList<QVariant> &report : m_reports)
            texts << QStringLiteral("%1|%2|%3").arg(report[0].toString(), report[1].toString(), report[2].toString());
        return texts;
    }

    // Each line that holds any of the texts.
    QStringList linesHolding(const QStringList &texts) const
    {
        QStringList found;
        for (const QString &line : log.lines()) {
            for (const QString &text : texts) {
                if (line.contains(text))
                    found << line;
            }
        }
        return found;
    }

    TestSupport::HttpServer server { TestSupport::TestCertificates::instance().leaf() };

private:
    // Once per process: Locales keeps what it loaded.
    static void loadLocales()
    {
        static TestSupport::TempDir folder;
        if (!Locales::instance().getAvailable().isEmpty())
            return;
        folder.write("Locales.json",
            R"({"locales": [
                {"locale": "en_GB", "country": "GB", "language": "en", "deviceValue": "1"},
                {"locale": "de_DE", "country": "DE", "language": "de", "deviceValue": "3"},
                {"locale": "fr_FR", "country": "FR", "language": "fr", "deviceValue": "2"}]})");
        Locales::instance().init(QStringLiteral("en_GB"), folder.path() + QStringLiteral("/Locales.json"));
    }

    std::unique_ptr<TestSupport::ScopedTestCaTrust> m_trust;
    QSignalSpy m_reports { &ErrorSignaller::instance(), &ErrorSignaller::errorReport };
    int m_resendDelay = QNetworkReplyWrapper::resendDelaySecs();
    int m_retryDefault = INetworkRequest::getRetryCountDefault();
    int m_timeoutDefault = INetworkRequest::getTimeoutSecsDefault();
    int m_userRetries = GetUserRequestKivalo::retryAttempts();
    int m_userTimeout = GetUserRequestKivalo::timeoutSecs();
    int m_userGap = GetUserRequestKivalo::retryGapSeconds();
};
