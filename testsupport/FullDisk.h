#pragma once

#include <QFile>
#include <QString>

namespace TestSupport {

// Whether this machine lets an unprivileged process mount a file system in a user and mount
// namespace of its own: some kernels and containers refuse user namespaces.
bool canMountInOwnNamespace();

// The disk that holds a folder, filled to its last byte (or to `leaveBytes` free, a whole number
// of the disk's blocks) by one file there while the object lives; the file goes with it.
class FullDisk
{
public:
    explicit FullDisk(const QString &folder, qint64 leaveBytes = 0);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Whether the file took the disk's last byte, or all but the bytes to leave.
    bool holds() const { return m_full; }

private:
    QFile m_file;
    bool m_full = false;
};

} // namespace TestSupport
