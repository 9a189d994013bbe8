// The HID reply path: the watch's replies to the protocol client's commands, taken from the
// input, through the read thread and each command's reply reading. The fake watch answers
// every command, with its reply's payload and length byte replaced by the input's next bytes;
// report id, sequence and command stay, so that the read thread hands each reply on instead
// of waiting for one that never comes. Unplugging the fake before the client goes ends the
// read thread at once instead of after its 100 ms poll.
// Slow by what it runs, not by its set-up: every client starts a read thread of its own, which
// first waits 1 ms for a stale report to drop, and every command is a round trip through that
// thread, two thread switches each, twenty commands and more an input.
#include "CorvelClient.h"

#include "FakeHidBus.h"
#include "FakeWatch.h"

#include <hidapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

class ReplySource
{
public:
    ReplySource(const uint8_t *data, size_t size)
        : m_data(data, data + size)
    {
    }

    // Called by the fake watch for every reply it queues.
    void edit(FakeHid::Report &reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_at >= m_data.size() || reply.size() < 5)
            return;
        const size_t room = reply.size() - 4;
        const size_t wanted = m_data[m_at++] % (room + 1);
        if (m_at < m_data.size())
            reply[1] = std::uint8_t(2 + m_data[m_at++] % (reply.size() - 2));
        const size_t take = std::min<size_t>(wanted, m_data.size() - m_at);
        std::fill(reply.begin() + 4, reply.end(), 0);
        std::copy(m_data.begin() + long(m_at), m_data.begin() + long(m_at + take), reply.begin() + 4);
        m_at += take;
    }

private:
    std::mutex m_mutex;
    std::vector<uint8_t> m_data;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FakeHid::FakeHidBus::reset();
    FakeHid::FakeHidIdentity identity;
    identity.productId = size > 0 && (data[0] & 1) ? 0x7474 : 0x7475; // 64- or 256-byte reports
    auto watch = FakeHid::FakeHidBus::plug(identity);
    watch->setZeroLatency(true);
    watch->putFile(0x00910003, std::vector<std::uint8_t>(600, 7));
    auto source = std::make_shared<ReplySource>(data, size);
    for (int command = 0; command < 256; ++command)
        watch->setReplyEditor(std::uint8_t(command), [source](FakeHid::Report &reply) { source->edit(reply); });

    hid_device *device = hid_open(0x1390, identity.productId, nullptr);
    if (!device)
        return 0;
    {
        CorvelClient client(device, identity.productId);
        unsigned word = 0, other = 0;
        char text[256] = {};
        client.CorvelClient_FileMount();
        client.CorvelClient_GetProductId(word);
        client.CorvelClient_GetHwRevision(word);
        client.CorvelClient_GetSwVersion(text);
        client.CorvelClient_GetRecoverMode(word);
        client.CorvelClient_ShowBluetoothVersion(word);
        ICorvelClient::BatteryState battery;
        client.CorvelClient_ShowVoltageVbat(battery);
        client.CorvelClient_GetFileVolumeStatus(word, other);
        _CorvelClient_stat stat;
        client.CorvelClient_FileStat(0x00910003, &stat);
        std::vector<_CorvelClient_stat> list;
        client.CorvelClient_DirList(0, 0, list);
        _CvlFileCrcResponse crc;
        client.CorvelClient_FileCrc(0x00910003, &crc);
        if (client.CorvelClient_FileOpenForRead(0x00910003)) {
            unsigned char chunk[256];
            for (int i = 0; i < 4; ++i) {
                unsigned count = 0;
                if (!client.CorvelClient_FileRead(0x00910003, chunk, 242, &count) || count == 0)
                    break;
            }
            client.CorvelClient_FileClose(0x00910003);
        }
        ICorvelClient::PayloadStatus payload;
        client.CorvelClient_GetPayloadStatus(payload);
        client.CorvelClient_UpdateEphemeris(text);
        client.CorvelClient_ResetGSD(text);
        _platform_time time;
        client.CorvelClient_GetTime(&time);
        watch->unplug();
    }
    hid_close(device);
    return 0;
}
