/*
 * Tracks the requests pending on each watch file and turns them into start, finish and progress
 * reports for a batch of jobs. A batch opens when a request arrives while nothing is pending, and
 * closes when the last pending request is read, written or dropped by a delete; a new listing
 * recomputes the total. Operations that announce something fill a Reports under the mutex and pass
 * it to send after unlocking. An ephemeris update takes the same path, as a read of an extra entry
 * in the file map.
 */
#include "SessionState.h"

#include "FitnessFileInfo.h"

#include <optional>

namespace {

const char* const kEphemerisId = "EphUpdateAtv";
// An ephemeris update is counted as one read of this many bytes.
const uint64_t kEphemerisBytes = 5000;

// Unlocks on every way out of a scope, such as the early return in RequestRead. Copying is deleted
// because a copy would unlock the same mutex a second time.
class Locker
{
public:
    explicit Locker(Mutex& mutex)
        : mMutex(mutex)
    {
        mMutex.lock();
    }
    ~Locker() { mMutex.unlock(); }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    Mutex& mMutex;
};

FitnessFile freshEphemerisEntry()
{
    return FitnessFile(QString::fromLatin1(kEphemerisId), kEphemerisBytes);
}

// Callers hold the mutex. Leaving zero opens a batch and coming back to zero closes it, so callers
// look at this count around a change.
int requestCount(const QFitnessFileMap& files)
{
    int32_t count = 0;
    for (const FitnessFile& file : files)
        count += file.mReadRequests + file.mWriteRequests;
    return count;
}

} // namespace

// What one operation has to announce once the mutex is released, in emission order.
struct SessionState::Reports
{
    // Optional, with no number reserved for "nothing", because a total of 0 is announced too, as
    // when FileDeleted drops the last requests.
    std::optional<uint64_t> started;
    std::optional<uint64_t> finished;
    std::optional<SessionError> failure;
    bool filesRead = false;
};

SessionState::SessionState(QObject* parent, const SessionID& id, bool verifyWrites)
    : QObject(parent)
    , mSessionId(id)
    , mVerifyWrites(verifyWrites)
    , mFilesToRead(0)
    , mJobBytes(0)
    , mEphemerisActive(false)
    , mEphemerisChecks(0)
{
    Formatted();
}

SessionState::~SessionState() = default;

// Needs the mutex released: a directly connected slot runs inside emit and may wait for another
// thread that wants the lock.
void SessionState::send(const Reports& reports)
{
    if (reports.started)
        emit sessionStartedJobs(mSessionId, *reports.started);
    if (reports.finished)
        emit sessionFinishedJobs(mSessionId, *reports.finished);
    if (reports.failure)
        emit sessionError(*reports.failure);
    if (reports.filesRead)
        emit sessionFilesRead(mSessionId);
}

SessionError SessionState::error(int code, const QString& info, const QString& id) const
{
    return SessionError(code, mSessionId, info, id);
}

// Drops pending requests and the batch total without a signal. The constructor uses it to set up
// the same starting state.
void SessionState::Formatted()
{
    Locker lock(mMutex);
    mFilesToRead = 0;
    mJobBytes = 0;
    mEphemerisActive = false;
    mEphemerisChecks = 0;
    mFiles.clear();
    mFiles.insert(QString::fromLatin1(kEphemerisId), freshEphemerisEntry());
}

void SessionState::FilesListed(const QVector<FitnessFile>& listed)
{
    Reports reports;
    {
        Locker lock(mMutex);
        // mergeCurrentToNew locks mMutex again while it is held here, so Mutex has to allow nested
        // locking by one thread.
        mFiles = mergeCurrentToNew(listed);
        const QString ephemeris = QString::fromLatin1(kEphemerisId);
        // Without this entry RequestRead would ignore a later ephemeris update as an unknown file.
        if (!mFiles.contains(ephemeris))
            mFiles.insert(ephemeris, freshEphemerisEntry());

        mFilesToRead = 0;
        mJobBytes = 0;
        for (const FitnessFile& file : qAsConst(mFiles)) {
            mFilesToRead += file.mReadRequests;
            const int64_t weight = getWriteMultipler(file.mId, mVerifyWrites);
            // With a weight of 2, one pending write and one pending read of a 1000-byte file give
            // (2 * 1 + 1) * 1000 = 3000.
            mJobBytes += uint64_t(weight * file.mWriteRequests + file.mReadRequests) * file.mSize;
        }
        reports.started = mJobBytes;
    }
    send(reports);
}

// Starts from the listed entries and adds the requests pending in mFiles; ids that are not listed
// drop out. It leaves mFiles as it is, so the caller has to assign the result.
QFitnessFileMap SessionState::mergeCurrentToNew(const QVector<FitnessFile>& listed)
{
    Locker lock(mMutex);
    QFitnessFileMap merged;
    for (const FitnessFile& entry : listed) {
        FitnessFile copy(entry);
        const auto current = mFiles.constFind(entry.mId);
        if (current != mFiles.constEnd()) {
            copy.mReadRequests += current->mReadRequests;
            // Pending writes keep their order: the current size first, then the queue.
            for (int32_t i = 0; i < current->mWriteRequests; ++i) {
                // Three pending writes with mSize 10 and queue 20, 30 set copy.mSize to 10, in
                // place of the listed size, and append 20 and 30 to its queue.
                uint64_t size = 0;
                if (i == 0)
                    size = current->mSize;
                else if (size_t(i - 1) < current->mQueuedWriteSizes.size())
                    size = current->mQueuedWriteSizes[size_t(i - 1)];
                ++copy.mWriteRequests;
                if (i == 0)
                    copy.mSize = size;
                else
                    copy.mQueuedWriteSizes.push_back(size);
            }
        }
        merged.insert(copy.mId, copy);
    }
    return merged;
}

QFitnessFileMap SessionState::getFitnessFiles() const
{
    Locker lock(mMutex);
    return mFiles;
}

FitnessFile* SessionState::findFile(const QString& id)
{
    const auto it = mFiles.find(id);
    return it == mFiles.end() ? nullptr : &it.value();
}

int SessionState::getRequestCount() const
{
    Locker lock(mMutex);
    return requestCount(mFiles);
}

// How many times a file's bytes count towards the batch for one write: 1 plain, 2 with
// verification, since the bytes are also read back, and one more for the golf payload, so at most
// 3.
int SessionState::getWriteMultipler(const QString& id, bool verifyWrites)
{
    int weight = 1;
    if (verifyWrites)
        ++weight;
    if (id.toUtf8() == QByteArray::fromStdString(FitnessFileInfo::getGolfPayloadName()))
        ++weight;
    return weight;
}

void SessionState::RequestRead(const QString& id)
{
    Reports reports;
    {
        Locker lock(mMutex);
        if (mFilesToRead != 0)
            ++mFilesToRead;
        FitnessFile* file = findFile(id);
        if (!file)
            return;
        // Taken before the increment, so 0 means idle. A 1000-byte read while idle announces 1000;
        // a 500-byte read after it raises the total to 1500 without a signal.
        const int count = requestCount(mFiles);
        ++file->mReadRequests;
        if (count == 0) {
            mJobBytes = file->mSize;
            reports.started = mJobBytes;
        } else {
            mJobBytes += file->mSize;
        }
    }
    send(reports);
}

void SessionState::RequestWrite(const QString& id, size_t size)
{
    Reports reports;
    {
        Locker lock(mMutex);
        const int count = requestCount(mFiles);
        if (FitnessFile* file = findFile(id)) {
            ++file->mWriteRequests;
            // mSize belongs to the write at the head. Writes of 100 and then 300 leave mSize at
            // 100 and queue 300, which FileWritten moves into mSize when the first one completes.
            if (file->mWriteRequests > 1)
                file->mQueuedWriteSizes.push_back(size);
            else
                file->mSize = size;
        } else {
            FitnessFile entry(id, size);
            entry.mWriteRequests = 1;
            mFiles.insert(id, entry);
        }
        const uint64_t bytes = uint64_t(size) * uint64_t(getWriteMultipler(id, mVerifyWrites));
        if (count == 0) {
            mJobBytes = bytes;
            reports.started = mJobBytes;
        } else {
            mJobBytes += bytes;
        }
    }
    send(reports);
}

void SessionState::RequestDelete(const QString&)
{
    // Deletes are not counted as jobs.
}

void SessionState::FileRead(const QString& id)
{
    Reports reports;
    {
        Locker lock(mMutex);
        if (mFilesToRead != 0) {
            --mFilesToRead;
            reports.filesRead = mFilesToRead == 0;
        }
        FitnessFile* file = findFile(id);
        if (!file) {
            reports.failure = error(22, QStringLiteral("Read unknown file"), id);
        } else if (file->mReadRequests <= 0) {
            reports.failure = error(20, QStringLiteral("No request for"), id);
        } else {
            // Cleared together with its request; otherwise GetJobsProgress would go on subtracting
            // it from the remaining bytes.
            file->mReadProgress = 0;
            --file->mReadRequests;
            if (requestCount(mFiles) == 0)
                reports.finished = mJobBytes;
        }
    }
    send(reports);
}

void SessionState::FileWritten(const QString& id)
{
    Reports reports;
    {
        Locker lock(mMutex);
        FitnessFile* file = findFile(id);
        if (!file) {
            reports.failure = error(22, QStringLiteral("Write unknown file"), id);
        } else if (file->mWriteRequests <= 0) {
            reports.failure = error(21, QStringLiteral("No request for"), id);
        } else {
            --file->mWriteRequests;
            if (file->mWriteRequests > 0 && !file->mQueuedWriteSizes.empty()) {
                file->mSize = file->mQueuedWriteSizes.front();
                file->mQueuedWriteSizes.pop_front();
            }
            file->mWriteProgress = 0;
            if (requestCount(mFiles) == 0)
                reports.finished = mJobBytes;
        }
    }
    send(reports);
}

// Keeps the entry, with size 0 and no requests. A finish with total 0 is announced only if this
// empties a running batch; deleting a known file while idle announces nothing.
void SessionState::FileDeleted(const QString& id)
{
    Reports reports;
    {
        Locker lock(mMutex);
        FitnessFile* file = findFile(id);
        if (!file) {
            reports.failure = error(22, QStringLiteral("Delete for unknown file"), id);
        } else {
            const int count = requestCount(mFiles);
            file->mReadRequests = 0;
            file->mWriteRequests = 0;
            file->mQueuedWriteSizes.clear();
            file->mSize = 0;
            if (count > 0 && requestCount(mFiles) == 0) {
                mJobBytes = 0;
                reports.finished = uint64_t(0);
            }
        }
    }
    send(reports);
}

void SessionState::FileError(const QString& id, int code)
{
    // A failed read or write still completes its request, so the batch can end.
    switch (code) {
    case 4:
        FileRead(id);
        break;
    case 5:
        FileWritten(id);
        break;
    case 16:
        FileDeleted(id);
        break;
    default:
        break;
    }
}

void SessionState::ReadProgress(const QString& id, size_t done, size_t total)
{
    Reports reports;
    {
        Locker lock(mMutex);
        FitnessFile* file = findFile(id);
        if (!file) {
            reports.failure = error(22, QStringLiteral("Read progress for unknown file"), id);
        } else {
            // The watch may report a size other than the listed one; the batch follows it.
            const int32_t difference = int32_t(uint32_t(uint64_t(total) - file->mSize));
            // The total is unsigned, so a shrink works by wrapping: 900 reported for a listed 1000
            // gives -100, and adding its 64-bit form takes 100 off.
            mJobBytes += uint64_t(int64_t(difference));
            file->mSize = total;
            // When no read was requested, the bytes arriving are the check of a pending write and
            // count as its second half: 300 of 1000 bytes read back are stored as 1300 out of
            // 2000.
            const bool readBack = mVerifyWrites && file->mReadRequests == 0 && file->mWriteRequests > 0;
            if (readBack)
                file->mWriteProgress = uint64_t(total) + uint64_t(done);
            else
                file->mReadProgress = done;
        }
    }
    send(reports);
}

void SessionState::WriteProgress(const QString& id, size_t done, size_t total)
{
    Reports reports;
    {
        Locker lock(mMutex);
        FitnessFile* file = findFile(id);
        if (!file) {
            reports.failure = error(22, QStringLiteral("Write progress for unknown file"), id);
        } else {
            file->mSize = total;
            file->mWriteProgress = done;
        }
    }
    send(reports);
}

// Works back from what remains. With verification, a 1000-byte read at 400 and another file's
// 1000-byte write at 500 make a batch of 3000; 600 + 2000 - 500 = 2100 remain, so done is 900.
void SessionState::GetJobsProgress(size_t& done, size_t& total) const
{
    Locker lock(mMutex);
    const uint64_t jobBytes = mJobBytes;
    int64_t remaining = 0;
    for (const FitnessFile& file : mFiles) {
        remaining += int64_t(file.mReadRequests) * int64_t(file.mSize) - int64_t(file.mReadProgress);
        if (file.mWriteRequests > 0) {
            uint64_t pending = file.mSize;
            for (int32_t i = 1; i < file.mWriteRequests; ++i) {
                if (size_t(i - 1) < file.mQueuedWriteSizes.size())
                    pending += file.mQueuedWriteSizes[size_t(i - 1)];
            }
            remaining += int64_t(getWriteMultipler(file.mId, mVerifyWrites)) * int64_t(pending);
        }
        remaining -= int64_t(file.mWriteProgress);
    }
    // A negative remainder reads as complete; done never exceeds the total.
    total = jobBytes;
    done = jobBytes >= uint64_t(remaining) ? jobBytes - uint64_t(remaining) : jobBytes;
}

void SessionState::StartUpdateEphemeris()
{
    {
        Locker lock(mMutex);
        mEphemerisActive = true;
        mEphemerisChecks = 0;
    }
    // Called after the lock is released, because RequestRead may emit.
    RequestRead(QString::fromLatin1(kEphemerisId));
}

// Completes the update's read through FileRead, so with no read pending on the entry it reports
// error 20.
void SessionState::EndUpdateEphemeris()
{
    {
        Locker lock(mMutex);
        mEphemerisActive = false;
        mEphemerisChecks = 0;
    }
    FileRead(QString::fromLatin1(kEphemerisId));
}

void SessionState::CheckedEphemeris()
{
    Locker lock(mMutex);
    ++mEphemerisChecks;
}

unsigned SessionState::GetEphemerisCheckCount() const
{
    Locker lock(mMutex);
    return mEphemerisChecks;
}

bool SessionState::IsEphemerisUpdateActive() const
{
    Locker lock(mMutex);
    return mEphemerisActive;
}
