/*
 * Prints the contents of a minidump held in memory as readable text. print() checks the header,
 * lists the stream directory and then hands each entry to printStream(), which picks the printer
 * for its type. Positions in the dump are offsets from its start and come from the file itself, so
 * has() must confirm a range before read() touches it. Damage to the header or directory ends the
 * run, while damage within a stream goes through fault(), which writes to the error stream and
 * makes print() return false, and printing carries on with what is still readable.
 */
#include "MinidumpPrinter.h"

#include "MinidumpFormat_p.h"

#include <csignal>
#include <iomanip>
#include <sstream>

using namespace MinidumpFormat;

namespace {

// Limits on numbers taken from the file, so that a damaged count cannot cause endless output.
// 32768 units are 65536 bytes of UTF-16.
constexpr uint32_t MaxStreams = 4096;
constexpr uint32_t MaxStringUnits = 32768;

std::string hex(uint64_t value)
{
    // A stream of its own, because std::hex would otherwise stick to the caller's stream and
    // change the decimal numbers printed after it.
    std::ostringstream s;
    s << "0x" << std::hex << value;
    return s.str();
}

// Serves both the directory listing and the messages about streams that are cut off, so it must
// give a name for unknown types too.
const char *streamName(uint32_t type)
{
    switch (type) {
    case ThreadListStream:
        return "ThreadList";
    case ModuleListStream:
        return "ModuleList";
    case MemoryListStream:
        return "MemoryList";
    case ExceptionStream:
        return "Exception";
    case SystemInfoStream:
        return "SystemInfo";
    case 0:
        return "Unused";
    default:
        return "unknown";
    }
}

// The numbers are compared with the signal constants of the platform this tool is built for, so a
// dump from a system that numbers signals differently would get other names.
const char *signalName(uint32_t signal)
{
    switch (signal) {
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGILL:
        return "SIGILL";
    case SIGTRAP:
        return "SIGTRAP";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGKILL:
        return "SIGKILL";
    case SIGUSR1:
        return "SIGUSR1";
    case SIGSEGV:
        return "SIGSEGV";
    case SIGUSR2:
        return "SIGUSR2";
    case SIGPIPE:
        return "SIGPIPE";
    case SIGALRM:
        return "SIGALRM";
    case SIGTERM:
        return "SIGTERM";
    case SIGSYS:
        return "SIGSYS";
    default:
        return "unknown";
    }
}

const char *architectureName(uint16_t architecture)
{
    switch (architecture) {
    case ArchitectureX86:
        return "x86";
    case ArchitectureAmd64:
        return "amd64";
    case ArchitectureArm64:
        return "arm64";
    default:
        return "unknown";
    }
}

// Splits a code point into groups of six bits behind a lead byte that tells the length. U+20AC
// takes the three-byte branch: 0xe0 | 2, 0x80 | 0x02 and 0x80 | 0x2c give e2 82 ac.
void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

} // namespace

MinidumpPrinter::MinidumpPrinter(std::vector<uint8_t> bytes)
    : m_bytes(std::move(bytes))
{ }

bool MinidumpPrinter::has(uint64_t offset, uint64_t length) const
{
    // Subtracting instead of adding offset and length means that huge values cannot wrap round and
    // pass. With 100 bytes, offset 90 and length 20, the test is 20 <= 10 and fails; a length of 0
    // at offset 100 passes.
    return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
}

// Little-endian: starts at the highest byte and shifts it up, so 4d 44 4d 50 gives 0x504d444d.
// There is no range check here; the caller must have asked has() for the bytes.
uint64_t MinidumpPrinter::read(uint64_t offset, int bytes) const
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | m_bytes[offset + static_cast<uint64_t>(i)];
    return value;
}

// Reads a string stored as a 32-bit length and then UTF-16 units, and gives it as UTF-8. On
// failure `text` is empty and no fault is recorded, which is left to the caller.
bool MinidumpPrinter::readString(uint32_t rva, std::string &text) const
{
    text.clear();
    if (!has(rva, 4))
        return false;
    const uint32_t length = u32(rva);
    // The length counts bytes, not units, so an odd one is damaged. The sum is made in 64 bits
    // because an rva near 4 GiB would wrap in 32.
    if (length % 2 || length / 2 > MaxStringUnits || !has(uint64_t(rva) + 4, length))
        return false;
    const uint64_t start = uint64_t(rva) + 4;
    for (uint32_t i = 0; i < length / 2; ++i) {
        uint32_t unit = u16(start + 2 * i);
        // A high surrogate is joined with a low one after it: d83d de00 gives 0x10000 + (0x3d <<
        // 10) + 0x200 = 0x1f600. The index test keeps the last unit from looking past the string,
        // and a surrogate without its partner is passed on as it is.
        if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < length / 2) {
            const uint32_t low = u16(start + 2 * (i + 1));
            if (low >= 0xdc00 && low < 0xe000) {
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
        }
        appendUtf8(text, unit);
    }
    return true;
}

// Needs m_errors, which print() sets, so the stream printers may run only from within it. It does
// not stop anything; callers decide whether to return.
void MinidumpPrinter::fault(const std::string &what)
{
    *m_errors << "minidump_dump: " << what << "\n";
    m_ok = false;
}

bool MinidumpPrinter::print(std::ostream &out, std::ostream &errors)
{
    m_out = &out;
    m_errors = &errors;
    // Reset on each call, so an earlier run's faults do not carry over to this result.
    m_ok = true;
    if (m_bytes.empty()) {
        fault("empty file");
        return false;
    }
    // Must precede the first u32(): the fields below are read without any further check.
    if (!has(0, HeaderSize)) {
        fault("file too short for a minidump header (" + std::to_string(m_bytes.size()) + " bytes)");
        return false;
    }
    if (u32(0) != Signature) {
        fault("not a minidump: signature " + hex(u32(0)));
        return false;
    }
    const uint32_t count = u32(8);
    const uint32_t directory = u32(12);
    out << "MDMP header\n"
        << "  signature            " << hex(u32(0)) << "\n"
        << "  version              " << hex(u32(4)) << "\n"
        << "  stream_count         " << count << "\n"
        << "  stream_directory_rva " << hex(directory) << "\n"
        << "  checksum             " << hex(u32(16)) << "\n"
        << "  time_date_stamp      " << u32(20) << "\n"
        << "  flags                " << hex(u64(24)) << "\n\n";
    // The header is already printed at this point, so a bad count or offset can be seen in the
    // output. The product is made in 64 bits, where it cannot overflow.
    if (count > MaxStreams || !has(directory, uint64_t(count) * DirectoryEntrySize)) {
        fault("stream directory lies outside the file");
        return false;
    }
    // The directory is listed completely before any stream is decoded, so it stays visible
    // whatever the streams hold. An entry is type, size and rva, at offsets 0, 4 and 8.
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = directory + uint64_t(i) * DirectoryEntrySize;
        const uint32_t type = u32(entry);
        out << "Directory[" << i << "]\n"
            << "  stream_type " << hex(type) << " (" << streamName(type) << ")\n"
            << "  data_size   " << u32(entry + 4) << "\n"
            << "  rva         " << hex(u32(entry + 8)) << "\n\n";
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = directory + uint64_t(i) * DirectoryEntrySize;
        printStream(u32(entry), u32(entry + 4), u32(entry + 8));
    }
    return m_ok;
}

void MinidumpPrinter::printStream(uint32_t type, uint32_t size, uint32_t rva)
{
    // Before the range check, so that an unused entry with a meaningless size or position is not
    // reported as damage.
    if (type == 0)
        return;
    // Establishes for the printers below that all `size` bytes at `rva` exist; they only need to
    // compare `size` with what they read. Positions found inside a stream point elsewhere and need
    // their own check.
    if (!has(rva, size)) {
        *m_out << streamName(type) << " stream (" << hex(type) << ")\n  <cut off>\n\n";
        fault(std::string(streamName(type)) + " stream lies outside the file");
        return;
    }
    switch (type) {
    case SystemInfoStream:
        printSystemInfo(size, rva);
        break;
    case ExceptionStream:
        printException(size, rva);
        break;
    case ThreadListStream:
        printThreadList(size, rva);
        break;
    case ModuleListStream:
        printModuleList(size, rva);
        break;
    case MemoryListStream:
        printMemoryList(size, rva);
        break;
    // An unknown type is not a fault: its size and place are shown and the result of print() is
    // unaffected.
    default:
        *m_out << "Stream " << hex(type) << " (unknown)\n  " << size << " bytes at " << hex(rva) << "\n\n";
        break;
    }
}

void MinidumpPrinter::printSystemInfo(uint32_t size, uint32_t rva)
{
    std::ostream &out = *m_out;
    out << "SystemInfo\n";
    if (size < SystemInfoSize) {
        fault("SystemInfo stream too short");
        out << "  <too short>\n\n";
        return;
    }
    const uint16_t architecture = u16(rva);
    std::string csd;
    // The stream holds only the position of this text, which lies elsewhere in the file. A failure
    // is remembered and reported after the other fields, which are still worth printing.
    const bool haveCsd = readString(u32(rva + 24), csd);
    std::string vendor;
    for (int i = 0; i < 12; ++i) {
        const char c = static_cast<char>(m_bytes[rva + 32 + static_cast<uint32_t>(i)]);
        // Keeps printable ASCII only, which drops zero padding and control bytes. Bytes from 0x80
        // up fail one of the two tests whether char is signed or not.
        if (c >= 0x20 && c < 0x7f)
            vendor += c;
    }
    // The processor count is a single byte and is converted to unsigned, since a uint8_t would be
    // printed as a character.
    out << "  processor_architecture " << hex(architecture) << " (" << architectureName(architecture) << ")\n"
        << "  processor_level        " << u16(rva + 2) << "\n"
        << "  processor_revision     " << hex(u16(rva + 4)) << "\n"
        << "  number_of_processors   " << unsigned(m_bytes[rva + 6]) << "\n"
        << "  os_version             " << u32(rva + 8) << "." << u32(rva + 12) << "." << u32(rva + 16) << "\n"
        << "  platform_id            " << hex(u32(rva + 20))
        << (u32(rva + 20) == PlatformLinux ? " (Linux)" : "") << "\n"
        << "  csd_version            " << (haveCsd ? "\"" + csd + "\"" : "<missing>") << "\n"
        << "  cpu_vendor             " << vendor << "\n"
        << "  cpu_version            " << hex(u32(rva + 44)) << "\n"
        << "  cpu_features           " << hex(u32(rva + 48)) << "\n\n";
    if (!haveCsd)
        fault("SystemInfo version string lies outside the file");
}

void MinidumpPrinter::printException(uint32_t size, uint32_t rva)
{
    std::ostream &out = *m_out;
    out << "Exception\n";
    if (size < ExceptionStreamSize) {
        fault("Exception stream too short");
        out << "  <too short>\n\n";
        return;
    }
    // The exception code field carries the signal number. The flags field is shown as signed,
    // because signal codes can be negative: 0xfffffffa prints as -6.
    const uint32_t signal = u32(rva + ExceptionCodeOffset);
    out << "  thread_id         " << u32(rva + ExceptionThreadIdOffset) << "\n"
        << "  signal            " << signal << " (" << signalName(signal) << ")\n"
        << "  signal_code       " << static_cast<int32_t>(u32(rva + ExceptionFlagsOffset)) << "\n"
        << "  exception_address " << hex(u64(rva + ExceptionAddressOffset)) << "\n";
    // The context is located by its size and then its rva. Here it is only checked to lie within
    // the file; registers are printed by printContext() for the entries of the thread list.
    const uint32_t contextSize = u32(rva + ExceptionContextOffset);
    const uint32_t contextRva = u32(rva + ExceptionContextOffset + 4);
    out << "  thread_context    " << contextSize << " bytes at " << hex(contextRva) << "\n\n";
    if (!has(contextRva, contextSize))
        fault("exception context lies outside the file");
}

// Prints the registers of one thread. The caller passes size and position straight from the file,
// so the range is checked here and not before the call.
void MinidumpPrinter::printContext(uint32_t size, uint32_t rva, const char *indent)
{
    std::ostream &out = *m_out;
    // A thread without a context is allowed and is no fault, unlike one whose context is cut off.
    if (size == 0) {
        out << indent << "context <none>\n";
        return;
    }
    if (!has(rva, size)) {
        out << indent << "context <cut off>\n";
        fault("thread context lies outside the file");
        return;
    }
    // The size is tested first so that the flags are read only when they are within the context.
    // Contexts of other processors are shown by size alone, without a fault.
    if (size < ContextAmd64Size || !(u32(rva + ContextFlagsOffset) & ContextAmd64)) {
        out << indent << "context " << size << " bytes (not amd64)\n";
        return;
    }
    // The order is that of the registers in the context, since the loop finds each value by its
    // index: "rip" at index 16 is read 16 * 8 = 128 bytes after rax. Changing the order would
    // label values wrongly.
    static const char *const names[ContextGeneralRegisterCount] = { "rax", "rcx", "rdx", "rbx", "rsp", "rbp",
        "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rip" };
    out << indent << "context_flags " << hex(u32(rva + ContextFlagsOffset)) << "\n";
    for (int i = 0; i < ContextGeneralRegisterCount; ++i)
        out << indent << std::left << std::setw(6) << names[i] << std::right << " "
            << hex(u64(rva + ContextRaxOffset + 8 * static_cast<uint32_t>(i))) << "\n";
    out << indent << "eflags " << hex(u32(rva + ContextEFlagsOffset)) << "\n"
        << indent << "cs     " << hex(u16(rva + ContextSegCsOffset)) << "\n"
        << indent << "mxcsr  " << hex(u32(rva + ContextMxCsrOffset)) << "\n";
}

void MinidumpPrinter::printThreadList(uint32_t size, uint32_t rva)
{
    std::ostream &out = *m_out;
    out << "ThreadList\n";
    // The count is read only when its 4 bytes are there. In the next test the size comparison also
    // comes first, so size - 4 cannot wrap, and the 64-bit product keeps a huge count from passing
    // as a small one.
    const uint32_t count = size >= 4 ? u32(rva) : 0;
    if (size < 4 || uint64_t(count) * ThreadSize > size - 4) {
        fault("ThreadList stream too short for its threads");
        out << "  <too short>\n\n";
        return;
    }
    out << "  thread_count " << count << "\n";
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t t = rva + 4 + uint64_t(i) * ThreadSize;
        // The stack is described by a 64-bit start address, then its size at +8 and its rva at
        // +12.
        const uint32_t stackSize = u32(t + ThreadStackOffset + 8);
        const uint32_t stackRva = u32(t + ThreadStackOffset + 12);
        out << "  thread[" << i << "]\n"
            << "    thread_id   " << u32(t + ThreadIdOffset) << "\n"
            << "    stack_start " << hex(u64(t + ThreadStackOffset)) << "\n"
            << "    stack_size  " << stackSize << "\n"
            << "    stack_rva   " << hex(stackRva) << "\n";
        // A missing stack does not stop the entry: the context is stored separately and may still
        // be readable. The stack's bytes themselves are not printed.
        if (!has(stackRva, stackSize))
            fault("thread stack lies outside the file");
        printContext(u32(t + ThreadContextOffset), u32(t + ThreadContextOffset + 4), "    ");
    }
    out << "\n";
}

void MinidumpPrinter::printModuleList(uint32_t size, uint32_t rva)
{
    std::ostream &out = *m_out;
    out << "ModuleList\n";
    const uint32_t count = size >= 4 ? u32(rva) : 0;
    // Same guard as for threads: once it passes, every module entry lies within the stream and can
    // be read unchecked.
    if (size < 4 || uint64_t(count) * ModuleSize > size - 4) {
        fault("ModuleList stream too short for its modules");
        out << "  <too short>\n\n";
        return;
    }
    out << "  module_count " << count << "\n";
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t m = rva + 4 + uint64_t(i) * ModuleSize;
        std::string name;
        const bool haveName = readString(u32(m + ModuleNameOffset), name);
        // A module without a readable name is still listed, as "<missing>", since its address and
        // size remain useful.
        if (!haveName)
            fault("module name lies outside the file");
        out << "  module[" << i << "]\n"
            << "    base_of_image " << hex(u64(m + ModuleBaseOffset)) << "\n"
            << "    size_of_image " << hex(u32(m + ModuleSizeOffset)) << "\n"
            << "    name          " << (haveName ? name : "<missing>") << "\n";
        const uint32_t cvSize = u32(m + ModuleCvRecordOffset);
        const uint32_t cvRva = u32(m + ModuleCvRecordOffset + 4);
        // No debug record is normal and leaves out the line without a fault.
        if (cvSize == 0)
            continue;
        // Fewer than 4 bytes could not even hold the signature that is read next.
        if (!has(cvRva, cvSize) || cvSize < 4) {
            fault("module debug record lies outside the file");
            continue;
        }
        // Records of another kind are shown by signature and size, because their layout is not
        // known here.
        if (u32(cvRva) != CvSignatureElf) {
            out << "    debug_record  " << hex(u32(cvRva)) << ", " << cvSize << " bytes\n";
            continue;
        }
        // A separate stream again, so that neither hex nor the '0' fill stays on `out`. The bytes
        // after the 4-byte signature are the build id; setw() holds for one output only and so is
        // repeated, which makes 0a f3 come out as "0af3".
        std::ostringstream id;
        for (uint32_t k = 4; k < cvSize; ++k)
            id << std::hex << std::setw(2) << std::setfill('0') << unsigned(m_bytes[cvRva + k]);
        out << "    build_id      " << id.str() << "\n";
    }
    out << "\n";
}

void MinidumpPrinter::printMemoryList(uint32_t size, uint32_t rva)
{
    std::ostream &out = *m_out;
    out << "MemoryList\n";
    const uint32_t count = size >= 4 ? u32(rva) : 0;
    // After this test each descriptor can be read unchecked; the memory it points to is another
    // matter and is checked for each range in the loop.
    if (size < 4 || uint64_t(count) * MemoryDescriptorSize > size - 4) {
        fault("MemoryList stream too short for its ranges");
        out << "  <too short>\n\n";
        return;
    }
    out << "  range_count " << count << "\n";
    for (uint32_t i = 0; i < count; ++i) {
        // A descriptor is a 64-bit start address, a size at +8 and an rva at +12.
        const uint64_t d = rva + 4 + uint64_t(i) * MemoryDescriptorSize;
        out << "  range[" << i << "] start " << hex(u64(d)) << " size " << u32(d + 8) << " rva "
            << hex(u32(d + 12)) << "\n";
        // The range is printed before it is checked, so a bad position shows up in the output
        // beside the error, and the loop goes on with the next one.
        if (!has(u32(d + 12), u32(d + 8)))
            fault("memory range lies outside the file");
    }
    out << "\n";
}
