// The kernel's text files that the watch-disk detector reads at start: the USB storage
// driver's record of a host (/proc/scsi/usb-storage/1), then, after a zero byte, the mount
// table (/proc/mounts). Host 1 has the block device sdb. Every watch disk found has a serial
// number without blanks (space, tab, line ends) at either end and a mount path ending in "/".
#include "FuzzFile.h"
#include "IMassStorageListener.h"
#include "MassStorageDetection.h"
#include "MassStorageHelper.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

class Quiet : public IMassStorageListener
{
public:
    void storageAdd(const MassStorageInfo &) override { }
    void storageRemove(const MassStorageInfo &) override { }
    void storageChange(bool, const QVector<MassStorageInfo> &) override { }
    void LogError(unsigned int, const char *, const std::string &) override { }
    void LogTrace(const char *, const std::string &) override { }
    void LogInformation(const char *, const std::string &) override { }
};

void fail(const char *what, const MassStorageInfo &disk)
{
    std::fprintf(stderr, "%s: serial \"%s\", path \"%s\"\n", what, disk.serialNumber.toUtf8().constData(),
        disk.mountPath.toUtf8().constData());
    std::abort();
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFolder root;
    static const bool placed = [] {
        MassStorageHelper::setSystemRoot(QFile::encodeName(root.path()).toStdString());
        return QDir(root.path()).mkpath(QStringLiteral("proc/scsi/usb-storage"))
            && QDir(root.path()).mkpath(QStringLiteral("sys/class/scsi_disk/1:0:0:0/device/block/sdb"));
    }();
    if (!placed)
        return 0;

    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int zero = input.indexOf('\0');
    if (!write(root.filePath(QStringLiteral("proc/scsi/usb-storage/1")), zero < 0 ? input : input.left(zero))
        || !write(root.filePath(QStringLiteral("proc/mounts")), zero < 0 ? QByteArray() : input.mid(zero + 1)))
        return 0;

    static Quiet listener;
    MassStorageDetection detection(0, &listener);
    QVector<MassStorageInfo> found;
    detection.findVolumes(found);
    for (const MassStorageInfo &disk : found) {
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
        if (disk.serialNumber.isEmpty() || blank(disk.serialNumber.front()) || blank(disk.serialNumber.back()))
            fail("a serial number with blanks at an end, or none", disk);
        if (disk.mountPath.size() < 2 || !disk.mountPath.endsWith(QLatin1Char('/')))
            fail("a mount path that does not end in \"/\"", disk);
    }
    return 0;
}
