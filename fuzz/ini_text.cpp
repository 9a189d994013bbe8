// prefs.ini and application.ini text: every store read back is written, and the written file
// reads back as the same store.
// Slower than a parser alone: the store is read from its file, written back through a flushed
// temporary and read again, as prefs.ini is on the user's disk.
#include "FuzzFile.h"
#include "IniFile.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool sameStores(const IniFile &a, const IniFile &b, const QStringList &sections)
{
    for (const QString &name : sections) {
        const IniFile::Section *left = a.getSection(name);
        const IniFile::Section *right = b.getSection(name);
        // A section without keys is not written back.
        if (left && !left->isEmpty() && (!right || *left != *right)) {
            std::fprintf(stderr, "section [%s] differs after a write and a read\n", name.toUtf8().toHex().constData());
            if (right) {
                for (auto it = left->cbegin(); it != left->cend(); ++it)
                    if (right->value(it.key()) != it.value() || !right->contains(it.key()))
                        std::fprintf(stderr, "  key %s: %s\n", it.key().toUtf8().toHex().constData(),
                            it.value().toUtf8().toHex().constData());
            }
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzInputFile(data, size, "prefs.ini");
    IniFile read;
    if (!read.ReadFile(path))
        return 0;
    QStringList sections;
    for (const QString &line : QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).split(QLatin1Char('\n'))) {
        const QString trimmed = line.left(line.indexOf(QLatin1Char(';'))).trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            QString name = trimmed.mid(1);
            if (name.indexOf(QLatin1Char(']')) == name.size() - 1)
                name.chop(1);
            sections << name;
        }
    }
    sections << QString();
    // Values set through the store must read back too, whatever they hold.
    IniFile set(read);
    set.SetKeyValue(QStringLiteral("Fuzz"), QStringLiteral("Value"), QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)));
    sections << QStringLiteral("Fuzz");
    if (!set.WriteFile(path))
        return 0;
    IniFile back;
    if (!back.ReadFile(path) || !sameStores(set, back, sections))
        std::abort();
    return 0;
}
