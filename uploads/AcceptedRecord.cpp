#include "AcceptedRecord_p.h"

#include "Logger.h"
#include "StoreDisk_p.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kCategory[] = "PendingUploadsStore::acceptedRecord";

// Stale lines allowed beside the live ones before the file is written again.
constexpr int kSlackLines = 64;
// "0x" and up to eight hex digits, a space, 64 hex digits, a space and the encoded id.
constexpr int kMaxLineBytes = 10 + 1 + 64 + 1 + AcceptedRecord::kMaxIdBytes;
constexpr qint64 kMaxRecordBytes = qint64(2 * AcceptedRecord::kMaxEntries + kSlackLines) * (kMaxLineBytes + 1);

bool isLowerHex(const QByteArray &text, int from, int count)
{
    if (count <= 0 || text.size() < from + count)
        return false;
    for (int i = from; i < from + count; ++i) {
        const char c = text.at(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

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

bool isEntryKey(const QByteArray &key)
{
    const int space = key.indexOf(' ');
    return space >= 3 && space <= 10 && key.startsWith("0x") && isLowerHex(key, 2, space - 2)
        && key.size() == space + 1 + 64 && isLowerHex(key, space + 1, 64);
}

QByteArray fileIdOf(const QByteArray &entryKey)
{
    return entryKey.left(entryKey.indexOf(' '));
}

QByteArray entryKeyOf(const QString &fileId, const QByteArray &bytes)
{
    return fileId.toLower().toLatin1() + ' ' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

const QString AcceptedRecord::kFileName = QStringLiteral(".accepted");

AcceptedRecord::AcceptedRecord(const QString &folder)
    : mFolder(folder)
    , mPath(folder + QLatin1Char('/') + kFileName)
{ }

QString AcceptedRecord::activityOf(const QString &fileId, const QByteArray &bytes)
{
    load();
    if (!mIds.contains(fileId.toLower().toLatin1()))
        return QString();
    const QByteArray encoded = mEntries.value(entryKeyOf(fileId, bytes));
    return encoded.isEmpty() ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

bool AcceptedRecord::note(const QString &fileId, const QByteArray &bytes, const QString &activityId)
{
    load();
    const QByteArray key = entryKeyOf(fileId, bytes);
    const QByteArray encoded = QUrl::toPercentEncoding(activityId);
    if (!isEntryKey(key) || !isEncodedId(encoded)) {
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
    if (mLinesOnDisk + 1 > 2 * mEntries.size() + kSlackLines)
        return rewrite();
    return append(key + ' ' + encoded);
}

bool AcceptedRecord::forget(const QString &fileId, const QByteArray &bytes)
{
    load();
    if (!mIds.contains(fileId.toLower().toLatin1()))
        return true;
    const QByteArray key = entryKeyOf(fileId, bytes);
    if (!mEntries.contains(key))
        return true;
    unset(key);
    if (mLinesOnDisk + 1 > 2 * mEntries.size() + kSlackLines)
        return rewrite();
    return append(key);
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
    return isEntryKey(entryKey) && (second < 0 || isEncodedId(encodedId));
}

void AcceptedRecord::load()
{
    if (mLoaded)
        return;
    mLoaded = true;
    const int fd = ::open(QFile::encodeName(mPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            Logger::LogWarning(kCategory, QStringLiteral("Cannot read %1 (errno %2)").arg(mPath).arg(errno));
        return;
    }
    QFile file;
    QByteArray text;
    const bool opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    const bool whole = opened && StoreDisk::readAtMost(file, kMaxRecordBytes, text);
    if (!opened)
        ::close(fd);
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
        ++mLinesOnDisk;
        if (encoded.isEmpty())
            unset(key);
        else
            set(key, encoded);
    }
    if (!sound || mLinesOnDisk > 2 * mEntries.size() + kSlackLines) {
        Logger::LogWarning(kCategory, QStringLiteral("Rewriting %1 with its %2 live entries").arg(mPath).arg(mEntries.size()));
        rewrite();
    }
}

bool AcceptedRecord::append(const QByteArray &line)
{
    const bool existed = QFile::exists(mPath);
    const int fd = ::open(QFile::encodeName(mPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Logger::LogError(0, kCategory, QStringLiteral("Cannot open %1 (errno %2)").arg(mPath).arg(errno));
        return false;
    }
    const bool written = writeAll(fd, line + '\n') && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written) {
        Logger::LogError(0, kCategory, QStringLiteral("Cannot write %1 (errno %2)").arg(mPath).arg(error));
        // A part of the line may be there: written again whole, the change with it.
        return rewrite();
    }
    ++mLinesOnDisk;
    if (!existed)
        StoreDisk::syncFolder(mFolder);
    return true;
}

bool AcceptedRecord::rewrite()
{
    QByteArray text;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it)
        text += it.key() + ' ' + it.value() + '\n';
    StoreDisk::StagedFile staged(mFolder);
    if (!staged.write(text) || staged.place(kFileName, true) != StoreDisk::Outcome::Done) {
        Logger::LogError(0, kCategory, QStringLiteral("Cannot write %1 (error %2)").arg(mPath).arg(staged.error()));
        return false;
    }
    mLinesOnDisk = mEntries.size();
    return true;
}
