#pragma once

#include "StoreDisk_p.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// One watch's record of the uploads the service has taken in as an activity whose processing
// has not been seen to end, beside the stored files: so that a run killed while it waited
// polls that activity when it starts again instead of sending the same bytes a second time.
// Lines "<fileId> <sha256 of the bytes> <activity id, percent-encoded>" note an acceptance,
// "<fileId> <sha256>" takes it back; the last line of a file wins. The file grows by appends
// and is written again with only its live entries once most of its lines are stale.
class AcceptedRecord
{
public:
    // Hidden, so reload and the listings of stored files never take it.
    static const QString kFileName;
    // More than any watch keeps waiting; an acceptance past it is not noted.
    static constexpr int kMaxEntries = 16384;
    // An activity id longer than this once encoded is not noted.
    static constexpr int kMaxIdBytes = 256;

    explicit AcceptedRecord(const QString &folder);

    // The disk is read on first use. Empty when none is noted.
    QString activityOf(const QString &fileId, const QByteArray &bytes);
    // On disk before it returns true.
    bool note(const QString &fileId, const QByteArray &bytes, const QString &activityId);
    // True when nothing is noted for the file any more.
    bool forget(const QString &fileId, const QByteArray &bytes);

private:
    void load();
    static bool parse(const QByteArray &line, QByteArray &entryKey, QByteArray &encodedId);
    // Every live entry as a line.
    QByteArray liveLines() const;
    void set(const QByteArray &entryKey, const QByteArray &encodedId);
    void unset(const QByteArray &entryKey);

    StoreDisk::RecordFile mFile;
    bool mLoaded = false;
    // "<fileId> <sha256>" to the encoded activity id.
    QHash<QByteArray, QByteArray> mEntries;
    // How many entries each file id has: a file without one is answered without its digest.
    QHash<QByteArray, int> mIds;
};
