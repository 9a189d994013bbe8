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

// Outside text (a watch serial, a name a watch supplies) as the bytes that may become part of a
// file name or a path: false, and `out` empty, unless every character is printable ASCII (0x20
// to 0x7E). Checks of such a text are made on `out`, the bytes that reach the file system.
inline bool printableAscii(const std::wstring &text, std::string &out)
{
    out.clear();
    for (wchar_t c : text) {
        const unsigned long code = static_cast<unsigned long>(c);
        if (code < 0x20 || code > 0x7e) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<char>(code));
    }
    return true;
}

// One component of a path: not empty, no "/", not "." or "..".
inline bool isPlainFileName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Outside text for a log line: printable ASCII as it stands, every other character as
// "\x{hex}", so that nothing of it is lost or misread.
inline std::string logText(const std::wstring &text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (wchar_t c : text) {
        const unsigned long code = static_cast<unsigned long>(c);
        if (code >= 0x20 && code <= 0x7e && code != '\\') {
            out.push_back(static_cast<char>(code));
            continue;
        }
        out += "\\x{";
        std::string digits;
        for (unsigned long v = code; ; v >>= 4) {
            digits.insert(digits.begin(), hex[v & 0xf]);
            if (v < 16)
                break;
        }
        out += digits + "}";
    }
    return out;
}

// Serial numbers, MUIDs and file ids are ASCII: each character keeps its low byte, which
// reads any other text as Latin-1. Not for text that reaches the file system or the log
// (printableAscii, logText).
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
