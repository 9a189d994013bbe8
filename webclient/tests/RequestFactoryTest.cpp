/*
 * Checks the requests ConfigService builds and how they travel. The first cases look at
 * QNetworkRequest objects without sending them: the Authorization and User-Agent headers, the
 * cache mode and the TLS settings. The later ones send to the local server, through
 * QNetworkAccessManagerWrapper or a whole service, and judge by the method, the body and the
 * number of requests that arrive. The log is read as well, to see that decisions are noted without
 * the token or secret.
 */
#include "ConfigServiceTestSupport.h"
#include "INetworkAccessManager.h"
#include "QHttpMultiPartCreator.h"
#include "QNetworkAccessManagerWrapper.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>

using TestSupport::HttpServer;

namespace {

using RequestFactory = ConfigServiceTest;

TEST_F(RequestFactory, authorizationCarriesTokenAndSecretOnlyOverHttps)
{
    const struct
    {
        const char *name;
        const char *url;
        const char *token;
        const char *secret;
        // Empty where no header is expected, as rawHeader returns an empty array for a header that
        // is not set. The row with placeholders guards the way the text is filled in: with chained
        // QString::arg calls, the "%2" inside the token "a%2b" would be replaced by the secret.
        QByteArray header;
    } cases[] = {
        { "both", "https://api.example/x", "tok-3141", "sec-2718",
            R"(MMF access_token="tok-3141", access_token_secret="sec-2718")" },
        { "empty secret", "https://api.example/x", "tok-3141", "", R"(MMF access_token="tok-3141", access_token_secret="")" },
        { "no token", "https://api.example/x", "", "sec-2718", QByteArray() },
        { "plain http", "http://api.example/x", "tok-3141", "sec-2718", QByteArray() },
        { "token with placeholders", "https://api.example/x", "a%2b", "c%1d",
            R"(MMF access_token="a%2b", access_token_secret="c%1d")" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QNetworkRequest request = ConfigService::createRequest(each.url, "agent", each.token, each.secret, false);
        EXPECT_EQ(request.rawHeader("Authorization"), each.header);
        EXPECT_EQ(request.url().toString(), each.url);
    }
    // Three rows get the header: "both", "empty secret" and the one with placeholders. An empty
    // secret does not hold it back, an empty token does.
    EXPECT_EQ(log.linesOf("ConfigService::createRequest").count("Information|Add Authorization to request"), 3);
    // Just the plain http row warns. With no token there is nothing to drop, so that row is
    // silent.
    EXPECT_EQ(log.linesOf("ConfigService::createRequest").count("Warning|Authorization dropped: not https"), 1);
    const QString all = log.lines().join('\n');
    EXPECT_FALSE(all.contains("tok-3141"));
    EXPECT_FALSE(all.contains("sec-2718"));
}

TEST_F(RequestFactory, identificationCacheModeAndTransportSecurity)
{
    const QNetworkRequest plain = ConfigService::createRequest("https://api.example/x", "", "", "", false);
    EXPECT_FALSE(plain.hasRawHeader("User-Agent"));
    // The last argument was false, so the attribute is left unset and Qt's own default applies.
    EXPECT_FALSE(plain.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid());
    EXPECT_EQ(plain.sslConfiguration().protocol(), QSsl::TlsV1_2OrLater);
    EXPECT_NE(plain.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyNone);

    const QNetworkRequest cached = ConfigService::createRequest("https://api.example/x", "Orvané/1", "", "", true);
    // The header is Latin-1: "é" goes out as one byte, where UTF-8 would take two.
    EXPECT_EQ(cached.rawHeader("User-Agent"), QStringLiteral("Orvané/1").toLatin1());
    EXPECT_EQ(cached.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), int(QNetworkRequest::PreferCache));

    // An empty URL has no https scheme, so the token is withheld just as for plain http.
    const QNetworkRequest empty = ConfigService::createRequest("", "agent", "tok", "sec", false);
    EXPECT_TRUE(empty.url().isEmpty());
    EXPECT_FALSE(empty.hasRawHeader("Authorization"));

    EXPECT_EQ(ConfigService::createSecureRequest().sslConfiguration().protocol(), QSsl::TlsV1_2OrLater);
}

TEST_F(RequestFactory, ignoreErrorsRequestIsTheVerifiedRequestWithoutToken)
{
    auto service = appService();
    // Despite its name, this call must give the same request as getRequest with an empty token and
    // secret: same headers, and certificates still checked. The two are compared with each other,
    // so a change to one alone shows up here.
    const QNetworkRequest ignoring = service->getRequestIgnoreErrors("https://api.example/x", true);
    const QNetworkRequest normal = service->getRequest("https://api.example/x", "", "", true);
    EXPECT_EQ(ignoring.url(), normal.url());
    EXPECT_EQ(ignoring.rawHeaderList(), normal.rawHeaderList());
    EXPECT_EQ(ignoring.rawHeader("User-Agent"), normal.rawHeader("User-Agent"));
    EXPECT_EQ(ignoring.sslConfiguration().peerVerifyMode(), normal.sslConfiguration().peerVerifyMode());
    EXPECT_NE(ignoring.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyNone);
    EXPECT_TRUE(log.linesOf("ConfigService::getRequestIgnoreErrors").contains("Information|https://api.example/x"));
    EXPECT_TRUE(log.linesOf("ConfigService::getRequest").contains("Information|https://api.example/x"));
}

TEST_F(RequestFactory, accessManagerWrapperMapsVerbsAndHandsOutParentlessWrappers)
{
    server.answer("/verb", 200, "ok");
    // Has no parent at first. The wrapper adopts it as a child and deletes it, so nothing here
    // may.
    auto *manager = new QNetworkAccessManager;
    QNetworkAccessManagerWrapper wrapper(manager);
    EXPECT_EQ(manager->parent(), &wrapper);

    QHttpMultiPartCreator creator(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"f\"");
    part.setBody("multi");
    creator.append(part);
    QNetworkRequest request(server.url("/verb"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    // The multipart body names its own content type.
    const QNetworkRequest multipartRequest(server.url("/verb"));

    const struct
    {
        const char *name;
        // Held as functions so that each request is sent in its own turn of the loop, not while
        // the table is being built.
        std::function<QPointer<INetworkReply>()> send;
        const char *method;
    } cases[] = {
        { "get", [&] { return wrapper.get(request); }, "GET" },
        { "post bytes", [&] { return wrapper.post(request, QByteArray("bytes")); }, "POST" },
        { "post parts", [&] { return wrapper.post(multipartRequest, &creator); }, "POST" },
        { "put bytes", [&] { return wrapper.put(request, QByteArray("bytes")); }, "PUT" },
        { "put parts", [&] { return wrapper.put(multipartRequest, &creator); }, "PUT" },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The reply comes without a parent, so the caller has to delete it, which this pointer
        // does at the end of each turn.
        std::unique_ptr<INetworkReply> reply(each.send().data());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->parent(), nullptr);
        ReplyEvents events(reply.get());
        ASSERT_TRUE(events.waitFinished());
        EXPECT_EQ(reply->readAll(), "ok");
        const TestSupport::RecordedRequest recorded = server.requests("/verb").last();
        EXPECT_EQ(recorded.method, each.method);
        // The row's name decides whether parts are checked: a multipart row whose name did not end
        // in "parts" would skip this without notice.
        if (QByteArray(each.name).endsWith("parts")) {
            ASSERT_EQ(recorded.parts.size(), 1);
            EXPECT_EQ(recorded.parts.first().content, "multi");
        }
    }
}

TEST_F(RequestFactory, preferCacheFetchOfAnAnsweredUrlComesFromTheDiskCache)
{
    server.answer("/cached.json", TestSupport::Reply(200, R"({"plain": "one"})").header("Cache-Control", "max-age=60"));
    server.answer("/nostore.json", TestSupport::Reply(200, R"({"plain": "two"})").header("Cache-Control", "no-store"));
    // Each pass makes a new service, so the second can find the first one's answers only in the
    // cache on disk.
    for (int i = 0; i < 2; ++i) {
        auto service = appService();
        ASSERT_TRUE(fetch(*service, server.url("/cached.json")).ok);
        ASSERT_TRUE(fetch(*service, server.url("/nostore.json")).ok);
        // Both files set the same key, and the one fetched last wins. In the second pass this also
        // shows that the uncached file was applied after the cached one.
        EXPECT_EQ(service->getConfigValue("plain"), "two");
    }
    // The second pass falls within the 60 seconds of max-age and needs no request, while no-store
    // makes the server answer both times.
    EXPECT_EQ(server.requestCount("/cached.json"), 1);
    EXPECT_EQ(server.requestCount("/nostore.json"), 2);
}

} // namespace
