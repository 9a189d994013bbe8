/*
 * Checks how SystemConfig picks the configuration address from the PalloURL setting in prefs.ini
 * and a JSON document of defaults. That document is a Qt resource, so a test registers one of
 * several built copies, which stays at the common path as long as its DefaultsResource lives. The
 * table test writes a setting, asks for the address and compares both the result and the logged
 * lines. Smaller tests cover reading the document, missing entries, the privacy page and the
 * activity address.
 */
#include "BuildPaths.h"
#include "LogCapture.h"
#include "PrefsFixture.h"
#include "SystemConfig.h"

#include <QResource>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <json/json.h>

using TestSupport::LogCapture;

namespace {

// The leading colon makes Qt look among the registered resources, not on disk.
const char defaultsPath[] = ":/resources/orvaneConfigServiceDefaults.json";

// Registers one of the built copies of the defaults document at the path libHearth uses.
class DefaultsResource
{
public:
    explicit DefaultsResource(const char *name)
        : m_file(QStringLiteral(TEST_RESOURCE_DIR "/%1.rcc").arg(QLatin1String(name)))
    {
        // The result is kept so that a test can assert it and the destructor undoes only a
        // registration that succeeded.
        m_registered = QResource::registerResource(m_file);
    }
    // Frees the path for the next copy; two copies registered together would claim the same one.
    ~DefaultsResource()
    {
        if (m_registered)
            QResource::unregisterResource(m_file);
    }
    bool registered() const { return m_registered; }

private:
    QString m_file;
    bool m_registered = false;
};

// Reads an entry through SystemConfig itself, so expected addresses follow the registered copy and
// are not repeated in the tests. An absent entry gives an empty string.
QString member(const char *name)
{
    Json::Value defaults;
    EXPECT_TRUE(SystemConfig::getConfigServiceDefaults(defaults));
    return QString::fromStdString(defaults[name].asString());
}

class SystemConfigEnvironment : public PrefsFixture
{
protected:
    DefaultsResource resource { "plain" };
};

TEST_F(SystemConfigEnvironment, shippedDocumentIsStoredUncompressedWithEveryAddress)
{
    ASSERT_TRUE(resource.registered());
    EXPECT_EQ(QResource(defaultsPath).compressionAlgorithm(), QResource::NoCompression);

    for (const char *name : { "config_service_test", "config_service_preprod", "config_service_prod" }) {
        const QUrl url(member(name));
        EXPECT_EQ(url.scheme(), "https") << name;
        EXPECT_EQ(url.path(), "/service/config/config.json") << name;
    }
    // The beta entries still hold the %1 that is replaced by the beta number when an address is
    // chosen.
    for (const char *name :
        { "config_service_test_beta", "config_service_preprod_beta", "config_service_prod_beta" }) {
        const QUrl url(member(name));
        EXPECT_EQ(url.scheme(), "https") << name;
        EXPECT_EQ(url.path(), "/beta%1/service/config/config.json") << name;
    }
    // Eval lives on the production host, but with a fixed beta number and a query of its own.
    const QUrl eval(member("config_service_eval"));
    EXPECT_EQ(eval.host(), QUrl(member("config_service_prod")).host());
    EXPECT_EQ(eval.path(), "/beta1/service/config/config.json");
    EXPECT_EQ(QUrlQuery(eval).queryItemValue("userProgram"), "eval");
}

TEST(SystemConfigDefaults, compressedDocumentReadsTheSame)
{
    Json::Value plain, compressed;
    {
        // The inner block ends this registration before the zlib copy takes the path, so the two
        // reads can't both come from one copy.
        DefaultsResource resource("plain");
        ASSERT_TRUE(SystemConfig::getConfigServiceDefaults(plain));
    }
    DefaultsResource resource("zlib");
    ASSERT_TRUE(resource.registered());
    // Without this check an uncompressed copy would pass and prove nothing about decompression.
    ASSERT_EQ(QResource(defaultsPath).compressionAlgorithm(), QResource::ZlibCompression);
    ASSERT_TRUE(SystemConfig::getConfigServiceDefaults(compressed));
    EXPECT_EQ(compressed, plain);
}

TEST(SystemConfigDefaults, commentsAreAllowedAndTextAfterANulIsIgnored)
{
    // The host expected below is special to this copy, which shows that it was the one read.
    DefaultsResource resource("commented");
    ASSERT_TRUE(resource.registered());
    Json::Value defaults;
    ASSERT_TRUE(SystemConfig::getConfigServiceDefaults(defaults));
    EXPECT_EQ(
        defaults["config_service_prod"].asString(), "https://commented.example/service/config/config.json");
}

TEST(SystemConfigDefaults, missingOrBrokenDocumentDoesNotParse)
{
    Json::Value defaults;
    // Nothing is registered yet, so this is the missing case; the second call finds a document but
    // must refuse it.
    EXPECT_FALSE(SystemConfig::getConfigServiceDefaults(defaults));
    DefaultsResource resource("broken");
    ASSERT_TRUE(resource.registered());
    EXPECT_FALSE(SystemConfig::getConfigServiceDefaults(defaults));
}

// One row: the text of prefs.ini, the setting it leads to, and the defaults entry and beta number
// that make up the expected address.
struct EnvironmentCase
{
    const char *name;
    const char *prefs; // null: no prefs.ini at all
    QString setting; // as logged after "PalloURL = "
    const char *memberName; // null: the setting is a custom address
    // Empty both for addresses without a beta and for a beta given without a number.
    QString beta;
};

// Found by GoogleTest through the argument's type; a failure then shows the row's name instead of
// its raw bytes.
void PrintTo(const EnvironmentCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SystemConfigDefaultUrl : public SystemConfigEnvironment,
                               public ::testing::WithParamInterface<EnvironmentCase>
{
};

TEST_P(SystemConfigDefaultUrl, choosesTheAddressAndLogsIt)
{
    const EnvironmentCase &c = GetParam();
    if (c.prefs)
        writePrefs(c.prefs);
    const QString address = c.memberName ? member(c.memberName) : c.setting;
    const bool isBeta = c.memberName && QByteArray(c.memberName).contains("beta");
    // For "beta12" the path /beta%1/service/config/config.json becomes
    // /beta12/service/config/config.json. With no number, %1 is simply dropped.
    const QString expected = isBeta ? QString(address).replace("%1", c.beta) : address;

    // Begins after member() has read the defaults, so that reading is not captured.
    LogCapture log;
    EXPECT_EQ(SystemConfig::GetDefaultConfigUrl(), expected);

    // The setting is logged first, then one line for the branch taken: custom, beta or default.
    QStringList lines { "Information|PalloURL = " + c.setting };
    if (!c.memberName)
        lines << "Information|Use custom url: " + c.setting;
    else if (isBeta)
        lines << QStringLiteral("Information|Beta %1 url: %2").arg(c.beta, expected);
    else
        lines << "Information|Got default url: " + expected;
    EXPECT_EQ(log.linesOf("SystemConfig::GetDefaultConfigUrl"), lines);
}

// A missing file or key means prod, while an empty value stays empty. A bare beta uses the
// production entry, and the number after the last "beta" counts, so "beta-beta7" gives 7. Case
// matters, which makes "Prod" a custom address.
INSTANTIATE_TEST_SUITE_P(Table, SystemConfigDefaultUrl,
    ::testing::Values(EnvironmentCase { "noFile", nullptr, "prod", "config_service_prod", "" },
        EnvironmentCase { "noKey", "[App]\nOther=1\n", "prod", "config_service_prod", "" },
        EnvironmentCase { "test", "[App]\nPalloURL=test\n", "test", "config_service_test", "" },
        EnvironmentCase { "preprod", "[App]\nPalloURL=preprod\n", "preprod", "config_service_preprod", "" },
        EnvironmentCase { "eval", "[App]\nPalloURL=eval\n", "eval", "config_service_eval", "" },
        EnvironmentCase {
            "prodBeta3", "[App]\nPalloURL=prod-beta3\n", "prod-beta3", "config_service_prod_beta", "3" },
        EnvironmentCase { "beta12", "[App]\nPalloURL=beta12\n", "beta12", "config_service_prod_beta", "12" },
        EnvironmentCase { "testBetaWithoutNumber", "[App]\nPalloURL=test-beta\n", "test-beta",
            "config_service_test_beta", "" },
        EnvironmentCase { "preprdBeta4", "[App]\nPalloURL=preprd-beta4\n", "preprd-beta4",
            "config_service_preprod_beta", "4" },
        EnvironmentCase { "numberAfterTheLastBeta", "[App]\nPalloURL=beta-beta7\n", "beta-beta7",
            "config_service_prod_beta", "7" },
        EnvironmentCase {
            "preprodBetaIsCustom", "[App]\nPalloURL=preprod-beta2\n", "preprod-beta2", nullptr, "" },
        EnvironmentCase { "otherCaseIsCustom", "[App]\nPalloURL=Prod\n", "Prod", nullptr, "" },
        EnvironmentCase { "emptyStaysEmpty", "[App]\nPalloURL=\n", "", nullptr, "" },
        EnvironmentCase { "fullAddress", "[App]\nPalloURL=https://my.example/config.json\n",
            "https://my.example/config.json", nullptr, "" }),
    [](const ::testing::TestParamInfo<EnvironmentCase> &info) { return std::string(info.param.name); });

TEST(SystemConfigDefaults, unreadableDocumentGivesEmptyAddressWithoutALine)
{
    // No defaults are registered here, and the call must give up before it logs even the setting.
    LogCapture log;
    EXPECT_EQ(SystemConfig::GetDefaultConfigUrl(), "");
    EXPECT_TRUE(log.lines().isEmpty());
}

class SystemConfigSparseDefaults : public PrefsFixture
{
protected:
    // This copy has a config_service_prod entry, but the test below expects config_service_test to
    // be absent.
    DefaultsResource resource { "commented" };
};

TEST_F(SystemConfigSparseDefaults, missingMemberGivesAnEmptyAddress)
{
    ASSERT_TRUE(resource.registered());
    writePrefs("[App]\nPalloURL=test\n");
    LogCapture log;
    EXPECT_EQ(SystemConfig::GetDefaultConfigUrl(), "");
    // The empty address is still logged, unlike when the whole document can't be read.
    EXPECT_EQ(log.linesOf("SystemConfig::GetDefaultConfigUrl"),
        QStringList({ "Information|PalloURL = test", "Information|Got default url: " }));
}

TEST(SystemConfigAddresses, privacyPageIsTheSameForEveryEnvironment)
{
    // Whatever the environment, even an empty one, only the language may change the address.
    for (const char *environment : { "test", "preprod", "prod", "" }) {
        const QUrl url(SystemConfig::GetPrivacyUrl(environment, "en_GB"));
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_EQ(url.path(), "/en_GB/privacy/sports/");
        EXPECT_EQ(SystemConfig::GetPrivacyUrl(environment, "fi"), SystemConfig::GetPrivacyUrl("prod", "fi"));
    }
}

TEST_F(SystemConfigEnvironment, activityAddressOverrideFillsTheNumber)
{
    // With no format in prefs.ini the given address comes back unchanged; once one is set, the
    // given address is dropped and 42 takes the place of %1.
    EXPECT_EQ(SystemConfig::GetKivaloActivityUrlOverride("https://kivalo/a/1", 42), "https://kivalo/a/1");
    writePrefs("[App]\nKivaloActivityUrlFormat=https://other/activity/%1\n");
    EXPECT_EQ(
        SystemConfig::GetKivaloActivityUrlOverride("https://kivalo/a/1", 42), "https://other/activity/42");
}

} // namespace
