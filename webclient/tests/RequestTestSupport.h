#pragma once

#include "ConfigService.h"
#include "DownloadAndSaverRequest.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "LogCapture.h"
#include "QNetworkReplyWrapper.h"
#include "ServedConfigService.h"
#include "TestWait.h"
#include "WharfTestSupport.h"

#include <QDeadlineTimer>
#include <QSharedPointer>
#include <QtTest>
#include <memory>

// Every signal of one request, in order: "progress" (repeats kept once in a row), "failed",
// "timeout", "reply(true)", "reply(false)"; the failure texts apart.
class RequestEvents
{
public:
    explicit RequestEvents(INetworkRequest *request)
    {
        QObject::connect(request, &INetworkRequest::progress, &m_context, [this](qint64, qint64) {
            if (events.isEmpty() || events.last() != "progress")
                events.append("progress");
        });
        QObject::connect(request, &INetworkRequest::failed, &m_context, [this](const QString &report) {
            events.append("failed");
            failures.append(report);
        });
        QObject::connect(request, &INetworkRequest::timeout, &m_context, [this] { events.append("timeout"); });
        QObject::connect(request, &INetworkRequest::reply, &m_context,
            [this](bool ok) { events.append(ok ? "reply(true)" : "reply(false)"); });
    }

    bool waitReply(int timeoutMs = TestSupport::waitBound())
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!replied()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(5);
        }
        return true;
    }
    bool replied() const { return events.contains("reply(true)") || events.contains("reply(false)"); }

    // Without the progress entries.
    QStringList outcome() const
    {
        QStringList result = events;
        result.removeAll("progress");
        return result;
    }

    QStringList events;
    QStringList failures;

private:
    QObject m_context;
};

// A configuration service whose service keys point at the test server, statics scaled down
// (re-send delay 1 s; download-and-save 1 s, no retries) and restored afterwards.
class RequestTest : public WharfTest
{
protected:
    RequestTest()
    {
        QNetworkReplyWrapper::setResendDelaySecs(1);
        DownloadAndSaverRequest::setTimeoutSecs(1);
        DownloadAndSaverRequest::setRetryCount(0);
        SystemConfig::SetUserAgentFormat(QStringLiteral("Orvane/%1-%2"));
    }
    ~RequestTest() override
    {
        QNetworkReplyWrapper::setResendDelaySecs(10);
        DownloadAndSaverRequest::setTimeoutSecs(40);
        DownloadAndSaverRequest::setRetryCount(3);
    }

    // Service keys "service:form", "service:json" ... point at `server` (or `at`).
    QSharedPointer<ConfigService> service(const TestSupport::HttpServer *at = nullptr)
    {
        const TestSupport::HttpServer &target = at ? *at : server;
        QByteArray document = "{";
        for (const char *name : { "form", "json" }) {
            document += QStringLiteral("\"service:%1\": \"%2\",").arg(name, target.url(QStringLiteral("/") + name).toString()).toUtf8();
        }
        document += "\"plain\": \"x\"}";
        TestSupport::HttpServer config;
        return TestSupport::servedConfigService(config, "/config.json", document);
    }

    // The test CA joins the trusted certificates (installed first, as every request does) until
    // the end of the case.
    void trustTestCa()
    {
        ConfigService::setDefaultCaCertificates();
        m_trust = std::make_unique<TestSupport::ScopedTestCaTrust>();
    }

    TestSupport::HttpServer server;
    TestSupport::LogCapture log;

private:
    std::unique_ptr<TestSupport::ScopedTestCaTrust> m_trust;
};
