/*
 * Stores bytes under a temporary name and renames the finished file, so that a reader of the real
 * name does not meet half-written content. write() drives the usual path: a Temporary is created
 * exclusively, append() fills it, and place() finishes, renames and syncs it. m_fd tells whether
 * the file is still open, and m_path whether there is still a temporary name to remove. Once
 * m_error is set, finish() and place() refuse the file. targetOfTemporary() recognises the names
 * write() makes by the suffix pattern the constructor uses.
 */
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

const int kNameTries = 100;
// An upper-case letter, then five letters or digits.
const int kSuffixLength = 6;

// Running out of space, of quota or of the permitted file size becomes ResourceError, so a caller
// can tell it from other write errors.
QFileDevice::FileError writeErrorOf(int number)
{
    return number == ENOSPC || number == EFBIG || number == EDQUOT ? QFileDevice::ResourceError
                                                                   : QFileDevice::WriteError;
}

} // namespace

// Returns the errno instead of leaving it in the global, with 0 for success.
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two mean that the file system or the kernel does not offer the flag; other errors,
    // EEXIST among them, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without RENAME_NOREPLACE (FAT): a hard link refuses an existing name as well.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

bool syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool syncDisk(const QString &path, int *errorNumber)
{
    int failure = 0;
    // Any descriptor on the file system will do for syncfs(), so a folder or a read-only file
    // serves as well.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = errno;
    } else {
        if (::syncfs(fd) != 0)
            failure = errno;
        ::close(fd);
    }
    if (errorNumber)
        *errorNumber = failure;
    return failure == 0;
}

Temporary::Temporary(const QString &folder, const QString &prefix)
    : m_folder(folder)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray start = QFile::encodeName(folder + QLatin1Char('/') + prefix);
    for (int attempt = 0; attempt < kNameTries && m_fd < 0; ++attempt) {
        m_path = start;
        // The first 26 entries are the upper-case letters; below, the -1 leaves out the
        // terminating zero of the array.
        m_path += letters[QRandomGenerator::global()->bounded(26)];
        for (int i = 1; i < kSuffixLength; ++i)
            m_path += letters[QRandomGenerator::global()->bounded(int(sizeof(letters)) - 1)];
        m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a name already taken is worth another try; a missing folder or a refused permission
        // would fail the same way each time.
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        failed(QFileDevice::OpenError, errno);
        // An empty path keeps the destructor from removing a file that this object did not create.
        m_path.clear();
    }
}

Temporary::Temporary(const QString &path)
    : m_folder(QFileInfo(path).absolutePath())
    , m_path(QFile::encodeName(path))
{
    ::unlink(m_path.constData());
    // O_EXCL makes this fail if the name has reappeared since the unlink, instead of writing into
    // a foreign file.
    m_fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        failed(QFileDevice::OpenError, errno);
        m_path.clear();
    }
}

Temporary::~Temporary()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // place() empties m_path after its rename, so a placed file survives this.
    if (!m_path.isEmpty())
        ::unlink(m_path.constData());
}

QString Temporary::path() const
{
    return QFile::decodeName(m_path);
}

void Temporary::failed(QFileDevice::FileError error, int number)
{
    m_error = error;
    m_errno = number;
}

bool Temporary::append(const QByteArray &bytes)
{
    if (m_fd < 0) {
        // Writing after finish() or close() is recorded as EBADF, which makes a later place() fail
        // too; an earlier error is kept.
        if (m_error == QFileDevice::NoError)
            failed(QFileDevice::WriteError, EBADF);
        return false;
    }
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write() may take fewer bytes than offered, so the loop goes on with the rest. An
        // interrupted call is repeated, and a result of 0 is treated as a full disk so that the
        // loop cannot spin.
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            failed(writeErrorOf(written < 0 ? errno : ENOSPC), written < 0 ? errno : ENOSPC);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool Temporary::finish(Sync sync)
{
    // A repeated call succeeds without doing anything, which lets place() follow an explicit
    // finish().
    if (m_fd < 0)
        return !m_path.isEmpty() && m_error == QFileDevice::NoError;
    const bool synced = sync == Sync::Later || ::fsync(m_fd) == 0;
    // Saved before close(), which may overwrite errno; a sync error takes precedence over a close
    // error below.
    const int syncError = errno;
    const bool closed = ::close(m_fd) == 0;
    const int closeError = errno;
    m_fd = -1;
    if (!synced || !closed) {
        const int number = synced ? closeError : syncError;
        failed(writeErrorOf(number), number);
        return false;
    }
    // An append() that failed earlier still counts here, so a file with missing bytes is not
    // placed.
    return m_error == QFileDevice::NoError;
}

void Temporary::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

Outcome Temporary::place(const QString &name, bool replace, Access access, Sync sync)
{
    if (m_path.isEmpty() || !finish(sync)) {
        if (m_error == QFileDevice::NoError)
            failed(QFileDevice::WriteError, EBADF);
        return Outcome::Failed;
    }
    const QByteArray to = QFile::encodeName(m_folder + QLatin1Char('/') + name);
    // The mode is set before the rename, so the file does not appear under its final name with the
    // wrong one. The mask 07777 drops the file type from st_mode.
    if (access == Access::AsReplaced) {
        mode_t mode = 0644;
        struct stat existing {};
        if (::stat(to.constData(), &existing) == 0)
            mode = existing.st_mode & 07777;
        // Where the file system keeps no modes (FAT) the file stays its owner's alone: never
        // more open than asked.
        ::chmod(m_path.constData(), mode);
    }
    const int failure = replace ? (::rename(m_path.constData(), to.constData()) == 0 ? 0 : errno)
                                : renameWithoutReplacing(m_path, to);
    // The temporary and m_error are untouched, so the caller may call place() again with another
    // name.
    if (failure == EEXIST && !replace)
        return Outcome::NameTaken;
    if (failure != 0) {
        failed(QFileDevice::RenameError, failure);
        return Outcome::Failed;
    }
    m_path.clear();
    if (sync == Sync::Now && !syncFolder(m_folder)) {
        const int number = errno;
        // Not known to be on disk: a new name is taken back rather than reported stored.
        if (!replace)
            ::unlink(to.constData());
        failed(QFileDevice::WriteError, number);
        return Outcome::Failed;
    }
    return Outcome::Done;
}

bool write(const QString &path, const QByteArray &bytes, QFileDevice::FileError *error, Access access,
    int *errorNumber)
{
    const QFileInfo target(path);
    // The dot ends the prefix: for "prefs.ini" the temporary is called something like
    // "prefs.ini.Qx7b2K", in the same folder, so the rename stays within one folder.
    Temporary temporary(target.absolutePath(), target.fileName() + QLatin1Char('.'));
    const bool written = temporary.append(bytes) && temporary.place(target.fileName(), true, access) == Outcome::Done;
    if (error)
        *error = written ? QFileDevice::NoError : temporary.error();
    if (errorNumber)
        *errorNumber = written ? 0 : temporary.errorNumber();
    return written;
}

QString nearestFolder(const QString &folder)
{
    QString level = QDir::cleanPath(folder);
    // The second test ends the climb where path() no longer gets shorter, at "/" or ".". With only
    // "/a" present, "/a/b/c" gives "/a".
    while (!QFileInfo(level).isDir() && QFileInfo(level).path() != level)
        level = QFileInfo(level).path();
    return level;
}

QString targetOfTemporary(const QString &name)
{
    // Index of the dot: "prefs.ini.Qx7b2K" has 16 characters, 16 - 6 - 1 = 9, and the first 9 are
    // "prefs.ini". An index below 1 would leave no file name.
    const int target = name.size() - kSuffixLength - 1;
    if (target < 1 || name.at(target) != QLatin1Char('.'))
        return QString();
    // Plain ASCII ranges, since QChar::isLetterOrNumber() would also accept letters the
    // constructor does not use.
    const auto letterOrDigit = [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    };
    const QChar first = name.at(target + 1);
    if (first < QLatin1Char('A') || first > QLatin1Char('Z'))
        return QString();
    for (int i = target + 2; i < name.size(); ++i) {
        if (!letterOrDigit(name.at(i)))
            return QString();
    }
    return name.left(target);
}

} // namespace WholeFile
