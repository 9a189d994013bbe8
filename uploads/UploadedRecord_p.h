#pragma once

#include "StoreDisk_p.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// One watch's record of the activity files uploaded and taken out of the store, as lines
// "<fileId> <sha256 of the bytes>" in the watch's store folder. A file whose removal came
// before the watch deleted its copy (the watch left, or the run was killed) is read again at
// the next visit; the record tells it from a new file under a reused id. Only the newest
// entries are kept: a copy that outlives that many later uploads is sent once more.
class UploadedRecord
{
public:
    // Hidden, so reload and the listings of stored files never take it.
    static const QString kFileName;
    static constexpr int kKept = 1024;

    explicit UploadedRecord(const QString &folder);

    // By the file's upload key (StoreDisk::uploadKey). The disk is read on first use.
    bool contains(const QByteArray &uploadKey);
    // On disk before it returns true. The file grows by appends up to twice kKept lines,
    // then is written again with the newest kKept.
    bool add(const QByteArray &uploadKey);

private:
    void load();
    // Every kept entry as a line, oldest first.
    QByteArray liveLines() const;
    void keepNewest();

    StoreDisk::RecordFile mFile;
    bool mLoaded = false;
    // Oldest first.
    QList<QByteArray> mEntries;
    QSet<QByteArray> mIndex;
};
