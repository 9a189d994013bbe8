/*
 * Takes the write bits off a folder for the object's lifetime and, where the calling thread holds
 * the capability to ignore them, takes that from its effective set too. The destructor undoes just
 * what the constructor recorded, and must run on the same thread, because the capability is
 * changed per thread.
 */
#include "ReadOnlyFolder.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace TestSupport {

namespace {

// Capabilities are a thread's own: the effective set of the calling thread only, through the
// raw calls (pid 0 is the caller), its permitted set kept so the right can come back.
bool setOverride(bool on)
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Version 3 spreads the capabilities over two 32-bit words; CAP_DAC_OVERRIDE is number 1, so
    // its bit lies in `data[0]`.
    const unsigned int bit = 1u << CAP_DAC_OVERRIDE;
    if (on)
        data[0].effective |= data[0].permitted & bit;
    else
        data[0].effective &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

bool hasOverride()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_DAC_OVERRIDE)) != 0;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &path)
    : m_path(path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return;
    // A mode of 0755 becomes 0555 on disk while `m_mode` keeps 0755. Where stat fails, `m_mode`
    // stays 0 and the destructor leaves the modes alone.
    m_mode = info.st_mode & 07777;
    ::chmod(QFile::encodeName(path).constData(), m_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
    // Dropped only where it was in effect, so that the destructor never raises a right the thread
    // did not have in use.
    if (hasOverride())
        m_droppedOverride = setOverride(false);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (m_droppedOverride)
        setOverride(true);
    if (m_mode != 0)
        ::chmod(QFile::encodeName(m_path).constData(), m_mode);
}

bool ReadOnlyFolder::holds() const
{
    QByteArray probe = QFile::encodeName(m_path + QStringLiteral("/.probe-XXXXXX"));
    const int fd = ::mkstemp(probe.data());
    // Only refusals for permissions or a read-only file system count; a missing folder (ENOENT)
    // gives false.
    if (fd < 0)
        return errno == EACCES || errno == EROFS || errno == EPERM;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}

} // namespace TestSupport
