#pragma once

#include "ErrandsTestSupport.h"

#include "AnonymousUploadRequest.h"
#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "FitnessDeviceInfo.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "QNetworkReplyWrapper.h"
#include "ServedConfigService.h"
#include "Time.h"

#include <QSharedPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// The support uploads against a local server: a configuration service whose document names
// the server's "/anon/" and "/activity/" paths, the clock fixed (the made-up identity's
// connect time, so the upload names are known beforehand), re-sends at once, failures on the
// process-wide signaller recorded, every tunable put back afterwards.
class SupportTest : public ErrandsTest
{
protected:
    static constexpr long kNow = 1600000000;

    SupportTest()
    {
        Util::Time::setTestTimeNow(Util::Time(kNow));
        QNetworkReplyWrapper::setResendDelaySecs(0);
    }
    ~SupportTest() override
    {
        Util::Time::clearTestTime();
        QNetworkReplyWrapper::setResendDelaySecs(m_resendDelay);
        INetworkRequest::setTimeoutSecsDefault(m_timeoutDefault);
    }

    // The application's configuration service, or a watch's.
    QSharedPointer<ConfigService> service(TestSupport::HttpServer *at = nullptr, const QString &env = QStringLiteral("prod"),
        const FitnessDeviceInfo *watch = nullptr)
    {
        TestSupport::HttpServer &target = at ? *at : server;
        const QString path = QStringLiteral("/config/%1.json").arg(++m_configs);
        const QString document
            = QStringLiteral("{\"service:anon_file_upload\": \"%1\", \"service:activity_upload\": \"%2\", \"env\": \"%3\"}")
                  .arg(target.url("/anon/").toString(), target.url("/activity/").toString(), env);
        return TestSupport::servedConfigService(server, path, document.toUtf8(),
            watch ? ConfigService::Params("3.3.9", *watch, "en_GB", 3) : ConfigService::Params("3.3.9", "en_GB"));
    }

    // The path a file of this id is uploaded to for this identity.
    static QString uploadPath(const QSharedPointer<ConfigService> &configuration, const FitnessDeviceInfo &identity,
        const QString &id)
    {
        return QStringLiteral("/anon/") + AnonymousUploadRequest(configuration, identity, id, {}, false).uploadName();
    }

    // Field 6 of each anonymous upload's name (the file id), in arrival order.
    QStringList uploadedIds() const
    {
        QStringList ids;
        for (const auto &recorded : server.requests()) {
            if (recorded.path.startsWith(QLatin1String("/anon/")))
                ids << recorded.path.mid(6).split(QLatin1Char('_')).value(5);
        }
        return ids;
    }

    // The failures raised, as "muid|type".
    QStringList reports() const
    {
        QStringList texts;
        for (const QList<QVariant> &report : m_reports)
            texts << QStringLiteral("%1|%2").arg(report[0].toString(), report[1].toString());
        return texts;
    }

    TestSupport::HttpServer server;

private:
    int m_configs = 0;
    int m_resendDelay = QNetworkReplyWrapper::resendDelaySecs();
    int m_timeoutDefault = INetworkRequest::getTimeoutSecsDefault();
    QSignalSpy m_reports { &ErrorSignaller::instance(), &ErrorSignaller::errorReport };
};
