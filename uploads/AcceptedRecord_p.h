#pragma once

#include "StoreDisk_p.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

// One watch's record of the uploads the service has taken in as an activity whose processing
// has not been seen to end, beside the stored files: so that a run killed while it waited
// polls that activity when it starts again instead of sending the same bytes a second time.
// Lines "<fileId> <sha256 of the bytes> <activity id, percent-encoded>" note an acceptance,
// with " send=<n>" after the id when the activity took n files of one send in; "<fileId> <sha256>"
// takes it back; the last line of a file wins. The record keeps only entries of files the
// store holds, and an activity only for the files of the send it was noted for. The file
// grows by appends and is written again with only its live entries once most of its lines
// are stale.
class AcceptedRecord
{
public:
    // Hidden, so reload and the listings of stored files never take it.
    static const QString kFileName;
    // More than any watch keeps waiting; an acceptance past it is not noted.
    static constexpr int kMaxEntries = 16384;
    // An activity id longer than this once encoded is not noted.
    static constexpr int kMaxIdBytes = 256;

    // Of the files with these ids (lower case) that the store holds in the folder, their upload
    // keys (StoreDisk::uploadKey).
    using HeldKeys = std::function<QSet<QByteArray>(const QSet<QByteArray> &fileIds)>;

    AcceptedRecord(const QString &folder, HeldKeys held);

    // Whether a line on disk may name a file of this id (lower case), so that a file no line
    // names needs no digest. The disk is read on first use.
    bool names(const QByteArray &fileId);
    // By upload key; empty when none is noted.
    QString activityOf(const QByteArray &uploadKey);
    // The files of one send, taken in as this activity: on disk in one synced append before
    // it returns true. An activity that another waiting upload holds is not noted again.
    bool note(const QList<QByteArray> &uploadKeys, const QString &activityId);
    // The service's verdict came: true when nothing is noted for the file any more, on disk.
    bool forget(const QByteArray &uploadKey);
    // The file left the store. Its line may stay on disk until the record is written anew:
    // the next run passes it by, as it holds no such file.
    void left(const QByteArray &uploadKey);
    // Before a file is stored: a line still on disk for an earlier file of the same key, which
    // would name the new file at the next start, is taken back first.
    bool storing(const QByteArray &uploadKey);

private:
    struct Entry
    {
        QByteArray encodedId;
        // The files of the send the activity took in; 1 for a file sent alone.
        int sendSize = 1;
        // The line that noted it: the earlier of two claims to one activity is the program's.
        int order = 0;
    };

    void load();
    static bool parse(const QByteArray &line, QByteArray &entryKey, Entry &entry);
    static QByteArray lineOf(const QByteArray &entryKey, const Entry &entry);
    // Of `candidates`, the entries that belong: a file the store holds, an activity held only
    // by the files of one send, at most kMaxEntries. They become the record's entries.
    void keepOwnEntries(const QHash<QByteArray, Entry> &candidates);
    // Every live entry as a line.
    QByteArray liveLines() const;
    // The file written anew with the entries that still belong.
    bool rewrite();
    // After a failed rewrite: the lines of these that are no entry stay on disk, as files that
    // left.
    void stayOnDisk(const QList<QByteArray> &entryKeys);
    // More stale lines than the live ones allow, once `newLines` are added.
    bool mostlyStale(int newLines) const;
    void set(const QByteArray &entryKey, const Entry &entry);
    void unset(const QByteArray &entryKey);

    StoreDisk::RecordFile mFile;
    HeldKeys mHeld;
    bool mLoaded = false;
    int mNextOrder = 0;
    // "<fileId> <sha256>" to its entry.
    QHash<QByteArray, Entry> mEntries;
    // Encoded activity id to the entries naming it.
    QHash<QByteArray, QSet<QByteArray>> mActivities;
    // Files that left the store whose lines are still on disk.
    QSet<QByteArray> mLeft;
    // How many entries and left lines each file id has: a file without one needs no digest.
    QHash<QByteArray, int> mIds;
};
