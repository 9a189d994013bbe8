// Test helper: writes prefs.ini in <folder> and is killed by the test.
//   BedrockPrefsWriter <folder> loop    rewrites a large value without end, "wrote" after each
//   BedrockPrefsWriter <folder> once    writes one value, says "wrote" and ends
//   BedrockPrefsWriter <folder> stall   leaves a temporary half written, as a writer killed
//                                       mid-write does, says "stalled" and waits
//   BedrockPrefsWriter <folder> hold    the same while holding the folder's writer lock, as a
//                                       live writer does, says "holding" and waits
#include "SystemConfig.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A temporary named as the writer names its own, begun and never finished.
void beginTemporary(const QString &folder)
{
    QFile file(folder + QStringLiteral("/prefs.ini.Tmp0x1"));
    if (file.open(QIODevice::WriteOnly))
        file.write("[App]\r\nValue=ha");
    file.close();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (std::strcmp(argv[2], "loop") == 0) {
        SystemConfig::SetDesktopFolders(folder, folder);
        // Each "wrote" is a write: a value equal to the stored one writes nothing (nor removes a
        // dead writer's temporary), so the first one is the value not stored.
        QString stored;
        SystemConfig::getKeyValue(QStringLiteral("App"), QStringLiteral("Value"), stored);
        for (int i = stored.startsWith(QLatin1Char('a')) ? 1 : 0;; ++i) {
            SystemConfig::setKeyValue(QStringLiteral("App"), QStringLiteral("Value"),
                QString(200000, i % 2 ? QLatin1Char('b') : QLatin1Char('a')));
            std::puts("wrote");
            std::fflush(stdout);
        }
    }
    if (std::strcmp(argv[2], "once") == 0) {
        SystemConfig::SetDesktopFolders(folder, folder);
        SystemConfig::setKeyValue(QStringLiteral("App"), QStringLiteral("Once"), QStringLiteral("1"));
        std::puts("wrote");
        return 0;
    }
    if (std::strcmp(argv[2], "hold") == 0) {
        const int fd = ::open(argv[1], O_RDONLY | O_DIRECTORY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 3;
        beginTemporary(folder);
        std::puts("holding");
    } else if (std::strcmp(argv[2], "stall") == 0) {
        beginTemporary(folder);
        std::puts("stalled");
    } else {
        return 2;
    }
    std::fflush(stdout);
    for (;;)
        ::pause();
}
