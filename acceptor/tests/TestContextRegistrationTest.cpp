/*
 * Registers a watch against a local HTTP server that plays the configuration, login and
 * registration services. The configuration document hands out the addresses of the other two, so
 * the sequence is fixed: configuration, login, then registration with the page opened last. Each
 * row refuses at most one stage and checks that nothing after it is sent. The retry count and the
 * test path are process-wide, so the fixture puts them back at the end.
 */
#include "TestContext.h"

#include "ConfigService.h"
#include "HttpServer.h"
#include "LogCapture.h"
#include "SystemConfig.h"
#include "TempDir.h"

#include <QUrl>

#include <gtest/gtest.h>

using TestSupport::Reply;

// The account registration against the local test server as the configuration service: its
// addresses from the configuration, the login, then the last captured page registered.
namespace {

const QString kWatch = QStringLiteral("SYSTEST0001");
const QString kPage = QStringLiteral("https://accounts.example/register?watch=SYSTEST0001&sig=q1w2");
const QString kUser = QStringLiteral("zoë@example.com");
const QString kPassword = QStringLiteral("s3cret-Pässword");

struct RegistrationCase
{
    const char *label;
    int configStatus;
    int loginStatus;
    int registerStatus;
    bool registered;
    bool loginSent;
    bool registrationSent;
};

class Registration : public ::testing::TestWithParam<RegistrationCase>
{
protected:
    Registration()
    {
        SystemConfig::SetTestPath(dir.path());
        ConfigService::setNumNetworkRetries(1);
    }
    ~Registration() override
    {
        ConfigService::setNumNetworkRetries(5);
        SystemConfig::SetTestPath(QString());
    }

    TestSupport::TempDir dir;
    TestSupport::LogCapture log;
    TestSupport::HttpServer server;
    TestContext context;
};

TEST_P(Registration, logsInThenRegistersTheLastPage)
{
    const RegistrationCase &c = GetParam();
    const QByteArray document = "{\"service:auth_user\": \"" + server.url("/login").toEncoded() + "\", \"service:register_device\": \""
        + server.url("/register").toEncoded() + "\"}";
    server.answer("/config.json", Reply(c.configStatus, document).contentType("application/json"));
    server.answer("/login", Reply(c.loginStatus, "{}").contentType("application/json"));
    server.answer("/register", Reply(c.registerStatus, "{}").contentType("application/json"));
    SystemConfig::SetPalloURL(server.url("/config.json").toString());
    // This page is replaced by kPage on the next line, so a registration that sent the first page
    // would fail the body check below.
    context.openWebPage(QUrl(QStringLiteral("https://accounts.example/terms")));
    context.openWebPage(QUrl(kPage));

    EXPECT_EQ(context.registerWatch(kWatch, kUser, kPassword), c.registered);

    // A refused request may be sent again, as the default retry count says.
    const auto logins = server.requests("/login");
    EXPECT_EQ(!logins.isEmpty(), c.loginSent);
    for (const auto &login : logins) {
        EXPECT_EQ(login.method, "POST");
        // Compared as exact text: the key order, the missing spaces, the unescaped ë and ä, and
        // remember_me as a string instead of a boolean all count.
        EXPECT_EQ(QString::fromUtf8(login.body),
                  QStringLiteral("{\"email\":\"zoë@example.com\",\"password\":\"s3cret-Pässword\",\"remember_me\":\"true\"}"));
    }
    const auto registrations = server.requests("/register");
    EXPECT_EQ(!registrations.isEmpty(), c.registrationSent);
    for (const auto &registration : registrations) {
        EXPECT_EQ(registration.method, "POST");
        EXPECT_EQ(QString::fromUtf8(registration.body), QStringLiteral("{\"signed_url\":\"%1\"}").arg(kPage));
    }
    // Checked in every row, so a refused request must not bring the password into the log either.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
}

// The 403 comes after both requests were sent. After the 401 on login, /register is not asked,
// though it would answer 200. With a 404 for the configuration there are no addresses to use, so
// not even the login goes out.
INSTANTIATE_TEST_SUITE_P(Replies, Registration,
                         ::testing::Values(RegistrationCase{"registered", 200, 200, 200, true, true, true},
                                           RegistrationCase{"registrationRefused", 200, 200, 403, false, true, true},
                                           RegistrationCase{"loginRefused", 200, 401, 200, false, true, false},
                                           RegistrationCase{"noConfiguration", 404, 200, 200, false, false, false}),
                         [](const ::testing::TestParamInfo<RegistrationCase> &info) { return std::string(info.param.label); });

} // namespace
