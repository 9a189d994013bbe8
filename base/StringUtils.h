#pragma once

#include <iomanip>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>

// Number <-> text conversion through the standard streams. Header templates, so every
// library that uses them carries its own instances.
namespace Util {

namespace detail {
inline void setStreamBase(std::ios_base &stream, int base)
{
    switch (base) {
    case 8:
        stream.setf(std::ios_base::oct, std::ios_base::basefield);
        break;
    case 10:
        stream.setf(std::ios_base::dec, std::ios_base::basefield);
        break;
    case 16:
        stream.setf(std::ios_base::hex, std::ios_base::basefield);
        break;
    default:
        // No base flag: output is decimal, input takes its base from the text.
        stream.unsetf(std::ios_base::basefield);
        break;
    }
}
} // namespace detail

// Base 16 writes "0x" first; the width pads only the digits, with '0'.
template <typename T>
std::string numToStr(T value, int base = 10, int width = 0, int precision = -1)
{
    std::ostringstream out;
    if (precision != -1)
        out << std::fixed << std::setprecision(precision);
    if (base == 16)
        out << "0x";
    out << std::setfill('0') << std::setw(width);
    detail::setStreamBase(out, base);
    out << value;
    return out.str();
}

// Leading blanks are skipped and text after the number is ignored; no digit, or a value out
// of range for T, throws std::domain_error.
template <typename T>
T strToNum(const std::string &text, int base = 10)
{
    std::istringstream in(text);
    detail::setStreamBase(in, base);
    T value {};
    in >> value;
    if (in.fail() || in.bad())
        throw std::domain_error("Failed to convert string to number: " + text);
    return value;
}

// Serial numbers, MUIDs and file ids are ASCII: each character keeps its low byte, which
// reads any other text as Latin-1.
inline std::string narrow(const std::wstring &text)
{
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text)
        result.push_back(static_cast<char>(static_cast<unsigned long>(c) & 0xff));
    return result;
}

inline std::wstring widen(const std::string &text)
{
    std::wstring result;
    result.reserve(text.size());
    for (char c : text)
        result.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return result;
}

} // namespace Util
