/*
 * Plays a watch out of a folder on disk: a file id becomes a file name, bytes travel through the
 * streams kept per id in mFiles, and "devinfo" supplies identity and behaviour once, at
 * construction. An id must have an entry in mFiles before it can be opened for reading or deleted;
 * listing and creating files make such entries. Calls mostly return 1 for success and 0 for
 * failure. For REST, the caller writes the request file, and the timed wait then reads it, asks
 * SimulatedRest for the reply and writes the response file through the same file calls a session
 * uses.
 */
#include "CorvelTestClient.h"

#include "FitnessFileInfo.h"
#include "Logger.h"
#include "SimulatedRest_p.h"
#include "StringUtils.h"

#include <QFile>
#include <QString>

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <chrono>
#include <filesystem>
#include <thread>
#include <iterator>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned int firmwarePackageId = 0x000000f0;
constexpr unsigned int golfPayloadId = 0x00b00005;
constexpr unsigned char fileCrcCommand = 52;
constexpr size_t swVersionLength = 50;
constexpr unsigned int restRequestId = 0x00890000;
constexpr unsigned int restResponseId = 0x00890001;
constexpr unsigned int maxChunk = 255; // the one-byte length of a read or an append
constexpr int notificationArrived = 2;
constexpr std::uint8_t prodCompleted = 4;

// Turns the byte order round: 0x11223344 becomes 0x44332211. Applied twice it gives the value
// back, so readDevInfo and writeDevInfo can both use it and "productId" survives a rewrite
// unchanged.
unsigned int reverseBytes(unsigned int value)
{
    return ((value & 0xff) << 24) | ((value & 0xff00) << 8) | ((value >> 8) & 0xff00) | (value >> 24);
}

// The loose test: names shorter than two characters simply compare unequal. CorvelClient_DirList
// uses it to decide what deserves a warning, and CorvelClient_FormatFilesystem to decide what
// belongs to the watch at all, which keeps "devinfo" out of both.
bool isWatchFileName(const std::string &name) { return name.compare(0, 2, "0x") == 0; }

// "0x" and eight lower-case hex digits: the one name that getWatchFile gives a file id.
bool isFileIdText(const std::string &name)
{
    // The prefix is tested before the digits, and upper-case digits fail: "0x00A60001" is refused,
    // because getWatchFile would look for "0x00a60001" and miss that file where names are
    // case-sensitive.
    return name.size() == 10 && isWatchFileName(name)
        && std::all_of(name.begin() + 2, name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Other is something that exists but is neither a link nor a regular file, such as a directory.
enum class EntryKind { Missing, Regular, Link, Other };

// A link is never followed: its target may lie anywhere, outside the watch's folder too.
EntryKind entryKind(const std::string &path)
{
    std::error_code error;
    // symlink_status describes the link itself, where status would describe its target and make a
    // link to a regular file look Regular. The error_code form does not throw; a query that fails
    // gives a status that does not count as existing, so it ends as Missing.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status))
        return EntryKind::Link;
    if (fs::is_regular_file(status))
        return EntryKind::Regular;
    return fs::exists(status) ? EntryKind::Other : EntryKind::Missing;
}

// Meant for kinds a caller has already refused. Everything but Link gets the second text,
// including an entry that vanished between the listing and the check.
const char *kindText(EntryKind kind) { return kind == EntryKind::Link ? "a symbolic link" : "not a regular file"; }

void warn(const char *category, const char *what, const std::string &path, const char *why)
{
    // One arg call fills in all three places, so a "%3" inside a file name stays plain text.
    Logger::LogWarning(category,
        QStringLiteral("%1 %2: %3").arg(QLatin1String(what), QFile::decodeName(QByteArray::fromStdString(path)), QLatin1String(why)));
}

// Whether the watch file at `path` is a regular file or absent; anything else is refused
// with a line.
bool mayUse(const char *category, const std::string &path)
{
    // Missing has to pass, or CorvelClient_FileCreate could not make a new file. Opening or
    // removing a missing file then fails by itself.
    const EntryKind kind = entryKind(path);
    if (kind == EntryKind::Regular || kind == EntryKind::Missing)
        return true;
    warn(category, "Refused", path, kindText(kind));
    return false;
}

// The whole file, or nothing when it cannot be opened.
bool readWholeFile(const std::string &path, std::string &contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    // An empty file is a success with empty contents, distinct from the false for a file that does
    // not open.
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// An error and an empty file both give 0. CorvelClient_DirList and CorvelClient_FileStat treat the
// two alike, as nothing to fetch.
unsigned int sizeOf(const std::string &path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<unsigned int>(size);
}

} // namespace

CorvelTestClient::CorvelTestClient(const std::string &muid, const std::string &folder)
    : mMUID(muid)
    , mFolder(folder)
{
    readDevInfo();
    const time_t now = std::time(nullptr);
    // The clock is split on 0x7FFFFFFF so that each part fits an int: the time is sechi *
    // 0x7FFFFFFF + seclo. A count of 2147483650 seconds would give sechi 1 and seclo 3.
    mTime.seclo = static_cast<int>(now % 0x7FFFFFFF);
    mTime.sechi = static_cast<int>(now / 0x7FFFFFFF);
    // These two ids are registered up front, so they can be opened for reading without a listing
    // first, even if their files appear later.
    getFileInfo(0x00f20000, true); // preferences
    getFileInfo(0x00850000, true); // settings
}

CorvelTestClient::~CorvelTestClient() = default;

std::string CorvelTestClient::folderEntry(const char *name) const { return mFolder + "/" + name; }

// With no readable "devinfo", or one that does not parse, the defaults in the class stay. Once it
// parses, a member missing from it does not keep its default in the class: operator[] gives null,
// which reads as 0 or an empty string. So without the file mRecoveryMode is 1, while {"swVer":
// "1.3.251"} makes it 0. Members read through get name their fallback here.
void CorvelTestClient::readDevInfo()
{
    std::string text;
    if (!readWholeFile(folderEntry("devinfo"), text))
        return;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return;
    mHwRevision = root["hwRev"].asUInt();
    mSwVersion = root["swVer"].asString();
    mProductId = reverseBytes(root["productId"].asUInt());
    mRecoveryMode = root["recoveryMode"].asUInt();
    mBLEVersion = root["bluetoothVer"].asUInt();
    mBatteryPercent = root.get("batteryPercent", 100).asUInt();
    mFailToConnect = root.get("failToConnect", false).asBool();
    mRestStatus = root.get("RESTResponse", 200).asInt();
    mReadDelayMs = root.get("readDelayMs", 0).asUInt();
}

void CorvelTestClient::writeDevInfo() const
{
    std::ofstream out(folderEntry("devinfo"), std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return;
    Json::Value root(Json::objectValue);
    root["hwRev"] = Json::UInt(mHwRevision);
    root["swVer"] = mSwVersion;
    root["productId"] = Json::UInt(reverseBytes(mProductId));
    // Written as 0 whatever mRecoveryMode holds: the caller is a reboot that installs firmware,
    // and the next client made for this folder reports mode 0. This client goes on reporting the
    // mode it read.
    root["recoveryMode"] = Json::UInt(0);
    root["bluetoothVer"] = Json::UInt(mBLEVersion);
    root["batteryPercent"] = Json::UInt(mBatteryPercent);
    // Stored as a number; asBool in readDevInfo takes 1 and 0 as well as true and false.
    root["failToConnect"] = Json::UInt(mFailToConnect ? 1 : 0);
    root["RESTResponse"] = Json::Int(mRestStatus);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "\t";
    out << Json::writeString(writer, root);
}

// Gives the path for an id, so 0x00a60001 becomes "0x00a60001" in the watch's folder. Lower-casing
// keeps the result in the one form isFileIdText accepts, so a file created here is also listed.
std::string CorvelTestClient::getWatchFile(unsigned int id) const
{
    std::string name = Util::numToStr(id, 16, 8);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return mFolder + "/" + name;
}

// Without `create` an unknown id gives null, and that is how the file calls refuse it. The methods
// here do not remove entries, not even when the file is deleted, and each FileInfo sits behind its
// own unique_ptr, so a returned pointer stays good while the client lives.
CorvelTestClient::FileInfo *CorvelTestClient::getFileInfo(unsigned int id, bool create)
{
    auto known = mFiles.find(id);
    if (known != mFiles.end())
        return known->second.get();
    if (!create)
        return nullptr;
    return mFiles.emplace(id, std::make_unique<FileInfo>()).first->second.get();
}

unsigned CorvelTestClient::getMaxReadLen() const { return 0xFFFFFFFF; }

unsigned CorvelTestClient::getMaxAppendLen() const { return 0xFFFFFFFF; }

hid_device *CorvelTestClient::CorvelClient_GetHidHandle() const { return nullptr; }

int CorvelTestClient::CorvelClient_TryCmdSupported(unsigned char command) { return command != fileCrcCommand; }

int CorvelTestClient::CorvelClient_FileCheck() { return 1; }

// Appends to `list` without clearing it and ignores both selectors. Each file listed also gets its
// entry in mFiles, and without that CorvelClient_FileOpenForRead would refuse the id. A folder
// that cannot be opened returns 0 and leaves `list` as it was.
int CorvelTestClient::CorvelClient_DirList(unsigned, unsigned, std::vector<_CorvelClient_stat> &list)
{
    std::error_code error;
    fs::directory_iterator entries(mFolder, error);
    if (error)
        return 0;
    for (const fs::directory_entry &entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!isWatchFileName(name))
            continue;
        // One odd entry must not spoil the listing of the others, nor be read as a file that
        // the session then fails to fetch.
        const std::string path = entry.path().string();
        const EntryKind kind = entryKind(path);
        const char *odd = nullptr;
        unsigned int size = 0;
        // The order matters: the size is asked for only once the entry is known to be a regular
        // file, because file_size follows links.
        if (!isFileIdText(name))
            odd = "not a file id of \"0x\" and eight lower-case hex digits";
        else if (kind != EntryKind::Regular)
            odd = kindText(kind);
        else if ((size = sizeOf(path)) == 0)
            odd = "an empty file";
        if (odd) {
            warn("CorvelTestClient::CorvelClient_DirList", "Passed over", path, odd);
            continue;
        }
        _CorvelClient_stat stat;
        stat.word0 = 0;
        // The name has passed isFileIdText, so its eight digits fit 32 bits and getWatchFile turns
        // the id back into this same name.
        stat.fileId = Util::strToNum<unsigned int>(name, 16);
        stat.size = size;
        list.push_back(stat);
        getFileInfo(stat.fileId, true);
    }
    return 1;
}

// The size is ignored. A temporary stream first creates or empties the file, then the lasting
// writer opens it for appending. mayUse has to come before both, since opening a link would empty
// its target.
int CorvelTestClient::CorvelClient_FileCreate(unsigned fileId, unsigned)
{
    if (fileId == firmwarePackageId)
        mFirmwarePending = true;
    const std::string path = getWatchFile(fileId);
    if (!mayUse("CorvelTestClient::CorvelClient_FileCreate", path)
        || !std::ofstream(path, std::ios::binary | std::ios::trunc).is_open())
        return 0;
    FileInfo *info = getFileInfo(fileId, true);
    // A writer left open by an earlier create is closed first, because open fails on a stream that
    // is already open.
    if (info->writer.is_open())
        info->writer.close();
    info->writer.clear();
    info->writer.open(path, std::ios::binary | std::ios::app);
    return info->writer.is_open() && info->writer.good();
}

// Works only between CorvelClient_FileCreate and CorvelClient_FileClose, as the former opens the
// writer. Bytes may sit in the stream's buffer until the close.
int CorvelTestClient::CorvelClient_FileAppend(unsigned fileId, const unsigned char *data, unsigned char length)
{
    FileInfo *info = getFileInfo(fileId, false);
    if (!info || !info->writer.is_open())
        return 0;
    info->writer.write(reinterpret_cast<const char *>(data), length);
    return info->writer.good();
}

// Closes whichever streams are open and succeeds even if none is; only an id without an entry
// gives 0. That lets reboot and format call it for each known file.
int CorvelTestClient::CorvelClient_FileClose(unsigned fileId)
{
    FileInfo *info = getFileInfo(fileId, false);
    if (!info)
        return 0;
    if (info->writer.is_open()) {
        info->writer.close();
        // A written golf payload starts its processing.
        if (fileId == golfPayloadId) {
            // Restarts the sequence in CorvelClient_GetPayloadStatus: the next poll reports 6 and
            // the one after it 7. Closing a mere reader does not get here.
            mPayloadStatus = 6;
            mPayloadPolls = 0;
        }
    }
    if (info->reader.is_open())
        info->reader.close();
    return 1;
}

// Needs no entry in mFiles. A missing, empty or non-regular file returns 0, yet the struct is
// filled in with size 0, which the REST wait relies on.
int CorvelTestClient::CorvelClient_FileStat(unsigned fileId, _CorvelClient_stat *stat)
{
    if (!stat)
        return 0;
    stat->word0 = 0;
    stat->fileId = fileId;
    const std::string path = getWatchFile(fileId);
    stat->size = entryKind(path) == EntryKind::Regular ? sizeOf(path) : 0;
    return stat->size != 0;
}

// The checksum is a fixed 0 and the file is not looked at.
int CorvelTestClient::CorvelClient_FileCrc(unsigned, _CvlFileCrcResponse *response)
{
    if (response)
        response->crc = 0;
    return 1;
}

// Reading starts at the first byte each time, since a reader still open is closed and reopened. An
// unknown id fails at once, before the delay.
int CorvelTestClient::CorvelClient_FileOpenForRead(unsigned fileId)
{
    FileInfo *info = getFileInfo(fileId, false);
    if (!info)
        return 0;
    if (info->reader.is_open())
        info->reader.close();
    info->reader.clear();
    // A slow link: the watch takes its time before each file's bytes start to come.
    if (mReadDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(mReadDelayMs));
    const std::string path = getWatchFile(fileId);
    // Checked after the wait, right before the open, so a change made to the folder meanwhile is
    // seen.
    if (!mayUse("CorvelTestClient::CorvelClient_FileOpenForRead", path))
        return 0;
    info->reader.open(path, std::ios::binary);
    return info->reader.is_open();
}

// The end of the file is not a failure: the call still returns 1 and `count` is 0. A 300-byte file
// read with length 255 gives 255, then 45, then 0, so callers must look at the count.
int CorvelTestClient::CorvelClient_FileRead(unsigned fileId, unsigned char *dst, unsigned char length, unsigned *count)
{
    FileInfo *info = getFileInfo(fileId, false);
    if (!info || !info->reader.is_open())
        return 0;
    info->reader.read(reinterpret_cast<char *>(dst), length);
    if (count)
        *count = static_cast<unsigned>(info->reader.gcount());
    return 1;
}

// Refuses while either stream is open, so CorvelClient_FileClose has to come first. A file that is
// already gone also returns 0. The id keeps its entry and can be created again.
int CorvelTestClient::CorvelClient_FileDelete(unsigned fileId)
{
    FileInfo *info = getFileInfo(fileId, false);
    if (!info || info->reader.is_open() || info->writer.is_open())
        return 0;
    const std::string path = getWatchFile(fileId);
    if (!mayUse("CorvelTestClient::CorvelClient_FileDelete", path))
        return 0;
    std::error_code error;
    return fs::remove(path, error);
}

int CorvelTestClient::CorvelClient_FormatFilesystem()
{
    // First the known files, whose streams must be closed before they can go. Their results are
    // ignored because the sweep below meets whatever is left, along with files that were never
    // listed. Both calls look ids up without creating entries, so the map does not change under
    // this loop.
    for (const auto &file : mFiles) {
        CorvelClient_FileClose(file.first);
        CorvelClient_FileDelete(file.first);
    }
    std::error_code error;
    fs::directory_iterator entries(mFolder, error);
    if (error)
        return 0;
    // Turns false only when a removal fails. Links and directories that are passed over stay in
    // the folder and do not spoil the result.
    bool allRemoved = true;
    for (const fs::directory_entry &entry : entries) {
        if (!isWatchFileName(entry.path().filename().string()))
            continue;
        const EntryKind kind = entryKind(entry.path().string());
        if (kind != EntryKind::Regular) {
            warn("CorvelTestClient::CorvelClient_FormatFilesystem", "Passed over", entry.path().string(), kindText(kind));
            continue;
        }
        std::error_code removeError;
        if (!fs::remove(entry.path(), removeError))
            allRemoved = false;
    }
    return allRemoved;
}

int CorvelTestClient::CorvelClient_PrepreTransportMode() { return 1; }

int CorvelTestClient::CorvelClient_Reboot()
{
    // Closing comes first: the firmware package may still have its writer open, and
    // CorvelClient_FileDelete refuses such a file.
    for (const auto &file : mFiles)
        CorvelClient_FileClose(file.first);
    // A firmware package written since the last reboot "installs": the next client made for
    // this folder sees the new version.
    if (mFirmwarePending) {
        // The version changes in this client too, so CorvelClient_GetSwVersion reports it at once.
        mSwVersion = "9.9.9";
        writeDevInfo();
        CorvelClient_FileDelete(firmwarePackageId);
        mFirmwarePending = false;
    }
    // The empty "REBOOT" file marks that a reboot ran, and the result is whether it could be made.
    return std::ofstream(folderEntry("REBOOT"), std::ios::binary | std::ios::trunc).is_open();
}

// The clock stands still: it gives the time taken at construction or the last one set.
int CorvelTestClient::CorvelClient_GetTime(_platform_time *time)
{
    if (!time)
        return 0;
    *time = mTime;
    return 1;
}

int CorvelTestClient::CorvelClient_SetTime(const _platform_time *time)
{
    if (!time)
        return 0;
    mTime = *time;
    return 1;
}

int CorvelTestClient::CorvelClient_FileMount() { return 1; }

int CorvelTestClient::CorvelClient_UpdateEphemeris(char *) { return 1; }

// The first poll reports the current status with 1 as its last member; the second and later ones
// report { 7, 1, 0 }, as mPayloadPolls stays at 1. After a payload is written the polls give { 6,
// 1, 1 }, then { 7, 1, 0 }. Before that the first gives { 2, 1, 1 }.
int CorvelTestClient::CorvelClient_GetPayloadStatus(PayloadStatus &status)
{
    if (mPayloadPolls == 1) {
        mPayloadStatus = 7;
        status = { 7, 1, 0 };
        return 1;
    }
    ++mPayloadPolls;
    status = { mPayloadStatus, mPayloadPolls, 1 };
    return 1;
}

int CorvelTestClient::CorvelClient_ResetGSD(char *) { return 1; }

int CorvelTestClient::CorvelClient_GetHwRevision(unsigned &revision)
{
    revision = mHwRevision;
    return 1;
}

int CorvelTestClient::CorvelClient_GetProductId(unsigned &productId)
{
    productId = mProductId;
    return 1;
}

// The buffer must hold 51 bytes: up to 50 of the version, the rest being cut off, and the
// terminator.
int CorvelTestClient::CorvelClient_GetSwVersion(char *version)
{
    if (!version)
        return 0;
    const size_t length = std::min(mSwVersion.size(), swVersionLength);
    std::memcpy(version, mSwVersion.data(), length);
    version[length] = '\0';
    return 1;
}

// No "volumeStatus" file means 0 for both. Otherwise the external value is read from behind the
// first space; without a space the text stays whole and both values come from the same number, so
// "3" gives 3 and 3.
int CorvelTestClient::CorvelClient_GetFileVolumeStatus(unsigned &internalStatus, unsigned &externalStatus)
{
    std::string text;
    if (!readWholeFile(folderEntry("volumeStatus"), text)) {
        internalStatus = 0;
        externalStatus = 0;
        return 1;
    }
    internalStatus = Util::strToNum<unsigned int>(text, 10);
    const size_t space = text.find(' ');
    if (space != std::string::npos)
        text.erase(0, space + 1);
    externalStatus = Util::strToNum<unsigned int>(text, 10);
    return 1;
}

int CorvelTestClient::CorvelClient_GetRecoverMode(unsigned &mode)
{
    mode = mRecoveryMode;
    return 1;
}

int CorvelTestClient::CorvelClient_ShowVoltageVbat(BatteryState &state)
{
    state.millivolts = 100;
    state.percent = static_cast<unsigned char>(mBatteryPercent);
    // Any level but 100 counts as charging: 80 gives 1 and 100 gives 0.
    state.charging = mBatteryPercent != 100 ? 1 : 0;
    state.error = 0;
    return 1;
}

int CorvelTestClient::CorvelClient_ShowBluetoothVersion(unsigned &version)
{
    version = mBLEVersion;
    return 1;
}

int CorvelTestClient::CorvelClient_RunTest(const char *text)
{
    // "ProcPld" processes the golf payload; the simulation just takes the file away.
    if (text && std::strcmp(text, "ProcPld") == 0)
        CorvelClient_FileDelete(golfPayloadId);
    return 1;
}

int CorvelTestClient::CorvelClient_SendUiProd(_CvlUiProdMsg &) { return 1; }

// Returns at once and leaves the notification untouched; the REST exchange happens in the timed
// overload.
int CorvelTestClient::CorvelClient_WaitForNotification(_CvlUiProdNotify &) { return 1; }

// The prod that precedes this wait names the request file; the answer is ready at once.
int CorvelTestClient::CorvelClient_WaitForNotification(_CvlUiProdNotify &notify, unsigned)
{
    // The result needs no check: on failure the size is 0, and the empty request is still answered
    // with a bare status.
    _CorvelClient_stat stat;
    CorvelClient_FileStat(restRequestId, &stat);
    std::vector<unsigned char> request(stat.size, 0);
    if (CorvelClient_FileOpenForRead(restRequestId)) {
        size_t done = 0;
        unsigned count = 0;
        while (done < request.size()) {
            // The minimum is taken before the cast, because 256 cast to one byte would be 0. A
            // 600-byte request is read as 255, 255 and 90. A count of 0 ends the loop if the file
            // has become shorter than its stat said.
            const auto length = static_cast<unsigned char>(std::min<size_t>(maxChunk, request.size() - done));
            if (!CorvelClient_FileRead(restRequestId, request.data() + done, length, &count) || count == 0)
                break;
            done += count;
        }
    }
    CorvelClient_FileClose(restRequestId);

    const std::string reply = SimulatedRest::answer(request.data(), request.size(), mRestStatus, mFolder);
    // Creating the file anew empties the last response, so a shorter reply leaves no old tail
    // behind.
    CorvelClient_FileCreate(restResponseId, 0);
    const auto *bytes = reinterpret_cast<const unsigned char *>(reply.data());
    for (size_t at = 0; at < reply.size(); at += maxChunk)
        CorvelClient_FileAppend(restResponseId, bytes + at, static_cast<unsigned char>(std::min<size_t>(maxChunk, reply.size() - at)));
    CorvelClient_FileClose(restResponseId);

    // Set after the response file is closed, so its bytes have left the stream's buffer when the
    // caller goes to read it.
    notify.state = prodCompleted;
    return notificationArrived;
}

int CorvelTestClient::CorvelClient_EnabledExternalLogging(bool) { return 1; }

const char *CorvelTestClient::CorvelClient_GetLoggingBuffer() { return nullptr; }
