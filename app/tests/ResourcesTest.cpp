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
