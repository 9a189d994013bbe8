/*
 * Keeps one set of content digests per watch in a process-wide map; storing, lookup and removal
 * share one mutex, while hashing is done before the lock is taken, so a large file does not hold
 * up other threads.
 */
#include "DirListTracker.h"

#include <QCryptographicHash>
#include <QSet>
#include <QString>

#include <map>
#include <mutex>

namespace {

std::mutex &tableMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::wstring, QSet<QString>> &table()
{
    static std::map<std::wstring, QSet<QString>> digests;
    return digests;
}

QString digestOf(const QByteArray &contents)
{
    return QString::fromLatin1(QCryptographicHash::hash(contents, QCryptographicHash::Md5).toHex());
}

} // namespace

void DirListTracker::store(const std::wstring &muid, const QByteArray &contents)
{
    const QString digest = digestOf(contents);
    std::lock_guard<std::mutex> lock(tableMutex());
    table()[muid].insert(digest);
}

bool DirListTracker::seenFileContents(const std::wstring &muid, const QByteArray &contents)
{
    // An exception while hashing or locking counts as "not seen"; store() lets the same exception
    // through.
    try {
        const QString digest = digestOf(contents);
        std::lock_guard<std::mutex> lock(tableMutex());
        // find() rather than operator[], so a query adds no empty entry.
        auto it = table().find(muid);
        return it != table().end() && it->second.contains(digest);
    } catch (...) {
        return false;
    }
}

void DirListTracker::remove(const std::wstring &muid)
{
    std::lock_guard<std::mutex> lock(tableMutex());
    table().erase(muid);
}
