/*
 * Checks the 104-byte course index record that GenerateCourseIndex builds from a watch's data. One
 * test pins a whole record as literal bytes; the parameterised ones vary the product or the MUID
 * and look at the fields that depend on it. The check value is recomputed over the first 100 bytes
 * by a separate CRC routine. The last tests cover a watch without device information, a null
 * pointer, and that generating leaves its input unchanged.
 */
#include "GolfCourseIndex.h"

#include "FitnessDeviceInfo.h"
#include "TestPrinters.h"
#include "WatchData.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

// The product id text as the watch reports it: the value's bytes, least significant first.
std::string productText(unsigned int value)
{
    // On a little-endian host 1100 (0x0000044c) is swapped to 0x4c040000 before printing, which
    // gives "0x4c040000". The fill to 8 digits keeps leading zeros, so all four bytes appear.
    return QStringLiteral("0x%1").arg(qToBigEndian(value), 8, 16, QLatin1Char('0')).toStdString();
}

QSharedPointer<WatchData> golfWatch(const QString& muid, unsigned int productValue)
{
    QSharedPointer<WatchData> data(new WatchData(muid));
    FitnessDeviceInfo info(muid.toStdWString());
    info.setProductId(productText(productValue));
    data->seedFitnessDeviceInfo(info);
    return data;
}

// Bit by bit, as a reference independent of the table-driven one.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // Without the cast, a byte above 0x7f would be sign-extended where char is signed and
        // would disturb the upper 24 bits of the register.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? 0xedb88320u : 0u);
    }
    return ~crc;
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

TEST(GolfCourseIndex, quilletRecordHoldsEveryFieldAndItsCheckValue)
{
    QSharedPointer<WatchData> watch = golfWatch(QStringLiteral("0123456789abcdef"), 1100);
    const QByteArray index = GenerateCourseIndex(watch);
    // The parts add up to 4 + 4 + 4 + 12 + 4 + 72 + 4 = 104 bytes. 1100 is stored least
    // significant byte first as 4c 04 00 00, and the 16-character MUID is cut to its first 12. The
    // last four bytes are a literal, so this test doesn't depend on crc32Of.
    const QByteArray expected = hex("0000b000") + hex("03000000") + hex("4c040000") + QByteArray("0123456789ab")
        + hex("01000000") + QByteArray(72, '\0') + hex("5b5b7106");
    EXPECT_EQ(index, expected);
}

namespace {

struct FormatCase
{
    const char* name;
    unsigned int productValue;
    const char* formatBytes;
};

class GolfCourseIndexFormat : public ::testing::TestWithParam<FormatCase>
{
};

} // namespace

TEST_P(GolfCourseIndexFormat, followsTheWatchModelAndChecksOut)
{
    QSharedPointer<WatchData> watch = golfWatch(QStringLiteral("ABCDEF012345"), GetParam().productValue);
    const QByteArray index = GenerateCourseIndex(watch);
    // Stops here on a wrong size, because the reads at offsets 8 and 100 below go straight into
    // the buffer.
    ASSERT_EQ(index.size(), 104);
    EXPECT_EQ(index.mid(4, 4), hex(GetParam().formatBytes));
    EXPECT_EQ(qFromLittleEndian<quint32>(index.constData() + 8), GetParam().productValue);
    const quint32 check = qFromLittleEndian<quint32>(index.constData() + 100);
    EXPECT_EQ(check, crc32Of(index.left(100)));
}

// The third format byte follows the product: 0 for 1100 and 1101, 1 for 2023 and 2024, 2 for 2011
// and 2022.
INSTANTIATE_TEST_SUITE_P(Models, GolfCourseIndexFormat,
    ::testing::Values(FormatCase { "quillet", 1100, "03000000" }, FormatCase { "quilletSecond", 1101, "03000000" },
        FormatCase { "vantor", 2023, "03000100" }, FormatCase { "vantorSecond", 2024, "03000100" },
        FormatCase { "sopwen", 2011, "03000200" }, FormatCase { "zenthe", 2022, "03000200" }),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

namespace {

struct MuidCase
{
    const char* name;
    QString muid;
    QByteArray field;
};

class GolfCourseIndexMuid : public ::testing::TestWithParam<MuidCase>
{
};

} // namespace

TEST_P(GolfCourseIndexMuid, fillsTwelveBytesAndLeavesTheRestZero)
{
    QSharedPointer<WatchData> watch = golfWatch(GetParam().muid, 2011);
    const QByteArray index = GenerateCourseIndex(watch);
    ASSERT_EQ(index.size(), 104);
    EXPECT_EQ(index.mid(12, 12), GetParam().field);
    // A MUID longer than its field must not spill into the bytes that follow it.
    EXPECT_EQ(index.mid(24, 4), hex("01000000"));
    EXPECT_EQ(index.mid(28, 72), QByteArray(72, '\0'));
}

// In the last case each character takes two UTF-8 bytes, so seven make 14 and just six fit into
// the 12-byte field.
INSTANTIATE_TEST_SUITE_P(Muids, GolfCourseIndexMuid,
    ::testing::Values(MuidCase { "short", QStringLiteral("ABC"), QByteArray("ABC") + QByteArray(9, '\0') },
        MuidCase { "empty", QString(), QByteArray(12, '\0') },
        MuidCase { "exact", QStringLiteral("0123456789AB"), QByteArray("0123456789AB") },
        MuidCase { "long", QStringLiteral("0123456789ABCDEFGHIJ"), QByteArray("0123456789AB") },
        // Counted in UTF-8 bytes, not in characters.
        MuidCase { "multiByte", QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
            QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9").toUtf8() }),
    [](const ::testing::TestParamInfo<MuidCase>& info) { return std::string(info.param.name); });

TEST(GolfCourseIndex, withoutDeviceInformationNamesProductZeroInTheNewestFormat)
{
    QSharedPointer<WatchData> watch(new WatchData(QStringLiteral("0123456789ab")));
    const QByteArray index = GenerateCourseIndex(watch);
    ASSERT_EQ(index.size(), 104);
    EXPECT_EQ(index.left(28), hex("0000b000") + hex("03000200") + hex("00000000") + QByteArray("0123456789ab") + hex("01000000"));

    // A null pointer still yields a full-sized record, with the MUID field zeroed.
    QSharedPointer<WatchData> none;
    const QByteArray bare = GenerateCourseIndex(none);
    ASSERT_EQ(bare.size(), 104);
    EXPECT_EQ(bare.mid(12, 12), QByteArray(12, '\0'));
}

TEST(GolfCourseIndex, leavesTheWatchDataAsItWas)
{
    QSharedPointer<WatchData> watch = golfWatch(QStringLiteral("0123456789ab"), 1100);
    // Holding a strong reference keeps the object alive, so an equal pointer afterwards means it
    // was not replaced.
    const QSharedPointer<FitnessDeviceInfo> before = watch->getFitnessDeviceInfo().toStrongRef();
    EXPECT_EQ(GenerateCourseIndex(watch), GenerateCourseIndex(watch));
    EXPECT_EQ(watch->getFitnessDeviceInfo().toStrongRef(), before);
    EXPECT_EQ(watch->getMUID(), QStringLiteral("0123456789ab"));
}
