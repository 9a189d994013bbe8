/*
 * Works out where a process keeps its `environ` variable and follows it through /proc/<pid>/mem.
 * Two sources give the address: the maps file says where a file's first byte is mapped, and that
 * file's ELF dynamic symbols say how far past it the variable lies. Three reads follow: the
 * variable, the pointer array it holds, then the strings. A failure with EACCES or EPERM is told
 * as a refusal, other failures as an error, and both leave the entries empty.
 */
#include "LiveEnvironment.h"

#include <QFile>
#include <QList>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct MappedFile
{
    QString path;
    quint64 start = 0; // where the file's first byte is mapped
};

// The files mapped from their first byte, the program's own first (the lowest address).
QList<MappedFile> mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QList<MappedFile> files;
    QSet<QString> seen;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // start-end perms offset dev inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Later segments of a file have a non-zero offset and would give a wrong start. Anonymous
        // memory has only five fields, and names such as [heap] do not begin with a slash.
        if (fields.size() < 6 || fields[3].toULongLong(nullptr, 16) != 0 || !fields[5].startsWith('/'))
            continue;
        const QString path = QString::fromLocal8Bit(fields.mid(5).join(' '));
        // The kernel lists mappings by rising address, so the one kept for a file mapped twice is
        // its lowest.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        files.append({path, fields[0].split('-').first().toULongLong(nullptr, 16)});
    }
    return files;
}

// Where a 64-bit ELF file defines the data symbol `environ`, relative to the address its first
// byte is loaded at; 0 when it does not.
quint64 environOffset(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray elf = file.readAll();
    // Written as a subtraction because offset + size, both taken from the file, could wrap. In a
    // file of 1000 bytes, offset 990 with size 20 fails, as 20 > 10.
    const auto in = [&elf](quint64 offset, quint64 size) { return offset <= quint64(elf.size()) && size <= quint64(elf.size()) - offset; };
    if (!in(0, sizeof(Elf64_Ehdr)) || std::memcmp(elf.constData(), ELFMAG, SELFMAG) != 0 || elf[EI_CLASS] != ELFCLASS64)
        return 0;
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(elf.constData());
    if (!in(header->e_phoff, quint64(header->e_phnum) * sizeof(Elf64_Phdr))
        || !in(header->e_shoff, quint64(header->e_shnum) * sizeof(Elf64_Shdr)))
        return 0;

    // The segment holding the file's first byte gives the address that byte is loaded at.
    const auto *segments = reinterpret_cast<const Elf64_Phdr *>(elf.constData() + header->e_phoff);
    // Usually 0 for shared libraries and position-independent programs; a program linked at a
    // fixed address has its own base here.
    quint64 firstByteAddress = 0;
    for (int i = 0; i < header->e_phnum; ++i) {
        if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) {
            firstByteAddress = segments[i].p_vaddr;
            break;
        }
    }

    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(elf.constData() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        const Elf64_Shdr &symbols = sections[i];
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header->e_shnum || !in(symbols.sh_offset, symbols.sh_size))
            continue;
        const Elf64_Shdr &names = sections[symbols.sh_link];
        if (!in(names.sh_offset, names.sh_size))
            continue;
        const auto *entries = reinterpret_cast<const Elf64_Sym *>(elf.constData() + symbols.sh_offset);
        for (quint64 n = 0; n < symbols.sh_size / sizeof(Elf64_Sym); ++n) {
            const Elf64_Sym &symbol = entries[n];
            // An undefined entry only refers to a symbol that another file defines. The check of
            // st_name also keeps the subtraction below from wrapping.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_OBJECT || symbol.st_name >= names.sh_size)
                continue;
            const char *name = elf.constData() + names.sh_offset + symbol.st_name;
            // The bound stops a name with no NUL at the end of the string table, and the exact
            // length turns away longer names that begin the same way.
            if (qstrnlen(name, names.sh_size - symbol.st_name) == 7 && std::strncmp(name, "environ", 7) == 0)
                return symbol.st_value - firstByteAddress;
        }
    }
    return 0;
}

class Memory
{
public:
    explicit Memory(qint64 pid)
        : m_fd(::open(QStringLiteral("/proc/%1/mem").arg(pid).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC))
    {
    }
    ~Memory()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    Memory(const Memory &) = delete;
    Memory &operator=(const Memory &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    bool read(quint64 address, void *into, size_t size) const
    {
        // A short read counts as a failure, so a pointer is never taken from half its bytes.
        return ::pread(m_fd, into, size, off_t(address)) == ssize_t(size);
    }

    // The NUL-terminated text at `address`, at most 64 KiB.
    QByteArray text(quint64 address) const
    {
        QByteArray result;
        char chunk[256];
        while (result.size() < 65536) {
            // A read may stop short where readable memory ends; the next one goes on from the
            // bytes gathered so far.
            const ssize_t got = ::pread(m_fd, chunk, sizeof chunk, off_t(address + quint64(result.size())));
            if (got <= 0)
                break;
            const void *end = std::memchr(chunk, 0, size_t(got));
            if (end) {
                result.append(chunk, int(static_cast<const char *>(end) - chunk));
                break;
            }
            result.append(chunk, int(got));
        }
        return result;
    }

private:
    int m_fd;
};

} // namespace

LiveEnvironment liveEnvironment(qint64 pid)
{
    LiveEnvironment result;
    const Memory memory(pid);
    if (!memory.isOpen()) {
        const QString reason = QStringLiteral("the memory of process %1 does not open: %2").arg(pid).arg(QString::fromLocal8Bit(std::strerror(errno)));
        (errno == EACCES || errno == EPERM ? result.refusal : result.error) = reason;
        return result;
    }
    // The program's own `environ` when it has one (a copy relocation), else the C library's.
    quint64 environAddress = 0;
    const QList<MappedFile> files = mappedFiles(pid);
    for (int i = 0; i < files.size() && !environAddress; ++i) {
        // The slash and the dot keep out libraries such as libcrypto.so. The program comes first
        // because, after a copy relocation, its variable is the live one.
        if (i > 0 && !files[i].path.contains(QLatin1String("/libc.so")))
            continue;
        if (const quint64 offset = environOffset(files[i].path))
            environAddress = files[i].start + offset;
    }
    if (!environAddress) {
        result.error = QStringLiteral("no C library with `environ` is mapped in process %1").arg(pid);
        return result;
    }

    // An address in the other process, to be read through `memory` and never dereferenced here.
    quint64 entries = 0;
    if (!memory.read(environAddress, &entries, sizeof entries)) {
        const bool refused = errno == EACCES || errno == EPERM;
        (refused ? result.refusal : result.error) =
            QStringLiteral("`environ` of process %1 does not read: %2").arg(pid).arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    // Steps one 8-byte pointer at a time up to the null pointer that closes the array.
    for (quint64 entry = 0; result.entries.size() < 100000; entries += sizeof entry) {
        if (!memory.read(entries, &entry, sizeof entry)) {
            result.error = QStringLiteral("the environment of process %1 ends unreadably").arg(pid);
            // Drops what was gathered, so that a partial environment is not taken for a whole one.
            result.entries.clear();
            return result;
        }
        if (!entry)
            break;
        result.entries.append(memory.text(entry));
    }
    return result;
}
