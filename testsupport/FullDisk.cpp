/*
 * Fills the disk under a folder by writing one file there, either down to an exact remainder or in
 * shrinking pieces until writes fail. The outcome stays in `m_full`, and the destructor removes
 * the file to free the space.
 */
#include "FullDisk.h"

#include "TestWait.h"

#include <QProcess>
#include <QStorageInfo>

namespace TestSupport {

bool canMountInOwnNamespace()
{
    QProcess probe;
    // The shell's exit code carries the mount's result, so a refused namespace and a refused mount
    // both come back as false.
    probe.start(QStringLiteral("unshare"), { "-Urm", "--", "sh", "-c", "mount -t tmpfs tmpfs /tmp" });
    return probe.waitForFinished(waitBound(10000)) && probe.exitStatus() == QProcess::NormalExit
        && probe.exitCode() == 0;
}

FullDisk::FullDisk(const QString &folder, qint64 leaveBytes)
    : m_file(folder + QStringLiteral("/fill"))
{
    if (!m_file.open(QIODevice::WriteOnly))
        return;
    if (leaveBytes > 0) {
        // With 1048576 bytes free and 8192 to leave, 1040384 are written; the free space is then
        // measured again, since the file system's own bookkeeping may take blocks too.
        const qint64 fill = QStorageInfo(folder).bytesAvailable() - leaveBytes;
        m_full = fill >= 0 && m_file.write(QByteArray(int(fill), 'f')) == fill && m_file.flush();
        m_file.close();
        m_full = m_full && QStorageInfo(folder).bytesAvailable() == leaveBytes;
        return;
    }
    // Ever smaller pieces, down to the last byte a block leaves.
    for (const int piece : { 1 << 20, 1 << 12, 1 }) {
        const QByteArray bytes(piece, 'f');
        // Writes to QFile are buffered, so without the flush a full disk would go unnoticed here.
        while (m_file.write(bytes) == piece && m_file.flush())
            ;
        m_file.unsetError();
    }
    m_file.close();
    m_full = m_file.error() == QFileDevice::NoError || m_file.error() == QFileDevice::ResourceError;
}

FullDisk::~FullDisk()
{
    m_file.remove();
}

} // namespace TestSupport
