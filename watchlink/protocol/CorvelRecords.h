#pragma once

#include <cstdint>

// The records that the protocol client's interface takes and gives: file entries, CRC and
// clock replies, the UI prod and its notification, and the command codes the system names.

// One file entry of a stat or listing reply.
struct _CorvelClient_stat
{
    unsigned word0 = 0;
    unsigned fileId = 0;
    unsigned size = 0;
};

struct _CvlFileCrcResponse
{
    unsigned length = 0;
    unsigned error = 0;
    unsigned crc = 0;
};

// Watch clock: seconds = seclo + sechi * 0x7FFFFFFF.
struct _platform_time
{
    int seclo = 0;
    int sechi = 0;
    int leapsecs = 0;
    int timezone = 0;
    int timedayl = 0;
};

#pragma pack(push, 1)
// The UI prod and its notification travel in host byte order.
struct _CvlUiProdMsg
{
    std::uint8_t one0 = 1;
    std::uint8_t one1 = 1;
    std::uint8_t zero2 = 0;
    std::uint8_t kind = 0;
    std::uint8_t zero[11] = {};
    std::uint32_t fileId = 0;
};

struct _CvlUiProdNotify
{
    std::uint8_t reserved[3] = {};
    std::uint16_t sequence = 0;
    std::uint8_t reserved5 = 0;
    std::uint8_t state = 0;
    std::uint8_t data[8] = {};
    std::uint32_t fileId = 0;
};
#pragma pack(pop)
static_assert(sizeof(_CvlUiProdMsg) == 19, "a UI prod is 19 bytes");
static_assert(sizeof(_CvlUiProdNotify) == 19, "a UI prod notification is 19 bytes");

// Command codes the system names.
enum CorvelCommand : unsigned char {
    CVLMSG_PING = 10,
    CVLMSG_SETTIME = 21,
    CVLMSG_GETRECOVERYMODE = 34,
    CVLMSG_BATTERYSTATE = 35,
    CVLMSG_BLUETOOTHVERSION = 40,
    CVLMSG_FILECRC = 52,
    CVLMSG_FILEVOLUMESTATUS = 54,
    CVLMSG_UIPROD = 61,
};
