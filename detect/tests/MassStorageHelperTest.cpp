/*
 * Checks how MassStorageHelper::listMassStorage joins two kernel trees into disk records, using
 * small copies of them in a temporary folder. A host file named by its number gives vendor,
 * product and serial, and the scsi_disk folders that begin with the same number give the block
 * devices. Each test builds just the entries it needs, then compares the list and the returned
 * success flag.
 */
#include "MassStorageHelper.h"

#include "TempDir.h"

#include <QDir>
#include <gtest/gtest.h>

using Info = MassStorageHelper::DeviceInfo;

// Beside the record's own namespace, where the vector comparison finds them.
static bool operator==(const Info &a, const Info &b)
{
    return a.serialNumber == b.serialNumber && a.vendor == b.vendor && a.product == b.product
        && a.devicePath == b.devicePath;
}

// GoogleTest prints values through this operator, so a failed comparison shows the fields instead
// of raw bytes.
static std::ostream &operator<<(std::ostream &out, const Info &info)
{
    return out << "{" << info.serialNumber << ", " << info.vendor << ", " << info.product << ", "
               << info.devicePath << "}";
}

namespace {

// The labels are indented to line up at the colon, so the parser has to trim them. An empty serial
// keeps its line but leaves no value.
QByteArray hostFile(const char *vendor, const char *product, const char *serial)
{
    return QByteArray("   Host scsi6: usb-storage\n       Vendor: ") + vendor + "\n      Product: " + product
        + "\nSerial Number: " + serial + "\n     Protocol: Transparent SCSI\n";
}

// A kernel file tree in a temporary folder, made the root of every kernel path.
class MassStorageList : public ::testing::Test
{
protected:
    void SetUp() override { MassStorageHelper::setSystemRoot(root.path().toStdString()); }
    void TearDown() override { MassStorageHelper::setSystemRoot(std::string()); }

    void addHost(const QString &host, const QByteArray &contents) const
    {
        root.write("proc/scsi/usb-storage/" + host, contents);
    }
    // The part of scsiDisk before the first colon must equal a host file's name: 6:0:0:1 belongs
    // to host 6.
    void addBlock(const QString &scsiDisk, const QString &block) const
    {
        QDir().mkpath(root.filePath("sys/class/scsi_disk/" + scsiDisk + "/device/block/" + block));
    }
    std::vector<Info> list(bool expectedResult = true) const
    {
        std::vector<Info> found;
        EXPECT_EQ(MassStorageHelper::listMassStorage(found), expectedResult);
        return found;
    }

    TestSupport::TempDir root;
};

TEST_F(MassStorageList, oneRecordPerBlockDeviceOfTheHost)
{
    addHost("6", hostFile("V", "P", "S"));
    addBlock("6:0:0:0", "sdb");
    EXPECT_EQ(list(), (std::vector<Info> { { "S", "V", "P", "/dev/sdb" } }));

    addBlock("6:0:0:1", "sdc");
    // Both records repeat the host's values and differ in the path. The comparison also fixes
    // their order.
    EXPECT_EQ(list(), (std::vector<Info> { { "S", "V", "P", "/dev/sdb" }, { "S", "V", "P", "/dev/sdc" } }));
}

TEST_F(MassStorageList, hostWithAnEmptyValueGivesNothing)
{
    addHost("6", hostFile("V", "P", ""));
    // The block device is present, so the empty serial alone rules the host out.
    addBlock("6:0:0:0", "sdb");
    EXPECT_TRUE(list().empty());
}

TEST_F(MassStorageList, entriesThatAreNotPositiveNumbersAreSkipped)
{
    addHost("abc", hostFile("V", "P", "S"));
    addHost("0", hostFile("V", "P", "S"));
    // Matching block folders exist for both hosts, so the names "abc" and "0" alone must exclude
    // them.
    addBlock("abc:0:0:0", "sdb");
    addBlock("0:0:0:0", "sdc");
    EXPECT_TRUE(list().empty());
}

TEST_F(MassStorageList, valuesKeepInnerSpacesAndSplitAtTheFirstColon)
{
    addHost("7", "Vendor:   My Vendor   \nProduct:\tMarlek GPS Music Watch\r\nSerial Number: a:b\n");
    addBlock("7:0:0:0", "sdd");
    EXPECT_EQ(list(), (std::vector<Info> { { "a:b", "My Vendor", "Marlek GPS Music Watch", "/dev/sdd" } }));
}

TEST_F(MassStorageList, hostWithoutScsiDiskGivesNothing)
{
    addHost("6", hostFile("V", "P", "S"));
    // The call still succeeds here, because the driver folder exists; only the list stays empty.
    EXPECT_TRUE(list().empty());
}

TEST_F(MassStorageList, listIsAppendedToNotEmptied)
{
    addHost("6", hostFile("V", "P", "S"));
    addBlock("6:0:0:0", "sdb");
    std::vector<Info> found { { "old", "v", "p", "/dev/x" } };
    ASSERT_TRUE(MassStorageHelper::listMassStorage(found));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found.front().serialNumber, "old");
}

TEST_F(MassStorageList, missingDriverFolderFailsAndLeavesTheListAlone)
{
    // No host was added, so the driver folder does not exist, and that is a failure rather than an
    // empty result.
    std::vector<Info> found { { "old", "v", "p", "/dev/x" } };
    EXPECT_FALSE(MassStorageHelper::listMassStorage(found));
    EXPECT_EQ(found.size(), 1u);
}

} // namespace
