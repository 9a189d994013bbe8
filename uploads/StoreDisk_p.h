#pragma once

#include "WholeFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <dirent.h>
#include <functional>

// Disk steps of the pending-uploads store that survive a crash at any moment: a file appears
// under its name complete or not at all, and a rename or removal is on disk before it is
// reported done.
namespace StoreDisk {

// Staging files are hidden, so listings that leave hidden entries out never take them.
extern const QString kStagingPrefix;
bool isStagingName(const QString &fileName);
// Exactly a name StagedFile makes: the prefix and mkstemp's six letters or digits.
bool isStagedFileName(const QString &fileName);

// Makes the folder and every missing level; each new level is synced into its parent. The
// last level gets `mode`, the others the usual one.
bool makeFolder(const QString &path, unsigned int mode);
bool syncFolder(const QString &path);

// The whole of an open file of at most `limit` bytes; false when it holds more.
bool readAtMost(QFile &file, qint64 limit, QByteArray &bytes);

using Outcome = WholeFile::Outcome;

// Moves `from` to `to` unless `to` exists, then syncs the folder. Once the name has moved
// the outcome is Done, synced or not: there is no way back.
Outcome renameNoReplace(const QString &from, const QString &to, QFileDevice::FileError &error);
// Unlinks the file and syncs its folder; a missing file gives Failed and sets `missing`.
Outcome removeFile(const QString &path, QFileDevice::FileError &error, bool *missing = nullptr);

// One folder opened once; its files are read by name relative to it, without a path walk
// or a stat per name. Symbolic links are never followed.
class Folder
{
public:
    explicit Folder(const QString &path);
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // Names of the regular files, hidden ones too, in the order the listing gives them.
    QStringList fileNames() const;

    enum class Read { Done, OpenFailed, ReadFailed, TooLarge };
    // The whole file when it holds at most `limit` bytes; `size` is what was read (more than
    // the limit for TooLarge).
    Read read(const QString &name, qint64 limit, QByteArray &bytes, qint64 &size) const;
    bool remove(const QString &name) const;

private:
    DIR *mDir = nullptr;
    mutable QByteArray mBuffer;
};

// A file written under a hidden name in its folder, flushed to the disk, then moved into
// place (owner-only). Until then, destruction removes it.
class StagedFile : public WholeFile::Temporary
{
public:
    explicit StagedFile(const QString &folder)
        : Temporary(folder, kStagingPrefix)
    { }

    // All bytes, then fsync.
    bool write(const QByteArray &bytes) { return append(bytes) && finish(); }
};

// The key the store's records file an upload under: "<fileId> <sha256 of the bytes>", the id in
// lower case.
QByteArray uploadKey(const QString &fileId, const QByteArray &bytes);
// "0x" and one to eight lower-case hex digits, a space and 64 lower-case hex digits.
bool isUploadKey(const QByteArray &key);

// A record file of the store: read whole, grown by synced appends of whole lines, and written
// anew in one piece (staged, then moved into place). Never opened through a symbolic link. It
// counts the lines on disk, so that its owner knows when most of them are stale.
class RecordFile
{
public:
    RecordFile(const QString &folder, const QString &fileName, const char *category);

    const QString &path() const { return mPath; }
    int lines() const { return mLines; }

    enum class Read { None, Whole, Cut };
    // None: no file, or one that does not open (logged). Cut: more than `limit` bytes, of which
    // `text` holds the first.
    Read read(qint64 limit, QByteArray &text);
    // The lines, each with its end, in one write and one sync, and the folder when the file is
    // new. When a part of them may be on disk, the file is written anew as `whole` gives it
    // (every live line, the new ones with them).
    bool append(const QList<QByteArray> &lines, const std::function<QByteArray()> &whole);
    bool replace(const QByteArray &text);

private:
    enum class Appended { Done, NotOpened, Partly };
    Appended appendText(const QByteArray &text) const;

    QString mFolder;
    QString mFileName;
    QString mPath;
    const char *mCategory;
    int mLines = 0;
};

} // namespace StoreDisk
