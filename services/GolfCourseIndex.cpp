/*
 * Fills a zeroed record at fixed offsets from the watch's device information and id, then appends
 * the checksum taken over it.
 */
#include "GolfCourseIndex.h"

#include "Crc.h"
#include "FitnessDeviceInfo.h"
#include "WatchData.h"

#include <QtEndian>

namespace {

constexpr int kRecordSize = 100;
constexpr int kMuidSize = 12;
constexpr quint32 kTypeWord = 0x00B00000;
constexpr quint32 kFormatV1Maps = 3;
constexpr quint32 kFormatVantor = 0x00010003;
constexpr quint32 kFormatCurrent = 0x00020003;

void putWord(QByteArray& record, int offset, quint32 value)
{
    qToLittleEndian(value, record.data() + offset);
}

// The order of the checks decides: a device that counts as both kinds gets the version-1 word, 3.
quint32 formatWord(const FitnessDeviceInfo* info)
{
    if (!info)
        return kFormatCurrent;
    if (info->isGolfV1MapDevice())
        return kFormatV1Maps;
    if (info->isVantorDevice())
        return kFormatVantor;
    return kFormatCurrent;
}

} // namespace

QByteArray GenerateCourseIndex(QSharedPointer<WatchData>& watchData)
{
    QSharedPointer<FitnessDeviceInfo> info;
    QByteArray muid;
    if (watchData) {
        info = watchData->getFitnessDeviceInfo().toStrongRef();
        // Cut to 12 bytes, the id ends before the word at offset 24; a shorter id leaves zero
        // bytes behind it.
        muid = watchData->getMUID().toUtf8().left(kMuidSize);
    }

    QByteArray record(kRecordSize, '\0');
    putWord(record, 0, kTypeWord);
    putWord(record, 4, formatWord(info.data()));
    putWord(record, 8, info ? info->getProductIdValue() : 0);
    // Replaces as many bytes as it inserts, so the record stays 100 bytes long.
    record.replace(12, muid.size(), muid);
    putWord(record, 24, 1);

    const quint32 crc = crc_calculate_crc32(reinterpret_cast<const unsigned char*>(record.constData()), kRecordSize);
    QByteArray check(4, '\0');
    putWord(check, 0, crc);
    return record + check;
}
