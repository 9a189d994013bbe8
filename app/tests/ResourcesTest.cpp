#include "SystemConfig.h"

#include <QFile>
#include <QResource>
#include <gtest/gtest.h>
#include <json/json.h>

TEST(HearthResources, defaultsDocumentIsRegisteredUncompressedWhenTheLibraryLoads)
{
    const QString path = QStringLiteral(":/resources/orvaneConfigServiceDefaults.json");
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(QResource(path).compressionAlgorithm(), QResource::NoCompression);

    Json::Value defaults;
    ASSERT_TRUE(SystemConfig::getConfigServiceDefaults(defaults));
    EXPECT_TRUE(defaults["config_service_prod"].isString());
    EXPECT_EQ(defaults["upload_request_limit_mb"].asString(), "10");
    EXPECT_EQ(defaults["upload_file_truncation_mb"].asString(), "20");
}

TEST(HearthResources, trustedCertificatesAreRegisteredWhenTheLibraryLoads)
{
    for (const char *path : { ":/resources/ROOT_certs.pems", ":/resources/MK_dev_cert.pem" }) {
        QFile file(QString::fromLatin1(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path;
        EXPECT_TRUE(file.readAll().contains("-----BEGIN CERTIFICATE-----")) << path;
    }
}
