/*
 * Writes a minidump of the calling process straight to a file descriptor, using static storage
 * instead of the heap. prepare() runs beforehand and creates the pipe that write() later copies
 * memory through. write() reads /proc/self/maps, reserves a zeroed header, appends the streams one
 * after another, then seeks back and fills in the header and directory. Each stream writer returns
 * a Location, its size and file offset, which later records and the directory point to. All steps
 * share one static State, so calls to write() must not overlap.
 */
#include "MinidumpFormat_p.h"
#include "MinidumpWriter_p.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

using namespace MinidumpFormat;

namespace {

constexpr size_t BufferSize = 64 * 1024;
// Upper limit of one readMemory() call and the unit in which maps, notes and stack are read. It
// equals PIPE_BUF on Linux, far below the pipe's usual capacity, so one chunk fits the empty pipe.
constexpr size_t ChunkSize = 4096;
constexpr int MaxModules = 1024;
constexpr size_t NamePoolSize = 256 * 1024;
constexpr size_t LineSize = 8192;
constexpr uint64_t MaxStackBytes = 64 * 1024;
// The x86-64 System V ABI lets a function keep data in the 128 bytes below the stack pointer
// without moving it, so the stack copy starts that much lower.
constexpr uint64_t RedZoneBytes = 128;
constexpr size_t MaxBuildIdBytes = 64;
// Fixes the size of the space reserved at the start of the file: 32 + 4 * 12 = 80 bytes. The types
// and streams arrays in write() must have this many entries in the same order.
constexpr int StreamCount = 4;

// One file, or the vdso, mapped into the process; consecutive mappings of the same file are merged
// into one entry.
struct Module
{
    uint64_t base;
    uint64_t end;
    uint64_t inode;
    // Offset into State::names; the name has no terminating zero, so nameLength is needed to read
    // it.
    uint32_t nameOffset;
    uint32_t nameLength;
    bool executable;
    // The first mapping is readable and starts at file offset 0, so an ELF header can be looked
    // for at base.
    bool headerReadable;
    // Filled in by the first pass of writeModuleList() and put into the module records by the
    // second. A module without a build id keeps 0 in both cv fields.
    uint32_t nameRva;
    uint32_t cvRva;
    uint32_t cvSize;
};

// Size and file offset of something already written. The default, both zero, stands for "not
// present".
struct Location
{
    uint32_t size = 0;
    uint32_t rva = 0;
};

// Everything the writer needs, kept out of the (alternate, small) signal stack.
struct State
{
    int fd;
    // Set by the first failed write and kept until the next dump; later output is then dropped,
    // and writeHeader() reports the failure.
    bool failed;
    // Bytes produced so far, buffered ones included. This is the file offset of the next byte,
    // hence the source of every rva.
    uint32_t written;
    size_t used;
    uint8_t buffer[BufferSize];
    // Scratch space shared by readMaps(), findBuildId(), writeStack() and the drain in
    // readMemory(). Its content must not be relied on across a call to one of these.
    uint8_t chunk[ChunkSize];
    char line[LineSize];
    char text[1024];
    uint8_t context[ContextAmd64Size];
    uint8_t buildId[MaxBuildIdBytes];
    Module modules[MaxModules];
    int moduleCount;
    char names[NamePoolSize];
    size_t namesUsed;
    // Bounds of the mapping that holds the crashed stack pointer; both stay 0 when no mapping
    // contains it.
    uint64_t stackMappingStart;
    uint64_t stackMappingEnd;
    struct utsname uts;
};

State s;
int s_processorCount = 1;
// A pipe through which memory is copied: the kernel answers EFAULT for an unreadable
// address where a plain read would fault again inside the handler.
int s_probe[2] = { -1, -1 };

// Copies length bytes from an address that may be invalid, and returns false instead of faulting.
// The bytes go into the pipe and out again, so the pipe must be empty on entry and is emptied
// before a failed write returns. Without a pipe, or for more than ChunkSize bytes, nothing is
// copied.
bool readMemory(void *dst, uint64_t address, size_t length)
{
    if (s_probe[1] < 0 || length > ChunkSize)
        return false;
    // The raw system call: a sanitizer's write() wrapper would itself check (and report) the
    // memory we are copying, such as the guard zones around stack variables.
    ssize_t n;
    do {
        n = ::syscall(SYS_write, s_probe[1], reinterpret_cast<const void *>(address), length);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(length)) {
        // A range that runs into an unreadable page may be written in part. Left in the pipe,
        // those bytes would come out at the front of the next copy. The loop ends because the pipe
        // is non-blocking: reading it empty gives an error instead of waiting.
        if (n > 0) // drain a partial copy so the pipe stays empty
            while (::read(s_probe[0], s.chunk, ChunkSize) > 0) { }
        return false;
    }
    size_t got = 0;
    while (got < length) {
        ssize_t r = ::read(s_probe[0], static_cast<uint8_t *>(dst) + got, length - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// --- output -------------------------------------------------------------------------------

void flush()
{
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. The
    // buffer is emptied even after a failure, which lets putBytes() carry on without overflowing
    // it.
    size_t off = 0;
    while (!s.failed && off < s.used) {
        ssize_t n = ::write(s.fd, s.buffer + off, s.used - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            s.failed = true;
        else
            off += static_cast<size_t>(n);
    }
    s.used = 0;
}

// Appends to the buffer, flushing whenever it is full, so length may exceed BufferSize. A null
// data pointer writes zeros.
void putBytes(const void *data, size_t length)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length > 0) {
        if (s.used == BufferSize)
            flush();
        size_t n = BufferSize - s.used < length ? BufferSize - s.used : length;
        if (p)
            memcpy(s.buffer + s.used, p, n);
        else
            memset(s.buffer + s.used, 0, n);
        s.used += n;
        s.written += static_cast<uint32_t>(n);
        length -= n;
        if (p)
            p += n;
    }
}

void putZeros(size_t length)
{
    putBytes(nullptr, length);
}

// Writes the low bytes of value, lowest first, whatever the byte order of the machine; bytes is at
// most 8. For example put32(0x8201) gives 01 82 00 00.
void putLittle(uint64_t value, int bytes)
{
    uint8_t b[8];
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * i));
    putBytes(b, static_cast<size_t>(bytes));
}

void put8(uint8_t v)
{
    putLittle(v, 1);
}
void put16(uint16_t v)
{
    putLittle(v, 2);
}
void put32(uint32_t v)
{
    putLittle(v, 4);
}
void put64(uint64_t v)
{
    putLittle(v, 8);
}

uint32_t position()
{
    return s.written;
}

// Pads with zeros to the next multiple of 8; from 85 the position moves to 88. Callers do this
// before taking an rva, as padding added afterwards would shift the data away from it.
void align()
{
    while (position() % 8)
        put8(0);
}

void putLocation(Location l)
{
    put32(l.size);
    put32(l.rva);
}

// Same encoding as putLittle(), but into memory, for records such as the thread context whose
// fields are filled by offset.
void setLittle(uint8_t *at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Decodes UTF-8 into UTF-16 code units, calling `unit` for each; returns the unit count.
template <typename Unit> uint32_t forEachUtf16(const char *text, size_t length, Unit unit)
{
    uint32_t count = 0;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    size_t i = 0;
    while (i < length) {
        uint32_t c = p[i];
        // Number of continuation bytes told by the lead byte: 0 for ASCII, 1 to 3 for longer
        // sequences, -1 for a byte that cannot start one.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < length;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((p[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3f);
        }
        // A truncated or malformed sequence becomes U+FFFD and just one byte is consumed, so
        // decoding resumes at the next byte and the loop always advances.
        if (!ok || cp > 0x10ffff) {
            cp = 0xfffd;
            extra = 0;
        }
        i += static_cast<size_t>(extra) + 1;
        // Code points above 0xffff need a surrogate pair. U+1F600 leaves 0xf600 after the
        // subtraction, which gives 0xd83d and 0xde00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(static_cast<uint16_t>(0xd800 + (cp >> 10)));
            unit(static_cast<uint16_t>(0xdc00 + (cp & 0x3ff)));
            count += 2;
        } else {
            unit(static_cast<uint16_t>(cp));
            ++count;
        }
    }
    return count;
}

// A minidump string: byte length, UTF-16LE text, a terminating zero unit not counted.
Location putString(const char *text, size_t length)
{
    align();
    Location l;
    l.rva = position();
    // The length comes before the text and the output cannot be patched later, so a first pass
    // merely counts the units. "ab" gives a length of 4 and a record of 4 + 4 + 2 = 10 bytes.
    uint32_t units = forEachUtf16(text, length, [](uint16_t) {});
    put32(units * 2);
    forEachUtf16(text, length, [](uint16_t u) { put16(u); });
    put16(0);
    l.size = position() - l.rva;
    return l;
}

// Appends part to s.text at offset at and returns the new end. Text that does not fit is cut, with
// one byte kept for the terminating zero, so the result can be passed straight to the next call.
size_t appendText(size_t at, const char *part)
{
    while (*part && at + 1 < sizeof s.text)
        s.text[at++] = *part++;
    s.text[at] = 0;
    return at;
}

// --- /proc/self/maps ----------------------------------------------------------------------

bool parseHex(const char *&p, const char *end, uint64_t &out)
{
    out = 0;
    const char *start = p;
    for (; p < end; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            break;
        out = (out << 4) | static_cast<uint64_t>(d);
    }
    return p != start;
}

bool skip(const char *&p, const char *end, char c)
{
    if (p >= end || *p != c)
        return false;
    ++p;
    return true;
}

// Takes one line such as "1000-2000 r-xp 00000000 08:01 42 /lib/x" apart, records the stack
// mapping and adds or extends a module. A line that does not match the layout is ignored.
void parseMapsLine(const char *p, const char *end, uint64_t sp)
{
    uint64_t start, stop, offset, inode = 0;
    if (!parseHex(p, end, start) || !skip(p, end, '-') || !parseHex(p, end, stop) || !skip(p, end, ' '))
        return;
    if (end - p < 5)
        return;
    const bool readable = p[0] == 'r';
    const bool executable = p[2] == 'x';
    p += 4;
    if (!skip(p, end, ' ') || !parseHex(p, end, offset) || !skip(p, end, ' '))
        return;
    while (p < end && *p != ' ') // device
        ++p;
    while (p < end && *p == ' ')
        ++p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        inode = inode * 10 + static_cast<uint64_t>(*p - '0');
    while (p < end && *p == ' ')
        ++p;

    // Tested before the name filter below, since stacks are "[stack]" or unnamed mappings and
    // would be dropped there.
    if (sp >= start && sp < stop) {
        s.stackMappingStart = start;
        s.stackMappingEnd = stop;
    }

    const size_t nameLength = static_cast<size_t>(end - p);
    const bool vdso = nameLength == 6 && memcmp(p, "[vdso]", 6) == 0;
    if (nameLength == 0 || (p[0] != '/' && !vdso))
        return;

    // An ELF file usually appears as several mappings. With 1000-2000 r--p followed by 2000-5000
    // r-xp of the same file, the entry becomes 1000-5000 and executable. Unnamed mappings have
    // returned above, so one lying between two segments does not split the module.
    if (s.moduleCount > 0) {
        Module &last = s.modules[s.moduleCount - 1];
        if (last.inode == inode && last.nameLength == nameLength && start >= last.end
            && memcmp(s.names + last.nameOffset, p, nameLength) == 0) {
            last.end = stop;
            last.executable = last.executable || executable;
            return;
        }
    }
    // When either table is full the mapping is left out, and the dump goes on with the modules
    // already found.
    if (s.moduleCount == MaxModules || s.namesUsed + nameLength > NamePoolSize)
        return;
    Module &m = s.modules[s.moduleCount++];
    m = Module {};
    m.base = start;
    m.end = stop;
    m.inode = inode;
    m.executable = executable;
    m.headerReadable = readable && offset == 0;
    m.nameOffset = static_cast<uint32_t>(s.namesUsed);
    m.nameLength = static_cast<uint32_t>(nameLength);
    memcpy(s.names + s.namesUsed, p, nameLength);
    s.namesUsed += nameLength;
}

// Fills the module table and the stack bounds for sp. If the file cannot be opened both stay
// empty, and the dump is written without modules and stack.
void readMaps(uint64_t sp)
{
    s.moduleCount = 0;
    s.namesUsed = 0;
    s.stackMappingStart = s.stackMappingEnd = 0;
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t lineLength = 0;
    bool overlong = false;
    for (;;) {
        ssize_t n = ::read(fd, s.chunk, ChunkSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A read can end in the middle of a line, so characters are gathered in s.line until the
        // newline. A line longer than LineSize is skipped whole, because its cut name would be
        // wrong.
        for (ssize_t i = 0; i < n; ++i) {
            char c = static_cast<char>(s.chunk[i]);
            if (c != '\n') {
                if (lineLength < LineSize)
                    s.line[lineLength++] = c;
                else
                    overlong = true;
                continue;
            }
            if (!overlong)
                parseMapsLine(s.line, s.line + lineLength, sp);
            lineLength = 0;
            overlong = false;
        }
    }
    ::close(fd);
}

// --- ELF build id -------------------------------------------------------------------------

bool inModule(const Module &m, uint64_t address, uint64_t length)
{
    // Compares by subtraction, because address + length could wrap around for values taken from a
    // damaged header.
    return address >= m.base && length <= m.end - m.base && address - m.base <= m.end - m.base - length;
}

// Copies the GNU build id of a mapped ELF module into s.buildId and returns its length, or 0 if
// none is found. Everything is read from memory through readMemory(), with each range first
// checked against the module's bounds.
size_t findBuildId(const Module &m)
{
    if (!m.headerReadable)
        return 0;
    ElfW(Ehdr) eh;
    if (!inModule(m, m.base, sizeof eh) || !readMemory(&eh, m.base, sizeof eh))
        return 0;
    if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum > 128)
        return 0;

    // The first pass finds the lowest load address, rounded down to a page; the second needs it to
    // turn note addresses into real ones.
    uint64_t lowestLoad = ~uint64_t(0);
    for (int pass = 0; pass < 2; ++pass) {
        for (unsigned i = 0; i < eh.e_phnum; ++i) {
            ElfW(Phdr) ph;
            uint64_t at = m.base + eh.e_phoff + i * sizeof ph;
            if (!inModule(m, at, sizeof ph) || !readMemory(&ph, at, sizeof ph))
                return 0;
            if (pass == 0) {
                if (ph.p_type == PT_LOAD && ph.p_vaddr < lowestLoad)
                    lowestLoad = ph.p_vaddr & ~uint64_t(0xfff);
                continue;
            }
            if (ph.p_type != PT_NOTE || lowestLoad == ~uint64_t(0))
                continue;
            // The module was moved by base - lowestLoad. With base 0x7f0000000000, lowestLoad 0
            // and p_vaddr 0x2c4 the notes are at 0x7f00000002c4; a program linked at 0x400000 and
            // loaded there is not moved at all.
            uint64_t notes = m.base - lowestLoad + ph.p_vaddr;
            size_t size = ph.p_memsz < ChunkSize ? static_cast<size_t>(ph.p_memsz) : ChunkSize;
            if (!inModule(m, notes, size) || !readMemory(s.chunk, notes, size))
                continue;
            size_t off = 0;
            while (off + sizeof(ElfW(Nhdr)) <= size) {
                ElfW(Nhdr) nh;
                memcpy(&nh, s.chunk + off, sizeof nh);
                size_t name = off + sizeof nh;
                // Name and descriptor are each padded to 4 bytes. A note at offset 0 with a 4-byte
                // name and a 20-byte id has its name at 12, the id at 16 and the next note at 36.
                size_t desc = name + ((nh.n_namesz + 3) & ~3u);
                size_t next = desc + ((nh.n_descsz + 3) & ~3u);
                if (next > size || next <= off)
                    break;
                if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4
                    && memcmp(s.chunk + name, "GNU", 4) == 0) {
                    size_t n = nh.n_descsz < MaxBuildIdBytes ? nh.n_descsz : MaxBuildIdBytes;
                    memcpy(s.buildId, s.chunk + desc, n);
                    return n;
                }
                off = next;
            }
        }
    }
    return 0;
}

// --- streams ------------------------------------------------------------------------------

void parseRelease(const char *release, uint32_t parts[3])
{
    parts[0] = parts[1] = parts[2] = 0;
    int i = 0;
    for (const char *p = release; *p && i < 3; ++p) {
        if (*p >= '0' && *p <= '9')
            parts[i] = parts[i] * 10 + static_cast<uint32_t>(*p - '0');
        else if (*p == '.')
            ++i;
        else
            break;
    }
}

Location writeSystemInfo()
{
    uint16_t architecture = ArchitectureUnknown;
#if defined(__x86_64__)
    architecture = ArchitectureAmd64;
#elif defined(__aarch64__)
    architecture = ArchitectureArm64;
#endif
    uint32_t cpuid0[4] = {}, cpuid1[4] = {};
#if defined(__x86_64__) || defined(__i386__)
    __get_cpuid(0, &cpuid0[0], &cpuid0[1], &cpuid0[2], &cpuid0[3]);
    __get_cpuid(1, &cpuid1[0], &cpuid1[1], &cpuid1[2], &cpuid1[3]);
#endif
    const uint32_t eax = cpuid1[0];
    uint32_t family = (eax >> 8) & 0xf;
    uint32_t model = (eax >> 4) & 0xf;
    // The extended family counts only when the base family is 15, and the extended model only for
    // family 6 or from 15 up. For eax 0x906ea the family is 6, the model 0xe + 0x90 = 0x9e and the
    // stepping 0xa, stored together as 0x9e0a.
    if (family == 0xf)
        family += (eax >> 20) & 0xff;
    if (family == 0x6 || family >= 0xf)
        model += ((eax >> 16) & 0xf) << 4;

    if (::uname(&s.uts) != 0)
        memset(&s.uts, 0, sizeof s.uts);
    uint32_t version[3];
    parseRelease(s.uts.release, version);

    align();
    Location info;
    info.rva = position();
    info.size = SystemInfoSize;
    put16(architecture);
    put16(static_cast<uint16_t>(family));
    put16(static_cast<uint16_t>((model << 8) | (eax & 0xf)));
    put8(static_cast<uint8_t>(s_processorCount > 255 ? 255 : s_processorCount));
    put8(0); // product type
    put32(version[0]);
    put32(version[1]);
    put32(version[2]);
    put32(PlatformLinux);
    // This rva is computed before the string exists, so nothing may be written between the end of
    // this record and putString() below.
    put32(info.rva + SystemInfoSize); // the version string follows directly
    put16(0); // suite mask
    put16(0);
    put32(cpuid0[1]); // vendor id: ebx, edx, ecx
    put32(cpuid0[3]);
    put32(cpuid0[2]);
    put32(eax);
    put32(cpuid1[3]); // feature flags (edx)
    put32(0);

    size_t n = appendText(0, s.uts.sysname);
    n = appendText(n, " ");
    n = appendText(n, s.uts.release);
    n = appendText(n, " ");
    n = appendText(n, s.uts.version);
    n = appendText(n, " ");
    n = appendText(n, s.uts.machine);
    putString(s.text, n); // info.rva is aligned and the record's size a multiple of 8
    return info;
}

// Gives 0 on other architectures. No mapping normally contains that address, so the stack is then
// left out.
uint64_t contextStackPointer(const ucontext_t *uc)
{
#if defined(__x86_64__)
    return static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
#else
    (void)uc;
    return 0;
#endif
}

// Converts the saved registers into the minidump layout. On architectures other than x86-64
// nothing is written and the empty Location marks the context as absent.
Location writeContext(const ucontext_t *uc)
{
#if defined(__x86_64__)
    memset(s.context, 0, sizeof s.context);
    const greg_t *g = uc->uc_mcontext.gregs;
    const struct _libc_fpstate *fp = uc->uc_mcontext.fpregs;
    uint32_t flags = ContextAmd64 | ContextControl | ContextInteger | ContextSegments;
    if (fp)
        flags |= ContextFloatingPoint;
    setLittle(s.context + ContextFlagsOffset, flags, 4);
    if (fp)
        setLittle(s.context + ContextMxCsrOffset, fp->mxcsr, 4);
    // The kernel packs cs, gs and fs into one word, 16 bits each from the bottom, while the
    // context has cs, ds, es, fs, gs. Hence the swapped shifts; ds, es and ss stay zero.
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    setLittle(s.context + ContextSegCsOffset, csgsfs & 0xffff, 2);
    setLittle(s.context + ContextSegCsOffset + 6, (csgsfs >> 32) & 0xffff, 2); // fs
    setLittle(s.context + ContextSegCsOffset + 8, (csgsfs >> 16) & 0xffff, 2); // gs
    setLittle(s.context + ContextEFlagsOffset, static_cast<uint64_t>(g[REG_EFL]), 4);
    // Lists the registers in the order of the context, which differs from the order of gregs.
    const int order[ContextGeneralRegisterCount] = { REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
        REG_RSI, REG_RDI, REG_R8, REG_R9, REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP };
    for (int i = 0; i < ContextGeneralRegisterCount; ++i)
        setLittle(s.context + ContextRaxOffset + 8 * i, static_cast<uint64_t>(g[order[i]]), 8);
    if (fp)
        memcpy(s.context + ContextFloatSaveOffset, fp, ContextFloatSaveSize);
    align();
    Location l;
    l.rva = position();
    l.size = ContextAmd64Size;
    putBytes(s.context, sizeof s.context);
    return l;
#else
    (void)uc;
    return Location {};
#endif
}

// Copies the stack from just below the stack pointer (red zone included) upwards.
Location writeStack(uint64_t sp, uint64_t &start)
{
    start = 0;
    if (s.stackMappingEnd == 0)
        return Location {};
    // With the mapping 0x1000-0x5000 and sp 0x3000, start is 0x2f80 and length 0x2080, copied as
    // 4096 + 4096 + 128 bytes. Near the bottom of the mapping start is held at its first byte.
    start = sp - s.stackMappingStart > RedZoneBytes ? sp - RedZoneBytes : s.stackMappingStart;
    uint64_t length = s.stackMappingEnd - start;
    if (length > MaxStackBytes)
        length = MaxStackBytes;
    align();
    Location l;
    l.rva = position();
    l.size = static_cast<uint32_t>(length);
    for (uint64_t done = 0; done < length;) {
        size_t n = length - done < ChunkSize ? static_cast<size_t>(length - done) : ChunkSize;
        // An unreadable chunk is replaced by as many zeros, so the bytes after it keep the offsets
        // that match their addresses.
        if (readMemory(s.chunk, start + done, n))
            putBytes(s.chunk, n);
        else
            putZeros(n);
        done += n;
    }
    return l;
}

// Describes one thread, the one given. Stack and context are referenced by location, so both must
// have been written already.
Location writeThreadList(pid_t threadId, uint64_t stackStart, Location stack, Location context)
{
    align();
    Location l;
    l.rva = position();
    put32(1);
    put32(static_cast<uint32_t>(threadId));
    put32(0); // suspend count
    put32(0); // priority class
    put32(0); // priority
    put64(0); // thread environment block
    put64(stackStart);
    putLocation(stack);
    putLocation(context);
    l.size = position() - l.rva;
    return l;
}

// Writes the fixed 168-byte exception record. It refers to the same context bytes as the thread
// record instead of storing them twice.
Location writeException(int signal, const siginfo_t *info, pid_t threadId, Location context)
{
    // The address means something only for a signal the kernel raised for a fault.
    const uint64_t address = info && info->si_code > 0 ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    align();
    Location l;
    l.rva = position();
    l.size = ExceptionStreamSize;
    put32(static_cast<uint32_t>(threadId));
    put32(0);
    put32(static_cast<uint32_t>(signal));
    put32(info ? static_cast<uint32_t>(info->si_code) : 0);
    put64(0); // nested record
    put64(address);
    put32(0); // parameter count
    put32(0);
    putZeros(15 * 8);
    putLocation(context);
    return l;
}

// Lists the modules with an executable mapping. The records must follow the count without gaps, so
// the first pass writes names and build ids and notes their offsets, and the second writes the
// records. Both passes must skip the same modules, or the count would be wrong.
Location writeModuleList()
{
    int count = 0;
    for (int i = 0; i < s.moduleCount; ++i) {
        Module &m = s.modules[i];
        if (!m.executable)
            continue;
        ++count;
        m.nameRva = putString(s.names + m.nameOffset, m.nameLength).rva;
        const size_t idLength = findBuildId(m);
        m.cvRva = m.cvSize = 0;
        if (idLength > 0) {
            align();
            m.cvRva = position();
            put32(CvSignatureElf);
            putBytes(s.buildId, idLength);
            m.cvSize = position() - m.cvRva;
        }
    }
    align();
    Location l;
    l.rva = position();
    put32(static_cast<uint32_t>(count));
    for (int i = 0; i < s.moduleCount; ++i) {
        const Module &m = s.modules[i];
        if (!m.executable)
            continue;
        const uint64_t size = m.end - m.base;
        put64(m.base);
        // The size field has 32 bits, so a larger span is capped instead of wrapping to a small
        // number.
        put32(size > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(size));
        put32(0); // checksum
        put32(0); // time stamp
        put32(m.nameRva);
        putZeros(52); // version information
        putLocation(Location { m.cvSize, m.cvRva });
        putLocation(Location {});
        put64(0);
        put64(0);
    }
    l.size = position() - l.rva;
    return l;
}

bool writeHeader(const uint32_t types[StreamCount], const Location streams[StreamCount])
{
    // Buffered stream data has to reach the file before the seek, or it would be written over the
    // start. Until this function runs the header is all zeros, so an interrupted dump has no valid
    // signature.
    flush();
    if (s.failed || ::lseek(s.fd, 0, SEEK_SET) != 0)
        return false;
    s.written = 0;
    put32(Signature);
    put32(Version);
    put32(StreamCount);
    put32(HeaderSize);
    put32(0); // checksum
    put32(static_cast<uint32_t>(::time(nullptr)));
    put64(0); // flags
    for (int i = 0; i < StreamCount; ++i) {
        put32(types[i]);
        putLocation(streams[i]);
    }
    flush();
    return !s.failed;
}

} // namespace

// To be called before a crash. Without the pipe write() still works, but the stack is all zeros
// and build ids are absent. Calling it again refreshes the processor count and keeps an existing
// pipe.
void MinidumpWriter::prepare()
{
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    s_processorCount = n > 0 ? static_cast<int>(n) : 1;
    if (s_probe[0] < 0 && ::pipe2(s_probe, O_CLOEXEC | O_NONBLOCK) != 0)
        s_probe[0] = s_probe[1] = -1;
}

bool MinidumpWriter::write(
    const char *path, int signal, const siginfo_t *info, const void *ucontext, pid_t threadId)
{
    const ucontext_t *uc = static_cast<const ucontext_t *>(ucontext);
    // O_EXCL makes an existing file an error, so an earlier dump is never overwritten; 0600 leaves
    // access to the owner alone.
    s.fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (s.fd < 0)
        return false;
    s.failed = false;
    s.written = 0;
    s.used = 0;

    const uint64_t sp = uc ? contextStackPointer(uc) : 0;
    // Must come before the stack and module streams, which take their ranges from the tables it
    // fills.
    readMaps(sp);

    putZeros(HeaderSize + StreamCount * DirectoryEntrySize);
    Location streams[StreamCount];
    streams[0] = writeSystemInfo();
    // Written before the exception and thread streams, since both store its location.
    const Location context = uc ? writeContext(uc) : Location {};
    uint64_t stackStart = 0;
    const Location stack = writeStack(sp, stackStart);
    streams[1] = writeException(signal, info, threadId, context);
    streams[2] = writeThreadList(threadId, stackStart, stack, context);
    streams[3] = writeModuleList();
    const uint32_t types[StreamCount]
        = { SystemInfoStream, ExceptionStream, ThreadListStream, ModuleListStream };
    const bool ok = writeHeader(types, streams);
    ::close(s.fd);
    s.fd = -1;
    return ok;
}
