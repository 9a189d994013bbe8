#pragma once

#include "tether_export.h"

// CRC-32 as zlib computes it (reflected 0xEDB88320, start 0xFFFFFFFF, final complement).
TETHER_EXPORT unsigned crc_calculate_crc32(const unsigned char *data, int length);
// One table step over the bytes from a running value, without start value or complement.
unsigned crc_update_crc32(const char *data, int length, unsigned crc);
unsigned crc_finalize_crc32(unsigned crc);

// CRC-16/MODBUS (reflected 0xA001, start 0xFFFF, no final complement).
unsigned short crc_calculate_crc16(const char *data, int length);
unsigned short crc_update_crc16(const char *data, int length, int crc);
