#include "UploadedRecord_p.h"

#include "Logger.h"
#include "StoreDisk_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kCategory[] = "PendingUploadsStore::uploadedRecord";

// A line is "0x" and up to eight hex digits, a space and 64 hex digits: a file far larger
// than the kept lines allow is not the record's.
constexpr qint64 kMaxRecordBytes = qint64(UploadedRecord::kKept) * 2 * 80 + 4096;

bool isHexDigits(const QByteArray &text, int from, int count)
{
    if (text.size() < from + count)
        return false;
    for (int i = from; i < from + count; ++i) {
        const char c = text.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool isEntry(const QByteArray &line)
{
    const int space = line.indexOf(' ');
    return space >= 3 && space <= 10 && line.startsWith("0x") && isHexDigits(line, 2, space - 2)
        && line.size() == space + 1 + 64 && isHexDigits(line, space + 1, 64);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

const QString UploadedRecord::kFileName = QStringLiteral(".uploaded");

UploadedRecord::UploadedRecord(const QString &folder)
    : mFolder(folder)
    , mPath(folder + QLatin1Char('/') + kFileName)
{ }

QByteArray UploadedRecord::digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray UploadedRecord::entryOf(const QString &fileId, const QByteArray &bytes)
{
    return fileId.toLower().toLatin1() + ' ' + digestOf(bytes);
}

bool UploadedRecord::contains(const QString &fileId, const QByteArray &bytes)
{
    load();
    return mIndex.contains(entryOf(fileId, bytes));
}

bool UploadedRecord::add(const QString &fileId, const QByteArray &bytes)
{
    load();
    const QByteArray entry = entryOf(fileId, bytes);
    if (!isEntry(entry))
        return false;
    if (mIndex.contains(entry))
        return true;
    mEntries.append(entry);
    mIndex.insert(entry);
    if (mLinesOnDisk + 1 > 2 * kKept) {
        keepNewest();
        return rewrite();
    }
    return append(entry);
}

void UploadedRecord::load()
{
    if (mLoaded)
        return;
    mLoaded = true;
    const int fd = ::open(QFile::encodeName(mPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            Logger::LogWarning(kCategory, QStringLiteral("Cannot read %1 (errno %2)").arg(mPath).arg(errno));
        return;
    }
    QFile file;
    QByteArray text;
    const bool opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const bool whole = opened && StoreDisk::readAtMost(file, kMaxRecordBytes, text);
    if (!opened)
        ::close(fd);
    const QList<QByteArray> lines = text.split('\n');
    // A kill in the middle of an append leaves a last line without its end: it goes, and the
    // file is written again so that the next append starts a line of its own.
    bool sound = whole && text.endsWith('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        if (!isEntry(line)) {
            sound = false;
            continue;
        }
        ++mLinesOnDisk;
        if (!mIndex.contains(line)) {
            mIndex.insert(line);
            mEntries.append(line);
        }
    }
    if (text.isEmpty() && whole)
        return;
    if (!sound || mLinesOnDisk > 2 * kKept) {
        Logger::LogWarning(kCategory, QStringLiteral("Rewriting %1 with its %2 sound lines").arg(mPath).arg(mEntries.size()));
        keepNewest();
        rewrite();
    }
}

void UploadedRecord::keepNewest()
{
    while (mEntries.size() > kKept)
        mIndex.remove(mEntries.takeFirst());
}

bool UploadedRecord::append(const QByteArray &entry)
{
    const bool existed = QFile::exists(mPath);
    const int fd = ::open(QFile::encodeName(mPath).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Logger::LogError(0, kCategory, QStringLiteral("Cannot open %1 (errno %2)").arg(mPath).arg(errno));
        return false;
    }
    const bool written = writeAll(fd, entry + '\n') && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written) {
        Logger::LogError(0, kCategory, QStringLiteral("Cannot write %1 (errno %2)").arg(mPath).arg(error));
        // A part of the line may be there: written again whole, the entry with it.
        return rewrite();
    }
    ++mLinesOnDisk;
    if (!existed)
        StoreDisk::syncFolder(mFolder);
    return true;
}

bool UploadedRecord::rewrite()
{
    QByteArray text;
    for (const QByteArray &entry : qAsConst(mEntries))
        text += entry + '\n';
    StoreDisk::StagedFile staged(mFolder);
    if (!staged.write(text) || staged.place(kFileName, true) != StoreDisk::Outcome::Done) {
        Logger::LogError(0, kCategory, QStringLiteral("Cannot write %1 (error %2)").arg(mPath).arg(staged.error()));
        return false;
    }
    mLinesOnDisk = mEntries.size();
    return true;
}
