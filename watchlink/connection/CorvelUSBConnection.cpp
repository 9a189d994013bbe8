/*
 * Runs the operations on one watch over USB HID, or on a simulated watch kept in a folder. An
 * operation opens a Frame, which takes the use lock and arms the inactivity limit, then makes its
 * client calls mostly through step, which records the step's name, reports progress on success and
 * stores the error on failure. The _nolock helpers rely on their caller's Frame, because the lock
 * is not recursive. mErrorMutex is separate: it guards the last error and changes of mClient, so
 * state can be queried during a long operation. The constructor opens and mounts the watch; if
 * either fails, mClient stays null and later steps fail.
 */
#include "CorvelUSBConnection.h"

#include "CorvelClient.h"
#include "CorvelTestClient.h"
#include "DirListTracker.h"
#include "IConnectionManager.h"
#include "Logger.h"
#include "NullLogger.h"
#include "OrvaneLogger.h"
#include "StringUtils.h"

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

// Pauses in milliseconds. They are statics, so a change applies to all connections in the process.
int CorvelUSBConnection::sOpenRoundPauseMs = 1000;
int CorvelUSBConnection::sWriteRetryPauseMs = 1000;
int CorvelUSBConnection::sPayloadPollPauseMs = 5000;
int CorvelUSBConnection::sProdWaitMs = 1000;

IWatchConnection::~IWatchConnection() = default;
IWatchConnection::Error::~Error() = default;
IFileProgressCallback::~IFileProgressCallback() = default;

namespace {

constexpr unsigned short kVendorId = 0x1390;
constexpr unsigned short kProductIds[] = {0x7474, 0x7475, 0x7477, 0x7476, 0x7480, 0x7485, 0x7487, 0x7486};
constexpr int kOpenRounds = 3;
constexpr int kLockMs = 30000;
// Lock limits bound the time without progress, not the length of an operation: each successful
// step starts the count again.
constexpr int kFormatLockMs = 300000;
constexpr unsigned kReadProgressBytes = 8192;
constexpr unsigned kWriteProgressBytes = 4096;
constexpr int kWriteAttempts = 3;
constexpr int kPayloadPolls = 500;
constexpr std::uint32_t kPreferencesFile = 0x00F20000;
constexpr std::uint32_t kDecodedEphemerisFile = 0x00010101;
constexpr std::uint32_t kGolfPayloadFile = 0x00b00005;
// Compared with the upper 16 bits of a file number, so 0x00910003 is of this type.
constexpr std::uint32_t kWorkoutType = 0x0091;
// A watch reporting more than this for one file is not believed; the data would be allocated.
constexpr std::uint32_t kMaxFileSize = 256u * 1024 * 1024;

// Indexed directly by the payload state, 0 to 5, so the order of the texts must follow the state
// values.
const wchar_t *const kPayloadStateErrors[] = {
    L"Golf Payload: None",     L"Golf Payload: Idle",        L"Golf Payload: NoFile",
    L"Golf Payload: CRCFail",  L"Golf Payload: HeaderError", L"Golf Payload: InternalError",
};

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Tests length (5 to 8 characters) and character set only. "10.20.30" passes with eight
// characters; "1.10" is too short and "1.2.3b" has a letter.
bool acceptableVersion(const std::string &version)
{
    if (version.size() < std::string("1.1.1").size() || version.size() > std::string("99.99.99").size())
        return false;
    return std::all_of(version.begin(), version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// One mutex for the whole process, created on first use, so that connections open their devices
// one after another.
Mutex &openLock()
{
    static Mutex lock;
    return lock;
}

// Runs its action when the scope ends, on early returns and exceptions too. Don't copy an
// instance, or the action runs once per copy; the action must not throw, since a destructor that
// throws ends the program.
template <typename F>
class Finally
{
public:
    explicit Finally(F f) : m_f(std::move(f)) {}
    ~Finally() { m_f(); }

private:
    F m_f;
};

// Chunk lengths travel as unsigned char. Without the cap a limit of 300 would wrap to 44; with it
// the result is 255.
unsigned char chunkLimit(unsigned limit)
{
    return static_cast<unsigned char>(std::min(limit, 255u));
}

} // namespace

// The frame of every public operation: traces, the use lock and the debug-log drain.
class CorvelUSBConnection::Frame
{
public:
    Frame(const CorvelUSBConnection *connection, const char *name, int lockMs = kLockMs)
        : m_connection(connection)
        , m_name(name)
    {
        // Traced before the lock is requested, so an operation waiting for another one already
        // shows up in the log.
        m_connection->mLogger->LogTrace(m_name, "Enter {");
        m_connection->mManager->LockConnection(lockMs);
    }

    // Leaving the scope without finish, for instance through an exception, counts as failure and
    // still releases the lock.
    ~Frame()
    {
        if (!m_finished)
            finish(false);
    }

    // Returns its argument so that callers can write "return frame.finish(...)". The argument is
    // evaluated first, so a step passed in still runs under the lock.
    bool finish(bool result)
    {
        // Set first, so the destructor doesn't unlock a second time.
        m_finished = true;
        // The client's log buffer is read while the lock is still held; after the unlock another
        // operation could be using the client.
        if (m_connection->mDebugLevel & 1)
            m_connection->usbLogging(m_name);
        m_connection->mManager->UnlockConnection();
        m_connection->mLogger->LogTrace(m_name, result ? "Exit OK }" : "Exit FAIL }");
        return result;
    }

private:
    const CorvelUSBConnection *m_connection;
    const char *m_name;
    bool m_finished = false;
};

CorvelUSBConnection::CorvelUSBConnection(const WatchID &id, IConnectionManager *manager,
                                         const IWatchConnection::Info &info)
    : mId(id)
    , mManager(manager)
    , mDebugLevel(info.debugLevel)
    , mSystemTestDir(info.systemTestDir)
{
    // The logger must exist before createClient, whose Frame already traces through it. NullLogger
    // keeps the pointer valid when bit 0 of the debug level is off.
    if (mDebugLevel & 1)
        mLogger = std::make_unique<OrvaneLogger>();
    else
        mLogger = std::make_unique<NullLogger>();
    // A watch that opens but can't be mounted is closed again, so isConnected then reports false.
    // The constructor itself doesn't report the failure; callers have to ask.
    if (createClient() && !initClient())
        deleteClient();
    if ((mDebugLevel & 1) && mClient)
        mClient->CorvelClient_EnabledExternalLogging(true);
}

CorvelUSBConnection::~CorvelUSBConnection()
{
    // Waits for the use lock, so a running operation ends first. The manager is needed for that
    // lock and may only be given up afterwards.
    deleteClient();
    mManager->DeleteLater();
}

const WatchID &CorvelUSBConnection::getID() const
{
    return mId;
}

// Takes mErrorMutex and not the use lock, so it answers during a long operation. It tells whether
// a client object exists; a failed step doesn't change the answer.
bool CorvelUSBConnection::isConnected() const
{
    mErrorMutex.lock();
    const bool connected = mClient != nullptr;
    mErrorMutex.unlock();
    return connected;
}

// Runs one client call under the caller's Frame. A null client counts as a failed call. Success
// leaves the earlier message in place, so LastError can return an old message beside a newer step
// name.
template <typename Call>
bool CorvelUSBConnection::step(const wchar_t *text, const wchar_t *failure, Call call) const
{
    // The name is stored before the call, so a time-out during the call shows which step hung. The
    // mutex is released again before the call, or LastError and isConnected would wait for the
    // watch.
    mErrorMutex.lock();
    mLastError.step = text;
    mErrorMutex.unlock();
    const bool ok = mClient && call(*mClient);
    if (ok)
        mManager->StillUsingConnection();
    else
        setError(failure);
    return ok;
}

// Takes mErrorMutex itself, so callers must have released it.
void CorvelUSBConnection::setError(const wchar_t *message) const
{
    mErrorMutex.lock();
    mLastError.message = message;
    mLastError.hidError.clear();
    if (mClient) {
        // Without a HID handle there is no library text to fetch, and hidError stays cleared.
        // hidapi owns the string it returns, so the text is stored right away.
        if (hid_device *device = mClient->CorvelClient_GetHidHandle()) {
            if (const wchar_t *text = hid_error(device))
                mLastError.hidError = text;
        }
    }
    mErrorMutex.unlock();
}

void CorvelUSBConnection::usbLogging(const char *name) const
{
    if (!mClient)
        return;
    const char *text = mClient->CorvelClient_GetLoggingBuffer();
    if (!text || !*text)
        return;
    // At most 29 characters of the name are kept: "WaitForPayloadProcessing_nolock" has 31 and
    // ends as "WaitForPayloadProcessing_nolo".
    const std::string category = "CorvelUSBConnection::" + std::string(name).substr(0, 29);
    mLogger->LogInformation(category.c_str(), std::string("CorvelLib: ") + text);
}

// Copies and clears under one lock, so no error set in between is lost. Clearing keeps the step
// name.
IWatchConnection::Error CorvelUSBConnection::LastError(bool clear) const
{
    mErrorMutex.lock();
    Error copy = mLastError;
    if (clear) {
        mLastError.message.clear();
        mLastError.hidError.clear();
    }
    mErrorMutex.unlock();
    return copy;
}

// Only records the time-out: the call in progress is not interrupted and the client stays open. It
// takes no Frame, because the stalled operation still holds the use lock. If that operation fails
// later, its own message replaces this one.
void CorvelUSBConnection::Timeout()
{
    mLogger->LogError(999, "Timeout", mId.getMUIDText() + ": XXXXXX CONNECTION TIMEOUT XXXX");
    setError(L"Connection timeout. Please REMOVE and REINSERT the device");
}

bool CorvelUSBConnection::createClient()
{
    Frame frame(this, "createClient");
    // Opening again is harmless: an existing client is kept and reported as success.
    if (mClient)
        return frame.finish(true);
    // The serial comes from the watch; it names the simulated watch's folder and later the
    // folders kept per watch, so only printable ASCII is taken, and checked as those bytes.
    std::string serial;
    const bool printable = Util::printableAscii(mId.getMUID(), serial);
    // Searching backwards from position 0 can only match at the start: "SYSTEST01" matches,
    // "XSYSTEST" does not.
    const bool systemTest = serial.rfind("SYSTEST", 0) == 0;
    const bool plainName = Util::isPlainFileName(serial);
    if (!printable) {
        Logger::LogError(0, "CorvelUSBConnection::createClient",
            QStringLiteral("Refused the watch %1: its serial number is not printable ASCII")
                .arg(QString::fromStdString(mId.getMUIDText())));
    } else if (systemTest && plainName && !mSystemTestDir.empty()) {
        openSimulated(serial);
    } else {
        // USB is also tried for a SYSTEST serial when no test folder is configured; only an
        // unusable folder name is worth a warning. A simulated watch that fails to open does not
        // fall back to USB.
        if (systemTest && !plainName)
            Logger::LogWarning("CorvelUSBConnection::createClient",
                QStringLiteral("The watch %1 names no folder of its own; no simulated watch for it")
                    .arg(QString::fromStdString(serial)));
        openUsb();
    }
    if (!mClient)
        setError(L"Failed to create client connection");
    return frame.finish(mClient != nullptr);
}

bool CorvelUSBConnection::openSimulated(const std::string &muid)
{
    openLock().lock();
    Finally release([] { openLock().unlock(); });
    // An exception here would otherwise leave the constructor of the connection. Caught, it leaves
    // mClient null, which createClient reports as its failure.
    try {
        auto simulated = std::make_unique<CorvelTestClient>(muid, mSystemTestDir + "/" + muid);
        if (simulated->isConnected()) {
            // isConnected and setError read mClient from outside the use lock, so the pointer
            // changes only under mErrorMutex.
            mErrorMutex.lock();
            mClient = std::move(simulated);
            mErrorMutex.unlock();
        }
    } catch (const std::exception &e) {
        mLogger->LogError(0, "createClient", std::string("Simulated watch failed: ") + e.what());
    }
    return mClient != nullptr;
}

bool CorvelUSBConnection::openUsb()
{
    hid_device *device = nullptr;
    // The product id that answered is passed on to the client.
    unsigned short openedAs = 0;
    {
        openLock().lock();
        Finally release([] { openLock().unlock(); });
        // Each round tries the product ids in table order and stops at the first that opens. The
        // lock is held through the pauses, so with 1000 ms pauses an absent watch delays other
        // openings by at least two seconds.
        for (int round = 0; round < kOpenRounds && !device; ++round) {
            if (round > 0)
                pause(sOpenRoundPauseMs);
            for (unsigned short productId : kProductIds) {
                // Passing the serial makes hidapi open this very watch, and not another one with
                // the same product id.
                device = hid_open(kVendorId, productId, mId.getMUID().c_str());
                if (device) {
                    openedAs = productId;
                    break;
                }
            }
        }
    }
    if (!device)
        return false;
    // The handle outlives the client object: deleteClient closes it after destroying the client.
    auto client = std::make_unique<CorvelClient>(device, openedAs);
    mErrorMutex.lock();
    mClient = std::move(client);
    mErrorMutex.unlock();
    return true;
}

bool CorvelUSBConnection::initClient()
{
    Frame frame(this, "initClient");
    return frame.finish(step(L"FileMount()", L"FileMount in initClient failed",
                             [](ICorvelClient &c) { return c.CorvelClient_FileMount(); }));
}

bool CorvelUSBConnection::deleteClient()
{
    Frame frame(this, "deleteClient");
    if (mClient) {
        // Closing is not timed: without the cancel a slow close could be reported as a connection
        // time-out.
        mManager->CancelTimer();
        // The handle has to be fetched while the client still exists. The client is destroyed
        // before hid_close, so it never holds a closed handle, and under mErrorMutex, so setError
        // can't use a client that is being deleted. A null handle needs no closing.
        hid_device *device = mClient->CorvelClient_GetHidHandle();
        mErrorMutex.lock();
        mClient.reset();
        mErrorMutex.unlock();
        if (device)
            hid_close(device);
    }
    return frame.finish(true);
}

// First decides whether the watch is in recovery, since a watch in recovery is asked for little
// more than its product id. Some failures only leave a field unset; others end the call with
// false, with the fields read so far kept in info.
bool CorvelUSBConnection::GetDeviceInfo(FitnessDeviceInfo &info) const
{
    Frame frame(this, "GetDeviceInfo");
    // The command is captured by value, because the returned lambda outlives the call to probe.
    auto probe = [](unsigned char command) {
        return [command](ICorvelClient &c) { return c.CorvelClient_TryCmdSupported(command); };
    };

    if (step(L"TryCmdSupported(CVLMSG_GETRECOVERYMODE)", L"", probe(CVLMSG_GETRECOVERYMODE))) {
        unsigned mode = 0;
        auto readMode = [&] {
            return step(L"GetRecoverMode(mode)", L"GetRecoverMode failed",
                        [&](ICorvelClient &c) { return c.CorvelClient_GetRecoverMode(mode); });
        };
        // A mode that can't be read counts as recovery. Mode 0 is normal at once; any other value
        // is read again after a second, and only a successful second read of 0 counts as normal.
        if (!readMode()) {
            info.setInRecoveryMode(true);
        } else if (mode == 0) {
            info.setInRecoveryMode(false);
        } else {
            // The watch may still be leaving its recovery firmware.
            pause(1000);
            info.setInRecoveryMode(!readMode() || mode != 0);
        }
    } else {
        // Without the recovery command, support for setting the time decides: a watch lacking both
        // is taken to be in recovery.
        info.setInRecoveryMode(!step(L"TryCmdSupported(CVLMSG_SETTIME)", L"", probe(CVLMSG_SETTIME)));
    }

    unsigned productId = 0;
    // A failure here doesn't stop the queries below, but it skips the preferences check and makes
    // the final result false.
    bool result = step(L"GetProductId(productId)", L"GetProductId failed",
                       [&](ICorvelClient &c) { return c.CorvelClient_GetProductId(productId); });
    if (result)
        info.setProductId(Util::numToStr(productId, 16));

    if (!info.inRecoveryMode()) {
        bool crc = false;
        if (step(L"TryCmdSupported(CVLMSG_FILEVOLUMESTATUS)", L"", probe(CVLMSG_FILEVOLUMESTATUS)))
            crc = step(L"TryCmdSupported(CVLMSG_FILECRC)", L"", probe(CVLMSG_FILECRC));
        // readRemoteFile asks for a checksum only when this is set. In recovery mode the line
        // isn't reached and the flag keeps its earlier value.
        mCrcSupported = crc;

        if (step(L"TryCmdSupported(CVLMSG_BLUETOOTHVERSION)", L"", probe(CVLMSG_BLUETOOTHVERSION))) {
            unsigned ble = 0;
            if (step(L"ShowBluetoothVersion(bleVersion)", L"Bluetooth get version failed",
                     [&](ICorvelClient &c) { return c.CorvelClient_ShowBluetoothVersion(ble); }))
                info.setBLEVersion(ble);
        }

        unsigned revision = 0;
        if (step(L"GetHwRevision(hwRev)", L"GetHwRevision failed",
                 [&](ICorvelClient &c) { return c.CorvelClient_GetHwRevision(revision); }))
            info.setHwRevision(Util::numToStr(revision, 16));

        char version[64] = {};
        if (!step(L"GetSwVersion(swVersion)", L"GetSwVersion failed",
                  [&](ICorvelClient &c) { return c.CorvelClient_GetSwVersion(version); })) {
            // Gives the caller a well-formed version even though the call fails.
            info.setSwVersion("0.0.0");
            return frame.finish(false);
        }
        // Stored before the check, so a caller can still show a version that was refused.
        info.setSwVersion(version);
        if (!acceptableVersion(version))
            return frame.finish(false);

        if (step(L"TryCmdSupported(CVLMSG_FILEVOLUMESTATUS)", L"", probe(CVLMSG_FILEVOLUMESTATUS))) {
            mManager->StillUsingConnection();
            unsigned internal = 0, external = 0;
            if (!step(L"GetFileVolumeStatus(intStatus, extStatus)", L"GetFileVolumeStatus failed",
                      [&](ICorvelClient &c) { return c.CorvelClient_GetFileVolumeStatus(internal, external); }))
                return frame.finish(false);
            info.setIntVolStatus(internal);
            info.setExtVolStatus(external);
        }
    }

    if (result) {
        // Opening the preferences file serves as a test for its presence; nothing is read. Any
        // failure to open it marks first use, and the result of the close doesn't count.
        if (step(L"FileOpenForRead(0x00F20000)", L"FileOpenForRead for preferences",
                 [](ICorvelClient &c) { return c.CorvelClient_FileOpenForRead(kPreferencesFile); }))
            step(L"FileClose(0x00F20000)", L"FileClose for preferences",
                 [](ICorvelClient &c) { return c.CorvelClient_FileClose(kPreferencesFile); });
        else
            info.setIsFirstUse(true);
    }
    return frame.finish(result);
}

bool CorvelUSBConnection::ListFiles(std::vector<WatchFile> &files) const
{
    Frame frame(this, "ListFiles");
    // Cleared up front, so a failed listing leaves an empty list and not the previous one.
    files.clear();
    std::vector<_CorvelClient_stat> entries;
    const bool ok = step(L"DirList(0, 0, filelist)", L"DirList failed",
                         [&](ICorvelClient &c) { return c.CorvelClient_DirList(0, 0, entries); });
    if (ok) {
        for (const _CorvelClient_stat &entry : entries) {
            WatchFile file;
            file.mNumber = entry.fileId;
            file.mSize = entry.size;
            file.mEntry = entry.word0;
            files.push_back(file);
        }
    }
    return frame.finish(ok);
}

// The caller must hold a Frame. Size and entry are written once the stat has succeeded, so they
// can be new even if the closing step then fails and the result is false.
bool CorvelUSBConnection::StatFile_nolock(WatchFile &file) const
{
    Finally logAtEnd([this] {
        if (mDebugLevel & 1)
            usbLogging("StatFile_nolock");
    });
    const std::uint32_t id = file.mNumber;
    if (!step(L"FileOpenForRead(file.mNumber)", L"FileOpenForRead for file stat",
              [id](ICorvelClient &c) { return c.CorvelClient_FileOpenForRead(id); }))
        return false;
    _CorvelClient_stat stat;
    if (!step(L"FileStat(file.mNumber, &stat)", L"FileStat",
              [&](ICorvelClient &c) { return c.CorvelClient_FileStat(id, &stat); })) {
        // The file is open at this point and has to be closed on the error path too.
        step(L"FileClose(file.mNumber)", L"FileClose after stat error",
             [id](ICorvelClient &c) { return c.CorvelClient_FileClose(id); });
        return false;
    }
    file.mSize = stat.size;
    file.mEntry = stat.word0;
    return step(L"FileClose(file.mNumber)", L"FileClose after file stat",
                [id](ICorvelClient &c) { return c.CorvelClient_FileClose(id); });
}

bool CorvelUSBConnection::StatFile(WatchFile &file) const
{
    Frame frame(this, "StatFile");
    return frame.finish(StatFile_nolock(file));
}

bool CorvelUSBConnection::DoDeleteFile_nolock(const WatchFile &file)
{
    Finally logAtEnd([this] {
        if (mDebugLevel & 1)
            usbLogging("DoDeleteFile_nolock");
    });
    // Works on a copy, because the stat overwrites size and entry. A file that can't be opened
    // ends here, without a delete being sent.
    WatchFile stat = file;
    if (!StatFile_nolock(stat))
        return false;
    // A large file takes the watch longer: one more second per 1000 bytes.
    const int saved = mManager->GetTimeout();
    // For 4500 bytes this gives 4 * 1000 + 30000 = 34000 ms. The sum is made in 64 bits and
    // capped, because the limit is an int.
    const long long raised = static_cast<long long>(stat.mSize / 1000) * 1000 + 30000;
    mManager->SetTimeout(static_cast<int>(std::min<long long>(raised, INT_MAX)));
    const std::uint32_t id = file.mNumber;
    const bool ok = step(L"FileDelete(file.mNumber)", L"FileDelete",
                         [id](ICorvelClient &c) { return c.CorvelClient_FileDelete(id); });
    // Restored on failure as well: the remaining steps of the same Frame, such as those of a
    // write, run under this limit.
    mManager->SetTimeout(saved);
    return ok;
}

bool CorvelUSBConnection::DoDeleteFile(const WatchFile &file)
{
    Frame frame(this, "DoDeleteFile");
    return frame.finish(DoDeleteFile_nolock(file));
}

// Reads a whole file under the caller's Frame. On failure the data may be partly filled, so
// callers must go by the result.
bool CorvelUSBConnection::readRemoteFile(WatchFile &file, IFileProgressCallback *progress) const
{
    Finally logAtEnd([this] {
        if (mDebugLevel & 1)
            usbLogging("readRemoteFile");
    });
    const std::uint32_t id = file.mNumber;
    FileProgress record {mId, id, 0, 0};

    bool checkCrc = false;
    unsigned watchCrc = 0;
    if (mCrcSupported) {
        _CvlFileCrcResponse response;
        // The checksum is optional: if the watch doesn't deliver one, the file is still read, only
        // without the comparison at the end.
        if (step(L"FileCrc(file.mNumber, &rsp)", L"FileCRC for read remote",
                 [&](ICorvelClient &c) { return c.CorvelClient_FileCrc(id, &response); })) {
            checkCrc = true;
            watchCrc = response.crc;
        }
    }

    if (!step(L"FileOpenForRead(file.mNumber)", L"FileOpenForRead for read remote",
              [id](ICorvelClient &c) { return c.CorvelClient_FileOpenForRead(id); }))
        return false;
    // For errors after the open: closes the file and returns false, so callers can return its
    // result directly.
    auto closeAfterError = [&] {
        step(L"FileClose(file.mNumber)", L"FileClose after read error",
             [id](ICorvelClient &c) { return c.CorvelClient_FileClose(id); });
        return false;
    };

    _CorvelClient_stat stat;
    if (!step(L"FileStat(file.mNumber, &stat)", L"FileStat for read remote",
              [&](ICorvelClient &c) { return c.CorvelClient_FileStat(id, &stat); }))
        return closeAfterError();
    if (stat.size > kMaxFileSize) {
        setError(L"Read File size too large");
        return closeAfterError();
    }
    file.mSize = stat.size;
    file.mEntry = stat.word0;
    record.total = stat.size;
    // Sized once before the loop; resizing later could move the buffer and leave the pointer below
    // dangling. The size check above keeps the cast to int in range.
    file.mData.resize(int(stat.size));

    auto *data = reinterpret_cast<unsigned char *>(file.mData.data());
    const unsigned char maxChunk = chunkLimit(mClient->getMaxReadLen());
    unsigned remaining = stat.size;
    unsigned position = 0;
    unsigned countdown = kReadProgressBytes;
    // An empty file skips the loop and goes straight to the close.
    while (remaining > 0) {
        const auto chunk = static_cast<unsigned char>(std::min<unsigned>(maxChunk, remaining));
        unsigned got = 0;
        if (!step(L"FileRead(file.mNumber, pData, readLength, &actualReadLength)", L"FileRead during read remote",
                  [&](ICorvelClient &c) { return c.CorvelClient_FileRead(id, data + position, chunk, &got); }))
            return closeAfterError();
        if (got == 0) {
            setError(L"Read File got ZERO bytes");
            return closeAfterError();
        }
        // A short read is an error, not a reason to ask for the rest.
        if (got != chunk) {
            setError(L"Read File got wrong number of bytes");
            return closeAfterError();
        }
        position += got;
        record.done += got;
        remaining -= got;
        // With chunks of 200 bytes the countdown is 192 after 40 chunks, so the 41st triggers a
        // report at 8200 bytes. The surplus is not carried over, and the end is not reported
        // separately: a 5000-byte file gives no report.
        if (got >= countdown) {
            // Time spent in the callback must not count as silence of the watch. The next
            // successful step starts the count again.
            mManager->CancelTimer();
            if (progress)
                progress->ReadProgress(record);
            countdown = kReadProgressBytes;
        } else {
            countdown -= got;
        }
    }

    if (!step(L"FileClose(file.mNumber)", L"FileClose after read remote",
              [id](ICorvelClient &c) { return c.CorvelClient_FileClose(id); }))
        return closeAfterError();
    // Compared after the close, so a mismatch leaves no file open on the watch.
    if (checkCrc && CorvelClient::CrcCalculateCrc32(data, int(stat.size)) != watchCrc) {
        setError(L"Read File CRC mismatch");
        return false;
    }
    return true;
}

bool CorvelUSBConnection::ReadFile(WatchFile &file, IFileProgressCallback *progress) const
{
    Frame frame(this, "ReadFile");
    const bool ok = readRemoteFile(file, progress);
    // Only complete reads are stored.
    if (ok && (file.mNumber >> 16) == kWorkoutType)
        DirListTracker::store(mId.getMUID(), file.mData);
    return frame.finish(ok);
}

// One try at writing the file from its first byte. On success the file is left open, and WriteFile
// closes it.
bool CorvelUSBConnection::writeAttempt(const WatchFile &file, FileProgress &record, IFileProgressCallback *progress)
{
    const std::uint32_t id = file.mNumber;
    const auto size = static_cast<unsigned>(file.mData.size());
    // The result is ignored on purpose of the flow: a file that isn't on the watch yet can't be
    // deleted, and FileCreate decides whether to go on.
    DoDeleteFile_nolock(file);
    if (!step(L"FileCreate(file.mNumber, fileSize)", L"FileCreate for write file",
              [&](ICorvelClient &c) { return c.CorvelClient_FileCreate(id, size); }))
        return false;

    const auto *data = reinterpret_cast<const unsigned char *>(file.mData.constData());
    const unsigned char maxChunk = chunkLimit(mClient->getMaxAppendLen());
    // A retry starts over, so the reported count must drop back to zero.
    record.done = 0;
    unsigned position = 0;
    unsigned countdown = kWriteProgressBytes;
    while (position < size) {
        const auto chunk = static_cast<unsigned char>(std::min<unsigned>(maxChunk, size - position));
        if (!step(L"FileAppend(file.mNumber, pData, writeLength)", L"FileAppend during write file",
                  [&](ICorvelClient &c) { return c.CorvelClient_FileAppend(id, data + position, chunk); })) {
            // Called directly and not through step, so that a failing close can't replace the
            // FileAppend error.
            if (mClient)
                mClient->CorvelClient_FileClose(id);
            // The pause is deliberate waiting, so the inactivity limit is suspended for it.
            mManager->CancelTimer();
            pause(sWriteRetryPauseMs);
            return false;
        }
        position += chunk;
        record.done += chunk;
        if (chunk >= countdown) {
            mManager->CancelTimer();
            if (progress)
                progress->WriteProgress(record);
            countdown = kWriteProgressBytes;
        } else {
            countdown -= chunk;
        }
    }
    return true;
}

bool CorvelUSBConnection::WriteFile(const WatchFile &file, bool verify, IFileProgressCallback *progress)
{
    Frame frame(this, "WriteFile");
    const std::uint32_t id = file.mNumber;
    FileProgress record {mId, id, static_cast<std::uint64_t>(file.mData.size()), 0};

    bool written = false;
    // Each attempt deletes and recreates the file. The close, the verification and the payload
    // processing below are not retried.
    for (int attempt = 0; attempt < kWriteAttempts && !written; ++attempt)
        written = writeAttempt(file, record, progress);
    if (!written)
        return frame.finish(false);

    if (!step(L"FileClose(file.mNumber)", L"FileClose after write file",
              [id](ICorvelClient &c) { return c.CorvelClient_FileClose(id); }))
        return frame.finish(false);

    if (verify) {
        WatchFile readBack;
        readBack.mNumber = id;
        // The read-back uses its own progress record, so a caller sees the count begin again with
        // read reports.
        if (!readRemoteFile(readBack, progress))
            return frame.finish(false);
        if (readBack.mData != file.mData) {
            setError(L"WriteFile verify failed");
            return frame.finish(false);
        }
    }
    // For this file the write counts as done only when the watch has processed the content.
    if (id == kGolfPayloadFile)
        return frame.finish(WaitForPayloadProcessing_nolock(file, verify, progress));
    return frame.finish(true);
}

bool CorvelUSBConnection::WaitForPayloadProcessing_nolock(const WatchFile &file, bool verify,
                                                          IFileProgressCallback *progress)
{
    Finally logAtEnd([this] {
        if (mDebugLevel & 1)
            usbLogging("WaitForPayloadProcessing_nolock");
    });
    if (!step(L"RunTest(\"ProcPld\")", L"RunTest for Golf Payload",
              [](ICorvelClient &c) { return c.CorvelClient_RunTest("ProcPld"); }))
        return false;

    const auto size = static_cast<double>(file.mData.size());
    FileProgress record {mId, file.mNumber, static_cast<std::uint64_t>(file.mData.size()), 0};
    // 500 polls with pauses of 5000 ms give the watch about 2500 seconds, plus the time of the
    // calls.
    for (int poll = 0; poll < kPayloadPolls; ++poll) {
        mManager->CancelTimer();
        pause(sPayloadPollPauseMs);
        ICorvelClient::PayloadStatus status;
        if (!step(L"GetPayloadStatus(s)", L"GetPayloadStatus",
                  [&](ICorvelClient &c) { return c.CorvelClient_GetPayloadStatus(status); }))
            return false;
        // States up to 5 end the wait with their text, 7 ends it with success, and other values
        // lead to the next poll.
        if (status.state <= 5) {
            setError(kPayloadStateErrors[status.state]);
            return false;
        }
        const bool done = status.state == 7;
        if (progress) {
            // A total of zero would divide by zero; the fraction is then reported as 1.
            const double fraction = !done && status.total != 0 ? double(status.processed) / status.total : 1.0;
            // The bytes already sent, and with verify those read back, count as finished work. For
            // 1000 bytes with verify and 50 of 200 processed this is 250 + 2000 = 2250, while the
            // total stays 1000, so a receiver must expect done to exceed total.
            record.done = static_cast<std::uint64_t>(size * fraction + size * (verify ? 2 : 1));
            mManager->CancelTimer();
            progress->WriteProgress(record);
        }
        if (done)
            return true;
    }
    setError(L"Golf Payload timeout");
    return false;
}

bool CorvelUSBConnection::GetTime(int &seconds) const
{
    Frame frame(this, "GetTime");
    _platform_time time;
    const bool ok = step(L"GetTime(&platformtime)", L"GetTime",
                         [&](ICorvelClient &c) { return c.CorvelClient_GetTime(&time); });
    // On failure the caller's value is left untouched.
    if (ok) // 32-bit arithmetic, as the watch counts
        seconds = static_cast<int>(static_cast<unsigned>(time.sechi) * 0x7FFFFFFFu + static_cast<unsigned>(time.seclo));
    return frame.finish(ok);
}

bool CorvelUSBConnection::SetTime(int seconds)
{
    Frame frame(this, "SetTime");
    _platform_time time;
    // Splits by the same base that GetTime multiplies with: 1000 becomes low 1000, high 0, and
    // 0x7FFFFFFF becomes low 0, high 1.
    time.seclo = seconds % 0x7FFFFFFF;
    time.sechi = seconds / 0x7FFFFFFF;
    return frame.finish(step(L"SetTime(&platformtime)", L"SetTime",
                             [&](ICorvelClient &c) { return c.CorvelClient_SetTime(&time); }));
}

bool CorvelUSBConnection::Format()
{
    // Formatting is a single step that reports no progress until it returns, so it needs the
    // longer limit.
    Frame frame(this, "Format", kFormatLockMs);
    return frame.finish(step(L"FormatFilesystem()", L"FormatFileSystem",
                             [](ICorvelClient &c) { return c.CorvelClient_FormatFilesystem(); }));
}

bool CorvelUSBConnection::HardwareReset(std::string &status)
{
    Frame frame(this, "HardwareReset");
    char text[16] = {};
    // A failure here only leaves status unchanged; the result comes from the second command alone.
    if (step(L"ResetGSD(s)", L"ResetGSD", [&](ICorvelClient &c) { return c.CorvelClient_ResetGSD(text); }))
        status = text;
    return frame.finish(step(L"PrepreTransportMode()", L"HardwareReset",
                             [](ICorvelClient &c) { return c.CorvelClient_PrepreTransportMode(); }));
}

bool CorvelUSBConnection::Reboot()
{
    Frame frame(this, "Reboot");
    // The client is kept, so isConnected still returns true afterwards.
    return frame.finish(step(L"Reboot()", L"Reboot", [](ICorvelClient &c) { return c.CorvelClient_Reboot(); }));
}

bool CorvelUSBConnection::UpdateEphemeris(std::string &status)
{
    Frame frame(this, "UpdateEphemeris");
    char text[16] = {};
    const bool ok = step(L"UpdateEphemeris(s)", L"UpdateEphemeris",
                         [&](ICorvelClient &c) { return c.CorvelClient_UpdateEphemeris(text); });
    if (ok)
        status = text;
    return frame.finish(ok);
}

bool CorvelUSBConnection::GetEphemerisState(bool &notDecoded)
{
    Frame frame(this, "GetEphemerisState");
    // The open is only a test for the decoded file. Failing to open it is an answer and not an
    // error: notDecoded becomes true and the call succeeds.
    const bool opened = step(L"FileOpenForRead(FitnessFileInfo::DECODED_EPHEMERIS_ID)", L"",
                             [](ICorvelClient &c) { return c.CorvelClient_FileOpenForRead(kDecodedEphemerisFile); });
    notDecoded = !opened;
    if (!opened)
        return frame.finish(true);
    return frame.finish(step(L"FileClose(FitnessFileInfo::DECODED_EPHEMERIS_ID)", L"FileClose in GetEphemerisState",
                             [](ICorvelClient &c) { return c.CorvelClient_FileClose(kDecodedEphemerisFile); }));
}

bool CorvelUSBConnection::GetSettings(const SessionSettings &request, SessionSettings &answer)
{
    bool result = true;
    // GetTime takes the use lock itself, and the lock is not recursive.
    if (request.hasTime()) {
        int seconds = 0;
        result = GetTime(seconds);
        if (result)
            answer.setTime(seconds);
    }
    Frame frame(this, "GetSettings");
    if (request.hasBatteryInfo()) {
        ICorvelClient::BatteryState battery;
        result = step(L"ShowVoltageVbat(b)", L"ShowVoltageVbat",
                      [&](ICorvelClient &c) { return c.CorvelClient_ShowVoltageVbat(battery); });
        // With error 2 the answer carries no battery data although the step succeeded; other
        // nonzero values are passed on as the error flag.
        if (result && battery.error != 2)
            answer.setBatteryInfo(battery.percent, battery.charging != 0, battery.error != 0);
    }
    return frame.finish(result);
}

// Sends the request, then waits for notifications until the watch reports success or failure, the
// HID link fails or the waits are used up.
bool CorvelUSBConnection::ProdUI(int kind, WatchFile &file, int seconds)
{
    Frame frame(this, "ProdUI");
    _CvlUiProdMsg prod;
    prod.kind = static_cast<std::uint8_t>(kind);
    prod.fileId = file.mNumber;
    if (!step(L"SendUiProd(prod)", L"ProdUI", [&](ICorvelClient &c) { return c.CorvelClient_SendUiProd(prod); }))
        return frame.finish(false);

    // Recorded by hand, because the wait returns a code and not the bool that step expects.
    mErrorMutex.lock();
    mLastError.step = L"WaitForNotification";
    mErrorMutex.unlock();
    int secondsUsed = 0;
    for (;;) {
        _CvlUiProdNotify notify;
        // A missing client is given the code for a HID failure, so the branch below handles both.
        const int result = mClient ? mClient->CorvelClient_WaitForNotification(notify, unsigned(sProdWaitMs)) : 5;
        // A wait that ends without news still counts as progress, so the seconds parameter and not
        // the lock limit bounds the operation.
        mManager->StillUsingConnection();
        if (result == 4) {
            // Counts expired waits, each about sProdWaitMs long. With 30 the thirtieth one fails
            // the call; 0 and 1 both allow a single wait.
            if (++secondsUsed >= seconds) {
                setError(L"ProdUI TIMEOUT");
                return frame.finish(false);
            }
        } else if (result == 5) {
            setError(L"HID FAILURE");
            return frame.finish(false);
        } else if (result == 2) {
            // Stored before the state is looked at, so the caller gets the data of the latest
            // notification even when the watch reports failure.
            file.mData = QByteArray(reinterpret_cast<const char *>(notify.data), int(sizeof notify.data));
            const unsigned state = notify.state;
            if (state == 5) {
                setError(L"ProidUI FAILED");
                return frame.finish(false);
            }
            // Other states are intermediate, and the loop waits for the next notification.
            if (state == 4)
                return frame.finish(true);
        }
    }
}
