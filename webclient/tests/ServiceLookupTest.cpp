/*
 * Checks how ConfigService turns stored text into answers: the parts of the env value, service
 * URLs with their placeholders filled in, support links and requests. The values come either from
 * a preferences text, written before the service is built, or from a JSON document fetched from
 * the test server. Missing keys and values of the wrong type are expected to give empty results,
 * not errors.
 */
#include "ConfigServiceTestSupport.h"
#include "FitnessDeviceInfo.h"
#include "ServiceKeys.h"

namespace {

using ServiceLookup = ConfigServiceTest;

// The value is lower-cased and split at the dashes. A lone part is the environment, and "test"
// counts as the environment even in first place. In "beta-test-eval" the last part wins that role
// and "test" becomes the rest. A fourth part, as in "a-b-c-d", is dropped.
TEST_F(ServiceLookup, envSplitsIntoProgramEnvironmentAndRest)
{
    const struct
    {
        const char *env;
        const char *program;
        const char *environment;
        const char *rest;
    } cases[] = {
        { "prod", "", "prod", "" },
        { "Beta-Test", "beta", "test", "" },
        { "beta-test-eval", "beta", "eval", "test" },
        { "test-orvane2", "", "test", "orvane2" },
        { "a-b-c-d", "a", "b", "c" },
        { nullptr, "", "", "" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.env ? each.env : "(none)");
        writePrefs(each.env ? QByteArray("[Config]\nenv=") + each.env + "\n" : QByteArray());
        auto service = appService();
        // The start values show that all three are overwritten, also when a part is empty.
        QString program = "x", environment = "x", rest = "x";
        service->getEnvValues(program, environment, rest);
        EXPECT_EQ(program, each.program);
        EXPECT_EQ(environment, each.environment);
        EXPECT_EQ(rest, each.rest);
        EXPECT_EQ(service->getProgram(), each.program);
        EXPECT_EQ(service->getEnvironment(), each.environment);
    }
    EXPECT_TRUE(log.linesOf("ConfigService::getEnvValues").contains("Information|a-b-c-d => prog:a env:b rest:c"));
}

// The stored name has to begin with the given text, and the optional second argument receives the
// whole name. Only the stored side is lower-cased, so "Be" does not match although the preferences
// say "Beta".
TEST_F(ServiceLookup, programAndEnvironmentPrefixesMatchTheirLowerCaseText)
{
    writePrefs("[Config]\nenv=Beta-Test\n");
    auto service = appService();
    QString program;
    EXPECT_TRUE(service->isProgram("be", &program));
    EXPECT_EQ(program, "beta");
    EXPECT_FALSE(service->isProgram("Be"));
    QString environment;
    EXPECT_TRUE(service->isEnvironment("te", &environment));
    EXPECT_EQ(environment, "test");
    EXPECT_FALSE(service->isEnvironment("prod"));
}

TEST_F(ServiceLookup, placeholdersAreReplacedInOrderAndChained)
{
    writePrefs("[Config]\nservice:days={LOCALE}/{DAYS}/{MUID}\nservice:ids={ACCOUNT_ID}-{ACTIVITY_ID}\n"
               "service:chain={DEVICE_ID}\nservice:product={PRODUCT_ID}\n");
    FitnessDeviceInfo device(L"abc");
    device.setProductId("0xd4070000");
    ConfigService watch(ConfigService::Params("3.3.9", device, "nb_NO", 3), nullptr);
    EXPECT_EQ(watch.getServiceUrl("service:days"), "no_no/3/abc");
    // The product id loses its 0x and is written in capitals.
    EXPECT_EQ(watch.getServiceUrl("service:product"), "D4070000");
    // Both ids turn into the same numbered marker. QString::arg() fills every occurrence of the
    // lowest marker, so one call gives "7-7"; two different markers would leave the second
    // unfilled.
    EXPECT_EQ(watch.getServiceUrl("service:ids").arg("7"), "7-7");
    EXPECT_TRUE(log.linesOf("ConfigService::getServiceUrl").contains("Information|service:days => no_no/3/abc"));

    auto app = appService("nb_NO");
    // This service has no device, so the MUID is replaced by nothing and the slash before it
    // stays.
    EXPECT_EQ(app->getServiceUrl("service:days"), "no_no/3/");

    // The device's id is itself a placeholder. The device id is put in before the product id is
    // looked for, so the inserted text is replaced in its turn.
    FitnessDeviceInfo odd(L"{PRODUCT_ID}");
    odd.setProductId("0x01020304");
    ConfigService chained(ConfigService::Params("3.3.9", odd, "en_GB", 3), nullptr);
    EXPECT_EQ(chained.getServiceUrl("service:chain"), "01020304");
}

TEST_F(ServiceLookup, fetchedValuesOfOtherTypesAreNoStrings)
{
    server.answer("/config.json", TestSupport::Reply(200, R"({
        "service:number": 5,
        "env": 7,
        "server_time_diff": 99999999999,
        "info:support_links": {"b": "https://help/{LOCALE}/b", "B": "https://help/B", "n": 5}
    })"));
    auto service = appService();
    ASSERT_TRUE(fetch(*service, server.url("/config.json")).ok);
    EXPECT_EQ(service->getServiceUrl("service:number"), "");
    // Comparing with "" also succeeds for a null QString, so this line is needed to tell empty
    // from null.
    EXPECT_FALSE(service->getServiceUrl("service:number").isNull());
    EXPECT_EQ(service->getServiceUrl("service:missing"), "");
    EXPECT_EQ(service->getEnvironment(), "");
    // 99999999999 is beyond a 32-bit int, whose largest value is 2147483647, and reads as 0
    // instead of a cut-off number.
    EXPECT_EQ(service->getServerTimeDiff(), 0);

    const QMap<QString, QString> links = service->getSupportLinks();
    // Link names keep their case, so "B" and "b" are two entries. The entry whose value is a
    // number is left out.
    EXPECT_EQ(links, (QMap<QString, QString> { { "B", "https://help/B" }, { "b", "https://help/en_gb/b" } }));
    EXPECT_EQ(log.linesOf("ConfigService::getSupportLinks"),
        (QStringList { "Trace|B => https://help/B", "Trace|b => https://help/en_gb/b" }));
}

TEST_F(ServiceLookup, missingSupportLinksGiveAnEmptyMap)
{
    auto service = appService();
    EXPECT_TRUE(service->getSupportLinks().isEmpty());
}

// The token and secret are passed in, but without a URL no Authorization header is made from them.
TEST_F(ServiceLookup, missingKeyGivesARequestWithoutUrlOrAuthorization)
{
    auto service = appService();
    const QNetworkRequest request = service->getServiceRequest("service:missing", "token", "secret", false);
    EXPECT_TRUE(request.url().isEmpty());
    EXPECT_FALSE(request.hasRawHeader("Authorization"));
    EXPECT_TRUE(service->getServiceRequest("service:missing", false).url().isEmpty());
}

// These texts are the keys and values looked up in the configuration, and some differ from the
// constant's name, as anon_upload does; a changed text would make lookups miss without an error.
TEST_F(ServiceLookup, keyConstantsHoldTheirTexts)
{
    EXPECT_STREQ(CSKey::activity_upload, "service:activity_upload");
    EXPECT_STREQ(CSKey::anon_upload, "service:anon_file_upload");
    EXPECT_STREQ(CSKey::course_index, "service:golf_course_index");
    EXPECT_STREQ(CSKey::orvane_id, "service:orvane_legacy_id");
    EXPECT_STREQ(CSKey::dem, "service:legacy_dem");
    EXPECT_STREQ(CSKey::minimum_orvane, "orvane_minimum");
    EXPECT_STREQ(CSKey::upload_setting, "orvane_activity_upload");
    EXPECT_STREQ(CSKey::cfg_serv_eval, "config_service_eval");
    EXPECT_STREQ(CSValue::use_brisen_for_nonfile, "use_activity_upload_url_orvane_file_conv");
    EXPECT_STREQ(CSValue::use_orvane_for_all, "orvane_sas_file_conv");
    EXPECT_STREQ(support_links, "info:support_links");
    auto service = appService();
    EXPECT_TRUE(service->getConfigValue(CSKey::cfg_serv_prod).startsWith("https://"));
}

} // namespace
