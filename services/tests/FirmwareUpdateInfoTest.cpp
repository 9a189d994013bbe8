/*
 * Checks that clearing an update record resets its fields, and that the record arrives unchanged
 * through a queued signal.
 */
#include "FirmwareUpdateInfo.h"
#include "FirmwareUpdateInfoTesting.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>

namespace {

// Each field gets a value unlike its cleared state, so a field forgotten by clear() shows up.
FirmwareUpdateInfo filled()
{
    FirmwareUpdateInfo info;
    info.valid = true;
    info.updateAvailable = true;
    info.critical = true;
    info.bleUpdateRequired = true;
    info.currentVersion = QStringLiteral("1.2.3");
    info.latestVersion = QStringLiteral("1.3.0");
    info.urls = { QStringLiteral("https://fw.example/0x00850000") };
    info.bleUrl = QStringLiteral("https://fw.example/ble");
    return info;
}

class Carrier : public QObject
{
    Q_OBJECT
signals:
    // Passed by value, as a queued connection stores a copy until delivery.
    void carried(FirmwareUpdateInfo info);
};

} // namespace

TEST(FirmwareUpdateInfo, startsAndClearsToAnInvalidEmptyRecord)
{
    for (FirmwareUpdateInfo info : { FirmwareUpdateInfo(), filled() }) {
        info.clear();
        EXPECT_FALSE(info.valid);
        EXPECT_FALSE(info.updateAvailable);
        EXPECT_FALSE(info.critical);
        EXPECT_FALSE(info.bleUpdateRequired);
        EXPECT_TRUE(info.currentVersion.isEmpty());
        EXPECT_TRUE(info.latestVersion.isEmpty());
        EXPECT_TRUE(info.urls.isEmpty());
        EXPECT_TRUE(info.bleUrl.isEmpty());
    }
}

TEST(FirmwareUpdateInfo, crossesAQueuedConnectionWhole)
{
    FirmwareUpdateInfo sent = filled();
    // Queued delivery finds the type through Qt's meta-type system; the name must lead to the same
    // id as the type itself.
    EXPECT_EQ(QMetaType::type("FirmwareUpdateInfo"), qMetaTypeId<FirmwareUpdateInfo>());

    Carrier carrier;
    FirmwareUpdateInfo received;
    bool arrived = false;
    QObject::connect(&carrier, &Carrier::carried, &carrier,
        [&](FirmwareUpdateInfo info) {
            received = info;
            arrived = true;
        },
        Qt::QueuedConnection);
    emit carrier.carried(sent);
    // Still false here, which proves the signal was queued; a direct call would have set it inside
    // the emit.
    EXPECT_FALSE(arrived);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(received, sent);
}

#include "FirmwareUpdateInfoTest.moc"
