/*
 * Remembers which stored files the service has already taken in as an activity, in memory and in
 * an append-mostly text file. Every public method first calls load(), which reads the file once,
 * replays its lines and keeps the entries that keepOwnEntries accepts. From then on mEntries holds
 * the live notes; set() and unset() keep mActivities and mIds in step with it, and mLeft lists
 * keys whose lines linger on disk. A change is made in memory first, then appended, or the file is
 * written anew when mostlyStale() says so. Nothing here locks, so the caller must serialise the
 * calls.
 */
#include "AcceptedRecord_p.h"

#include "Logger.h"
#include "StoreDisk_p.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

const char kCategory[] = "PendingUploadsStore::acceptedRecord";

// Stale lines allowed beside the live ones before the file is written again.
constexpr int kSlackLines = 64;
// "0x" and up to eight hex digits, a space, 64 hex digits, a space, the encoded id, and a space
// and the size of its send.
constexpr int kMaxLineBytes = 10 + 1 + 64 + 1 + AcceptedRecord::kMaxIdBytes + 1 + 5 + 5;
// Follows from the limit in mostlyStale(): at most 2 * 16384 + 64 = 32832 lines of 343 bytes and a
// line end, which makes 11294208 bytes.
constexpr qint64 kMaxRecordBytes = qint64(2 * AcceptedRecord::kMaxEntries + kSlackLines) * (kMaxLineBytes + 1);

// Lower case is refused because QUrl writes its escapes in upper case; "%2f" could not be what
// lineOf() wrote.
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
    bool escaped = false;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '%') {
            // Both digits must lie inside the text: in "a%2" the percent sign is at 1 and the size
            // is 3, so 1 + 2 >= 3 refuses it.
            if (i + 2 >= text.size() || !isUpperHexDigit(text.at(i + 1)) || !isUpperHexDigit(text.at(i + 2)))
                return false;
            i += 2;
            escaped = true;
            continue;
        }
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (!unreserved)
            return false;
    }
    // Unreserved characters alone read back as they are.
    return !escaped || QUrl::toPercentEncoding(QString::fromUtf8(QByteArray::fromPercentEncoding(text))) == text;
}

QByteArray fileIdOf(const QByteArray &entryKey)
{
    return entryKey.left(entryKey.indexOf(' '));
}

const char kSendSizePrefix[] = "send=";

// "send=" and 2 to kMaxEntries in decimal, without leading zeros: a word no hand-written id
// with a space in it is taken for.
bool readSendSize(const QByteArray &word, int &size)
{
    if (!word.startsWith(kSendSizePrefix))
        return false;
    // sizeof counts the terminating zero, so 6 - 1 skips the five characters of "send=".
    const QByteArray digits = word.mid(int(sizeof(kSendSizePrefix)) - 1);
    // Five digits are enough for 16384 and keep toInt() from overflowing; without leading zeros
    // each size has a single spelling.
    if (digits.isEmpty() || digits.size() > 5 || digits.startsWith('0'))
        return false;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
    }
    size = digits.toInt();
    // A size of 1 is refused since lineOf() leaves the word out for a file sent alone.
    return size >= 2 && size <= AcceptedRecord::kMaxEntries;
}

} // namespace

const QString AcceptedRecord::kFileName = QStringLiteral(".accepted");

AcceptedRecord::AcceptedRecord(const QString &folder, HeldKeys held)
    : mFile(folder, kFileName, kCategory)
    , mHeld(std::move(held))
{ }

bool AcceptedRecord::names(const QByteArray &fileId)
{
    load();
    return mIds.contains(fileId);
}

QString AcceptedRecord::activityOf(const QByteArray &uploadKey)
{
    load();
    const auto found = mEntries.constFind(uploadKey);
    return found == mEntries.constEnd() ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(found->encodedId));
}

// Every check comes before the first change, so a refused call leaves the entries as they were.
bool AcceptedRecord::note(const QList<QByteArray> &uploadKeys, const QString &activityId)
{
    load();
    // The set drops repeated keys, so sendSize counts distinct files: A, B, A is a send of 2.
    const QSet<QByteArray> keys(uploadKeys.cbegin(), uploadKeys.cend());
    const QByteArray encoded = QUrl::toPercentEncoding(activityId);
    bool sound = !keys.isEmpty() && keys.size() <= kMaxEntries && isEncodedId(encoded);
    for (const QByteArray &key : keys)
        sound = sound && StoreDisk::isUploadKey(key);
    if (!sound) {
        QStringList fileIds;
        for (const QByteArray &key : uploadKeys)
            fileIds.append(QString::fromLatin1(fileIdOf(key)));
        Logger::LogWarning(kCategory, QStringLiteral("Not noted: %1 as activity %2").arg(fileIds.join(QLatin1Char(',')), activityId.left(80)));
        return false;
    }
    // Files that hold the activity already may be noted again, but no holder may be left out. With
    // A and B holding it, a note for A alone is refused, while one for A, B and C passes here.
    const QSet<QByteArray> holders = mActivities.value(encoded);
    for (const QByteArray &holder : holders) {
        if (!keys.contains(holder)) {
            Logger::LogWarning(kCategory, QStringLiteral("Not noted: activity %1 is another waiting upload's").arg(activityId.left(80)));
            return false;
        }
    }
    Entry entry;
    entry.encodedId = encoded;
    entry.sendSize = keys.size();
    int added = 0;
    // Stays true when each key already has this activity and send size; the call then succeeds
    // without another line on disk.
    bool same = true;
    for (const QByteArray &key : keys) {
        const auto found = mEntries.constFind(key);
        if (found == mEntries.constEnd())
            ++added;
        same = same && found != mEntries.constEnd() && found->encodedId == encoded && found->sendSize == entry.sendSize;
    }
    if (same)
        return true;
    // Only keys without an entry count against the limit: with 16383 entries two new files are
    // refused, yet a file already noted can still change its activity.
    if (mEntries.size() + added > kMaxEntries) {
        Logger::LogWarning(kCategory, QStringLiteral("Not noted: %1 accepted uploads wait already").arg(mEntries.size()));
        return false;
    }
    // All files of the send share one order, later than that of any line read by load().
    entry.order = mNextOrder++;
    QList<QByteArray> lines;
    for (const QByteArray &key : keys) {
        set(key, entry);
        lines.append(lineOf(key, entry));
    }
    if (mostlyStale(lines.size()))
        return rewrite();
    return mFile.append(lines, [this] { return liveLines(); });
}

// Takes the note back by appending the bare key, which parse() reads as an entry without an
// activity and load() treats as a removal. A left line needs this too, though mEntries no longer
// has the key.
bool AcceptedRecord::forget(const QByteArray &uploadKey)
{
    load();
    const bool leftLine = mLeft.contains(uploadKey);
    if (!mEntries.contains(uploadKey) && !leftLine)
        return true;
    unset(uploadKey);
    // Asked after unset(), so the limit has already shrunk by two lines when the entry was live;
    // the 1 is the line that takes the note back.
    if (mostlyStale(1))
        return rewrite();
    return mFile.append({ uploadKey }, [this] { return liveLines(); });
}

void AcceptedRecord::left(const QByteArray &uploadKey)
{
    load();
    if (!mEntries.contains(uploadKey))
        return;
    unset(uploadKey);
    // unset() has just lowered the count of this file id, and the next line restores it: names()
    // must go on answering true so that storing() gets asked about the lingering line.
    mLeft.insert(uploadKey);
    ++mIds[fileIdOf(uploadKey)];
    if (mostlyStale(0))
        rewrite();
}

bool AcceptedRecord::storing(const QByteArray &uploadKey)
{
    load();
    return !mLeft.contains(uploadKey) || forget(uploadKey);
}

// Starts with unset(), so that a key noted again is counted once in mIds and is dropped from mLeft
// and from its former activity.
void AcceptedRecord::set(const QByteArray &entryKey, const Entry &entry)
{
    unset(entryKey);
    ++mIds[fileIdOf(entryKey)];
    mEntries.insert(entryKey, entry);
    mActivities[entry.encodedId].insert(entryKey);
}

void AcceptedRecord::unset(const QByteArray &entryKey)
{
    // Counts what was removed, as mIds has one count for each entry and each left line; the id
    // goes when its count reaches zero.
    int gone = mLeft.remove(entryKey) ? 1 : 0;
    const auto found = mEntries.find(entryKey);
    if (found != mEntries.end()) {
        const auto holders = mActivities.find(found->encodedId);
        if (holders != mActivities.end()) {
            holders->remove(entryKey);
            if (holders->isEmpty())
                mActivities.erase(holders);
        }
        mEntries.erase(found);
        ++gone;
    }
    if (gone == 0)
        return;
    const QByteArray id = fileIdOf(entryKey);
    const auto count = mIds.find(id);
    if (count != mIds.end() && (*count -= gone) <= 0)
        mIds.erase(count);
}

// Accepts a bare key, a key with an activity id, or both followed by the send size. A missing
// space gives -1, which carries on to the later positions; a fourth space refuses the line.
bool AcceptedRecord::parse(const QByteArray &line, QByteArray &entryKey, Entry &entry)
{
    const int first = line.indexOf(' ');
    const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    const int third = second < 0 ? -1 : line.indexOf(' ', second + 1);
    if (third >= 0 && line.indexOf(' ', third + 1) >= 0)
        return false;
    entry = Entry();
    entryKey = second < 0 ? line : line.left(second);
    if (!StoreDisk::isUploadKey(entryKey))
        return false;
    if (second < 0)
        return true;
    // An id that is present but empty, as after a trailing space, fails isEncodedId(). An empty
    // encodedId from a parsed line therefore means a take-back and nothing else.
    entry.encodedId = line.mid(second + 1, third < 0 ? -1 : third - second - 1);
    return isEncodedId(entry.encodedId) && (third < 0 || readSendSize(line.mid(third + 1), entry.sendSize));
}

QByteArray AcceptedRecord::lineOf(const QByteArray &entryKey, const Entry &entry)
{
    QByteArray line = entryKey + ' ' + entry.encodedId;
    if (entry.sendSize > 1)
        line += ' ' + QByteArray(kSendSizePrefix) + QByteArray::number(entry.sendSize);
    return line;
}

void AcceptedRecord::load()
{
    if (mLoaded)
        return;
    // Set before the read, so a record that cannot be read is not tried again on each call.
    mLoaded = true;
    QByteArray text;
    const StoreDisk::RecordFile::Read read = mFile.read(kMaxRecordBytes, text);
    if (read == StoreDisk::RecordFile::Read::None)
        return;
    const bool whole = read == StoreDisk::RecordFile::Read::Whole;
    // A kill in the middle of an append leaves a last line without its end: it goes, and the
    // file is written again so that the next append starts a line of its own.
    bool sound = whole && (text.isEmpty() || text.endsWith('\n'));
    QHash<QByteArray, Entry> noted;
    // The piece after the last line end is never a whole line: "A\nB\n" splits into A, B and an
    // empty piece, while "A\nB" ends with B, which is dropped and marks the file for rewriting.
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (i == lines.size() - 1) {
            if (!line.isEmpty())
                sound = false;
            break;
        }
        QByteArray key;
        Entry entry;
        if (!parse(line, key, entry)) {
            sound = false;
            continue;
        }
        // The line index serves as the order, and mNextOrder then starts above all of them.
        entry.order = i;
        if (entry.encodedId.isEmpty())
            noted.remove(key);
        else
            noted.insert(key, entry);
    }
    mNextOrder = lines.size();
    keepOwnEntries(noted);
    // What no longer belongs goes from the disk too, before a file it would name is stored.
    if (!sound || mEntries.size() != noted.size() || mFile.lines() > 2 * mEntries.size() + kSlackLines) {
        Logger::LogWarning(kCategory, QStringLiteral("Rewriting %1 with its %2 live entries").arg(mFile.path()).arg(mEntries.size()));
        if (!mFile.replace(liveLines()))
            stayOnDisk(noted.keys());
    }
}

void AcceptedRecord::stayOnDisk(const QList<QByteArray> &entryKeys)
{
    for (const QByteArray &key : entryKeys) {
        if (!mEntries.contains(key) && !mLeft.contains(key)) {
            mLeft.insert(key);
            ++mIds[fileIdOf(key)];
        }
    }
}

// Rebuilds all four containers from `candidates`, which must not be mEntries itself, since that is
// cleared before the candidates are last read.
void AcceptedRecord::keepOwnEntries(const QHash<QByteArray, Entry> &candidates)
{
    QSet<QByteArray> fileIds;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it)
        fileIds.insert(fileIdOf(it.key()));
    // The callback may have to read and hash files, so it is asked just about the ids named here,
    // and not at all when there are none.
    const QSet<QByteArray> held = fileIds.isEmpty() ? QSet<QByteArray>() : mHeld(fileIds);

    // By activity, the held files naming it, earliest line first.
    QHash<QByteArray, QList<QPair<int, QByteArray>>> byActivity;
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        if (held.contains(it.key()))
            byActivity[it->encodedId].append(qMakePair(it->order, it.key()));
    }
    QList<QPair<int, QByteArray>> activities;
    for (auto it = byActivity.begin(); it != byActivity.end(); ++it) {
        std::sort(it->begin(), it->end());
        activities.append(qMakePair(it->first().first, it.key()));
    }
    // Activities go in by their earliest line, so when the limit is reached the latest ones are
    // dropped.
    std::sort(activities.begin(), activities.end());

    mEntries.clear();
    mActivities.clear();
    mIds.clear();
    mLeft.clear();
    for (const auto &activity : qAsConst(activities)) {
        const QList<QPair<int, QByteArray>> &files = byActivity[activity.second];
        // One activity holds the bytes of one send: more files than that send had, or files
        // that were not noted as one send, are not the program's lines, and the earliest
        // claim alone stands.
        const int size = candidates[files.first().second].sendSize;
        // Fewer files than the send had are fine, as some may have left. Three files claiming an
        // activity noted with send=2 are too many, and the first alone is kept.
        bool oneSend = files.size() <= size;
        for (const auto &file : files)
            oneSend = oneSend && candidates[file.second].sendSize == size;
        const int taking = oneSend ? files.size() : 1;
        // Checked for the whole group, so a send is never entered in part.
        if (mEntries.size() + taking > kMaxEntries)
            break;
        for (int i = 0; i < taking; ++i)
            set(files.at(i).second, candidates[files.at(i).second]);
    }
}

bool AcceptedRecord::rewrite()
{
    // Taken before keepOwnEntries() empties both containers; if the file cannot be replaced, these
    // keys still have lines on disk.
    const QList<QByteArray> onDisk = mEntries.keys() + mLeft.values();
    keepOwnEntries(QHash<QByteArray, Entry>(mEntries));
    if (mFile.replace(liveLines()))
        return true;
    stayOnDisk(onDisk);
    return false;
}

bool AcceptedRecord::mostlyStale(int newLines) const
{
    // With 10 live entries the limit is 84 lines: a file of 83 lines takes one more, but two more
    // make 85 and call for a rewrite.
    return mFile.lines() + newLines > 2 * mEntries.size() + kSlackLines;
}

QByteArray AcceptedRecord::liveLines() const
{
    QByteArray text;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it)
        text += lineOf(it.key(), it.value()) + '\n';
    return text;
}
