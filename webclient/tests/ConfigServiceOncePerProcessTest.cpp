// What a configuration service does once per process (the certificate set, clearing the disk
// cache), each case in a child process of its own. Outside any namespace: the resource
// clean-up macro declares its function at the enclosing scope.
#include "BuildPaths.h"
#include "ConfigServiceTestSupport.h"

#include <QFile>
#include <QNetworkDiskCache>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QSslConfiguration>

using TestSupport::HttpServer;
using TestSupport::Reply;
using TestSupport::TestCertificate;
using TestSupport::TestCertificates;

// In the parent process this runs the named case in a child, expects it to pass there and returns;
// the code after the macro therefore runs in the child alone. It has to be the first statement of
// a case, or what precedes it would touch the parent's process-wide state as well. The plain
// return limits it to void functions.
#define RUN_IN_CHILD(suite, name, ...)                                                                             \
    if (!isChild()) {                                                                                              \
        EXPECT_TRUE(passesInChild(#suite "." #name, ##__VA_ARGS__));                                               \
        return;                                                                                                    \
    }

// Fixture for cases that change process-wide TLS settings or the disk cache. The helpers serve a
// chosen certificate from a local server, and count the certificates in a resource so that the
// expected totals follow the resource files and need no fixed numbers.
class OncePerProcess : public ConfigServiceTest
{
protected:
    // No case here is about time-outs: a loaded machine's slow TLS handshake must not turn
    // a certificate verdict into a time-out.
    OncePerProcess()
    {
        ConfigService::setNumNetworkRetries(1);
        ConfigService::setTimeoutSeconds(10);
    }

    // Replaces the CA list of the process's default TLS configuration by the test CA's
    // certificates. The cases call it before their first fetch, so that the set installed by the
    // service starts from this list.
    static void trustTestCa()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(TestCertificates::instance().caCertificates());
        QSslConfiguration::setDefaultConfiguration(tls);
    }

    // Each call starts its own server with the given certificate and a new service, and both are
    // gone on return. What differs between two calls in one case is thus the certificate, while
    // the installed CA set carries over.
    Outcome fetchFrom(const TestCertificate &certificate)
    {
        HttpServer tls(certificate);
        tls.answer("/config.json", Reply(200, R"({"plain": "secure"})"));
        auto service = appService();
        return fetch(*service, tls.url("/config.json"));
    }

    // A failing ASSERT here leaves this helper only; the calling case goes on. Column 1 of a
    // report is its kind and column 2 its details.
    static void expectTlsFailure(const Outcome &outcome, QSslError::SslError error)
    {
        ASSERT_TRUE(outcome.replied);
        EXPECT_FALSE(outcome.ok);
        ASSERT_EQ(outcome.reports.size(), 1);
        EXPECT_EQ(outcome.reports.first().at(1).toInt(), 20);
        const QString details = outcome.reports.first().at(2).toString();
        EXPECT_TRUE(details.startsWith("SSL errors:")) << details.toStdString();
        // The colon and the space enclose the number, so that an expected 1 cannot match inside
        // 11.
        EXPECT_TRUE(details.contains(QStringLiteral(":%1 ").arg(int(error)))) << details.toStdString();
    }

    static TestCertificate devCertificate() { return TestCertificate::fromPemFiles(TEST_DEV_CERT, TEST_DEV_KEY); }

    // Counts the BEGIN lines in the text without parsing the blocks. A resource that cannot be
    // opened gives -1, which keeps it apart from one that holds no certificate.
    static int blocksIn(const QString &resource)
    {
        QFile file(resource);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count("-----BEGIN CERTIFICATE-----") : -1;
    }

    static QList<QSslCertificate> certificatesIn(const QString &resource)
    {
        QFile file(resource);
        return file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                              : QList<QSslCertificate>();
    }

    // How many certificates `all` holds, each counted once.
    static int distinct(const QList<QSslCertificate> &all)
    {
        return QSet<QSslCertificate>(all.begin(), all.end()).size();
    }
};

TEST_F(OncePerProcess, theTestCasLeafIsTrustedAndBadLeavesGiveKind20)
{
    RUN_IN_CHILD(OncePerProcess, theTestCasLeafIsTrustedAndBadLeavesGiveKind20);
    // Without the test CA among the defaults the good leaf would fail as well, and the failures of
    // the bad leaves would prove little.
    trustTestCa();
    const Outcome trusted = fetchFrom(TestCertificates::instance().leaf());
    EXPECT_TRUE(trusted.ok);
    EXPECT_TRUE(trusted.reports.isEmpty());
    for (const auto &bad : TestCertificates::instance().badLeaves()) {
        SCOPED_TRACE(bad.name);
        expectTlsFailure(fetchFrom(bad.leaf), bad.error);
    }
    const QStringList installed = log.linesOf("ConfigService::setDefaultCaCertificates");
    EXPECT_TRUE(installed.contains(QStringLiteral("Information|:/resources/ROOT_certs.pems: %1 certs")
                                       .arg(blocksIn(":/resources/ROOT_certs.pems"))));
    EXPECT_TRUE(installed.contains("Information|:/resources/MK_dev_cert.pem: 1 certs"));
    // The log check above would also match a nearly empty resource, because both of its sides use
    // the same count. This lower bound rules that out.
    EXPECT_GE(blocksIn(":/resources/ROOT_certs.pems"), 100);
}

TEST_F(OncePerProcess, systemRootsJoinBothResourcesWhenQtWouldLoadThemOnDemand)
{
    RUN_IN_CHILD(OncePerProcess, systemRootsJoinBothResourcesWhenQtWouldLoadThemOnDemand);
    // Qt lists no roots before it loads them on demand.
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().isEmpty());
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    ASSERT_FALSE(system.isEmpty());
    // Called directly, without a service, so that the list can be compared before any connection
    // is made.
    ConfigService::setDefaultCaCertificates();
    const QList<QSslCertificate> installed = QSslConfiguration::defaultConfiguration().caCertificates();
    // Each certificate once, though the system's folder lists most of them twice.
    EXPECT_EQ(installed.size(),
        distinct(system + certificatesIn(":/resources/ROOT_certs.pems") + certificatesIn(":/resources/MK_dev_cert.pem")));
    // The total above could also be met with one certificate doubled and another missing; this
    // check excludes the doubled one.
    EXPECT_EQ(distinct(installed), installed.size());
    EXPECT_TRUE(installed.contains(system.first()));
    EXPECT_TRUE(installed.contains(devCertificate().sslCertificate()));
    EXPECT_TRUE(fetchFrom(devCertificate()).ok);
}

TEST_F(OncePerProcess, aSetPreparedOnAWorkerIsTheOneInstalledAndLoggedOnce)
{
    RUN_IN_CHILD(OncePerProcess, aSetPreparedOnAWorkerIsTheOneInstalledAndLoggedOnce);
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    ConfigService::prepareDefaultCaCertificates();
    // The second call must neither build nor log another set: the cases below expect one line for
    // the dev certificate and one for the duplicates.
    ConfigService::prepareDefaultCaCertificates();
    // The fetch is what puts the prepared set into use; until here it was only prepared.
    EXPECT_TRUE(fetchFrom(devCertificate()).ok);
    const QList<QSslCertificate> installed = QSslConfiguration::defaultConfiguration().caCertificates();
    EXPECT_EQ(installed.size(),
        distinct(system + certificatesIn(":/resources/ROOT_certs.pems") + certificatesIn(":/resources/MK_dev_cert.pem")));
    const QStringList lines = log.linesOf("ConfigService::setDefaultCaCertificates");
    EXPECT_EQ(lines.filter("MK_dev_cert.pem: 1 certs").size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^Information\\|\\d+ certs, \\d+ duplicates left out$")).size(), 1);
}

TEST_F(OncePerProcess, aSetPreparedBeforeTheRootsWereClearedIsBuiltAgain)
{
    RUN_IN_CHILD(OncePerProcess, aSetPreparedBeforeTheRootsWereClearedIsBuiltAgain);
    ConfigService::prepareDefaultCaCertificates();
    // The set prepared one line earlier was begun while the default roots still counted. Using it
    // now would leave them in the list, so the total at the end has to be that of the two
    // resources alone.
    ConfigService::setClearDefaultCaCertificates(1);
    ConfigService::setDefaultCaCertificates();
    EXPECT_TRUE(log.linesOf("ConfigService::setDefaultCaCertificates").contains("Information|Cleared default certs"));
    // The 1 stands for the single certificate in MK_dev_cert.pem.
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(),
        blocksIn(":/resources/ROOT_certs.pems") + 1);
}

TEST_F(OncePerProcess, clearedDefaultsTrustOnlyBothResources)
{
    RUN_IN_CHILD(OncePerProcess, clearedDefaultsTrustOnlyBothResources);
    // The test CA is put among the defaults on purpose: its leaf must then fail, which shows that
    // clearing removes what was there. The dev certificate still passes because it comes from a
    // resource.
    trustTestCa();
    ConfigService::setClearDefaultCaCertificates(1);
    expectTlsFailure(fetchFrom(TestCertificates::instance().leaf()), QSslError::UnableToGetLocalIssuerCertificate);
    EXPECT_TRUE(fetchFrom(devCertificate()).ok);
    EXPECT_TRUE(log.linesOf("ConfigService::setDefaultCaCertificates").contains("Information|Cleared default certs"));
    EXPECT_EQ(QSslConfiguration::defaultConfiguration().caCertificates().size(),
        blocksIn(":/resources/ROOT_certs.pems") + 1);
}

TEST_F(OncePerProcess, brokenPemBlocksAreLoggedAndSkipped)
{
    RUN_IN_CHILD(OncePerProcess, brokenPemBlocksAreLoggedAndSkipped);
    // Takes the built-in resources away and registers a file that offers broken variants under the
    // same paths. This must happen before the set is first made, since the process makes it once.
    Q_CLEANUP_RESOURCE(certificates);
    ASSERT_FALSE(QFile::exists(":/resources/ROOT_certs.pems"));
    ASSERT_TRUE(QResource::registerResource(TEST_PEM_VARIANTS));
    ConfigService::setDefaultCaCertificates();

    const QStringList lines = log.linesOf("ConfigService::setDefaultCaCertificates");
    EXPECT_EQ(lines.filter("BEGIN without END").size(), 1);
    EXPECT_TRUE(lines.contains("Error|BEGIN without END in: :/resources/MK_dev_cert.pem"));
    EXPECT_TRUE(lines.contains("Information|:/resources/MK_dev_cert.pem: 0 certs"));
    EXPECT_EQ(lines.filter(QRegularExpression("^Error\\|PEM invalid: :/resources/ROOT_certs.pems \\(\\d+\\.\\.\\.\\d+\\)$")).size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^Trace\\|Added PEM: :/resources/ROOT_certs.pems \\(\\d+\\.\\.\\.\\d+\\)$")).size(), 1);
    EXPECT_TRUE(lines.contains("Information|:/resources/ROOT_certs.pems: 1 certs"));
    // MK_dev_cert.pem gives no certificate here, so this shows that the good block beside a broken
    // one in ROOT_certs.pems still reaches the installed set.
    EXPECT_TRUE(QSslConfiguration::defaultConfiguration().caCertificates().contains(devCertificate().sslCertificate()));
}

namespace {

const QUrl cachedUrl("http://cached.example/config.json");

// Writes an entry through a cache object of its own, on the directory the service uses. prepare()
// only opens a device for the entry; insert() is what stores it.
void putInDiskCache()
{
    QNetworkDiskCache cache;
    cache.setCacheDirectory(SystemConfig::GetNetworkCachePath());
    QNetworkCacheMetaData metaData;
    metaData.setUrl(cachedUrl);
    metaData.setSaveToDisk(true);
    QIODevice *device = cache.prepare(metaData);
    ASSERT_NE(device, nullptr);
    device->write("{}");
    cache.insert(device);
}

// A new cache object looks at the directory itself, so the answer does not depend on what an
// earlier object remembers. Missing entries give invalid metadata.
bool inDiskCache()
{
    QNetworkDiskCache cache;
    cache.setCacheDirectory(SystemConfig::GetNetworkCachePath());
    return cache.metaData(cachedUrl).isValid();
}

} // namespace

TEST_F(OncePerProcess, diskCacheIsClearedByTheFirstServiceOnly)
{
    RUN_IN_CHILD(OncePerProcess, diskCacheIsClearedByTheFirstServiceOnly);
    putInDiskCache();
    ASSERT_TRUE(inDiskCache());
    // Creating the service is enough to clear the cache; no fetch is made. The entry is then
    // stored again, and the second service must leave it alone.
    auto first = appService();
    EXPECT_FALSE(inDiskCache());
    putInDiskCache();
    auto second = appService();
    EXPECT_TRUE(inDiskCache());
}

TEST_F(OncePerProcess, keepNetworkCacheKeepsTheDiskCache)
{
    RUN_IN_CHILD(OncePerProcess, keepNetworkCacheKeepsTheDiskCache);
    // The setting must be in the preferences before the first service exists, because that is when
    // the clearing would happen.
    writePrefs("[Environment]\nKeepNetworkCache=1\n");
    putInDiskCache();
    auto first = appService();
    EXPECT_TRUE(inDiskCache());
}
