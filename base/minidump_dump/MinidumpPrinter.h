#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Prints every stream of a minidump as text. Every offset and count in the file is checked
// against its size, so a cut or damaged file gives error lines, never a crash.
class MinidumpPrinter
{
public:
    explicit MinidumpPrinter(std::vector<uint8_t> bytes);

    // Prints what can be read to `out` and the faults found to `errors`; false when the file
    // is not a complete, readable minidump.
    bool print(std::ostream &out, std::ostream &errors);

private:
    bool has(uint64_t offset, uint64_t length) const;
    uint64_t read(uint64_t offset, int bytes) const; // little-endian; caller checked has()
    uint16_t u16(uint64_t offset) const { return static_cast<uint16_t>(read(offset, 2)); }
    uint32_t u32(uint64_t offset) const { return static_cast<uint32_t>(read(offset, 4)); }
    uint64_t u64(uint64_t offset) const { return read(offset, 8); }
    bool readString(uint32_t rva, std::string &text) const;
    void fault(const std::string &what);

    void printStream(uint32_t type, uint32_t size, uint32_t rva);
    void printSystemInfo(uint32_t size, uint32_t rva);
    void printException(uint32_t size, uint32_t rva);
    void printThreadList(uint32_t size, uint32_t rva);
    void printModuleList(uint32_t size, uint32_t rva);
    void printMemoryList(uint32_t size, uint32_t rva);
    void printContext(uint32_t size, uint32_t rva, const char *indent);

    std::vector<uint8_t> m_bytes;
    std::ostream *m_out = nullptr;
    std::ostream *m_errors = nullptr;
    bool m_ok = true;
};
