// An autostart entry read back from the user's configuration folder: its main group and the
// arguments of its Exec value, whatever the bytes. The same bytes as a program's arguments
// (split at NUL) make an Exec value that, written into an entry and read back, starts exactly
// them.
#include "DesktopEntry.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QMap<QString, QString> group = DesktopEntry::mainGroup(bytes);
    DesktopEntry::argumentsOf(group.value(QStringLiteral("Exec")));

    QStringList arguments;
    for (const QByteArray &part : bytes.split('\0'))
        arguments << QString::fromUtf8(part);
    const QString exec = DesktopEntry::execOf(arguments);
    const std::optional<QStringList> back = DesktopEntry::argumentsOf(exec);
    if (!back || *back != arguments) {
        std::fprintf(stderr, "the Exec value %s does not start its arguments\n", exec.toUtf8().toHex().constData());
        std::abort();
    }
    const QByteArray entry = "[Desktop Entry]\nExec=" + DesktopEntry::escaped(exec).toUtf8() + "\n";
    if (DesktopEntry::mainGroup(entry).value(QStringLiteral("Exec")) != exec) {
        std::fprintf(stderr, "the entry's Exec value reads back otherwise: %s\n", entry.toHex().constData());
        std::abort();
    }
    return 0;
}
