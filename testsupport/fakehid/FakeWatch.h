#pragma once

#include "FakeHidIdentity.h"
#include "TestWait.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace FakeHid {

using Report = std::vector<std::uint8_t>;

// A scriptable watch behind one fake HID device. It answers the Corvel protocol at report
// level: it checks every output report it is given, executes the command on its own small
// file system and identity, and queues the input reports that hid_read_timeout() returns.
// Every member is safe to call from several threads at once.
class FakeWatch
{
public:
    enum class WriteFailure { Timeout, Io, Unknown };

    struct Notification
    {
        // After the previous one (the first: after the prod reply). A notification that comes
        // before the client waits for it is not seen, so give the first one some delay.
        unsigned delayMs = 0;
        std::uint8_t state = 0;   // 4 completed, 5 failed, other values in progress
        std::array<std::uint8_t, 8> data{};
        std::uint16_t sequence = 0;
        std::uint32_t fileId = 0;
    };

    struct PayloadState
    {
        std::uint32_t state = 1;
        std::uint32_t processed = 0;
        std::uint32_t total = 0;
    };

    struct VolumeState
    {
        std::uint32_t external = 0;
        std::uint32_t internal = 0;
    };

    struct Clock
    {
        std::int32_t seclo = 0, sechi = 0, leapsecs = 0, timezone = 0, timedayl = 0;
    };

    explicit FakeWatch(const FakeHidIdentity &identity);

    const FakeHidIdentity &identity() const { return m_identity; }
    // 64 bytes for product ids 0x7474 and 0x7480, 256 for every other.
    unsigned reportLength() const { return m_reportLength; }

    // An input report as the watch frames it: 0x09, payload length + 2, sequence, command,
    // payload, zero fill to the report length.
    Report makeReport(std::uint8_t sequence, std::uint8_t command, const std::vector<std::uint8_t> &payload) const;
    static Report makeReport(unsigned reportLength, std::uint8_t sequence, std::uint8_t command,
                             const std::vector<std::uint8_t> &payload);

    // --- What the computer sent -------------------------------------------------------------
    // The log keeps the last reports only, so that a long transfer costs no growing memory.
    static constexpr std::size_t kWriteLogSize = 1024;
    std::vector<Report> writtenReports() const;          // the last reports the watch accepted, oldest first
    std::vector<std::uint8_t> writtenCommands() const;   // their command bytes, in order
    int commandCount(std::uint8_t command) const;         // every accepted report since the last clearRecord()
    int writeAttempts() const;                            // accepted, refused and failed writes
    int resendCount() const;                              // same report again with the same sequence
    std::vector<std::string> framingErrors() const;       // empty while every report was well formed
    void clearRecord();

    // --- Transport scripting ----------------------------------------------------------------
    // Queues an input report, delivered `delayMs` after now (in arrival order).
    void pushInput(const Report &report, unsigned delayMs = 0);
    // Waits, at most `bound`, until the reader has taken every queued input report (or the
    // device is unplugged); false when some is still queued.
    bool waitInputConsumed(std::chrono::milliseconds bound = std::chrono::milliseconds(TestSupport::waitBound())) const;
    // Input reports read since the device was plugged.
    int inputTaken() const;
    // Reads begun so far, whatever they returned: what a reader did, counted instead of timed.
    int readsBegun() const;
    void pushNotification(const Notification &notification);
    // The next `count` writes fail with -1 and an error text naming the kind.
    void failNextWrites(int count, WriteFailure kind);
    // Commands the watch does not know: their writes fail with -1 (the default for unused codes).
    void refuse(std::uint8_t command, bool refused = true);
    // Replies to `command` are queued `ms` after the write.
    void setReplyDelay(std::uint8_t command, unsigned ms);
    // The watch accepts `command` but never answers it.
    void setSilent(std::uint8_t command, bool silent = true);
    // Changes the reply to `command` before it is queued (may resize it to shorten the read).
    void setReplyEditor(std::uint8_t command, std::function<void(Report &reply)> editor);
    // The next command's first `count` writes (the original and its resends) are answered with
    // its reply carrying sequence + `sequenceDelta`; -1 is the late reply of the previous command.
    void injectWrongReplies(int count, int sequenceDelta = -1);
    // When `command` arrives its write succeeds, then the device is unplugged.
    void unplugOnCommand(std::uint8_t command);
    // Read and write errors from now on.
    void unplug();
    bool isUnplugged() const;
    // Benchmarks: no recording and no reply delays.
    void setZeroLatency(bool on);

    // --- Watch state ------------------------------------------------------------------------
    void putFile(std::uint32_t fileId, const std::vector<std::uint8_t> &content);
    bool hasFile(std::uint32_t fileId) const;
    std::vector<std::uint8_t> file(std::uint32_t fileId) const;
    std::vector<std::uint32_t> fileIds() const;
    // The CRC command reports this error word for the file (0: no error).
    void setCrcError(std::uint32_t fileId, std::uint32_t error);
    // The listing never reports its end (fresh made-up entries for ever).
    void setEndlessListing(bool endless);
    // Successive volume-status and payload-status replies; the last one repeats.
    void setVolumeStates(const std::vector<VolumeState> &states);
    void setPayloadStates(const std::vector<PayloadState> &states);
    // Notifications sent after the reply to each UI prod.
    void setProdNotifications(const std::vector<Notification> &notifications);
    std::vector<std::array<std::uint8_t, 19>> prods() const;
    std::vector<std::string> runTests() const;

    void setRecoveryMode(std::uint8_t mode);
    void setProductIdWord(std::uint32_t productId);
    void setHwRevision(std::uint8_t revision);
    void setSwVersion(const std::string &version);
    void setBleVersion(std::uint32_t version);
    void setBattery(std::uint32_t millivolts, std::uint8_t percent, std::uint8_t charging, std::uint8_t error);
    void setEphemerisStatus(const std::string &status);
    void setResetGsdStatus(const std::string &status);
    void setClock(const Clock &clock);
    Clock clock() const;
    int rebootCount() const;
    int transportModeCount() const;

    // --- Called by the hidapi functions of this library -------------------------------------
    void closed();
    int write(const unsigned char *data, size_t length, std::wstring &error);
    int read(unsigned char *data, size_t length, int timeoutMs, std::wstring &error);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Input
    {
        TimePoint due;
        Report report;
    };

    // Writes the report into `out`, reusing its storage.
    static void frame(Report &out, unsigned reportLength, std::uint8_t sequence, std::uint8_t command,
                      const std::vector<std::uint8_t> &payload);
    void record(const unsigned char *data, size_t length, std::uint8_t command);
    // A buffer of a report already read, or an empty one.
    Report spareReport();
    void checkFraming(const unsigned char *data, size_t length);
    std::optional<std::vector<std::uint8_t>> execute(std::uint8_t command, const unsigned char *payload,
                                                     unsigned declared);
    std::vector<std::uint8_t> fileReply(std::uint32_t word0, std::uint32_t fileId, std::uint32_t size,
                                        std::uint32_t status) const;
    std::vector<std::uint8_t> listEntry();
    bool knows(std::uint8_t command) const;
    std::uint8_t canonical(std::uint8_t command) const;
    void queue(Report report, unsigned delayMs);
    void queueNotifications(const std::vector<Notification> &notifications, unsigned startMs);

    const FakeHidIdentity m_identity;
    const unsigned m_reportLength;

    mutable std::mutex m_mutex;
    std::condition_variable m_inputReady;
    mutable std::condition_variable m_inputConsumed;
    std::deque<Input> m_input;
    int m_inputTaken = 0;
    int m_readsBegun = 0;
    bool m_unplugged = false;
    bool m_zeroLatency = false;

    struct Written
    {
        Report report;
        std::uint8_t command;
    };
    // A ring once full: m_writtenNext is the oldest entry, the next to be overwritten.
    std::vector<Written> m_written;
    std::size_t m_writtenNext = 0;
    std::array<int, 256> m_commandCounts {};
    std::vector<Report> m_spareReports;
    std::vector<std::string> m_framingErrors;
    int m_writeAttempts = 0;
    int m_resends = 0;
    Report m_lastWrite;
    Report m_lastReply;
    bool m_lastHadReply = false;

    int m_failWrites = 0;
    WriteFailure m_failKind = WriteFailure::Timeout;
    std::set<std::uint8_t> m_refused;
    std::set<std::uint8_t> m_silent;
    std::optional<std::uint8_t> m_unplugOn;
    std::map<std::uint8_t, unsigned> m_delays;
    std::map<std::uint8_t, std::function<void(Report &)>> m_editors;
    int m_wrongReplies = 0;
    int m_wrongDelta = -1;

    std::map<std::uint32_t, std::vector<std::uint8_t>> m_files;
    std::map<std::uint32_t, std::uint32_t> m_crcErrors;
    std::optional<std::uint32_t> m_writeFile;
    std::optional<std::uint32_t> m_readFile;
    std::size_t m_readPos = 0;
    std::optional<std::uint32_t> m_listCursor;   // next id to list from
    bool m_listEnded = true;
    bool m_endlessListing = false;
    std::uint32_t m_endlessNext = 0;
    std::vector<VolumeState> m_volumeStates{VolumeState{}};
    std::size_t m_volumeIndex = 0;
    std::vector<PayloadState> m_payloadStates{PayloadState{}};
    std::size_t m_payloadIndex = 0;
    std::vector<Notification> m_prodNotifications;
    std::vector<std::array<std::uint8_t, 19>> m_prods;
    std::vector<std::string> m_runTests;

    std::uint8_t m_recoveryMode = 0;
    std::uint32_t m_productIdWord;
    std::uint8_t m_hwRevision = 1;
    std::string m_swVersion = "1.0.0";
    std::uint32_t m_bleVersion = 1;
    std::uint32_t m_millivolts = 4000;
    std::uint8_t m_percent = 80;
    std::uint8_t m_charging = 0;
    std::uint8_t m_batteryError = 0;
    std::string m_ephemerisStatus = "OK";
    std::string m_resetGsdStatus = "OK";
    Clock m_clock;
    int m_reboots = 0;
    int m_transportModes = 0;
};

} // namespace FakeHid
