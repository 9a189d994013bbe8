/*
 * Converts between byte strings and spaced hex, so that tests can state wire data readably;
 * malformed hex throws instead of giving shortened data.
 */
#pragma once

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

// Test-only helpers: byte strings written as spaced hex ("0A 08 42").
namespace hexbytes {

inline std::string fromHex(const std::string &text)
{
    std::string bytes;
    // Holds the first digit of a pair; -1 means none is waiting, which no digit value from 0 to 15
    // can be mistaken for.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hex digit in: " + text);
        const int nibble = std::isdigit(static_cast<unsigned char>(c))
            ? c - '0'
            : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (high < 0) {
            high = nibble;
        } else {
            // For "4F" this is 4 << 4 | 15 = 79.
            bytes.push_back(static_cast<char>(high << 4 | nibble));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits in: " + text);
    return bytes;
}

inline std::string toHex(const std::string &bytes)
{
    std::string text;
    // Room for a space, two digits and the terminator.
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, text.empty() ? "%02X" : " %02X", b);
        text += buf;
    }
    return text;
}

} // namespace hexbytes
