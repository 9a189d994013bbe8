/*
 * Checks the type on the open descriptor, not on the path, then hands that same descriptor to the
 * QFile, so the file checked is the file read.
 */
#include "RegularFile_p.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

bool openForReading(QFile &file, const QString &path, int &errorCode, QString &errorText)
{
    errorCode = int(QFileDevice::OpenError);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errorText = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errorText = QStringLiteral("Not a regular file");
        return false;
    }
    // Non-blocking mode served only the open, where a FIFO without a writer would wait; later
    // reads get ordinary blocking behaviour.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errorCode = int(file.error());
        errorText = file.errorString();
        return false;
    }
    errorCode = 0;
    return true;
}

} // namespace RegularFile
