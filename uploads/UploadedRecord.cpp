#include "UploadedRecord_p.h"

#include "Logger.h"
#include "StoreDisk_p.h"


namespace {

const char kCategory[] = "PendingUploadsStore::uploadedRecord";

// A line is "0x" and up to eight hex digits, a space and 64 hex digits: a file far larger
// than the kept lines allow is not the record's.
constexpr qint64 kMaxRecordBytes = qint64(UploadedRecord::kKept) * 2 * 80 + 4096;

} // namespace

const QString UploadedRecord::kFileName = QStringLiteral(".uploaded");

UploadedRecord::UploadedRecord(const QString &folder)
    : mFile(folder, kFileName, kCategory)
{ }

bool UploadedRecord::contains(const QByteArray &uploadKey)
{
    load();
    return mIndex.contains(uploadKey);
}

bool UploadedRecord::add(const QByteArray &entry)
{
    load();
    if (!StoreDisk::isUploadKey(entry))
        return false;
    if (mIndex.contains(entry))
        return true;
    mEntries.append(entry);
    mIndex.insert(entry);
    if (mFile.lines() + 1 > 2 * kKept) {
        keepNewest();
        return mFile.replace(liveLines());
    }
    return mFile.append({ entry }, [this] { return liveLines(); });
}

void UploadedRecord::load()
{
    if (mLoaded)
        return;
    mLoaded = true;
    QByteArray text;
    const StoreDisk::RecordFile::Read read = mFile.read(kMaxRecordBytes, text);
    if (read == StoreDisk::RecordFile::Read::None)
        return;
    const bool whole = read == StoreDisk::RecordFile::Read::Whole;
    const QList<QByteArray> lines = text.split('\n');
    // A kill in the middle of an append leaves a last line without its end: it goes, and the
    // file is written again so that the next append starts a line of its own.
    bool sound = whole && text.endsWith('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        if (!StoreDisk::isUploadKey(line)) {
            sound = false;
            continue;
        }
        if (!mIndex.contains(line)) {
            mIndex.insert(line);
            mEntries.append(line);
        }
    }
    if (text.isEmpty() && whole)
        return;
    if (!sound || mFile.lines() > 2 * kKept) {
        Logger::LogWarning(kCategory, QStringLiteral("Rewriting %1 with its %2 sound lines").arg(mFile.path()).arg(mEntries.size()));
        keepNewest();
        mFile.replace(liveLines());
    }
}

void UploadedRecord::keepNewest()
{
    while (mEntries.size() > kKept)
        mIndex.remove(mEntries.takeFirst());
}

QByteArray UploadedRecord::liveLines() const
{
    QByteArray text;
    for (const QByteArray &entry : qAsConst(mEntries))
        text += entry + '\n';
    return text;
}
