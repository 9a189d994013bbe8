#include "AcceptedRecord_p.h"

#include "Logger.h"
#include "StoreDisk_p.h"

#include <QList>
#include <QUrl>

namespace {

const char kCategory[] = "PendingUploadsStore::acceptedRecord";

// Stale lines allowed beside the live ones before the file is written again.
constexpr int kSlackLines = 64;
// "0x" and up to eight hex digits, a space, 64 hex digits, a space and the encoded id.
constexpr int kMaxLineBytes = 10 + 1 + 64 + 1 + AcceptedRecord::kMaxIdBytes;
constexpr qint64 kMaxRecordBytes = qint64(2 * AcceptedRecord::kMaxEntries + kSlackLines) * (kMaxLineBytes + 1);

bool isUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// What QUrl::toPercentEncoding makes of UTF-8 text with nothing left unencoded but the
// unreserved characters: so the id is one word of the line, and reads back as it was.
bool isEncodedId(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > AcceptedRecord::kMaxIdBytes)
        return false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '%') {
            if (i + 2 >= text.size() || !isUpperHexDigit(text.at(i + 1)) || !isUpperHexDigit(text.at(i + 2)))
                return false;
            i += 2;
            continue;
        }
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (!unreserved)
            return false;
    }
    return QUrl::toPercentEncoding(QString::fromUtf8(QByteArray::fromPercentEncoding(text))) == text;
}

QByteArray fileIdOf(const QByteArray &entryKey)
{
    return entryKey.left(entryKey.indexOf(' '));
}

} // namespace

const QString AcceptedRecord::kFileName = QStringLiteral(".accepted");

AcceptedRecord::AcceptedRecord(const QString &folder)
    : mFile(folder, kFileName, kCategory)
{ }

QString AcceptedRecord::activityOf(const QString &fileId, const QByteArray &bytes)
{
    load();
    if (!mIds.contains(fileId.toLower().toLatin1()))
        return QString();
    const QByteArray encoded = mEntries.value(StoreDisk::uploadKey(fileId, bytes));
    return encoded.isEmpty() ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

bool AcceptedRecord::note(const QString &fileId, const QByteArray &bytes, const QString &activityId)
{
    load();
    const QByteArray key = StoreDisk::uploadKey(fileId, bytes);
    const QByteArray encoded = QUrl::toPercentEncoding(activityId);
    if (!StoreDisk::isUploadKey(key) || !isEncodedId(encoded)) {
        Logger::LogWarning(kCategory, QStringLiteral("Not noted: %1 as activity %2").arg(fileId, activityId.left(80)));
        return false;
    }
    const auto found = mEntries.constFind(key);
    if (found != mEntries.constEnd() && found.value() == encoded)
        return true;
    if (found == mEntries.constEnd() && mEntries.size() >= kMaxEntries) {
        Logger::LogWarning(kCategory, QStringLiteral("Not noted: %1 accepted uploads wait already").arg(mEntries.size()));
        return false;
    }
    set(key, encoded);
    if (mFile.lines() + 1 > 2 * mEntries.size() + kSlackLines)
        return mFile.replace(liveLines());
    return mFile.append(key + ' ' + encoded, [this] { return liveLines(); });
}

bool AcceptedRecord::forget(const QString &fileId, const QByteArray &bytes)
{
    load();
    if (!mIds.contains(fileId.toLower().toLatin1()))
        return true;
    const QByteArray key = StoreDisk::uploadKey(fileId, bytes);
    if (!mEntries.contains(key))
        return true;
    unset(key);
    if (mFile.lines() + 1 > 2 * mEntries.size() + kSlackLines)
        return mFile.replace(liveLines());
    return mFile.append(key, [this] { return liveLines(); });
}

void AcceptedRecord::set(const QByteArray &entryKey, const QByteArray &encodedId)
{
    if (!mEntries.contains(entryKey))
        ++mIds[fileIdOf(entryKey)];
    mEntries.insert(entryKey, encodedId);
}

void AcceptedRecord::unset(const QByteArray &entryKey)
{
    if (mEntries.remove(entryKey) == 0)
        return;
    const QByteArray id = fileIdOf(entryKey);
    if (--mIds[id] <= 0)
        mIds.remove(id);
}

bool AcceptedRecord::parse(const QByteArray &line, QByteArray &entryKey, QByteArray &encodedId)
{
    const int first = line.indexOf(' ');
    const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    entryKey = second < 0 ? line : line.left(second);
    encodedId = second < 0 ? QByteArray() : line.mid(second + 1);
    return StoreDisk::isUploadKey(entryKey) && (second < 0 || isEncodedId(encodedId));
}

void AcceptedRecord::load()
{
    if (mLoaded)
        return;
    mLoaded = true;
    QByteArray text;
    const StoreDisk::RecordFile::Read read = mFile.read(kMaxRecordBytes, text);
    if (read == StoreDisk::RecordFile::Read::None)
        return;
    const bool whole = read == StoreDisk::RecordFile::Read::Whole;
    // A kill in the middle of an append leaves a last line without its end: it goes, and the
    // file is written again so that the next append starts a line of its own.
    bool sound = whole && (text.isEmpty() || text.endsWith('\n'));
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (i == lines.size() - 1) {
            if (!line.isEmpty())
                sound = false;
            break;
        }
        QByteArray key;
        QByteArray encoded;
        if (!parse(line, key, encoded) || (!encoded.isEmpty() && !mEntries.contains(key) && mEntries.size() >= kMaxEntries)) {
            sound = false;
            continue;
        }
        if (encoded.isEmpty())
            unset(key);
        else
            set(key, encoded);
    }
    if (!sound || mFile.lines() > 2 * mEntries.size() + kSlackLines) {
        Logger::LogWarning(kCategory, QStringLiteral("Rewriting %1 with its %2 live entries").arg(mFile.path()).arg(mEntries.size()));
        mFile.replace(liveLines());
    }
}

QByteArray AcceptedRecord::liveLines() const
{
    QByteArray text;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it)
        text += it.key() + ' ' + it.value() + '\n';
    return text;
}
