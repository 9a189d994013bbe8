/*
 * Simulates a watch at the level of single HID reports, so client code can be tested without
 * hardware. write() filters a report through the scripted failures and the command check, notes
 * framing errors, runs the command in execute() and puts the framed answer into m_input, which
 * read() drains in order of due time. An exact repeat of the last executed report is answered from
 * m_lastReply without running again. One mutex guards the changing state; private helpers such as
 * execute(), queue() and record() do not lock and expect the caller to hold it. Two condition
 * variables link the threads: m_inputReady wakes readers, m_inputConsumed wakes
 * waitInputConsumed().
 */
#include "FakeWatch.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace FakeHid {
namespace {

std::uint32_t get32(const unsigned char *p)
{
    // Most significant byte first: 00 10 00 05 gives 0x00100005. The casts come before the shifts
    // because a plain byte would be promoted to int, and a shift by 24 could then reach its sign
    // bit.
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Builds a payload of big-endian words, four bytes for each value, so three values give 12 bytes.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : values)
        put32(out, v);
    return out;
}

std::vector<std::uint8_t> text(const std::string &s)
{
    std::vector<std::uint8_t> out(s.begin(), s.end());
    // The zero ends the string for the client and counts as payload: "OK" becomes three bytes,
    // which frame() announces with a length byte of 5.
    out.push_back(0);
    return out;
}

// Declared payload lengths of the commands whose reports carry a fixed payload.
int expectedDeclared(std::uint8_t command)
{
    // The codes are canonical ones, so 232 to 238 must be mapped to 54 to 60 before the call. The
    // numbers are bytes: 4 is one word, 20 is five words, as command 21 reads them for the clock.
    switch (command) {
    case 2: case 3: case 5: case 6: case 12: case 16: case 22: case 28: case 47: case 49: case 52:
        return 4;
    case 7: case 8: case 17: case 48:
        return 8;
    case 36:
        return 12;
    case 20: case 21: case 56:
        return 20;
    case 61:
        return 19;
    case 4:
        return -1; // file id and data
    default:
        return 0;
    }
}

std::string describe(std::uint8_t command, const std::string &what)
{
    return "command " + std::to_string(command) + ": " + what;
}

const wchar_t *failureText(FakeWatch::WriteFailure kind)
{
    switch (kind) {
    case FakeWatch::WriteFailure::Timeout:
        return L"LIBUSB_ERROR_TIMEOUT";
    case FakeWatch::WriteFailure::Io:
        return L"LIBUSB_ERROR_IO";
    case FakeWatch::WriteFailure::Unknown:
        break;
    }
    return L"unspecified failure";
}

} // namespace

// The report length is fixed here from the identity's product id. m_productIdWord only starts with
// the same value; changing it later alters the answer to command 32, not the report size.
FakeWatch::FakeWatch(const FakeHidIdentity &identity)
    : m_identity(identity)
    , m_reportLength(identity.productId == 0x7474 || identity.productId == 0x7480 ? 64 : 256)
    , m_productIdWord(identity.productId)
{
}

Report FakeWatch::makeReport(std::uint8_t sequence, std::uint8_t command, const std::vector<std::uint8_t> &payload) const
{
    return makeReport(m_reportLength, sequence, command, payload);
}

Report FakeWatch::makeReport(unsigned reportLength, std::uint8_t sequence, std::uint8_t command,
                             const std::vector<std::uint8_t> &payload)
{
    Report report;
    frame(report, reportLength, sequence, command, payload);
    return report;
}

void FakeWatch::frame(Report &out, unsigned reportLength, std::uint8_t sequence, std::uint8_t command,
                      const std::vector<std::uint8_t> &payload)
{
    out.assign(reportLength, 0);
    out[0] = 0x09;
    // The length byte counts the sequence and command bytes too, so a 20-byte payload is announced
    // as 22.
    out[1] = std::uint8_t(payload.size() + 2);
    out[2] = sequence;
    out[3] = command;
    // Four bytes go to the header, which leaves room for 252 payload bytes in a 256-byte report
    // and 60 in a 64-byte one; bytes beyond that are cut.
    std::copy_n(payload.begin(), std::min<size_t>(payload.size(), reportLength - 4), out.begin() + 4);
}

std::vector<Report> FakeWatch::writtenReports() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Report> reports;
    reports.reserve(m_written.size());
    // Until the log is full m_writtenNext is 0 and this is plain order. Once full, with
    // m_writtenNext at 3, it visits 3 to 1023 and then 0 to 2. An empty log never reaches the
    // modulo.
    for (size_t i = 0; i < m_written.size(); ++i)
        reports.push_back(m_written[(m_writtenNext + i) % m_written.size()].report);
    return reports;
}

std::vector<std::uint8_t> FakeWatch::writtenCommands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint8_t> commands;
    commands.reserve(m_written.size());
    for (size_t i = 0; i < m_written.size(); ++i)
        commands.push_back(m_written[(m_writtenNext + i) % m_written.size()].command);
    return commands;
}

int FakeWatch::commandCount(std::uint8_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commandCounts[command];
}

void FakeWatch::record(const unsigned char *data, size_t length, std::uint8_t command)
{
    // Counted apart from the ring, so the count stays right after old entries are overwritten. The
    // index is the code as sent: 232 and 54 are counted separately.
    ++m_commandCounts[command];
    if (m_written.size() < kWriteLogSize) {
        m_written.push_back({ Report(data, data + length), command });
        return;
    }
    Written &oldest = m_written[m_writtenNext];
    oldest.report.assign(data, data + length);
    oldest.command = command;
    m_writtenNext = (m_writtenNext + 1) % kWriteLogSize;
}

// Hands out storage that read() put aside, to spare an allocation for each reply. The buffer still
// holds old bytes, so the caller has to assign its content.
Report FakeWatch::spareReport()
{
    if (m_spareReports.empty())
        return {};
    Report report = std::move(m_spareReports.back());
    m_spareReports.pop_back();
    return report;
}

int FakeWatch::writeAttempts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeAttempts;
}

int FakeWatch::resendCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resends;
}

std::vector<std::string> FakeWatch::framingErrors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_framingErrors;
}

void FakeWatch::clearRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written.clear();
    // With the log empty again, new entries are appended from index 0, so the oldest-first walk
    // must start there as well. m_lastWrite is kept: repeating the report sent before the clear
    // still counts as a resend.
    m_writtenNext = 0;
    m_commandCounts.fill(0);
    m_framingErrors.clear();
    m_writeAttempts = 0;
    m_resends = 0;
}

// The delay given here is used as it is, even with zero latency on, which affects only reply and
// notification delays.
void FakeWatch::pushInput(const Report &report, unsigned delayMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queue(report, delayMs);
    }
    m_inputReady.notify_all();
}

void FakeWatch::pushNotification(const Notification &notification)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        queueNotifications({notification}, 0);
    }
    m_inputReady.notify_all();
}

// Sets the count and does not add to an earlier one. A write failed this way is neither logged nor
// remembered as the last write, so sending a new report again afterwards runs it as a first
// attempt.
void FakeWatch::failNextWrites(int count, WriteFailure kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failWrites = count;
    m_failKind = kind;
}

// Matches the code as sent, so refusing 54 leaves 232 alone. Lifting a refusal only removes this
// entry; codes that knows() rejects by itself stay unknown.
void FakeWatch::refuse(std::uint8_t command, bool refused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (refused)
        m_refused.insert(command);
    else
        m_refused.erase(command);
}

void FakeWatch::setReplyDelay(std::uint8_t command, unsigned ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delays[command] = ms;
}

// A silent command is still executed and logged; only its reply is held back. Notifications for
// command 61 are then not sent either.
void FakeWatch::setSilent(std::uint8_t command, bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (silent)
        m_silent.insert(command);
    else
        m_silent.erase(command);
}

// The editor runs inside write() with m_mutex held, so it must not call members of this watch that
// lock, or it would deadlock. It runs once per executed command, and resends get the edited reply
// again. An empty function leaves the reply as it is.
void FakeWatch::setReplyEditor(std::uint8_t command, std::function<void(Report &)> editor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_editors[command] = std::move(editor);
}

// The count goes down only when a reply is really queued, so silent commands do not use it up.
void FakeWatch::injectWrongReplies(int count, int sequenceDelta)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wrongReplies = count;
    m_wrongDelta = sequenceDelta;
}

void FakeWatch::unplugOnCommand(std::uint8_t command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unplugOn = command;
}

void FakeWatch::unplug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // No method sets this back to false. Reports still queued are not delivered, because read()
    // tests the flag first. Both condition variables are notified so that blocked readers and
    // waitInputConsumed() notice at once.
    m_unplugged = true;
    m_inputReady.notify_all();
    m_inputConsumed.notify_all();
}

bool FakeWatch::isUnplugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unplugged;
}

// Skips record(), so writtenReports(), writtenCommands() and commandCount() do not grow; framing
// checks, write attempts and resends are still counted.
void FakeWatch::setZeroLatency(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_zeroLatency = on;
}

void FakeWatch::putFile(std::uint32_t fileId, const std::vector<std::uint8_t> &content)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files[fileId] = content;
}

bool FakeWatch::hasFile(std::uint32_t fileId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_files.count(fileId) != 0;
}

// A missing file and an empty one both give an empty vector; hasFile() tells them apart.
std::vector<std::uint8_t> FakeWatch::file(std::uint32_t fileId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_files.find(fileId);
    return it == m_files.end() ? std::vector<std::uint8_t>() : it->second;
}

// The ids come in ascending order, the order of the map and also of the listing.
std::vector<std::uint32_t> FakeWatch::fileIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint32_t> ids;
    for (const auto &entry : m_files)
        ids.push_back(entry.first);
    return ids;
}

// The error is kept by id, apart from the file: it survives deletion and command 14, and applies
// again when a file with that id exists. It does not change the CRC value reported beside it.
void FakeWatch::setCrcError(std::uint32_t fileId, std::uint32_t error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crcErrors[fileId] = error;
}

void FakeWatch::setEndlessListing(bool endless)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endlessListing = endless;
}

void FakeWatch::setVolumeStates(const std::vector<VolumeState> &states)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The list must never be empty, since the reply takes index size() - 1 at most. An empty
    // argument therefore becomes one default state.
    m_volumeStates = states.empty() ? std::vector<VolumeState>{VolumeState{}} : states;
    m_volumeIndex = 0;
}

void FakeWatch::setPayloadStates(const std::vector<PayloadState> &states)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloadStates = states.empty() ? std::vector<PayloadState>{PayloadState{}} : states;
    // The next status query starts again with the first state of the new list.
    m_payloadIndex = 0;
}

void FakeWatch::setProdNotifications(const std::vector<Notification> &notifications)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prodNotifications = notifications;
}

std::vector<std::array<std::uint8_t, 19>> FakeWatch::prods() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prods;
}

std::vector<std::string> FakeWatch::runTests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runTests;
}

void FakeWatch::setRecoveryMode(std::uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recoveryMode = mode;
}

void FakeWatch::setProductIdWord(std::uint32_t productId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_productIdWord = productId;
}

void FakeWatch::setHwRevision(std::uint8_t revision)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hwRevision = revision;
}

void FakeWatch::setSwVersion(const std::string &version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_swVersion = version;
}

void FakeWatch::setBleVersion(std::uint32_t version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bleVersion = version;
}

void FakeWatch::setBattery(std::uint32_t millivolts, std::uint8_t percent, std::uint8_t charging, std::uint8_t error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_millivolts = millivolts;
    m_percent = percent;
    m_charging = charging;
    m_batteryError = error;
}

void FakeWatch::setEphemerisStatus(const std::string &status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ephemerisStatus = status;
}

void FakeWatch::setResetGsdStatus(const std::string &status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_resetGsdStatus = status;
}

void FakeWatch::setClock(const Clock &clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock;
}

FakeWatch::Clock FakeWatch::clock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock;
}

int FakeWatch::rebootCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reboots;
}

int FakeWatch::transportModeCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transportModes;
}

void FakeWatch::closed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputReady.notify_all();
}

// Returns the full length on success and -1 with an error text otherwise. The order of the checks
// decides what is counted: an attempt always is, while unplugged, scripted, short and
// unknown-command failures return before the framing check and the log.
int FakeWatch::write(const unsigned char *data, size_t length, std::wstring &error)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_writeAttempts;
    if (m_unplugged) {
        error = L"LIBUSB_ERROR_NO_DEVICE";
        return -1;
    }
    if (m_failWrites > 0) {
        --m_failWrites;
        error = failureText(m_failKind);
        return -1;
    }
    // Sequence and command sit in bytes 2 and 3, so a shorter report cannot be read any further.
    if (length < 4) {
        m_framingErrors.push_back("report of " + std::to_string(length) + " bytes");
        error = L"LIBUSB_ERROR_INVALID_PARAM";
        return -1;
    }
    const std::uint8_t sequence = data[2];
    const std::uint8_t command = data[3];
    if (!knows(command)) {
        error = L"LIBUSB_ERROR_PIPE";
        return -1;
    }
    // Only notes errors; a badly framed report is still executed, and the test finds the fault
    // through framingErrors().
    checkFraming(data, length);
    if (!m_zeroLatency)
        record(data, length, command);

    // The whole report is compared, sequence included. A resend must not run again, or a repeated
    // command 4 would append its data twice. The same command under a new sequence number is a new
    // command.
    const bool resend = m_lastWrite.size() == length && std::equal(data, data + length, m_lastWrite.begin());
    if (resend) {
        ++m_resends;
    } else {
        m_lastWrite.assign(data, data + length);
        // The scripted unplug fires once and comes before execute(), so the write succeeds but the
        // command has no effect: command 14 would leave the files in place, and command 16 would
        // not raise the reboot count.
        if (m_unplugOn && *m_unplugOn == command) {
            m_unplugOn.reset();
            m_unplugged = true;
            m_lastHadReply = false;
            m_inputReady.notify_all();
            return int(length);
        }
        // Takes off the two header bytes that the length byte includes, then limits the result to
        // what was sent: in a 256-byte report a length byte of 14 gives 12, and 255 gives 253, cut
        // to 252.
        const unsigned declared = data[1] >= 2 ? data[1] - 2u : 0u;
        auto payload = execute(canonical(command), data + 4, std::min<unsigned>(declared, unsigned(length) - 4));
        // Kept for resends: they repeat the outcome of the first write, even if setSilent() was
        // called in between.
        m_lastHadReply = payload.has_value() && m_silent.count(command) == 0;
        if (m_lastHadReply) {
            // The reply carries the code as received, so a client that sent 232 sees 232 and not
            // 54.
            frame(m_lastReply, m_reportLength, sequence, command, *payload);
            auto editor = m_editors.find(command);
            if (editor != m_editors.end() && editor->second)
                editor->second(m_lastReply);
        }
    }
    if (!m_lastHadReply)
        return int(length);

    // The queue gets a copy, because m_lastReply has to stay whole for a later resend. Changing
    // the sequence below therefore spoils this one reply only.
    Report reply = spareReport();
    reply.assign(m_lastReply.begin(), m_lastReply.end());
    if (m_wrongReplies > 0) {
        --m_wrongReplies;
        // The cast wraps at 256: sequence 0 with a delta of -1 becomes 255.
        reply[2] = std::uint8_t(sequence + m_wrongDelta);
    }
    auto delay = m_delays.find(command);
    const unsigned delayMs = m_zeroLatency || delay == m_delays.end() ? 0 : delay->second;
    queue(std::move(reply), delayMs);
    // A resent prod gets its reply again but no second set of notifications. They start from the
    // reply's own delay, so they are due no earlier than the reply, and queue() puts equal times
    // in arrival order.
    if (canonical(command) == 61 && !resend)
        queueNotifications(m_prodNotifications, delayMs);
    // After the unlock: the reader woken does not wait for the mutex this thread holds.
    lock.unlock();
    m_inputReady.notify_all();
    return int(length);
}

// A negative timeout waits without limit, zero only polls, and a positive one bounds the wait.
// Returns the bytes copied, 0 on timeout or -1 when unplugged. The loop tests everything again
// after each wake-up, so spurious or shared notifications do no harm.
int FakeWatch::read(unsigned char *data, size_t length, int timeoutMs, std::wstring &error)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_readsBegun;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (m_unplugged) {
            error = L"LIBUSB_ERROR_NO_DEVICE";
            return -1;
        }
        const auto now = std::chrono::steady_clock::now();
        // The queue is sorted by due time, so if the front is not due yet, nothing behind it is.
        if (!m_input.empty() && m_input.front().due <= now) {
            Report report = std::move(m_input.front().report);
            m_input.pop_front();
            // A buffer smaller than the report gets its first bytes; the rest is dropped with the
            // report, not kept for the next read.
            const size_t n = std::min(length, report.size());
            std::memcpy(data, report.data(), n);
            ++m_inputTaken;
            // Its storage carries a later reply.
            if (m_spareReports.size() < 8)
                m_spareReports.push_back(std::move(report));
            // waitInputConsumed() waits for an empty queue, so it is woken only when the last
            // report has gone, and after the unlock so that it can take the mutex.
            if (m_input.empty()) {
                lock.unlock();
                m_inputConsumed.notify_all();
            }
            return int(n);
        }
        // Tested after the queue, so a poll with timeout 0 still gets a report that is already
        // due.
        if (timeoutMs >= 0 && now >= deadline)
            return 0;
        // Without a deadline or a queued report there is no time to wake at; a push, a reply or an
        // unplug has to notify.
        if (timeoutMs < 0 && m_input.empty()) {
            m_inputReady.wait(lock);
            continue;
        }
        // Sleeps until the front report is due or the deadline passes, whichever is first. With a
        // report due in 30 ms and a timeout of 10 ms, the read returns 0 after 10 ms and the
        // report stays queued for a later read.
        auto wake = m_input.empty() ? deadline : m_input.front().due;
        if (timeoutMs >= 0)
            wake = std::min(wake, deadline);
        m_inputReady.wait_until(lock, wake);
    }
}

bool FakeWatch::waitInputConsumed(std::chrono::milliseconds bound) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Being unplugged also ends the wait with true, even if reports are left in the queue.
    return m_inputConsumed.wait_for(lock, bound, [&] { return m_input.empty() || m_unplugged; });
}

int FakeWatch::inputTaken() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputTaken;
}

int FakeWatch::readsBegun() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_readsBegun;
}

// Keeps m_input sorted by due time, searching from the back. With reports due at 10 and 50 ms, one
// due at 20 goes between them. Only strictly later entries are passed, so equal times keep arrival
// order.
void FakeWatch::queue(Report report, unsigned delayMs)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    auto at = m_input.end();
    while (at != m_input.begin() && std::prev(at)->due > due)
        --at;
    m_input.insert(at, Input{due, std::move(report)});
}

void FakeWatch::queueNotifications(const std::vector<Notification> &notifications, unsigned startMs)
{
    // Delays add up: from a start of 20 ms, delays of 10 and 5 ms give due times of 30 and 35 ms.
    unsigned at = startMs;
    for (const Notification &n : notifications) {
        at += m_zeroLatency ? 0 : n.delayMs;
        std::vector<std::uint8_t> payload(19, 0);
        // Fills the 19 bytes: sequence at 3 and 4, state at 6, data at 7 to 14, file id at 15 to
        // 18. memcpy() keeps the byte order of the host here, unlike the big-endian words of
        // put32().
        std::memcpy(&payload[3], &n.sequence, 2);
        payload[6] = n.state;
        std::copy(n.data.begin(), n.data.end(), payload.begin() + 7);
        std::memcpy(&payload[15], &n.fileId, 4);
        queue(makeReport(0, 62, payload), at);
    }
}

bool FakeWatch::knows(std::uint8_t command) const
{
    if (m_refused.count(command))
        return false;
    // Product 0x7476 knows 54 to 60 also as 232 to 238; no other product has those codes.
    if (command >= 232 && command <= 238)
        return m_identity.productId == 0x7476;
    // Leaves 0 to 63 without these eight codes, plus 231. Code 62 is the one the watch itself uses
    // for notifications, so it is not accepted as a command.
    switch (command) {
    case 0: case 1: case 9: case 11: case 19: case 23: case 50: case 62:
        return false;
    default:
        return command <= 63 || command == 231;
    }
}

std::uint8_t FakeWatch::canonical(std::uint8_t command) const
{
    // 232 - 178 is 54 and 238 - 178 is 60. The product is not checked here; write() has already
    // asked knows().
    return command >= 232 && command <= 238 ? std::uint8_t(command - 178) : command;
}

void FakeWatch::checkFraming(const unsigned char *data, size_t length)
{
    const std::uint8_t command = canonical(data[3]);
    if (length != m_reportLength)
        m_framingErrors.push_back(describe(command, "report of " + std::to_string(length) + " bytes, expected "
                                                        + std::to_string(m_reportLength)));
    if (data[0] != 0x09)
        m_framingErrors.push_back(describe(command, "report id " + std::to_string(data[0])));
    // Stops here because the subtraction below would wrap for a length byte of 0 or 1.
    if (data[1] < 2) {
        m_framingErrors.push_back(describe(command, "length byte " + std::to_string(data[1])));
        return;
    }
    const unsigned declared = data[1] - 2u;
    const int expected = expectedDeclared(command);
    // A bare command with nothing declared is the client's probe of whether the watch knows it.
    if (expected >= 0 && int(declared) != expected && declared != 0)
        m_framingErrors.push_back(describe(command, "declared " + std::to_string(declared) + ", expected "
                                                        + std::to_string(expected)));
    if (expected < 0 && declared < 4)
        m_framingErrors.push_back(describe(command, "declared " + std::to_string(declared) + ", below 4"));

    // Reports whose payload area carries more than they declare: the listing's next entry
    // repeats the selectors, texts stop at their zero, automated-test records declare nothing.
    size_t fillFrom = 4 + declared;
    // The padding normally starts after the declared payload, at byte 8 when 4 bytes are declared.
    // The first group is not checked for zeros at all; for the texts the check starts at their
    // terminating zero.
    switch (command) {
    case 18: case 38: case 39:
        return;
    case 45: case 53:
        fillFrom = 4;
        while (fillFrom < length && data[fillFrom] != 0)
            ++fillFrom;
        break;
    default:
        break;
    }
    // Reports the first stray byte only, so one bad report does not flood the list.
    for (size_t i = fillFrom; i < length; ++i) {
        if (data[i] != 0) {
            m_framingErrors.push_back(describe(command, "byte " + std::to_string(i) + " not zero-filled"));
            return;
        }
    }
}

std::vector<std::uint8_t> FakeWatch::fileReply(std::uint32_t word0, std::uint32_t fileId, std::uint32_t size,
                                               std::uint32_t status) const
{
    // Five words, 20 bytes in all. The last is the status: callers pass 0 for success and 1 for
    // failure or, in a listing, for its end.
    return words({word0, fileId, 0, size, status});
}

std::vector<std::uint8_t> FakeWatch::listEntry()
{
    // Makes up ids from 0x00100000 upwards, each with size 16, without touching m_files. Command
    // 17 starts the numbering again.
    if (m_endlessListing) {
        auto entry = fileReply(0, 0x00100000 + m_endlessNext++, 16, 0);
        put32(entry, 1);
        return entry;
    }
    if (!m_listEnded) {
        // The cursor is an id and not an iterator, so files may be added or removed between two
        // listing commands. lower_bound() finds the next id that still exists.
        auto it = m_listCursor ? m_files.lower_bound(*m_listCursor) : m_files.end();
        if (it != m_files.end()) {
            // Adding 1 to the highest id would wrap to 0 and start the listing over; without a
            // cursor the next call reports the end.
            if (it->first == 0xffffffffu)
                m_listCursor.reset();
            else
                m_listCursor = it->first + 1;
            auto entry = fileReply(0, it->first, std::uint32_t(it->second.size()), 0);
            put32(entry, 1);
            return entry;
        }
    }
    // The end holds until command 17, even if files are added meanwhile. The extra sixth word is 1
    // with an entry and 0 at the end.
    m_listEnded = true;
    auto end = fileReply(0, 0, 0, 1);
    put32(end, 0);
    return end;
}

// Runs a canonical command and returns its reply payload. No value means the watch never answers,
// while an empty vector means a reply with only the header.
std::optional<std::vector<std::uint8_t>> FakeWatch::execute(std::uint8_t command, const unsigned char *p,
                                                             unsigned declared)
{
    const unsigned available = m_reportLength - 4;
    const std::uint32_t id = get32(p);
    switch (command) {
    case 2:
        // Creates the file or empties an existing one, and makes it the one open for writing.
        m_files[id].clear();
        m_writeFile = id;
        return fileReply(0, id, 0, 0);
    case 3: {
        const bool existed = m_files.erase(id) != 0;
        if (m_readFile == id)
            m_readFile.reset();
        return fileReply(0, id, 0, existed ? 0 : 1);
    }
    case 4: {
        // The declared length includes the four id bytes, so 14 declared bytes append 10. Data is
        // taken only for the file last opened by command 2, and the reply gives the total size so
        // far.
        if (declared < 4 || m_writeFile != id)
            return fileReply(0, id, 0, 1);
        auto &content = m_files[id];
        content.insert(content.end(), p + 4, p + declared);
        return fileReply(0, id, std::uint32_t(content.size()), 0);
    }
    case 5: {
        auto it = m_files.find(id);
        return it == m_files.end() ? fileReply(0, id, 0, 1) : fileReply(0, id, std::uint32_t(it->second.size()), 0);
    }
    case 6: {
        // Checked first because m_files[id] would create a missing file. Opening again rewinds to
        // the start.
        if (!m_files.count(id))
            return fileReply(0, id, 0, 1);
        m_readFile = id;
        m_readPos = 0;
        return fileReply(0, id, std::uint32_t(m_files[id].size()), 0);
    }
    case 7: {
        const auto file = m_files.find(id);
        if (m_readFile != id || file == m_files.end())
            return words({id, 0});
        const auto &content = file->second;
        // The limit is 242 data bytes, or 50 in a 64-byte report; with the 8 bytes of id and count
        // and the header, that makes 254 or 62. A client asking for the maximum reads a 300-byte
        // file as 242, 58 and then 0 bytes.
        const size_t n = std::min<size_t>({get32(p + 4), content.size() - m_readPos, m_reportLength - 14});
        std::vector<std::uint8_t> reply;
        reply.reserve(8 + n);
        put32(reply, id);
        put32(reply, std::uint32_t(n));
        reply.insert(reply.end(), content.begin() + long(m_readPos), content.begin() + long(m_readPos + n));
        m_readPos += n;
        return reply;
    }
    case 8: {
        const std::uint32_t offset = get32(p + 4);
        // An offset equal to the size is accepted, and the next read then returns no bytes. A
        // refused seek leaves the position as it was.
        const bool ok = m_readFile == id && offset <= m_files[id].size();
        if (ok)
            m_readPos = offset;
        return fileReply(0, id, 0, ok ? 0 : 1);
    }
    case 12: {
        // Worked out before the resets below, which would otherwise turn a successful close into a
        // failure.
        const bool open = m_writeFile == id || m_readFile == id;
        if (m_writeFile == id)
            m_writeFile.reset();
        if (m_readFile == id)
            m_readFile.reset();
        return fileReply(0, id, 0, open ? 0 : 1);
    }
    case 14:
        m_files.clear();
        m_writeFile.reset();
        m_readFile.reset();
        return fileReply(0, 0, 0, 0);
    case 17:
        // The command answers with the first entry itself, so command 18 continues with the
        // second. Every id is at or above 0.
        m_listCursor = 0;
        m_listEnded = false;
        m_endlessNext = 0;
        return listEntry();
    case 18:
        return listEntry();
    case 52: {
        auto it = m_files.find(id);
        if (it == m_files.end())
            return words({0, 2, 0});
        const auto &content = it->second;
        // The standard CRC-32 of zlib: the text "123456789" gives 0xCBF43926, and an empty file
        // gives 0.
        const auto crc = std::uint32_t(crc32(0L, content.data(), uInt(content.size())));
        auto error = m_crcErrors.find(id);
        return words({std::uint32_t(content.size()), error == m_crcErrors.end() ? 0 : error->second, crc});
    }
    case 54: {
        // Moves on by one for each query and stops at the last entry: with three states the
        // queries see 0, 1, 2, 2 and so on.
        const VolumeState state = m_volumeStates[std::min(m_volumeIndex++, m_volumeStates.size() - 1)];
        return words({state.external, state.internal});
    }
    case 16:
        ++m_reboots;
        return std::nullopt;
    case 24: case 25: case 38: case 39: case 56:
        return std::nullopt;
    case 20:
        return words({std::uint32_t(m_clock.seclo), std::uint32_t(m_clock.sechi), std::uint32_t(m_clock.leapsecs),
                      std::uint32_t(m_clock.timezone), std::uint32_t(m_clock.timedayl)});
    case 21:
        // Reads the five words in the order command 20 sends them. Negative values survive the
        // trip through unsigned: -1 travels as 0xFFFFFFFF.
        m_clock = Clock{std::int32_t(get32(p)), std::int32_t(get32(p + 4)), std::int32_t(get32(p + 8)),
                        std::int32_t(get32(p + 12)), std::int32_t(get32(p + 16))};
        return std::vector<std::uint8_t>();
    case 26:
        return words({m_millivolts});
    case 35:
        return std::vector<std::uint8_t>{m_percent, m_charging, m_batteryError, 0};
    case 27: {
        // Without a serial number the string stays empty and the reply is a single zero byte.
        std::string serial;
        if (m_identity.serialNumber)
            for (wchar_t c : *m_identity.serialNumber)
                serial.push_back(char(c));
        return text(serial);
    }
    case 29:
        return text(m_ephemerisStatus);
    case 30:
        return text(m_resetGsdStatus);
    case 31:
        return std::vector<std::uint8_t>{m_hwRevision, 0, 0, 0};
    case 32:
        return words({m_productIdWord});
    case 33:
        return text(m_swVersion);
    case 34:
        return std::vector<std::uint8_t>{m_recoveryMode, 0, 0, 0};
    case 40:
        return words({m_bleVersion});
    case 45: {
        // The text is not covered by the declared length, so its end is its zero byte or the end
        // of the payload area.
        size_t n = 0;
        while (n < available && p[n] != 0)
            ++n;
        m_runTests.emplace_back(reinterpret_cast<const char *>(p), n);
        // This test name restarts the scripted payload states, so that polling with command 51
        // begins at the first one again.
        if (m_runTests.back() == "ProcPld")
            m_payloadIndex = 0;
        return std::vector<std::uint8_t>();
    }
    case 51: {
        const PayloadState state = m_payloadStates[std::min(m_payloadIndex++, m_payloadStates.size() - 1)];
        return words({state.state, state.processed, state.total});
    }
    case 53:
        return text("OK");
    case 61: {
        std::array<std::uint8_t, 19> prod{};
        std::copy_n(p, std::min<unsigned>(19, available), prod.begin());
        m_prods.push_back(prod);
        return std::vector<std::uint8_t>();
    }
    case 231:
        ++m_transportModes;
        return std::vector<std::uint8_t>();
    case 10:
        return std::vector<std::uint8_t>();
    default:
        // Diagnostic and factory commands: an all-zero answer.
        return std::vector<std::uint8_t>(20, 0);
    }
}

} // namespace FakeHid
