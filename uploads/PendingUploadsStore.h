#pragma once

#include "courier_export.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>

class AcceptedRecord;

// Every watch file still to be uploaded: on disk as <root>/<MUID>/<fileId>-<timeSecs>-<attempts>
// holding the file's bytes, so it outlives the run, and in memory under a key handed out
// 1, 2, 3 ... in each run (0 is no file). A file that addFile has given a key is on disk, so
// the watch's copy may go. Beside the files, two hidden records per watch: the files uploaded
// and taken out (".uploaded") and the uploads the service has taken in (".accepted").
class COURIER_EXPORT PendingUploadsStore : public QObject
{
    Q_OBJECT

public:
    using Key = unsigned long;
    static_assert(sizeof(Key) == 8, "store keys are 64-bit");

    struct COURIER_EXPORT File
    {
        // Both take the current time (the test clock when set) and no attempts.
        File();
        File(const QString &muid, const QString &fileId, const QByteArray &bytes);

        QString muid;
        QString fileId;
        QByteArray bytes;
        qint64 timeSecs;
        qint32 attempts;
    };

    // The watch link reads no larger file; reload passes larger ones by.
    static constexpr qint64 kMaxFileBytes = qint64(256) * 1024 * 1024;

    explicit PendingUploadsStore(const QString &storeDir, QObject *parent = nullptr);
    ~PendingUploadsStore() override;

    // 0 when nothing was stored: empty bytes, a MUID or file id unfit for a file name, a
    // failed write. A name already on disk moves the time on a second until one is free.
    Key addFile(const File &file);
    // A file already gone from the disk drops its record too (warning, true).
    bool removeFile(const Key &key, File *removed = nullptr);
    // One more failed attempt at the current time, and the disk name to match; when the
    // rename fails the record keeps its old count and time.
    bool fileUploadFailed(const Key &key);
    // Takes a file out after its upload is complete. A step or workout file is noted first in
    // its watch's record of uploaded files, so that a copy the watch still holds is known when
    // it is read again; the file goes even when the note could not be written.
    bool removeUploaded(const Key &key, File *removed = nullptr);
    // Whether the watch's record holds this id (without case) with exactly these bytes.
    bool wasUploaded(const QString &muid, const QString &fileId, const QByteArray &bytes) const;

    // The service took the stored files of one send in as this activity: noted beside them, on
    // disk before it returns true (one sync for the whole send), so that a later run polls the
    // activity instead of sending the bytes again. The note goes when a file leaves the store.
    // The files are of one watch; an activity another waiting upload holds is not noted.
    bool noteAccepted(const QList<Key> &keys, const QString &activityId);
    bool noteAccepted(const Key &key, const QString &activityId);
    // The activity noted for the stored file; empty when there is none.
    QString acceptedActivity(const Key &key) const;
    // The service's verdict on that activity came: the next attempt sends the file anew.
    bool forgetAccepted(const Key &key);

    bool getFile(const Key &key, File &file) const;
    bool exists(const Key &key) const;
    QList<Key> getKeys() const;
    // The keys of one watch's files, in key order.
    QList<Key> getKeysOf(const QString &muid) const;
    QList<Key> getKeysByType(const QString &muid, unsigned int fileType) const;
    QVector<File> getFilesByType(
        const QString &muid, unsigned int fileType, QList<Key> *keys = nullptr) const;
    Key getKeyById(const QString &muid, const QString &fileId) const;
    QList<QString> getMUIDs() const;
    int fileCountByFileType(unsigned int fileType) const;

    // Enters the stored files of one watch folder, or of all when `muid` is empty. A folder
    // counts only when both its description files read; files already entered are passed by;
    // staging files left by a crash are removed, and with all folders those of the export
    // folders beside them too (RawCopy::sweepUnfinished).
    void reload(const QString &muid);

    // <root>/<muid>/<name>, made of nothing; empty (error logged) for a MUID or name unfit to
    // be one path component. An empty name gives the folder followed by "/".
    QString getFilePath(const QString &muid, const QString &name);
    static QString makeFileName(QString fileId, long timeSecs, int attempts);

    // Non-empty, not led by ".", without separators, NUL or control characters.
    static bool isValidMUID(const QString &muid);
    // "0x" and one to eight hexadecimal digits.
    static bool isValidFileId(const QString &fileId);
    // The fields of a stored file's name exactly as the store writes it.
    static bool readStoredName(const QString &name, File &file);

signals:
    // Emitted after the store's lock is released, so a receiver may call back at once.
    void fileCountChanged();

private:
    bool getFile_nolock(const Key &key, File &file) const;
    QList<Key> getKeysByType_nolock(const QString &muid, unsigned int fileType) const;
    // With `perFileTrace` (reload) its lines are trace lines, their text built only when that
    // level is on.
    Key addToStore(const File &file, bool perFileTrace = false);
    QString makeFilePath(const File &file) const;
    static QString makeFileTypeKey(const File &file);
    static unsigned int fileIdToFileType(const QString &fileId);
    void reloadFolder(const QString &muid);
    QString watchFolder(const QString &muid) const;
    AcceptedRecord *acceptedRecord_nolock(const QString &muid) const;
    // "<fileId> <sha256>" of a stored file, its digest computed once; empty for no file.
    QByteArray uploadKey_nolock(const Key &key) const;
    // The upload keys of the files of these ids (lower case) in the watch's folder, entered
    // in this run or not.
    QSet<QByteArray> heldKeys_nolock(const QString &muid, const QSet<QByteArray> &fileIds) const;

    QString iStoreDir;
    Key iLastKey = 0;
    mutable QMutex iMutex;
    QMap<Key, File> iFiles;
    QMap<QString, QList<Key>> iFileTypeMatches;
    // By MUID, each read on first use.
    struct UploadedRecords;
    std::unique_ptr<UploadedRecords> iUploaded;
    struct AcceptedRecords;
    std::unique_ptr<AcceptedRecords> iAccepted;
    // By key, of the files whose digest was needed.
    mutable QHash<Key, QByteArray> iUploadKeys;
};
