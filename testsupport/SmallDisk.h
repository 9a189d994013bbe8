#pragma once

#include "TempDir.h"

#include <QByteArray>
#include <QString>

namespace TestSupport {

// A small memory file system mounted below a temporary folder while the object lives, as a
// watch disk that fills up or turns read-only. It needs the right to mount (a root user, or a
// user and mount namespace of its own, as run-on-small-disk.sh gives): `mounted()` is false
// where mounting is refused, and a test then skips.
class SmallDisk
{
public:
    // With `inodes`, a disk that holds no more than that many files and folders, its root among
    // them.
    explicit SmallDisk(const QByteArray &size, int inodes = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    // The mount point, ending in "/".
    QString root() const { return m_root; }
    // Mounts it again read-only, or writable: as a kernel does with a disk it finds faulty.
    // False where the kernel refuses, or a file stays open for writing on it.
    bool setReadOnly(bool readOnly);

private:
    TempDir m_dir;
    QString m_root;
    bool m_mounted = false;
};

} // namespace TestSupport
