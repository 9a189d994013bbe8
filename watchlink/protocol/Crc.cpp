/*
 * Computes CRC-32 and CRC-16 a byte at a time through tables built at compile time. The update
 * functions carry a running value, so data can be fed in pieces; the calculate functions add the
 * start value and, for CRC-32, the final complement.
 */
#include "Crc.h"

#include <array>

namespace {

// Each entry is its index pushed through eight single-bit steps. Index 128 shifts down to 1 in
// seven steps, and the eighth gives the polynomial itself.
template <typename T, T Polynomial>
constexpr std::array<T, 256> makeTable()
{
    std::array<T, 256> table {};
    for (unsigned i = 0; i < 256; ++i) {
        T value = T(i);
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? T((value >> 1) ^ Polynomial) : T(value >> 1);
        table[i] = value;
    }
    return table;
}

constexpr auto kCrc32Table = makeTable<unsigned, 0xEDB88320u>();
constexpr auto kCrc16Table = makeTable<unsigned short, 0xA001>();

} // namespace

unsigned crc_update_crc32(const char *data, int length, unsigned crc)
{
    for (int i = 0; i < length; ++i)
        crc = kCrc32Table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc;
}

unsigned crc_finalize_crc32(unsigned crc)
{
    return ~crc;
}

unsigned crc_calculate_crc32(const unsigned char *data, int length)
{
    // Zero length gives ~0xFFFFFFFF, which is 0.
    return crc_finalize_crc32(crc_update_crc32(reinterpret_cast<const char *>(data), length, 0xFFFFFFFFu));
}

unsigned short crc_update_crc16(const char *data, int length, int crc)
{
    auto value = static_cast<unsigned short>(crc);
    for (int i = 0; i < length; ++i)
        value = static_cast<unsigned short>(kCrc16Table[(value ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (value >> 8));
    return value;
}

unsigned short crc_calculate_crc16(const char *data, int length)
{
    return crc_update_crc16(data, length, 0xFFFF);
}
