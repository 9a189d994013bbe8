/*
 * Moves 16-, 24- and 32-bit numbers to and from big-endian bytes by shifting, so neither the
 * host's byte order nor the buffer's alignment matters. The put functions return the value they
 * were given. The print functions rest on std::vsnprintf.
 */
#include "ByteOrder.h"

#include <cstdio>

unsigned platform_put_nl(void *dst, unsigned value)
{
    auto *p = static_cast<unsigned char *>(dst);
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
    return value;
}

unsigned platform_get_nl(const void *src)
{
    const auto *p = static_cast<const unsigned char *>(src);
    // Widened to unsigned before shifting, because a byte promoted to int could reach the sign bit
    // at << 24.
    return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | unsigned(p[3]);
}

unsigned short platform_put_ns(unsigned char *dst, unsigned short value)
{
    dst[0] = static_cast<unsigned char>(value >> 8);
    dst[1] = static_cast<unsigned char>(value);
    return value;
}

unsigned short platform_get_ns(const unsigned char *src)
{
    return static_cast<unsigned short>(src[0] << 8 | src[1]);
}

unsigned platform_get_n24(const unsigned char *src)
{
    return unsigned(src[0]) << 16 | unsigned(src[1]) << 8 | unsigned(src[2]);
}

int platform_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    return std::vsnprintf(buffer, size, format, args);
}

int platform_snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    // The length the full text needs: n >= size means it was cut, and a negative n is an error.
    return n;
}
