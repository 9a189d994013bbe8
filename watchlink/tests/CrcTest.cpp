/*
 * Checks the CRC-32 and CRC-16 routines against known check values, against zlib on random data,
 * and for running values built up in pieces. The one-shot calls and the update calls must agree,
 * so a caller may split its data anywhere.
 */
#include "CorvelClient.h"
#include "Crc.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

TEST(Crc32, checkValueAndEmptyInput)
{
    const std::string check = "123456789";
    EXPECT_EQ(crc_calculate_crc32(reinterpret_cast<const unsigned char *>(check.data()), 9), 0xCBF43926u);
    EXPECT_EQ(crc_calculate_crc32(nullptr, 0), 0u);
}

TEST(Crc32, equalsZlibForAnyData)
{
    // A constant seed gives the same bytes on each run, so a failing length can be repeated.
    std::mt19937 random(7);
    for (int length : {1, 2, 255, 256, 4097}) {
        std::vector<unsigned char> data(static_cast<size_t>(length));
        for (auto &byte : data)
            byte = static_cast<unsigned char>(random());
        const auto zlibCrc = static_cast<unsigned>(crc32(0L, data.data(), uInt(data.size())));
        EXPECT_EQ(CorvelClient::CrcCalculateCrc32(data.data(), length), zlibCrc) << length;
    }
}

TEST(Crc32, runningValueInPiecesEqualsTheWhole)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    // The running value starts at all ones and is passed on unfinalized; finalizing between the
    // pieces would change the result.
    unsigned crc = crc_update_crc32(text.data(), 10, 0xFFFFFFFFu);
    crc = crc_update_crc32(text.data() + 10, int(text.size()) - 10, crc);
    EXPECT_EQ(crc_finalize_crc32(crc), 0x414FA339u);
}

TEST(Crc16, modbusCheckValue)
{
    EXPECT_EQ(crc_calculate_crc16("123456789", 9), 0x4B37);
    EXPECT_EQ(crc_calculate_crc16("", 0), 0xFFFF);
    EXPECT_EQ(crc_update_crc16("56789", 5, crc_update_crc16("1234", 4, 0xFFFF)), 0x4B37);
}
