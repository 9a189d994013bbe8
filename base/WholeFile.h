#pragma once

#include "bedrock_export.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// A file that is under its name whole or not at all: its bytes go into a temporary beside it,
// which is synced, closed, checked and renamed over the name, and the folder synced; on any
// failure the temporary goes and the old file stays as it was. QSaveFile::commit() alone is not
// enough in Qt 5.15: when a small write fails only at its final flush (a full disk) it reports
// success and renames an empty file over the old one.
namespace WholeFile {

enum class Outcome { Done, NameTaken, Failed };

// Who may read the placed file: its owner only, or whoever could read the file it replaces (a
// new one gets 0644).
enum class Access { OwnerOnly, AsReplaced };

// When a finished or placed file is on the disk: synced at once (the file, and the folder of its
// name), or at the next syncDisk() of its disk, which then covers many files with one sync. A
// file placed so is whole once that sync returned: nothing may name it before.
enum class Sync { Now, Later };

// The temporary of one write. Until it is placed, its destruction removes it.
class BEDROCK_EXPORT Temporary
{
public:
    // A new file in `folder` named `prefix` and six letters or digits, the first an upper-case
    // letter, made exclusively and readable by its owner only.
    Temporary(const QString &folder, const QString &prefix);
    // Exactly `path`; a file or link already there is replaced, never written through.
    explicit Temporary(const QString &path);
    ~Temporary();
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    // Every byte at the end of what it holds.
    bool append(const QByteArray &bytes);
    // Synced to the disk and closed, both checked (either may report a write deferred until
    // then); placing does it first when it has not been done. With Sync::Later only closed.
    bool finish(Sync sync = Sync::Now);
    // Closed unsynced and left in place until destruction: a caller may remove it at once and
    // have its room back.
    void close();
    // Renames it to <folder>/<name> and syncs the folder. Without `replace` an existing file of
    // that name is left alone (NameTaken) and this one stays.
    // With Sync::Later neither the file nor the folder is synced.
    Outcome place(const QString &name, bool replace, Access access = Access::OwnerOnly, Sync sync = Sync::Now);

    QFileDevice::FileError error() const { return m_error; }
    // The errno of the failure, 0 when none.
    int errorNumber() const { return m_errno; }
    QString path() const;

private:
    void failed(QFileDevice::FileError error, int number);

    QString m_folder;
    QByteArray m_path;
    int m_fd = -1;
    QFileDevice::FileError m_error = QFileDevice::NoError;
    int m_errno = 0;
};

// The whole of `bytes` at `path`, or false with the old file (or none) kept and `error` and
// `errorNumber` (the errno of the failure) set.
BEDROCK_EXPORT bool write(const QString &path, const QByteArray &bytes,
    QFileDevice::FileError *error = nullptr, Access access = Access::AsReplaced, int *errorNumber = nullptr);

// The name of the file that write() made a temporary named `name` for (what a write killed
// before its rename leaves beside it): `name` without its dot and six letters or digits. Empty
// when `name` is no such temporary's.
BEDROCK_EXPORT QString targetOfTemporary(const QString &name);

// `folder` itself when it is a folder, else its nearest level above that is one: where the
// folders still to be made below it would go, on whose disk they would lie.
BEDROCK_EXPORT QString nearestFolder(const QString &folder);

// Renames unless `to` exists: 0, or the errno (EEXIST for a name taken).
BEDROCK_EXPORT int renameWithoutReplacing(const QByteArray &from, const QByteArray &to);

// Syncs a folder, so that a name made or renamed in it is on the disk.
BEDROCK_EXPORT bool syncFolder(const QString &path);

// Syncs the whole file system that holds `path` (syncfs): every file written and name made on it
// is on the disk once it returns true; `errorNumber` is the errno of a failure, a write error
// the disk reported since included.
BEDROCK_EXPORT bool syncDisk(const QString &path, int *errorNumber = nullptr);

} // namespace WholeFile
