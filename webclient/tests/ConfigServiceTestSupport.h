/*
 * Runs ConfigService fetches against a local HTTP server and gathers what came back in one value.
 * A test sets up answers on server, builds a service with appService and passes it with a URL to
 * fetch. That call blocks until the reply signal or the time limit, then returns the reply flag
 * and the error reports raised meanwhile.
 */
#pragma once

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "HttpServer.h"
#include "LogCapture.h"
#include "QNetworkReplyWrapper.h"
#include "TestWait.h"
#include "WharfTestSupport.h"

#include <QSignalSpy>
#include <memory>

// The configuration service with its statics scaled down (1 s time-out, 3 attempts, 1 s
// re-send delay), restored afterwards.
class ConfigServiceTest : public WharfTest
{
protected:
    ConfigServiceTest()
    {
        ConfigService::setTimeoutSeconds(1);
        ConfigService::setNumNetworkRetries(3);
        QNetworkReplyWrapper::setResendDelaySecs(1);
        SystemConfig::SetUserAgentFormat(QStringLiteral("Orvane/%1-%2"));
    }
    ~ConfigServiceTest() override
    {
        ConfigService::setTimeoutSeconds(10);
        ConfigService::setNumNetworkRetries(5);
        QNetworkReplyWrapper::setResendDelaySecs(10);
    }

    static std::unique_ptr<ConfigService> appService(const QString &locale = QStringLiteral("en_GB"))
    {
        return std::make_unique<ConfigService>(ConfigService::Params(QStringLiteral("3.3.9"), locale), nullptr);
    }

    // What one fetch ended with.
    struct Outcome
    {
        bool replied = false;
        bool ok = false;
        QList<QList<QVariant>> reports;
    };

    // Both spies are attached before the request starts, so a signal emitted inside
    // getConfiguration is recorded too.
    static Outcome fetch(ConfigService &service, const QUrl &url, int timeoutMs = TestSupport::waitBound())
    {
        QSignalSpy replies(&service, &ConfigService::configServiceReply);
        QSignalSpy reports(&ErrorSignaller::instance(), &ErrorSignaller::errorReport);
        service.getConfiguration(url.toString());
        Outcome outcome;
        // The count is tested first because wait only notices a further emission and would sit out
        // the limit after an early reply.
        outcome.replied = replies.count() > 0 || replies.wait(timeoutMs);
        if (outcome.replied)
            outcome.ok = replies.first().first().toBool();
        // The failure by its words, in the catalogue the test loaded.
        for (QList<QVariant> report : reports) {
            // Index 3 carries the RequestFailure, replaced here in a copy of the report.
            report[3] = qvariant_cast<RequestFailure>(report[3]).text();
            outcome.reports.append(report);
        }
        EXPECT_EQ(replies.count(), outcome.replied ? 1 : 0);
        return outcome;
    }

    TestSupport::HttpServer server;
    TestSupport::LogCapture log;
};
