#pragma once

#include "ConfigService.h"
#include "FirmwareChecker.h"
#include "FirmwareUpdateInfo.h"
#include "HttpServer.h"
#include "SystemConfig.h"
#include "WorkflowTest.h"

#include <QSharedPointer>
#include <QString>
#include <gtest/gtest.h>

// A firmware state's surroundings: the watch "Harbour" of the default product, the test server
// as its configuration service naming the firmware description "/fw/latest.xml", one network
// retry, and the configuration URL and answer the state is made with.
class FirmwareStateTest : public WorkflowTest
{
protected:
    // A configuration address that fails and the signal the state ends with for it.
    struct ConfigFailure
    {
        const char *path;
        const char *outcome;
    };
    static constexpr ConfigFailure kConfigFailures[] = {
        { "/broken.json", "ConfigUnavailable" },
        { "/gone.json", "ConfigUnavailable" },
        { "/down.json", "ConfigUnavailable" },
        { "/busy.json", "ConfigUnavailableTime" },
    };

    FirmwareStateTest()
    {
        ConfigService::setNumNetworkRetries(1);
        FirmwareChecker::setNumNetworkRetries(1);
        const QByteArray document = "{\"service:firmware\": \"" + url("/fw/latest.xml").toUtf8() + "\"}";
        server.answer("/config.json", TestSupport::Reply(200, document).contentType("application/json"));
        *configUrl = url("/config.json");
        watchData->seedFitnessDeviceInfo(device());
        watchData->seedPreferences(preferences("Harbour"));
    }
    ~FirmwareStateTest() override
    {
        ConfigService::setNumNetworkRetries(5);
        FirmwareChecker::setNumNetworkRetries(mRetries);
    }

    QString url(const char *path) const { return server.url(QString::fromLatin1(path)).toString(); }
    QString muid() const { return QString::fromLatin1(kMuid); }
    void setSkipCount(int count) const
    {
        SystemConfig::ResetSkippedFirmware(muid());
        for (int i = 0; i < count; ++i)
            SystemConfig::UpdateSkippedFirmware(muid());
    }

    // The server fails every address of kConfigFailures as its row says.
    void failConfigurations()
    {
        server.answer("/broken.json", 500, "broken");
        server.answer("/gone.json", 404, "gone");
        server.unavailable("/down.json");
        server.unavailable("/busy.json", "120");
        // A failure at the default address is ConfigFail, elsewhere ConfigTryReset: both unavailable here.
        SystemConfig::SetPalloURL(url("/broken.json"));
        ASSERT_EQ(SystemConfig::GetDefaultConfigUrl(), url("/broken.json"));
    }

    TestSupport::HttpServer server;
    QSharedPointer<QString> configUrl { new QString };
    QSharedPointer<FirmwareUpdateInfo> answer { new FirmwareUpdateInfo };

private:
    int mRetries = FirmwareChecker::getNumNetworkRetries();
};
