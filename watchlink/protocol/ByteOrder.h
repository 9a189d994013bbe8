#pragma once

#include <cstdarg>
#include <cstddef>

// Numbers on the watch wire are big-endian.
unsigned platform_put_nl(void *dst, unsigned value);
unsigned platform_get_nl(const void *src);
unsigned short platform_put_ns(unsigned char *dst, unsigned short value);
unsigned short platform_get_ns(const unsigned char *src);
unsigned platform_get_n24(const unsigned char *src);

// vsnprintf under the protocol layer's names.
int platform_vsnprintf(char *buffer, size_t size, const char *format, va_list args);
int platform_snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
