/*
 * Answers how much room the file system holding a path has, by statfs or by a replacement function
 * set through setSource. While a replacement is set, space and available use it, but blockSize
 * still asks the real file system. The replacement is shared state, read and written under
 * sourceLock.
 */
#include "DiskSpace.h"

#include <QFile>
#include <mutex>
#include <sys/statfs.h>

namespace DiskSpace {

namespace {

std::mutex sourceLock;
Source replacedSource;

bool statfsSpace(const QString &path, qint64 &freeBytes, qint64 &totalBytes)
{
    struct statfs stats;
    // The file-name encoding, not Latin-1: a mount path outside Latin-1 must be found too.
    if (::statfs(QFile::encodeName(path).constData(), &stats) != 0)
        return false;
    // Widened before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, more than 32
    // bits hold.
    freeBytes = qint64(stats.f_bavail) * qint64(stats.f_bsize);
    totalBytes = qint64(stats.f_blocks) * qint64(stats.f_bsize);
    return true;
}

} // namespace

bool space(const QString &path, qint64 &freeBytes, qint64 &totalBytes)
{
    Source source;
    {
        // Only the copy is made under the lock; the source runs outside it and may itself call
        // setSource without a deadlock.
        std::lock_guard<std::mutex> lock(sourceLock);
        source = replacedSource;
    }
    return source ? source(path, freeBytes, totalBytes) : statfsSpace(path, freeBytes, totalBytes);
}

bool available(const QString &path, qint64 &freeBytes)
{
    qint64 total = 0;
    return space(path, freeBytes, total);
}

qint64 blockSize(const QString &path)
{
    struct statfs stats;
    if (::statfs(QFile::encodeName(path).constData(), &stats) != 0 || stats.f_bsize <= 0)
        return 4096;
    return qint64(stats.f_bsize);
}

void setSource(Source source)
{
    std::lock_guard<std::mutex> lock(sourceLock);
    replacedSource = std::move(source);
}

} // namespace DiskSpace
