/*
 * Mounts a size-limited tmpfs on a subfolder of a temporary folder and detaches it at the end.
 * Whether the mount succeeded decides if remounting and unmounting do anything.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <sys/mount.h>

namespace TestSupport {

SmallDisk::SmallDisk(const QByteArray &size, int inodes)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("disk"));
    m_root = m_dir.filePath(QStringLiteral("disk")) + QLatin1Char('/');
    QByteArray options = "size=" + size;
    // A size of "64k" with 10 inodes gives "size=64k,nr_inodes=10"; with 0 the option is left out.
    if (inodes > 0)
        options += ",nr_inodes=" + QByteArray::number(inodes);
    m_mounted = ::mount("orvane-test", QFile::encodeName(m_root).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Detaching works even while files on the disk are open. It runs before `m_dir` is destroyed,
    // so the temporary folder is removed without the mount in it.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_root).constData(), MNT_DETACH);
}

bool SmallDisk::setReadOnly(bool readOnly)
{
    if (!m_mounted)
        return false;
    // A remount without options keeps the size it was mounted with.
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount(nullptr, QFile::encodeName(m_root).constData(), nullptr, flags, nullptr) == 0;
}

} // namespace TestSupport
