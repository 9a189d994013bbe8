/*
 * Puts bytes, names and folders on disk through POSIX calls and syncs the folder after names
 * change, so that a finished step outlasts a crash. Scanning a folder goes through one open
 * directory handle: its names are listed, then each file is read or removed relative to that
 * handle. Record files take the other path: a synced append first, and a staged copy moved into
 * place when the append may have left a torn line. Failures come back as outcomes or false; the
 * record functions also log them.
 */
#include "StoreDisk_p.h"

#include "Logger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StoreDisk {

const QString kStagingPrefix = QStringLiteral(".partial-");

namespace {

// Callers that take constData() of the returned temporary must do so within the same expression; a
// pointer kept past it would dangle.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The root is its own parent, which is how makeFolder's upward walk knows that it has run out of
// levels.
QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// `count` lower-case hex digits at `from`.
bool isLowerHex(const QByteArray &text, int from, int count)
{
    // Checked before the loop, because at() must not be called past the end. A count of zero is
    // refused, so an empty run of digits never passes as hex.
    if (count <= 0 || text.size() < from + count)
        return false;
    for (int i = from; i < from + count; ++i) {
        const char c = text.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Every byte, through interruptions; false with errno set on a failure.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write() may take only a part: when 4 of 10 bytes are taken, data moves on by 4 and left
        // is 6 for the next round.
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

// Tests the prefix alone, so it also accepts names with any tail; isStagedFileName is the strict
// test.
bool isStagingName(const QString &fileName)
{
    return fileName.startsWith(kStagingPrefix);
}

bool isStagedFileName(const QString &fileName)
{
    // The prefix has 9 characters, so the name must have exactly 15: ".partial-a1B2c3" passes,
    // ".partial-a1B2c" does not.
    if (fileName.size() != kStagingPrefix.size() + 6 || !isStagingName(fileName))
        return false;
    return std::all_of(fileName.cbegin() + kStagingPrefix.size(), fileName.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

bool readAtMost(QFile &file, qint64 limit, QByteArray &bytes)
{
    // read(n) allocates n bytes first, so ask for what the file holds, not for the limit.
    bytes = file.read(qMin(file.size(), limit) + 1);
    // The extra byte asked for above is what reveals a file over the limit: with a limit of 100
    // and a file of 150, 101 bytes arrive and the result is false. A file of exactly 100 gives 100
    // and passes.
    return bytes.size() <= limit;
}

bool syncFolder(const QString &path)
{
    return WholeFile::syncFolder(path);
}

bool makeFolder(const QString &path, unsigned int mode)
{
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    // Walks up to the first folder that exists, putting each missing level in front. With only /a
    // there, /a/b/c gives the list /a/b, /a/b/c, so parents are made before their children.
    for (QString level = target; !QFileInfo(level).isDir(); level = parentOf(level)) {
        // Something other than a folder is in the way, or the root has been reached: nothing can
        // be made below it.
        if (QFileInfo::exists(level) || level == parentOf(level))
            return false;
        missing.prepend(level);
    }
    for (const QString &level : qAsConst(missing)) {
        const mode_t levelMode = level == target ? mode : 0777;
        // EEXIST is accepted because another process may have made the level meanwhile. Should
        // that name be no folder, the check at the end returns false.
        if (::mkdir(encoded(level).constData(), levelMode) != 0 && errno != EEXIST)
            return false;
        if (!syncFolder(parentOf(level)))
            return false;
    }
    return QFileInfo(target).isDir();
}

// `error` is written only for Failed. A taken name is an outcome of its own, so a caller can try
// another name.
Outcome renameNoReplace(const QString &from, const QString &to, QFileDevice::FileError &error)
{
    const int failure = WholeFile::renameWithoutReplacing(encoded(from), encoded(to));
    if (failure == EEXIST)
        return Outcome::NameTaken;
    if (failure != 0) {
        error = QFileDevice::RenameError;
        return Outcome::Failed;
    }
    // Done even when the sync fails: the old name is gone, there is nothing to go back to.
    syncFolder(parentOf(to));
    return Outcome::Done;
}

Outcome removeFile(const QString &path, QFileDevice::FileError &error, bool *missing)
{
    // errno is read right after unlink, before another call can change it. `missing` is written
    // only on failure, so a caller sets its starting value itself.
    if (::unlink(encoded(path).constData()) != 0) {
        if (missing)
            *missing = errno == ENOENT;
        error = QFileDevice::RemoveError;
        return Outcome::Failed;
    }
    syncFolder(parentOf(path));
    return Outcome::Done;
}

// A folder that does not open leaves mDir null: the listing is then empty, read gives OpenFailed
// and remove gives false.
Folder::Folder(const QString &path)
    : mDir(::opendir(encoded(path).constData()))
{ }

Folder::~Folder()
{
    if (mDir)
        ::closedir(mDir);
}

QStringList Folder::fileNames() const
{
    QStringList names;
    if (!mDir)
        return names;
    ::rewinddir(mDir);
    const int fd = ::dirfd(mDir);
    while (const dirent *entry = ::readdir(mDir)) {
        bool regular = entry->d_type == DT_REG;
        // Some file systems do not report the entry type, so it is looked up. AT_SYMLINK_NOFOLLOW
        // makes a link count as a link, not as the regular file it points to.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            regular = ::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
        }
        if (regular)
            names.append(QFile::decodeName(entry->d_name));
    }
    return names;
}

// mBuffer is kept between calls to save allocations, so one Folder must not be read from two
// threads at once.
Folder::Read Folder::read(const QString &name, qint64 limit, QByteArray &bytes, qint64 &size) const
{
    bytes.clear();
    size = 0;
    if (!mDir)
        return Read::OpenFailed;
    // O_NONBLOCK: a name that has become a pipe since the listing cannot hold the reload up.
    const int fd
        = ::openat(::dirfd(mDir), encoded(name).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return Read::OpenFailed;
    // Most stored files fit the buffer: one read, whose short count is the end of the file,
    // and no stat. Larger ones go on into the result, up to the limit.
    if (mBuffer.isEmpty())
        mBuffer.resize(64 * 1024);
    Read result = Read::Done;
    char *into = mBuffer.data();
    qint64 room = mBuffer.size();
    for (;;) {
        const ssize_t got = ::read(fd, into, size_t(room));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = Read::ReadFailed;
            break;
        }
        size += got;
        if (size > limit) {
            result = Read::TooLarge;
            break;
        }
        // A short count ends the file. While `bytes` is still empty, the content lies in mBuffer
        // alone and is copied out; otherwise `bytes` already holds it and is cut to the real
        // length.
        if (got < room) {
            if (bytes.isEmpty() && size <= mBuffer.size())
                bytes = QByteArray(mBuffer.constData(), int(size));
            else
                bytes.resize(int(size));
            break;
        }
        // Fallback when fstat fails: the room doubles, but stops at limit + 1, the one byte that
        // proves a file too large.
        qint64 capacity = qMin(qint64(qMax(bytes.size(), mBuffer.size())) * 2, limit + 1);
        if (bytes.isEmpty()) {
            // A large file: its size says whether it is worth reading and how much room it needs.
            struct stat info;
            if (::fstat(fd, &info) == 0) {
                if (info.st_size > limit) {
                    size = info.st_size;
                    result = Read::TooLarge;
                    break;
                }
                // One byte more than the file holds makes the next read come back short. A
                // 200000-byte file gets 200001: after the first 65536 bytes the room is 134465,
                // 134464 arrive, and the loop ends without another read. The lower bound keeps the
                // room above zero if the file has shrunk.
                capacity = qBound(size + 1, qint64(info.st_size) + 1, limit + 1);
            }
            bytes = mBuffer;
        }
        bytes.resize(int(capacity));
        into = bytes.data() + size;
        room = bytes.size() - size;
    }
    ::close(fd);
    // A partial content is never handed out; `size` stays set for the caller.
    if (result != Read::Done)
        bytes.clear();
    return result;
}

bool Folder::remove(const QString &name) const
{
    if (!mDir || ::unlinkat(::dirfd(mDir), encoded(name).constData(), 0) != 0)
        return false;
    ::fsync(::dirfd(mDir));
    return true;
}

QByteArray uploadKey(const QString &fileId, const QByteArray &bytes)
{
    // Lower case makes "0x1A" and "0x1a" one key for the same bytes.
    return fileId.toLower().toLatin1() + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool isUploadKey(const QByteArray &key)
{
    const int space = key.indexOf(' ');
    // The space at 3 to 10 leaves one to eight digits after "0x". For "0x1a" it is at 4, so two
    // digits are checked and the whole key must be 69 bytes long. A key without a space gives -1
    // and fails.
    return space >= 3 && space <= 10 && key.startsWith("0x") && isLowerHex(key, 2, space - 2)
        && key.size() == space + 1 + 64 && isLowerHex(key, space + 1, 64);
}

RecordFile::RecordFile(const QString &folder, const QString &fileName, const char *category)
    : mFolder(folder)
    , mFileName(fileName)
    , mPath(folder + QLatin1Char('/') + fileName)
    , mCategory(category)
{ }

RecordFile::Read RecordFile::read(qint64 limit, QByteArray &text)
{
    text.clear();
    const int fd = ::open(encoded(mPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A record that does not exist yet is normal and is not logged.
        if (errno != ENOENT)
            Logger::LogWarning(mCategory, QStringLiteral("Cannot read %1 (errno %2)").arg(mPath).arg(errno));
        return Read::None;
    }
    QFile file;
    const bool opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const bool whole = opened && readAtMost(file, limit, text);
    // QFile takes over the descriptor only when open succeeds, so it is closed by hand otherwise.
    if (!opened)
        ::close(fd);
    // Counts line ends in the text read, so after Cut the number covers only that part.
    mLines = text.count('\n');
    return whole ? Read::Whole : Read::Cut;
}

bool RecordFile::append(const QList<QByteArray> &lines, const std::function<QByteArray()> &whole)
{
    if (lines.isEmpty())
        return true;
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + '\n';
    // NotOpened wrote nothing, so the old file still stands and no rewrite is tried. After Partly,
    // a second append could follow a torn line, hence the full rewrite.
    switch (appendText(text)) {
    case Appended::Done:
        mLines += lines.size();
        return true;
    case Appended::NotOpened:
        return false;
    case Appended::Partly:
        break;
    }
    // A part of the lines may be there: written again whole, the lines with it.
    return replace(whole());
}

RecordFile::Appended RecordFile::appendText(const QByteArray &text) const
{
    // Asked before open, which creates the file; only a new name needs its folder synced.
    const bool existed = QFile::exists(mPath);
    const int fd = ::open(encoded(mPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Logger::LogError(0, mCategory, QStringLiteral("Cannot open %1 (errno %2)").arg(mPath).arg(errno));
        return Appended::NotOpened;
    }
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    // Saved because close may overwrite errno before it is logged.
    const int error = errno;
    ::close(fd);
    if (!written) {
        Logger::LogError(0, mCategory, QStringLiteral("Cannot write %1 (errno %2)").arg(mPath).arg(error));
        return Appended::Partly;
    }
    if (!existed)
        syncFolder(mFolder);
    return Appended::Done;
}

bool RecordFile::replace(const QByteArray &text)
{
    StagedFile staged(mFolder);
    // On failure mLines keeps its value.
    if (!staged.write(text) || staged.place(mFileName, true) != Outcome::Done) {
        Logger::LogError(0, mCategory, QStringLiteral("Cannot write %1 (error %2)").arg(mPath).arg(staged.error()));
        return false;
    }
    mLines = text.count('\n');
    return true;
}

} // namespace StoreDisk
